#include "platform/qt/qt_blocking_call.h"

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <thread>

#include "platform/blocking_call.h"

namespace tuvaro::platform {
namespace {

// Runs `work` on a helper thread; the caller's event loop runs until the helper says it is done.
void RunOnHelperThread(const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr failure;
  std::thread helper([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    // Queued, so the loop quits on its own thread even if the work ended before exec() began.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

void InstallQtBlockingCalls() { SetBlockingCallRunner(RunOnHelperThread); }

}  // namespace tuvaro::platform
