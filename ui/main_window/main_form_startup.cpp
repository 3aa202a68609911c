/*
 * Takes the main window through start-up, layout of its divider, the periodic update check and
 * shutdown. FormCreate loads the options before everything that depends on them, then the
 * projects, fills the pages, shows the window and starts the timers last; it returns false once
 * EndProgram has been called. Closing goes through closeEvent, which asks FormCloseQuery and then
 * runs FormClose, with closed_ keeping the shutdown from running twice. EndProgram only records
 * the end and its exit code, so code that calls it has to stop by itself.
 */
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDirIterator>
#include <QFileSystemWatcher>
#include <QFont>
#include <QLineEdit>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>
#include <exception>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/project/version_utilities.h"
#include "core/qt/browser_version.h"
#include "core/qt/help.h"
#include "core/qt/load_options.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/text_utilities.h"
#include "platform/file_io.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/data_kept_check.h"
#include "ui/main_window/exit_failures.h"
#include "ui/main_window/exit_saves.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/main_window/pages/grid_panel.h"
#include "ui/main_window/pages/link_check_page.h"
#include "ui/main_window/pages/link_pages_page.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_grid_view.h"
#include "ui/partners/partner_list.h"
#include "ui/support/exception_log.h"
#include "ui/support/mnemonics.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

// Shortest time the splash stays up, counted from when it was shown, unless it goes away sooner.
constexpr std::uint64_t kSplashMilliseconds = 1500;
constexpr int kSplashWaitStepMilliseconds = 100;
constexpr int kEndedByFailure = 1;

constexpr std::string_view kNoBrowserMessage =
    "You must install Internet Explorer version 5 or better in order to fully use TUVARO.";
constexpr std::string_view kSearchRunningCloseMessage =
    "You must cancel finding new link partners first before you can quit the application.";
constexpr std::string_view kLinkCheckRunningCloseMessage =
    "You must stop checking links first before you can quit the application.";

// Counts modeless dialogs as well as modal ones: a visible top-level QDialog is enough. The update
// timer uses this to avoid interrupting the user.
bool AnyDialogOpen() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && qobject_cast<QDialog*>(window) != nullptr) return true;
  }
  return false;
}

}  // namespace

std::string MainFormCaption() {
  return std::string(core::kProductTitle) + " " + core::GetAppVersion();
}

