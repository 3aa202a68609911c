#include "core/search/worker_thread.h"

#include <pthread.h>

#include "core/text/text_utilities.h"
#include "core/web/page_retrieval.h"

namespace tuvaro::core {

TWorkerThread::TWorkerThread(int readTimeoutMs)
    : http_(CreateHTTPClient(readTimeoutMs)), startTicks_(GetTickCountNonZero()) {}

TWorkerThread::~TWorkerThread() {
  Stop();
  WaitFor();
}

void TWorkerThread::Resume() {
  if (!thread_.joinable()) thread_ = std::thread(&TWorkerThread::Run, this);
}

void TWorkerThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TWorkerThread::Terminate() {
  terminated_.store(true);
  http_->AbortTransfers();
}

bool TWorkerThread::Stop() {
  if (Terminated()) return false;
  Terminate();
  return true;
}

bool TWorkerThread::IsFinished() {
  if (hasFatalException_.load()) Terminate();
  // The terminated flag alone is also the stop request; reporting it as the end would make the
  // owner wait on its own thread for a job that is still working through a hostile page.
  return ended_.load() || (!thread_.joinable() && Terminated());
}

bool TWorkerThread::Succeeded() const {
  return returnValue_.load() == 0 && !hasFatalException_.load();
}

std::exception_ptr TWorkerThread::FatalException() const {
  return hasFatalException_.load() ? fatalException_ : nullptr;
}

void TWorkerThread::Run() {
  pthread_setname_np(pthread_self(), kThreadName);
  try {
    Execute();
  } catch (...) {
    // Recorded for the owner, which sees it through IsFinished and Succeeded.
    fatalException_ = std::current_exception();
    hasFatalException_.store(true);
  }
  ended_.store(true);
}

}  // namespace tuvaro::core
