#include "ui/main_window/close_at_exit.h"

#include <cstdlib>
#include <utility>

#include "platform/exception_log.h"
#include "platform/message_box.h"

namespace tuvaro::ui {
namespace {

// The closing of the object that lives now; empty while none does.
std::function<void()> closing;

void CloseAtExit() {
  const std::function<void()> close = std::exchange(closing, {});
  if (!close) return;
  platform::SetMessageBoxHook({});
  platform::LogIfItFails(close);
}

}  // namespace

TCloseAtExit::TCloseAtExit(std::function<void()> close) {
  // Exit handlers cannot be taken back: one, registered with the first object, serves them all.
  // Registered only now, it runs before the handlers and static destructors of everything the
  // start-up made.
  static const bool registered = std::atexit(CloseAtExit) == 0;
  (void)registered;
  closing = std::move(close);
}

TCloseAtExit::~TCloseAtExit() { closing = {}; }

}  // namespace tuvaro::ui
