#pragma once

#include <memory>

#include "core/qt/window_utilities.h"
#include "ui/progress/my_progress_form.h"

// What the dialogs that wait for one worker share: the progress window closed before it is freed
// and the worker stopped and let finish before it is freed. GUI thread only.
namespace tuvaro::ui {

// Closes the progress window before freeing it: closing is what gives the other windows back.
struct TCloseProgress {
  void operator()(TMyProgressForm* progress) const {
    progress->close();
    delete progress;
  }
};
using TClosingProgress = std::unique_ptr<TMyProgressForm, TCloseProgress>;

// Stops a worker that still runs when the command ends early and lets it finish before it is
// freed, serving the window meanwhile (the worker may wait for the browser service on this
// thread).
template <class TWorker>
class TWorkerRelease {
 public:
  explicit TWorkerRelease(std::unique_ptr<TWorker>& worker) : worker_(worker) {}
  ~TWorkerRelease() {
    if (worker_ == nullptr) return;
    worker_->Stop();
    while (!worker_->IsFinished()) core::ProcessMessagesAndSleep(10);
    worker_->WaitFor();
  }
  TWorkerRelease(const TWorkerRelease&) = delete;
  TWorkerRelease& operator=(const TWorkerRelease&) = delete;

 private:
  std::unique_ptr<TWorker>& worker_;
};

}  // namespace tuvaro::ui
