/*
 * Translates a one-character kind into buttons, icon and sound, then hands the filled request to
 * the platform layer and returns its result unchanged. Both entry points end in ShowMessageBox,
 * which logs the exception being handled before it shows anything. The failure variant throws and
 * catches an exception of its own so that there is one to log.
 */
#include "core/base/message_box.h"

#include "core/base/constants.h"
#include "platform/exception_log.h"
#include "platform/message_box.h"

namespace tuvaro::core {
namespace {

using platform::MessageBoxButtons;
using platform::MessageBoxIcon;
using platform::MessageBoxSound;

void ApplyKind(char kind, platform::MessageBoxRequest& request) {
  switch (kind) {
    case 'S':
    case 's':
      request.buttons = MessageBoxButtons::Ok;
      request.icon = MessageBoxIcon::Stop;
      request.sound = MessageBoxSound::Stop;
      break;
    case '!':
      request.buttons = MessageBoxButtons::Ok;
      request.icon = MessageBoxIcon::Exclamation;
      request.sound = MessageBoxSound::Exclamation;
      break;
    case '?':
      request.buttons = MessageBoxButtons::YesNo;
      request.icon = MessageBoxIcon::Question;
      request.sound = MessageBoxSound::Question;
      break;
    case 'D':
    case 'd':
      request.buttons = MessageBoxButtons::YesNo;
      request.icon = MessageBoxIcon::Exclamation;
      request.sound = MessageBoxSound::SimpleBeep;
      break;
    default:
      request.buttons = MessageBoxButtons::Ok;
      request.icon = MessageBoxIcon::Information;
      request.sound = MessageBoxSound::Default;
      break;
  }
}

}  // namespace

int ShowMessageBox(QWidget* owner, std::string_view text, char kind, std::string_view caption) {
  // Comes before the box is shown, so the log entry does not wait for the user's answer.
  platform::LogExceptionBeingHandled();
  platform::MessageBoxRequest request;
  request.owner = owner;
  request.text = text;
  request.caption = caption.empty() ? kProductTitle : caption;
  ApplyKind(kind, request);
  return platform::ShowPlatformMessageBox(request);
}

int ShowFailureMessageBox(QWidget* owner, std::string_view text, char kind) {
  // Thrown, so that the log shows where the failure was found.
  try {
    throw EFailureTold(std::string(text));
  } catch (const EFailureTold& failure) {
    // Must stay inside the handler: once it is left, this EFailureTold is no longer the current
    // exception. Without a caption argument the box gets the product title.
    return ShowMessageBox(owner, text, kind);
  }
}

}  // namespace tuvaro::core
