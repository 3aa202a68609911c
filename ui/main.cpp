#include "core/folder_utilities.h"
#include "platform/qt/qt_blocking_call.h"
#include "platform/qt/qt_message_box.h"
#include "ui/application.h"
#include "ui/exception_log.h"
#include "ui/main_form.h"
#include "ui/password_dialog.h"

int main(int argc, char* argv[]) {
  tuvaro::ui::TApplication application(argc, argv);
  tuvaro::platform::InstallQtMessageBox();
  tuvaro::platform::InstallQtBlockingCalls();
  tuvaro::ui::InstallExceptionLog(tuvaro::core::GetAppFolder() +
                                  std::string(tuvaro::ui::kExceptionLogFileName));
  tuvaro::ui::InstallSessionPasswordDialog();
  tuvaro::ui::TMainForm mainForm;
  mainForm.show();
  return application.exec();
}
