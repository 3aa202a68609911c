#include "platform/message_box.h"

#include <cstdio>
#include <utility>

namespace tuvaro::platform {
namespace {

// Without a GUI (command-line tools, tests that install nothing) the message still reaches
// someone, and the answer is the box's default button.
int ShowOnStandardError(const MessageBoxRequest& request) {
  std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  return request.buttons == MessageBoxButtons::YesNo ? kButtonYes : kButtonOk;
}

MessageBoxHook& InstalledMessageBoxHook() {
  static MessageBoxHook hook;
  return hook;
}

}  // namespace

void SetMessageBoxHook(MessageBoxHook hook) { InstalledMessageBoxHook() = std::move(hook); }

int ShowPlatformMessageBox(const MessageBoxRequest& request) {
  const MessageBoxHook& hook = InstalledMessageBoxHook();
  return hook ? hook(request) : ShowOnStandardError(request);
}

}  // namespace tuvaro::platform
