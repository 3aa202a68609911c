#pragma once

#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QPointer>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/options/colour_utilities.h"
#include "ui/main_window/commands/grid_focus.h"
#include "ui/main_window/shell_controls.h"

class QAction;
class QKeyEvent;
class QComboBox;
class QDialog;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QTabWidget;
class QTableView;
class QTimer;
class QWidget;

namespace tuvaro::core {
class TBrowserService;
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TGridLayoutKeeper;
class TPartnerGridDelegate;
class TPartnerGridHeader;
class TPartnerGridModel;
class THelpRouter1;
class TPartnerList;
class TStatusPanel;
class TMailPage;
class TLinkCheckPage;
class TLinkPagesPage;
class TRecordEditor;
class TPreviewPage;
class TSettingsPage;
class THelpPage;
class TExportCommands;
class TStatisticsCommand;
class TWebSiteInformationCommand;
class TBatchCommands;
class TCategoriesCommand;
class TIntegrityCheckCommand;
class TAddPartnerCommand;
class TZeusImportCommand;
class TPartnerSearchSession;
class TPartnerSearchCommands;
class TCompetitorSearchCommand;
class TLinksPageImportCommand;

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

// The program's main window: the project selector, the partner grid over the current project's
// partner list (TPartnerList), the nine tab pages and the menus. Created once by the program entry
// on the GUI thread and owned by it (it registers itself as core::MainForm); everything the user
// does starts here. The controls are typed members carrying the design's component names as object
// names; controls of a tab page are its direct children.
class TMainForm : public QMainWindow, public TGridFocus {
  Q_OBJECT

 public:
  // Builds the window and its components; the start-up steps run in FormCreate.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // The start-up steps, ending with the window shown. False when a step ended the program: the
  // caller then returns without entering the event loop.
  bool FormCreate();
  // True once a step has ended the program (the event loop, if running, is told to quit).
  bool ProgramEnded() const { return programEnded_; }
  // The exit code of the step that ended the program.
  int ExitCode() const { return exitCode_; }

  // --- Read and set by the other parts of the window (main thread only).
  bool LinkCheckRunning = false;
  bool Closing = false;
  core::TProject* CurrentProject = nullptr;

  // The current project's partner table and the grid's rows over it.
  TPartnerList& Partners() const { return *partners_; }

  // Enables and disables every control and menu item from the current state.
  void MUpdateControls();

  // --- Project selection.
  void MFillProjectsComboBox(std::string_view nameToSelect);
  void ProjectsComboBoxClick();

  // --- Project commands (main_form_projects.cpp): each ends with the selector refilled and the
  // projects saved, so a project's entry and its table files never disagree on disk.
  void MAddNewProject();
  void MDuplicateProject();
  void MEditProject();
  void MRemoveProject();

  // --- Layout.
  void RestoreSplitterPosition();
  void FormResize();
  void Splitter1Moved();

  // --- Preview browser and status bar.
  void MShowInPreviewBrowser(std::string_view url);
  void MOpenInNewBrowserWindow();
  void PreviewAlexaBitBtnClick();
  // Panel is 1-based; "<empty>" stands for the empty text.
  void MSetStatusText(int panel, std::string_view text);
  bool PreviewLoading() const;
  int LogoFrame() const;

  // --- Menus and keys.
  void MenuPanel1Click(QObject* sender);
  void MenuFileExitClick();

  // --- The partner search family: the state its runs share (the flags StopRequested and
  // SearchRunning among it) and its commands.
  TPartnerSearchSession& Search() const { return *search_; }
  TPartnerSearchCommands& PartnerSearch() const { return *partnerSearch_; }
  TCompetitorSearchCommand& CompetitorSearch() const { return *competitorSearch_; }
  TLinksPageImportCommand& LinksPageImport() const { return *linksPageImport_; }

  // --- Categories: the command's pick lists, refilled from the current project.
  TCategoriesCommand& Categories() const { return *categories_; }
  void ReadCategoryLists();
  const std::vector<std::string>& CategoryColumnItems() const;

  // --- Link directory (its page).
  void MCreateLinkPages();
  void MFillTemplateListView();
  void MShowLinkPagesOptions(std::string_view controlName);

