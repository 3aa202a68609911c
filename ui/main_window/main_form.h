#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/main_window/session.h"
#include "ui/main_window/shell_controls.h"

class QComboBox;
class QDialog;
class QKeyEvent;
class QSplitter;
class QTabWidget;
class QTimer;

namespace tuvaro::core {
class TBrowserService;
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TAddPartnerCommand;
class TBatchCommands;
class TCategoriesCommand;
class TCompetitorSearchCommand;
class TExitSaves;
class TExportCommands;
class TGridPanel;
class THelpPage;
class THelpRouter1;
class TIntegrityCheckCommand;
class TLinkCheckPage;
class TLinkPagesPage;
class TLinksPageImportCommand;
class TMailPage;
class TPartnerList;
class TPartnerSearchCommands;
class TPartnerSearchSession;
class TPreviewPage;
class TRecordEditor;
class TSettingsPage;
class TStatisticsCommand;
class TStatusPanel;
class TWebSiteInformationCommand;
class TZeusImportCommand;

// The main window's caption: the product title, a blank and the version.
std::string MainFormCaption();

// The tab pages of PageControl1, in their order; the number in a page's caption is its index + 1.
enum TMainFormPage {
  kPreviewPage = 0,
  kEditSitePage = 1,
  kEditLinkPage = 2,
  kSendEmailPage = 3,
  kEditReciprocalLinkPage = 4,
  kCreateLinkPagesPage = 5,
  kCheckLinksPage = 6,
  kSettingsPage = 7,
  kHelpPage = 8,
};

inline constexpr std::string_view kNotEnoughMemoryToStartMessage =
    "There is not enough memory to start the application.";

// The program's main window, the shell around its parts: the project selector, the list panel
// with the partner grid (TGridPanel) over the current project's partner list (TPartnerList), the
// nine tab pages, the command families, the menus placed from their items, the status bar,
// start-up and shutdown. Created once by the program entry on the GUI thread and owned by it (it
// registers itself as core::MainForm).
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the window and its parts; the start-up steps run in FormCreate.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The start-up steps, ending with the window shown. False when a step ended the program: the
  // caller then returns without entering the event loop.
  bool FormCreate();
  // True once a step has ended the program (the event loop, if running, is told to quit).
  bool ProgramEnded() const { return programEnded_; }
  // The exit code of the step that ended the program.
  int ExitCode() const { return exitCode_; }

  // --- Where the session stands: the current project, what runs, whether the window closes.
  TSession& Session() const { return *session_; }
  core::TProject* CurrentProject() const;

  // --- The parts.
  TPartnerList& Partners() const { return *partners_; }
  TGridPanel& Grid() const { return *gridPanel_; }
  // The state the partner search family's runs share (StopRequested among it).
  TPartnerSearchSession& Search() const { return *search_; }
  TPartnerSearchCommands& PartnerSearch() const { return *partnerSearch_; }
  TCompetitorSearchCommand& CompetitorSearch() const { return *competitorSearch_; }
  TLinksPageImportCommand& LinksPageImport() const { return *linksPageImport_; }
  TBatchCommands& Batch() const { return *batch_; }
  TCategoriesCommand& Categories() const { return *categories_; }
  TPreviewPage& Preview() const { return *previewPage_; }
  TRecordEditor& RecordEditor() const { return *recordEditor_; }
  TLinkPagesPage& LinkPages() const { return *linkPagesPage_; }
  TLinkCheckPage& LinkCheck() const { return *linkCheckPage_; }

  // Enables and disables every control and menu item from the current state.
  void MUpdateControls();
  // The grid and the link count follow a change of the partner table.
  void RefreshList();
  // Panel is 1-based; "<empty>" stands for the empty text.
  void MSetStatusText(int panel, std::string_view text);
  void ProjectsComboBoxClick();
  // The project of the selector's entry; null without one.
  core::TProject* SelectedProject() const;
  void RestoreSplitterPosition();
  void MenuPanel1Click(QObject* sender);
  void MenuFileExitClick();
  // What File, Exit saves; the session manager asks for it at logout, which may yet be cancelled.
  TExitSaves& ExitSaves() const { return *exitSaves_; }
  // The shutdown when the program is ended from inside its event loop by exit() (the display went
  // away): no window can be shown or closed any more, so it only saves as File, Exit does and
  // tells what failed (a message box then writes to stderr).
  void CloseWithoutDisplay();

  // The categories command's pick lists, refilled from the current project.
  void ReadCategoryLists();
  const std::vector<std::string>& CategoryColumnItems() const;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Construction and wiring (main_form.cpp).
  void CreateComponents();
  void CreateCommands();
  void CreateSearchCommands();
  void CreateTopBar(QWidget* parent);
  void CreatePageControl();
  void CreateStatusBar();
  void ConnectControls();
  void ConnectGridPanel();
  void ConnectLinkCheckPage();
  void ConnectOptions();
  void ConnectUpdateCheck();
  void ConnectProjectCommands();
  // The least size of the window's design, and the height of the tab rows beyond the first,
  // bounded by what the window's screen has room for with the frame.
  void FitLeastSizeToScreen();

