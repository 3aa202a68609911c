#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include "core/base/message_box.h"
#include "core/project/folder_utilities.h"
#include "core/qt/web_engine_switches.h"
#include "core/web/browser_connection_guard.h"
#include "partners/database_sessions.h"
#include "platform/exception_log.h"
#include "platform/file_io.h"
#include "platform/qt/qt_blocking_call.h"
#include "platform/qt/qt_message_box.h"
#include "ui/dialogs/password_dialog.h"
#include "ui/main_window/close_at_exit.h"
#include "ui/main_window/close_on_signal.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/save_at_logout.h"
#include "ui/support/application.h"
#include "ui/support/exception_log.h"
#include "ui/support/logo.h"
#include "ui/support/mnemonics.h"
#include "ui/support/plain_text_labels.h"
#include "ui/support/root_start.h"
#include "ui/support/single_instance_guard.h"
#include "ui/support/termination_signals.h"

namespace {

// Creates the main window, runs its start-up and, unless a start-up step ended the program, the
// event loop, in which a signal to end (logout, shutdown, Ctrl+C) closes the program as File, Exit
// does, and the session manager's request at logout saves as File, Exit does. When the display
// goes away, Qt ends the program by exit() from inside the event loop: the closing then saves what
// needs no display, closes the tables and lets the next copy start. The window is gone before the
// sessions are. The termination signals are caught last, the sign that the start-up has ended.
int RunMainWindow(tuvaro::ui::TApplication& application,
                  std::unique_ptr<tuvaro::ui::TSingleInstanceGuard>& guard) {
  tuvaro::ui::TMainForm mainForm;
  if (!mainForm.FormCreate()) return mainForm.ExitCode();
  const tuvaro::ui::TCloseAtExit closeAtExit([&mainForm, &guard] {
    mainForm.CloseWithoutDisplay();
    tuvaro::partners::EndDatabaseSessions();
    guard.reset();
  });
  tuvaro::ui::SaveAtLogout(mainForm);
  const tuvaro::ui::TTerminationSignals terminationSignals(
      [&mainForm] { tuvaro::ui::CloseOnTerminationSignal(mainForm); });
  const int exitCode = application.exec();
  return mainForm.ProgramEnded() ? mainForm.ExitCode() : exitCode;
}

}  // namespace

int main(int argc, char* argv[]) {
  // As root the web engine would end the program at its first page; the user is told why, and
  // what to do, before anything else happens.
  const bool rootStartRefused = tuvaro::ui::RootStartRefused();
  if (rootStartRefused) std::cerr << tuvaro::ui::RootStartAdvice() << std::endl;
  // The web engine reads its switches once, when it starts: the guard every connection of its goes
  // through listens before, and goes after the engine (declared before the application).
  std::unique_ptr<tuvaro::core::TBrowserConnectionGuard> connectionGuard;
  std::optional<std::runtime_error> guardFailure;
  try {
    connectionGuard = std::make_unique<tuvaro::core::TBrowserConnectionGuard>();
  } catch (const std::runtime_error& error) {
    guardFailure = error;
  }
  tuvaro::core::SetBrowserConnectionGuard(connectionGuard.get());
  tuvaro::core::SetWebEngineSwitches(connectionGuard ? connectionGuard->Port() : 0);
  tuvaro::ui::TApplication application(argc, argv);
  tuvaro::ui::TApplication::setApplicationName("TUVARO");
  tuvaro::ui::ShowAsTheInstalledProgram();
  tuvaro::platform::InstallQtMessageBox();
  tuvaro::ui::InstallPlainTextLabels(application);
  if (rootStartRefused) {
    tuvaro::core::ShowMessageBox(nullptr, tuvaro::ui::RootStartAdvice(), '!');
    return 1;
  }
  tuvaro::platform::InstallQtBlockingCalls();
  tuvaro::ui::InstallExceptionLog(tuvaro::core::GetAppFolder() +
                                  std::string(tuvaro::ui::kExceptionLogFileName));
  // Without its guard the browser reaches nothing (SetWebEngineSwitches); the log says why.
  if (guardFailure) tuvaro::platform::LogCaughtException(*guardFailure);
  tuvaro::ui::InstallSessionPasswordDialog();
  tuvaro::ui::InstallUnansweredAltLetterGuard();
  // One copy per data folder: a later copy brings the first one to the front and ends.
  std::unique_ptr<tuvaro::ui::TSingleInstanceGuard> guard;
  try {
    guard = std::make_unique<tuvaro::ui::TSingleInstanceGuard>(tuvaro::core::GetAppFolder());
  } catch (const tuvaro::platform::FileError& error) {
    tuvaro::core::ShowMessageBox(nullptr, error.what(), '!');
    return 1;
  }
  if (!guard->Acquire()) return 0;
  tuvaro::partners::StartDatabaseSessions();
  const int exitCode = RunMainWindow(application, guard);
  tuvaro::partners::EndDatabaseSessions();
  return exitCode;
}
