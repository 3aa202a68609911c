#include "ui/support/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <utility>

namespace tuvaro::ui {
namespace {

constexpr std::array kTerminationSignals{SIGTERM, SIGINT, SIGHUP};

// The pipe from the handler to the notifier: [0] read end, [1] write end.
int signalPipe[2] = {-1, -1};

void WriteSignalByte(int) {
  const int savedErrno = errno;
  const char byte = 1;
  // A full pipe already holds a byte the notifier will read; nothing is lost by a failed write.
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
  errno = savedErrno;
}

void SetTerminationHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Interrupted system calls of the program go on as if no signal had come.
  action.sa_flags = SA_RESTART;
  for (const int signal : kTerminationSignals) sigaction(signal, &action, nullptr);
}

}  // namespace

TTerminationSignals::TTerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error("Cannot create the pipe for the termination signals");
  }
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { ReadSignals(); });
  SetTerminationHandler(WriteSignalByte);
}

TTerminationSignals::~TTerminationSignals() {
  SetTerminationHandler(SIG_DFL);
  notifier_.reset();
  for (int& end : signalPipe) {
    close(end);
    end = -1;
  }
}

void TTerminationSignals::ReadSignals() {
  std::array<char, 64> bytes{};
  while (read(signalPipe[0], bytes.data(), bytes.size()) > 0) {
  }
  onSignal_();
}

}  // namespace tuvaro::ui
