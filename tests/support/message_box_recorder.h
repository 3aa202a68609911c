#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/message_box.h"

namespace tuvaro::test_support {

// Replaces the message box while it lives: every box is recorded instead of shown, and answered
// with `answer` (kButtonOk, kButtonYes or kButtonNo; OK boxes always answer kButtonOk). Restores
// the default hook when destroyed. Use on the thread that shows the boxes.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(int answer = platform::kButtonYes);
  ~MessageBoxRecorder();
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

  void SetAnswer(int answer) { answer_ = answer; }
  // `look` runs as each box is shown, while the program waits for it (to see what stands behind
  // the box); an empty one looks at nothing.
  void WhenShown(std::function<void(const platform::MessageBoxRequest&)> look) {
    look_ = std::move(look);
  }
  const std::vector<platform::MessageBoxRequest>& Boxes() const { return boxes_; }

 private:
  int answer_;
  std::function<void(const platform::MessageBoxRequest&)> look_;
  std::vector<platform::MessageBoxRequest> boxes_;
};

}  // namespace tuvaro::test_support
