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

// When a modal dialog of class T becomes the active modal window (polled every 10 ms by a timer
// of its own, so answers may nest), runs `answer` on it once; the answer must close the dialog.
// Gives up after 10 s.
template <class T>
void AnswerModal(std::function<void(T*)> answer) {
  auto* timer = new QTimer(qApp);
  timer->setObjectName(kModalAnswerTimerName);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer,
                   [timer, answer = std::move(answer), ticks = 0]() mutable {
                     auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
                     const bool open = dialog != nullptr && dialog->isVisible();
                     if (!open && ++ticks < 1000) return;
                     timer->stop();
                     timer->deleteLater();
                     if (open) answer(dialog);
                   });
  timer->start();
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
