#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace tuvaro::ui {

// Turns the signals that ask the program to end (SIGTERM at logout or shutdown, SIGINT from a
// terminal's Ctrl+C, SIGHUP when the terminal goes away) into a call of `onSignal` on the GUI
// thread, from its event loop. The handler itself only writes a byte to a pipe (the one thing a
// signal handler may safely do); a socket notifier reads it. One object at a time; while it lives
// the signals no longer end the process at once, and when it is destroyed their default action
// comes back. GUI thread only.
class TTerminationSignals : public QObject {
  Q_OBJECT

 public:
  explicit TTerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
  ~TTerminationSignals() override;
  TTerminationSignals(const TTerminationSignals&) = delete;
  TTerminationSignals& operator=(const TTerminationSignals&) = delete;

 private:
  void ReadSignals();

  std::function<void()> onSignal_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tuvaro::ui