  // --- Partner list and grid (main_form_grid.cpp, main_form_grid_pointer.cpp).
  void ListComboBoxChange();
  // "http://" + the focused row's shown URL, empty without one; posts pending edits first.
  std::string MGetSelectedURL() override;
  void MLocateURL(std::string_view url) override;
  void SelectWebSiteByURL(std::string_view url);
  void RefreshList();
  // -1: the default grid colour.
  void MSetGridColors(core::TColor color);
  void CloseCellHint();
  void ListGridClick();
  void ListGridMouseDown(Qt::MouseButton button);
  void ListGridMouseMove(QPoint at);
  void HintTimerTimer();
  void PrevRecordBitBtnClick();
  void NextRecordBitBtnClick();
  // The grid's header was clicked; with `extend` the column joins the sort order.
  void ListGridHeaderClick(int column, bool extend);
  // The sort state the grid may show for `column` (the run-time column-sorted handler).
  static bool MListGridAllowHandler(int column);
  TPartnerGridDelegate* ListGridDelegate() const { return listGridDelegate_; }
  TPartnerGridHeader* ListGridHeader() const { return listGridHeader_; }
  QLabel* CellHintWindow() const { return cellHintWindow_; }
  int HintColumn = -1;
  int HintNode = -1;

  void ListGridChangeNodeEx();
  // Writes a pending edit of the focused partner and goes on editing it.
  void MPostChanges();
  // --- Record editor (its pages).
  void URLEditExit(QWidget* editor);
  void MGetDescriptionOrLinkText(bool description);

  // --- The batch change, removal and search of partners.
  TBatchCommands& Batch() const { return *batch_; }
  void MRemoveSelectedWebSites();

  // --- Link check (its page).
  void BrokenLinksListViewDblClick();

  // --- Program options (main_form_options.cpp) and the update check
  // (main_form_update_check.cpp).
  // Shows the options window; the options file is written afterwards, whatever the answer.
  void ShowOptions();
  // Brings the update window to the front, or opens it and runs the check in it.
  void ShowCheckForUpdatesForm();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct TMenuItemSpec {
    QAction* TMainFormActions::*Slot;  // null: a separator
    const char* Name;
    const char* Caption;  // null: the item of a command family, made by it
    const char* ShortCut;
    void (TMainForm::*Handler)();  // null: a command of a part of the window built later
  };

  // Construction (main_form.cpp).
  void CreateComponents();
  void CreateTopBar(QWidget* parent);
  void CreateListPanel();
  void CreatePageControl();
  void CreateStatusBar();
  void CreateTimers();
  void ConnectControls();

  // Start-up, layout and shutdown (main_form_startup.cpp).
  void EndProgram(int exitCode);
  void SettleGrid();
  int Panel1Top() const;
  int MinTop() const;
  int DividerTop() const;
  void MoveDivider(int top);
  void CheckForUpdatesTimerTimer();
  bool FormCloseQuery();
  void FormClose();
  void SaveWindowOptions();

  // Project selection (main_form_projects.cpp).
  bool OpenCurrentProjectTable();
  void ConnectProjectCommands();
  // Saves the projects; a failure is shown with its reason.
  void SaveProjectsTellingWhy();

  // Grid (main_form_grid.cpp).
  void FollowDataSetInGrid(int row);
  void ListGridCurrentChanged();
  // Runs the node-change handler when another partner (or none) has the focus - not when the
  // focused one is written again, which reloads the rows and would refill the mail page.
  void FocusedNodeMayHaveChanged();
  int SelectedGridRowCount() const;

  // Menus, keys and help (main_form_menus.cpp).
  void CreateMenus();
  QMenu* AddMenu(QMenu* parent, const char* name, const char* caption);
  void AddMenuItems(QMenu* menu, std::initializer_list<TMenuItemSpec> items);
  void CreatePopupMenus();
  void SelectTab(TMainFormPage page);
  void PopupMenuCreateLinkPagesClick();
  void PopupMenuCheckLinksClick();
  void PopupMenuSettingsClick();
  void EditUndoClick();
  void EditCutClick();
  void EditCopyClick();
  void EditPasteClick();
  void EditSelectAllClick();
  void MenuEditSelectAllClick();
  void ShowBeginnersGuide();
  void MenuHelpHelpTopicsClick();
  void MenuHelpVisitOnlineSupportClick();
  void MenuHelpSuggestNewFeatureOnlineClick();
  void MenuHelpSubscribeToOurNewsletterClick();
  void MenuHelpLinkToUsClick();
  void FormKeyUp(QKeyEvent* event);
  void FormKeyDown(QKeyEvent* event);