bool TMainForm::FormCreate() {
  // The timer and the cell hints stay off until the end of start-up, because the splash wait below
  // already processes messages.
  checkForUpdatesTimer_->stop();
  gridPanel_->StopCellHints();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Comes before the rest because the window placement, the window state and the last selected
  // project are all read from the options.
  core::LoadOptions();
  KeepPreviousExceptionLog(core::GetAppFolder());
  search_->StopRequested = false;
  session_->SetSearchRunning(false);
  session_->SetLinkCheckRunning(false);
  session_->SetClosing(false);
  mailPage_->LoadMailTemplates();
  if (!core::LoadProjects()) {
    QApplication::restoreOverrideCursor();
    EndProgram(kEndedByFailure);
    return false;
  }
  core::PlaceForm(this, core::MainWindowX, core::MainWindowY, core::MainWindowW, core::MainWindowH);
  // Only the minimized state is set here, before showing; ShowInItsState deals with the maximized
  // one.
  if (core::MainWindowState == core::TWindowState::Minimized) setWindowState(Qt::WindowMinimized);
  ShowSplash();
  const std::uint64_t splashShownAt = core::GetTickCountNonZero();
  // The caption first, so that the window's Windows menu entry shows it.
  setWindowTitle(core::ToQString(MainFormCaption()));
  AddToWindowsMenu(this);
  MFillProjectsComboBox(core::LastSelectedProjectName);
  // Filling the combo box also opens the project's table, and a failure there may have ended the
  // program.
  if (programEnded_) return false;
  gridPanel_->FillListFilterBox();
  gridPanel_->LoadGridLayout();
  previewPage_->Reset();
  QStringList statuses;
  for (const std::string_view status : core::PartnerStatusTexts)
    statuses << core::ToQString(status);
  gridPanel_->SetGridPickItems(kStatusColumn, statuses);
  recordEditor_->FillStatusPickList(statuses);
  mailPage_->ApplyMessageFont();
  mailPage_->FillMailPagePickLists();
  linkCheckPage_->ClearBrokenLinks();
  ReadCategoryLists();
  SelectTab(kPreviewPage);
  linkPagesPage_->WatchTemplatesFolder();
  MUpdateControls();
  // Every caption and label pairing is in place now.
  SpreadMnemonics(this);
  FormResize();
  ShowInItsState();
  SettleGrid();
  // Comes after the window is shown, because it computes with widget positions that the layout
  // settles only then.
  RestoreSplitterPosition();
  QApplication::restoreOverrideCursor();
  if (splash_) {
    do {
      // The first pass runs even when start-up took longer than the limit: after 2000 ms the
      // splash still gets one step of 100 ms. Processing messages can make splash_ go away, hence
      // the repeated tests.
      core::ProcessMessagesAndSleep(kSplashWaitStepMilliseconds);
    } while (splash_ && core::GetTickCountNonZero() - splashShownAt <= kSplashMilliseconds);
    if (splash_) splash_->close();
  }
  exitSaves_->KeepPlacedSize();
  // A first start has no projects. If there are still none after MStartFirstTime, the program ends
  // with code 0, as an ordinary exit and not a failure.
  if (core::Projects().empty()) {
    MStartFirstTime();
    if (programEnded_) return false;
    SaveProjectsTellingWhy();
    if (core::Projects().empty()) {
      EndProgram(0);
      return false;
    }
  }
  TellIfChangesCannotBeKept(this, core::GetAppFolder(), CurrentProject(),
                            partners_->Table().OpenReadOnly());
  CheckForUpdatesIfDue();
  if (core::GetIEVersion().empty()) core::ShowMessageBox(this, kNoBrowserMessage, '!');
  // Started only now, so that a timer tick cannot overlap the check made just above.
  checkForUpdatesTimer_->start();
  gridPanel_->StartCellHints();
  return true;
}

// Does not unwind anything: the caller goes on running after the call and must return, or have its
// own callers test programEnded_.
void TMainForm::EndProgram(int exitCode) {
  programEnded_ = true;
  exitCode_ = exitCode;
  // Ends a running event loop. Before the loop runs, the entry sees ProgramEnded instead: an exit
  // asked for then would end the first modal dialog's loop at once instead.
  if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(exitCode);
}

void TMainForm::ShowInItsState() {
  // A window manager maximizes a window it is asked to as it shows it; a state set on a window
  // not shown yet was lost on the way (openbox showed the placed size). The placed size stays
  // the normal one, which restoring the window brings back.
  if (core::MainWindowState == core::TWindowState::Maximized) {
    showMaximized();
  } else {
    show();
  }
}

void TMainForm::SettleGrid() {
  try {
    partners_->Table().CancelPendingEdit();
    gridPanel_->ClearRowSelection();
  } catch (const std::exception&) {
    // A grid that cannot settle keeps its state; start-up goes on.
  }
}

// --- Layout

int TMainForm::Panel1Top() const { return gridPanel_->mapTo(this, QPoint()).y(); }

// Highest position allowed for the divider, in window coordinates: the grid panel keeps its
// minimum height above it.
int TMainForm::MinTop() const { return Panel1Top() + kPanel1MinimumHeight; }

// Handle 1 is the one between the first two widgets; QSplitter keeps handle 0 hidden.
int TMainForm::DividerTop() const { return splitter1_->handle(1)->mapTo(this, QPoint()).y(); }

// Turns a divider position in window coordinates into the two panel heights. With the splitter at
// y 60, 500 high and a handle of 5, a top of 260 gives 200 above and 295 below. The position is
// not limited here, so callers compare it with MinTop first.
void TMainForm::MoveDivider(int top) {
  const int upper = top - splitter1_->mapTo(this, QPoint()).y();
  const int lower = splitter1_->height() - splitter1_->handleWidth() - upper;
  splitter1_->setSizes({upper, lower});
  Splitter1Moved();
}

