#include "ui/support/application.h"

#include "core/base/message_box.h"
#include "platform/abort.h"
#include "platform/exception_log.h"
#include "ui/support/exception_log.h"

namespace tuvaro::ui {

void HandleException(const std::exception& exception) {
  if (dynamic_cast<const platform::EAbort*>(&exception) != nullptr) return;
  platform::LogCaughtException(exception);
  // The failure the user is about to read of is in the log before the box shows.
  FlushExceptionLog();
  core::ShowMessageBox(QApplication::activeWindow(), exception.what(), '!');
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return DeliverGuarded([&] { return QApplication::notify(receiver, event); });
}

}  // namespace tuvaro::ui