  // The About box (and splash), the Windows menu and the logo (main_form_shell.cpp).
  void ShowSplash();
  void CloseSplash();
  bool SplashShown() const;
  void JoinWindowsMenu();
  void LeaveWindowsMenuForGood();
  void AddSelfToWindowsMenu();
  void RemoveSelfFromWindowsMenu();
  void MenuWindowsStackClick();
  void MShowAbout();

  // Steps of start-up, selection and shutdown, each in the unit of its part: partner list and
  // grid (main_form_grid.cpp), first start (main_form_first_start.cpp), update check
  // (main_form_update_check.cpp).
  void FillListFilterBox();
  void InstallGridRowHandler();
  void LoadGridLayout();
  void MStartFirstTime();
  void MUpdateLinkCountText();
  void CheckForUpdatesIfDue();

  std::unique_ptr<TPartnerList> partners_;
  std::unique_ptr<core::TBrowserService> browserService_;
  std::unique_ptr<THelpRouter1> helpRouter_;

  QWidget* panel1_ = nullptr;
  QWidget* panel2_ = nullptr;
  QSplitter* splitter1_ = nullptr;
  QTabWidget* pageControl1_ = nullptr;
  QTableView* listGrid_ = nullptr;
  QComboBox* projectsComboBox_ = nullptr;
  TStatusPanel* statusPanels_[2] = {nullptr, nullptr};
  QTimer* checkForUpdatesTimer_ = nullptr;
  QTimer* hintTimer_ = nullptr;
  QMenu* mainPopupMenu_ = nullptr;
  TTopBarControls topBar_;
  TListPanelControls listPanel_;
  TPreviewPage* previewPage_ = nullptr;
  TMainFormActions actions_;
  TRecordEditor* recordEditor_ = nullptr;
  TMailPage* mailPage_ = nullptr;
  TLinkPagesPage* linkPagesPage_ = nullptr;
  TLinkCheckPage* linkCheckPage_ = nullptr;
  TSettingsPage* settingsPage_ = nullptr;
  THelpPage* helpPage_ = nullptr;

  QPointer<QDialog> splash_;
  bool programEnded_ = false;
  int exitCode_ = 0;
  bool closed_ = false;

  void CreatePartnerGrid();
  void ConnectPartnerList();
  void ShowPopupPage(TMainFormPage page, QWidget* focus);
  void FocusGridRow(int row);
  void SetListFilter(const std::string& filter);
  void WriteGridCell(int column, const QVariant& value);
  void StatusColumnCloseUp(const QString& value);
  void LinksBackColumnToggleClick(bool ticked);
  void CloseGridEditor();

  TPartnerGridDelegate* listGridDelegate_ = nullptr;
  TPartnerGridHeader* listGridHeader_ = nullptr;
  TGridLayoutKeeper* listGridLayout_ = nullptr;
  QLabel* cellHintWindow_ = nullptr;
  // The grid's focused column, kept through reloads of its rows.
  int listGridColumn_ = 0;
  // The project and URL of the partner the node-change handler last ran for.
  std::string focusedNode_;

  // A search or import has ended: the grid shows the most relevant partners first.
  void EndSearchRun();
  void SortGridByRelevance();

  void ConnectLinkCheckPage();

  // The command families, each with its own menu items.
  void CreateCommands();
  TExportCommands* exportCommands_ = nullptr;
  TStatisticsCommand* statistics_ = nullptr;
  TIntegrityCheckCommand* integrityCheck_ = nullptr;
  TAddPartnerCommand* addPartner_ = nullptr;
  TZeusImportCommand* zeusImport_ = nullptr;
  TCategoriesCommand* categories_ = nullptr;
  TBatchCommands* batch_ = nullptr;
  TWebSiteInformationCommand* webSiteInformation_ = nullptr;

  void CreateSearchCommands();
  std::unique_ptr<TPartnerSearchSession> search_;
  TPartnerSearchCommands* partnerSearch_ = nullptr;
  TCompetitorSearchCommand* competitorSearch_ = nullptr;
  TLinksPageImportCommand* linksPageImport_ = nullptr;

  void ConnectOptions();
  void ConnectUpdateCheck();
};

}  // namespace tuvaro::ui
