#pragma once

#include <QApplication>
#include <exception>

namespace tuvaro::ui {

// Ends an exception that escaped a handler: written to the exception log and shown in a warning
// box, unless it is the silent abort of a command. The program then goes on.
void HandleException(const std::exception& exception);

// Runs `deliver` (the delivery of one event to its handlers) and returns its result; an exception
// escaping it goes to HandleException and the result is false.
template <class Deliver>
bool DeliverGuarded(Deliver&& deliver) {
  try {
    return deliver();
  } catch (const std::exception& exception) {
    HandleException(exception);
    return false;
  }
}

// The program's application object: every event is delivered under DeliverGuarded, so a failing
// handler costs the user a message, never the program. Created once by the program entry.
class TApplication : public QApplication {
  Q_OBJECT

 public:
  TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tuvaro::ui
