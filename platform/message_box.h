#pragma once

#include <functional>
#include <string>

class QWidget;

namespace tuvaro::platform {

// Button codes a message box returns; the values are those callers compare against.
inline constexpr int kButtonOk = 1;
inline constexpr int kButtonYes = 6;
inline constexpr int kButtonNo = 7;

enum class MessageBoxButtons { Ok, YesNo };
enum class MessageBoxIcon { Stop, Exclamation, Question, Information };
// The sound played before the box appears.
enum class MessageBoxSound { Stop, Exclamation, Question, SimpleBeep, Default };

// Everything a message box needs. The owner is shown only as the parent window; it is null when
// the box belongs to the application as a whole.
struct MessageBoxRequest {
  QWidget* owner = nullptr;
  std::string text;
  std::string caption;
  MessageBoxButtons buttons = MessageBoxButtons::Ok;
  MessageBoxIcon icon = MessageBoxIcon::Information;
  MessageBoxSound sound = MessageBoxSound::Default;
};

// Plays the sound, shows the box modally and returns the button code pressed.
using MessageBoxHook = std::function<int(const MessageBoxRequest&)>;

// Installs the function that shows message boxes (the program entry installs the Qt one; tests
// install a recorder). An empty hook restores the default, which writes the message to stderr and
// answers with the first button (OK or Yes). Call on the GUI thread before any box is shown.
void SetMessageBoxHook(MessageBoxHook hook);

// Shows a box through the installed hook; GUI thread only. Returns the button code.
int ShowPlatformMessageBox(const MessageBoxRequest& request);

}  // namespace tuvaro::platform
