#pragma once

// Answers the input boxes of the category commands while a test drives them.

#include <QApplication>
#include <QInputDialog>
#include <QTimer>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace tuvaro::ui {

// One input box as it was shown.
struct TShownCategoryInputBox {
  std::string caption;
  std::string prompt;
  std::string initial;
};

// While it lives, every input box that opens is recorded and answered with the next queued answer
// (nullopt: Cancel).
class CategoryInputBoxAnswers {
 public:
  explicit CategoryInputBoxAnswers(std::initializer_list<std::optional<std::string>> answers)
      : answers_(answers) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { AnswerOpenBox(); });
    timer_.start();
  }

  void Queue(std::optional<std::string> answer) { answers_.push_back(std::move(answer)); }
  const std::vector<TShownCategoryInputBox>& Shown() const { return shown_; }

 private:
  void AnswerOpenBox() {
    auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    shown_.push_back({box->windowTitle().toStdString(), box->labelText().toStdString(),
                      box->textValue().toStdString()});
    std::optional<std::string> answer;
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    if (!answer) {
      box->reject();
      return;
    }
    box->setTextValue(QString::fromStdString(*answer));
    box->accept();
  }

  std::deque<std::optional<std::string>> answers_;
  std::vector<TShownCategoryInputBox> shown_;
  QTimer timer_;
};

}  // namespace tuvaro::ui
