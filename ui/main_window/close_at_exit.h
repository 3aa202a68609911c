#pragma once

#include <functional>

namespace tuvaro::ui {

// Ends the program in order when something calls exit() while the object lives, as Qt's X11
// connection does from inside the event loop when the display goes away (an X server that dies, an
// ssh -X link dropped, a logout without a session manager): nothing returns to the entry then,
// and no window is destroyed. `close` runs first among the exit handlers, before those of
// whatever was made before the object (Qt's fonts among them); from then on no window can be shown
// any more, so a message box writes its text to stderr instead of waiting for an answer. The
// object is made once the start-up has ended; one at a time. GUI thread only.
class TCloseAtExit {
 public:
  explicit TCloseAtExit(std::function<void()> close);
  ~TCloseAtExit();
  TCloseAtExit(const TCloseAtExit&) = delete;
  TCloseAtExit& operator=(const TCloseAtExit&) = delete;
};

}  // namespace tuvaro::ui