  // Start-up, layout and shutdown (main_form_startup.cpp, main_form_first_start.cpp).
  void EndProgram(int exitCode);
  void SettleGrid();
  // Shows the window normal, or maximized when it was left so.
  void ShowInItsState();
  void FormResize();
  void Splitter1Moved();
  int Panel1Top() const;
  int MinTop() const;
  int DividerTop() const;
  void MoveDivider(int top);
  void MStartFirstTime();
  void CheckForUpdatesTimerTimer();
  void CheckForUpdatesIfDue();
  bool FormCloseQuery();
  void FormClose();

  // Projects (main_form_projects.cpp): each command ends with the selector refilled and the
  // projects saved, so a project's entry and its table files never disagree on disk.
  void MFillProjectsComboBox(std::string_view nameToSelect);
  bool OpenCurrentProjectTable();
  void MAddNewProject();
  void MDuplicateProject();
  void MEditProject();
  void MRemoveProject();
  // Saves the projects; a failure is shown with its reason.
  void SaveProjectsTellingWhy();

  // The partner grid's effects on the rest of the window.
  void MUpdateLinkCountText();
  void ListGridChangeNodeEx();
  // A search or import has ended: the grid shows the most relevant partners first.
  void EndSearchRun();
  // The grid's category editors offer the categories command's column items.
  void ShowCategoryColumnItems();

  // Options and the update check (main_form_options.cpp, main_form_update_check.cpp).
  // Shows the options window; the options file is written afterwards, whatever the answer.
  void ShowOptions();
  // Brings the update window to the front, or opens it and runs the check in it.
  void ShowCheckForUpdatesForm();

  // Menus, keys and help (main_form_menus.cpp).
  void CreateMenus();
  void CreatePopupMenus();
  void ConnectListPopupMenu();
  void SelectTab(TMainFormPage page);
  // Shows `page`, with the focus in the editor of `field` when one is named.
  void ShowPopupPage(TMainFormPage page, std::string_view field = {});
  void MenuEditSelectAllClick();
  // Each returns whether the key was one of the form's own, which then goes no further.
  bool FormKeyUp(QKeyEvent* event);
  bool FormKeyDown(QKeyEvent* event);

  // Shows the About box as the start-up splash (main_form_shell.cpp).
  void ShowSplash();

  TSession* session_;  // a child
  std::unique_ptr<TPartnerList> partners_;
  std::unique_ptr<TPartnerSearchSession> search_;
  std::unique_ptr<core::TBrowserService> browserService_;
  std::unique_ptr<THelpRouter1> helpRouter_;
  std::unique_ptr<TExitSaves> exitSaves_;

  QWidget* panel2_ = nullptr;
  QSplitter* splitter1_ = nullptr;
  QTabWidget* pageControl1_ = nullptr;
  QComboBox* projectsComboBox_ = nullptr;
  TStatusPanel* statusPanels_[2] = {nullptr, nullptr};
  QTimer* checkForUpdatesTimer_ = nullptr;
  QMenu* mainPopupMenu_ = nullptr;
  TTopBarControls topBar_;
  TMainFormActions actions_;
  TGridPanel* gridPanel_ = nullptr;
  TPreviewPage* previewPage_ = nullptr;
  TRecordEditor* recordEditor_ = nullptr;
  TMailPage* mailPage_ = nullptr;
  TLinkPagesPage* linkPagesPage_ = nullptr;
  TLinkCheckPage* linkCheckPage_ = nullptr;
  TSettingsPage* settingsPage_ = nullptr;
  THelpPage* helpPage_ = nullptr;

  // The command families, each with its own menu items.
  TExportCommands* exportCommands_ = nullptr;
  TStatisticsCommand* statistics_ = nullptr;
  TIntegrityCheckCommand* integrityCheck_ = nullptr;
  TAddPartnerCommand* addPartner_ = nullptr;
  TZeusImportCommand* zeusImport_ = nullptr;
  TCategoriesCommand* categories_ = nullptr;
  TBatchCommands* batch_ = nullptr;
  TWebSiteInformationCommand* webSiteInformation_ = nullptr;
  TPartnerSearchCommands* partnerSearch_ = nullptr;
  TCompetitorSearchCommand* competitorSearch_ = nullptr;
  TLinksPageImportCommand* linksPageImport_ = nullptr;

  // The system may close (and so delete) the splash at any time: on Wayland the compositor does.
  QPointer<QDialog> splash_;
  bool programEnded_ = false;
  // Set while a dialog has the partner table closed (Edit Project may rename its files): the
  // link count text keeps the count the table had, which cannot be read meanwhile.
  bool linkCountHeld_ = false;
  int exitCode_ = 0;
  // The height the page tabs take in rows beyond their first.
  int extraTabRowsHeight_ = 0;
  bool closed_ = false;
};

}  // namespace tuvaro::ui
