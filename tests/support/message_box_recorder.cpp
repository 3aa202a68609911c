/*
 * Diverts message boxes to a lambda that holds this recorder's address; destroying a recorder
 * clears whichever hook is set, so keep one alive at a time.
 */
#include "support/message_box_recorder.h"

namespace tuvaro::test_support {

MessageBoxRecorder::MessageBoxRecorder(int answer) : answer_(answer) {
  platform::SetMessageBoxHook([this](const platform::MessageBoxRequest& request) {
    // Runs before the box is recorded, so Boxes() does not hold it yet.
    if (look_) look_(request);
    boxes_.push_back(request);
    return request.buttons == platform::MessageBoxButtons::YesNo ? answer_ : platform::kButtonOk;
  });
}

MessageBoxRecorder::~MessageBoxRecorder() { platform::SetMessageBoxHook(nullptr); }

}  // namespace tuvaro::test_support
