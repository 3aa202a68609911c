#include "core/project/folder_utilities.h"
#include "dataset/vdb_session.h"
#include "platform/qt/qt_blocking_call.h"
#include "platform/qt/qt_message_box.h"
#include "ui/dialogs/password_dialog.h"
#include "ui/main_window/main_form.h"
#include "ui/support/application.h"
#include "ui/support/exception_log.h"
#include "ui/support/single_instance_guard.h"

namespace {

// Creates the main window, runs its start-up and, unless a start-up step ended the program, the
// event loop. The window is gone before the sessions are.
int RunMainWindow(tuvaro::ui::TApplication& application) {
  tuvaro::ui::TMainForm mainForm;
  if (!mainForm.FormCreate()) return mainForm.ExitCode();
  const int exitCode = application.exec();
  return mainForm.ProgramEnded() ? mainForm.ExitCode() : exitCode;
}

}  // namespace

int main(int argc, char* argv[]) {
  tuvaro::ui::TApplication application(argc, argv);
  tuvaro::ui::TApplication::setApplicationName("TUVARO");
  tuvaro::platform::InstallQtMessageBox();
  tuvaro::platform::InstallQtBlockingCalls();
  tuvaro::ui::InstallExceptionLog(tuvaro::core::GetAppFolder() +
                                  std::string(tuvaro::ui::kExceptionLogFileName));
  tuvaro::ui::InstallSessionPasswordDialog();
  // One copy per data folder: a later copy brings the first one to the front and ends.
  tuvaro::ui::TSingleInstanceGuard guard(tuvaro::core::GetAppFolder());
  if (!guard.Acquire()) return 0;
  tuvaro::dataset::InitializeSessions();
  const int exitCode = RunMainWindow(application);
  tuvaro::dataset::FinalizeSessions();
  return exitCode;
}
