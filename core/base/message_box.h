#pragma once

#include <stdexcept>
#include <string_view>

class QWidget;

namespace tuvaro::core {

// Shows a message to the user: the one way the program's messages reach the screen. GUI thread
// only. `kind` chooses buttons, icon and sound: 'S'/'s' stop (OK), '!' exclamation (OK), '?'
// question (Yes, No), 'D'/'d' exclamation with Yes and No and a simple beep, anything else ('i')
// information (OK). The box is parented to `owner` when it is showing; an empty `caption` becomes
// the product title. Returns the button pressed: 1 OK, 6 Yes, 7 No (platform/message_box.h).
// A box shown while an exception is handled writes that exception to the exception log: a failure
// the user is told of is in the log as every other one is.
int ShowMessageBox(QWidget* owner, std::string_view text, char kind, std::string_view caption = {});

// A failure the program finds without an exception (a folder or a table that cannot be written),
// as the exception log records it.
class EFailureTold : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ShowMessageBox for such a failure: `text` also goes to the exception log as an EFailureTold.
int ShowFailureMessageBox(QWidget* owner, std::string_view text, char kind);

}  // namespace tuvaro::core
