#pragma once

#include <string>
#include <string_view>

class QWidget;

// The program's input box: a prompt, one line of text, OK and Cancel. Main thread only.
namespace tuvaro::ui {

// Shows an input box titled `caption` over `owner`, starting with `value`; false after Cancel or
// a close, else `value` holds what was typed. The box is at least wide enough for the window
// manager to show its whole title beside the frame's buttons, as it would otherwise shorten it.
bool InputQuery(QWidget* owner, std::string_view caption, std::string_view prompt,
                std::string& value);

}  // namespace tuvaro::ui
