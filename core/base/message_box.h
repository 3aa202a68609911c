#pragma once

#include <string_view>

class QWidget;

namespace tuvaro::core {

// Shows a message to the user: the one way the program's messages reach the screen. GUI thread
// only. `kind` chooses buttons, icon and sound: 'S'/'s' stop (OK), '!' exclamation (OK), '?'
// question (Yes, No), 'D'/'d' exclamation with Yes and No and a simple beep, anything else ('i')
// information (OK). The box is parented to `owner` when it is showing; an empty `caption` becomes
// the product title. Returns the button pressed: 1 OK, 6 Yes, 7 No (platform/message_box.h).
int ShowMessageBox(QWidget* owner, std::string_view text, char kind, std::string_view caption = {});

}  // namespace tuvaro::core