void TMainForm::RestoreSplitterPosition() {
  // A saved position below the top of the status bar no longer fits the window and is replaced by
  // the minimum. With a minimum of 150 and the status bar at 600, a saved 700 becomes 150 and is
  // applied, while a saved 100 is left unapplied.
  if (core::MainWindowSplitterTop > statusBar()->y()) core::MainWindowSplitterTop = MinTop();
  if (MinTop() <= core::MainWindowSplitterTop) MoveDivider(core::MainWindowSplitterTop);
}

void TMainForm::FormResize() {
  // Before the window is shown its positions are not yet those of the final layout.
  if (!isVisible()) return;
  if (MinTop() > DividerTop()) {
    // The 16 pixels leave some room under the minimum: with MinTop at 150 and the divider at 120,
    // it moves to 166. The stored position changes with it.
    core::MainWindowSplitterTop = MinTop() + 16;
    MoveDivider(core::MainWindowSplitterTop);
  }
}

void TMainForm::Splitter1Moved() {
  // The panels and the preview browser follow the divider through their layouts.
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

// --- Periodic update check

void TMainForm::CheckForUpdatesTimerTimer() {
  // Stopped during the check, since its question box runs an event loop in which the timer could
  // fire again. When a search, a link check or a dialog is in the way, the check waits for a later
  // tick.
  checkForUpdatesTimer_->stop();
  if (!session_->SearchRunning() && !session_->LinkCheckRunning() && !AnyDialogOpen())
    CheckForUpdatesIfDue();
  checkForUpdatesTimer_->start();
}

// --- Shutdown

bool TMainForm::FormCloseQuery() {
  // A running search or link check refuses the close; the user has to stop it first.
  if (session_->SearchRunning()) {
    core::ShowMessageBox(this, kSearchRunningCloseMessage, 'i');
    return false;
  }
  if (session_->LinkCheckRunning()) {
    core::ShowMessageBox(this, kLinkCheckRunningCloseMessage, 'i');
    return false;
  }
  return true;
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // The shutdown steps have already run, so a further close event is simply accepted.
  if (closed_) return event->accept();
  if (!FormCloseQuery()) return event->ignore();
  FormClose();
  event->accept();
}

void TMainForm::FormClose() {
  // Set before the steps below, so that a close event arriving during them does not start a second
  // shutdown.
  closed_ = true;
  session_->SetClosing(true);
  checkForUpdatesTimer_->stop();
  previewPage_->StopLogoAnimation();
  gridPanel_->StopCellHints();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Collects the failures of the steps, which are told together at the end, after the cursor is
  // back to normal.
  TExitFailures failures;
  failures.Run([] { core::CloseHelp(); });
  // Saving comes before the search lists and the mail templates are cleared.
  exitSaves_->Save(failures);
  failures.Run([this] { RemoveFromWindowsMenu(this); });
  failures.Run([this] { search_->MCancelAllLinkThreadsAndFreeMemory(); });
  failures.Run([this] { search_->ClearLists(); });
  failures.Run([this] { mailPage_->ForgetMailTemplates(); });
  QApplication::restoreOverrideCursor();
  failures.Tell(this);
}

// A shorter shutdown that only saves and tells failures. It shares closed_ with FormClose, so it
// does nothing after a normal close, and a later close event is accepted at once.
void TMainForm::CloseWithoutDisplay() {
  if (closed_) return;
  closed_ = true;
  session_->SetClosing(true);
  exitSaves_->Save().Tell(this);
}

void TMainForm::MenuFileExitClick() {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    // Visibility is tested as each window's turn comes, because closing one window may have hidden
    // another.
    if ((*window)->isVisible()) (*window)->close();
  }
  // A refused close leaves the program running: quitting anyway would skip the shutdown steps
  // (projects and options unsaved, workers still running).
  if (isVisible()) return;
  QCoreApplication::quit();
}

}  // namespace tuvaro::ui
