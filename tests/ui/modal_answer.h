#pragma once

// Answers the modal dialogs a command opens: the tests drive the dialog the command shows with
// exec() from a timer, as a user would.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <vector>

namespace tuvaro::ui {

inline constexpr char kModalAnswerTimerName[] = "ModalAnswerTimer";

// Polls every 10 ms, on a timer of its own (so answers may nest), for `find` to give a window,
// and runs `answer` on it once; gives up after 10 s.
template <class T>
void AnswerWhenShown(std::function<T*()> find, std::function<void(T*)> answer) {
  auto* timer = new QTimer(qApp);
  timer->setObjectName(kModalAnswerTimerName);
  timer->setInterval(10);
  QObject::connect(
      timer, &QTimer::timeout, timer,
      [timer, find = std::move(find), answer = std::move(answer), ticks = 0]() mutable {
        T* window = find();
        if (window == nullptr && ++ticks < 1000) return;
        timer->stop();
        timer->deleteLater();
        if (window != nullptr) answer(window);
      });
  timer->start();
}

// When a modal dialog of class T becomes the active modal window, runs `answer` on it once; the
// answer must close the dialog.
template <class T>
void AnswerModal(std::function<void(T*)> answer) {
  AnswerWhenShown<T>(
      [] {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        return dialog != nullptr && dialog->isVisible() ? dialog : nullptr;
      },
      std::move(answer));
}

// When a window of class T is shown (a modeless one the code under test waits on), runs
// `answer` on it once.
template <class T>
void AnswerWindow(std::function<void(T*)> answer) {
  AnswerWhenShown<T>(
      []() -> T* {
        for (QWidget* window : QApplication::topLevelWidgets()) {
          auto* shown = qobject_cast<T*>(window);
          if (shown != nullptr && shown->isVisible()) return shown;
        }
        return nullptr;
      },
      std::move(answer));
}

// Answers the next modal dialogs of class T in turn: the first answer on the first dialog, the
// next one only on a dialog that opens after it.
template <class T>
void AnswerModalsInTurn(std::vector<std::function<void(T*)>> answers) {
  if (answers.empty()) return;
  std::function<void(T*)> first = answers.front();
  answers.erase(answers.begin());
  AnswerModal<T>([first, rest = std::move(answers)](T* dialog) {
    AnswerModalsInTurn<T>(rest);
    first(dialog);
  });
}

// Drops the answers still waiting, so a dialog that never opened in one test is not answered in
// the next.
inline void CancelPendingModalAnswers() {
  for (QTimer* timer : qApp->findChildren<QTimer*>(kModalAnswerTimerName)) delete timer;
}

}  // namespace tuvaro::ui
