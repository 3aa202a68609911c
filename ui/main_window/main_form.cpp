/*
 * Builds the main window and wires its parts together. The constructor creates the partner list
 * and the search state first, then the commands, the controls and pages, the menus and finally
 * most of the connections, because later steps dereference pointers that earlier ones set. The
 * parts largely report through signals, and the lambdas here turn these into refreshes of the
 * controls, counts and category lists or into a save of the projects. The destructor takes this
 * wiring apart before it lets the partner list go.
 */
#include "ui/main_window/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWebEngineView>
#include <initializer_list>

#include "core/base/constants.h"
#include "core/project/folder_utilities.h"
#include "core/qt/browser_service.h"
#include "core/qt/main_form_registry.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "partners/link_check_evaluation.h"
#include "partners/partner_list_filters.h"
#include "partners/partner_record.h"
#include "ui/main_window/commands/add_partner_command.h"
#include "ui/main_window/commands/batch_commands.h"
#include "ui/main_window/commands/categories_command.h"
#include "ui/main_window/commands/competitor_search_command.h"
#include "ui/main_window/commands/export_commands.h"
#include "ui/main_window/commands/integrity_check_command.h"
#include "ui/main_window/commands/links_page_import_command.h"
#include "ui/main_window/commands/partner_search_commands.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/commands/statistics_command.h"
#include "ui/main_window/commands/web_site_information_command.h"
#include "ui/main_window/commands/zeus_import_command.h"
#include "ui/main_window/exit_saves.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/main_window/pages/grid_panel.h"
#include "ui/main_window/pages/help_page.h"
#include "ui/main_window/pages/link_check_page.h"
#include "ui/main_window/pages/link_pages_page.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/main_window/pages/settings_page.h"
#include "ui/main_window/session.h"
#include "ui/main_window/shell_widgets.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"
#include "ui/support/help_router.h"
#include "ui/support/list_view_utilities.h"
#include "ui/support/logo.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

// The size the window asks for at creation; Qt raises it to the minimum size where that is larger.
constexpr int kClientWidth = 778;
constexpr int kClientHeight = 497;
constexpr int kSplitterWidth = 6;
constexpr int kLinkCountPanelWidth = 416;

}  // namespace

// The session must exist before the body runs, because CreateComponents hands it by reference to
// the commands and pages. It is a child of the window, so the base class deletes it after the
// members of this class are gone.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), session_(new TSession(this)) {
  // The core finds the main window through this variable, also while the creation below runs.
  core::MainForm = this;
  setObjectName("MainForm");
  // No tab rows have reported a height yet, so this uses the design's least size alone. The tab
  // bar's signal calls it again later.
  FitLeastSizeToScreen();
  resize(kClientWidth, kClientHeight);
  setWindowTitle(core::ToQString(core::kProductTitle));
  CreateComponents();
}

// The window keeps no copy of the current project, so its answer cannot differ from the session's.
core::TProject* TMainForm::CurrentProject() const { return session_->CurrentProject(); }

TMainForm::~TMainForm() {
  // The controls go after this body; their last signals must not reach a half-destroyed window.
  qApp->removeEventFilter(this);
  // Qt itself would drop these connections only in the QObject destructor, when the members that
  // the lambdas use are already destroyed.
  qApp->disconnect(this);
  // findChildren searches the whole tree below the window, so controls nested inside the pages are
  // covered too. Only connections with this window as receiver are cut.
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  // Reads the model through partners_, so it must come before the reset below.
  partners_->ListGridModel()->disconnect(this);
  // The constructor registers each window without asking, so a later one may have taken the place.
  // Only the window still registered clears what the core shares.
  if (core::MainForm == this) SetWindowsMenu(nullptr, nullptr);
  // The child widgets are deleted after this body, so a part that kept a reference to the partner
  // list must not use it in its own destructor. The list goes while core::MainForm still points
  // here.
  partners_.reset();
  if (core::MainForm == this) {
    core::MainForm = nullptr;
    // helpRouter_ is destroyed only after this body; the core's plain pointer to it must be
    // cleared before that.
    core::MainFormHelpRouter = nullptr;
  }
}

// Runs at construction and again whenever the tab rows beyond the first change their height, since
// that height is part of the least size.
void TMainForm::FitLeastSizeToScreen() {
  const QSize least(core::kMainFormMinimumWidth,
                    core::kMainFormMinimumHeight + extraTabRowsHeight_);
  const QScreen* const shownOn = screen();
  // Without a screen there is nothing to bound the size by, so the full least size applies.
  if (shownOn == nullptr) return setMinimumSize(least);
  // A larger font DPI scales the window, so its screen holds fewer of the window's pixels: at
  // 12 pt a 1024 x 768 screen holds 768 x 576, fewer than the least width.
  const QSize room = shownOn->availableGeometry().size().shrunkBy(core::FrameMargins(this));
  // Each dimension takes the smaller value: a least size of 800 x 600 with room for 768 x 576
  // gives 768 x 576, with room for 1900 x 1000 it stays 800 x 600. Frame margins larger than the
  // screen would make the room negative, so it is raised to 0 first.
  setMinimumSize(least.boundedTo(room.expandedTo(QSize(0, 0))));
}

// The order matters: the commands take references to the list, the session and the grid panel, the
// menus are placed from the commands' items, and the connections need all of these parts.
void TMainForm::CreateComponents() {
  partners_ = std::make_unique<TPartnerList>(this);
  search_ = std::make_unique<TPartnerSearchSession>();
  // Created without a parent, because the commands need it before the splitter exists. Adding it
  // to the splitter below gives it its parent.
  gridPanel_ = new TGridPanel(*partners_, *session_);
  CreateCommands();
  CreateSearchCommands();
  auto* client = new QWidget(this);
  setCentralWidget(client);
  // The layout must be set before CreateTopBar, which adds its rows to the parent's layout.
  auto* clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(4, 4, 4, 0);
  CreateTopBar(client);
  splitter1_ = MakeControl<QSplitter>(client, "Splitter1");
  splitter1_->setOrientation(Qt::Vertical);
  splitter1_->setHandleWidth(kSplitterWidth);
  // Dragging the divider to an end stops at the least height of the grid or the tab pages instead
  // of hiding them.
  splitter1_->setChildrenCollapsible(false);
  splitter1_->addWidget(gridPanel_);
  CreatePageControl();
  // The stretch of 1 gives the spare height to the splitter; the top bar's rows were added without
  // one.
  clientLayout->addWidget(splitter1_, 1);
  CreateStatusBar();
  checkForUpdatesTimer_ = new QTimer(this);
  checkForUpdatesTimer_->setObjectName("CheckForUpdatesTimer");
  // In milliseconds, so 100 seconds. The timer is set up here but not started.
  checkForUpdatesTimer_->setInterval(100000);
  CreateMenus();
  CreatePopupMenus();
  browserService_ = std::make_unique<core::TBrowserService>(this);
  helpRouter_ = std::make_unique<THelpRouter1>(core::GetAppFolder() + "Help/");
  // The core gets a plain pointer; helpRouter_ keeps the ownership, and the destructor clears the
  // pointer again.
  core::MainFormHelpRouter = helpRouter_.get();
  SetWindowsMenu(actions_.MenuWindows, actions_.MenuWindowsStack);
  // Takes references to the grid panel and the project selector, so both must exist by now. The
  // divider is passed as a function, because its place has to be read when the exit saves, not at
  // this moment.
  exitSaves_ = std::make_unique<TExitSaves>(*this, *gridPanel_, *projectsComboBox_,
                                            [this] { return DividerTop(); });
  ConnectControls();
}

// Creates the commands that work without the shared search state. Each command's actions are also
// stored in actions_, so a menu and its command use the same QAction. The lambdas run only when a
// signal arrives, which is why they may name members that are still null here.
void TMainForm::CreateCommands() {
  exportCommands_ = new TExportCommands(*partners_, *session_, this);
  connect(exportCommands_, &TExportCommands::ProjectSettingsChanged, this,
          [this] { SaveProjectsTellingWhy(); });
  actions_.MenuExportAsHTML = exportCommands_->MenuExportAsHTML;
  actions_.MenuExportAsMicrosoftExcelFile = exportCommands_->MenuExportAsMicrosoftExcelFile;
  actions_.MenuExportAsText = exportCommands_->MenuExportAsText;
  actions_.MenuExportAsXML = exportCommands_->MenuExportAsXML;
  actions_.MenuToolsExportManager = exportCommands_->MenuToolsExportManager;
  statistics_ = new TStatisticsCommand(*partners_, *session_, this);
  actions_.MenuToolsProjectStatistics = statistics_->MenuToolsProjectStatistics;
  addPartner_ = new TAddPartnerCommand(*partners_, *session_, this);
  actions_.MenuListAddNewWebSite = addPartner_->MenuListAddNewWebSite;
  actions_.PopupMenuAddNewWebSite = addPartner_->PopupMenuAddNewWebSite;
  connect(addPartner_, &TAddPartnerCommand::WebSiteAdded, this,
          [this](const std::string& url) { gridPanel_->SelectWebSiteByURL(url); });
  connect(addPartner_, &TAddPartnerCommand::CategoriesChanged, this,
          [this] { ReadCategoryLists(); });
  connect(addPartner_, &TAddPartnerCommand::Finished, this, [this] { MUpdateControls(); });
  zeusImport_ = new TZeusImportCommand(*partners_, *session_, *gridPanel_, this);
  actions_.MenuToolsImportZeusDirectory = zeusImport_->MenuToolsImportZeusDirectory;
  // An import can bring new categories as well as partners, so the category lists are read again
  // before the rows are repainted.
  connect(zeusImport_, &TZeusImportCommand::ListChanged, this, [this] {
    ReadCategoryLists();
    gridPanel_->RepaintRows();
  });
  connect(zeusImport_, &TZeusImportCommand::Finished, this, [this] { MUpdateControls(); });
  categories_ = new TCategoriesCommand(*partners_, *session_, this);
  actions_.MenuToolsEditCategories = categories_->MenuToolsEditCategories;
  connect(categories_, &TCategoriesCommand::ColumnItemsChanged, this,
          [this] { ShowCategoryColumnItems(); });
  // The rule receives the value by non-const reference, which lets the categories command replace
  // it, and its result goes back to the grid panel as it is. The subcategory column has a rule of
  // its own.
  gridPanel_->SetGridPickRule(kCategoryColumn, [this](std::string& value) {
    return categories_->CategoryColumnCloseUp(value);
  });
  gridPanel_->SetGridPickRule(kSubCategoryColumn, [this](std::string& value) {
    return categories_->SubCategoryColumnCloseUp(value);
  });
  connect(categories_, &TCategoriesCommand::ProjectSettingsChanged, this,
          [this] { SaveProjectsTellingWhy(); });
  connect(categories_, &TCategoriesCommand::Finished, this, [this] { MUpdateControls(); });
  batch_ = new TBatchCommands(*partners_, *session_, *gridPanel_, this);
  actions_.MenuListChangeWebPages = batch_->MenuListChangeWebPages;
  actions_.MenuListRemoveSelectedWebPages = batch_->MenuListRemoveSelectedWebPages;
  actions_.MenuListRemoveASetOfWebPages = batch_->MenuListRemoveASetOfWebPages;
  actions_.MenuListRemoveAllWebPagesFromTheList = batch_->MenuListRemoveAllWebPagesFromTheList;
  actions_.MenuListSearchLinkPartners = batch_->MenuListSearchLinkPartners;
  actions_.PopupMenuSearchLinkPartners = batch_->PopupMenuSearchLinkPartners;
  // The grid panel is the receiver here, so this connection ends when the panel is deleted and not
  // with the window.
  connect(batch_, &TBatchCommands::SearchResultsRequested, gridPanel_,
          [this] { gridPanel_->ShowListFilter(partners::TListFilterChoice::kLastSearchResults); });
  connect(batch_, &TBatchCommands::Finished, this, [this] { MUpdateControls(); });
  webSiteInformation_ = new TWebSiteInformationCommand(*session_, this);
  actions_.MenuToolsGetWebSiteInformation = webSiteInformation_->MenuToolsGetWebSiteInformation;
  integrityCheck_ = new TIntegrityCheckCommand(*partners_, *session_, this);
  actions_.MenuToolsCheckDatabaseIntegrity = integrityCheck_->MenuToolsCheckDatabaseIntegrity;
  // The integrity check uses the same running flag in the session as the Check Links page. The
  // flag is set first, because the updates after it work from the current state.
  connect(integrityCheck_, &TIntegrityCheckCommand::RunningChanged, this, [this](bool running) {
    session_->SetLinkCheckRunning(running);
    MUpdateLinkCountText();
    MUpdateControls();
  });
}

// The three commands get the same TPartnerSearchSession, so state such as a stop request is common
// to them. This needs search_ to be created before.
void TMainForm::CreateSearchCommands() {
  partnerSearch_ = new TPartnerSearchCommands(*partners_, *session_, *search_, this);
  actions_.MenuListFindMoreLinkPartners = partnerSearch_->MenuListFindMoreLinkPartners;
  actions_.PopupMenuFindMoreLinkPartners = partnerSearch_->PopupMenuFindMoreLinkPartners;
  competitorSearch_ = new TCompetitorSearchCommand(*partners_, *session_, *search_, this);
  actions_.MenuListFindSitesByCompetitors = competitorSearch_->MenuListFindSitesByCompetitors;
  actions_.PopupMenuFindSitesByCompetitors = competitorSearch_->PopupMenuFindSitesByCompetitors;
  linksPageImport_ = new TLinksPageImportCommand(*partners_, *session_, *search_, this);
  actions_.MenuToolsImportExistingLinksPage = linksPageImport_->MenuToolsImportExistingLinksPage;
  connect(partnerSearch_, &TPartnerSearchCommands::ControlsChanged, this,
          [this] { MUpdateControls(); });
  connect(partnerSearch_, &TPartnerSearchCommands::CountsChanged, this,
          [this] { MUpdateLinkCountText(); });
  // A finished partner search and a finished links page import both go through EndSearchRun, which
  // brings the most relevant partners to the top. The competitor search below only asks for a
  // refresh of the list.
  connect(partnerSearch_, &TPartnerSearchCommands::Finished, this, [this] { EndSearchRun(); });
  connect(linksPageImport_, &TLinksPageImportCommand::ControlsChanged, this,
          [this] { MUpdateControls(); });
  connect(linksPageImport_, &TLinksPageImportCommand::CountsChanged, this,
          [this] { MUpdateLinkCountText(); });
  connect(linksPageImport_, &TLinksPageImportCommand::Finished, this, [this] { EndSearchRun(); });
  connect(competitorSearch_, &TCompetitorSearchCommand::ControlsChanged, this,
          [this] { MUpdateControls(); });
  connect(competitorSearch_, &TCompetitorSearchCommand::ListChanged, this,
          [this] { RefreshList(); });
}

void TMainForm::ReadCategoryLists() { categories_->ReadCategoryLists(); }

const std::vector<std::string>& TMainForm::CategoryColumnItems() const {
  return categories_->CategoryColumnItems();
}

// The grid gets freshly converted lists, which do not follow later changes of the categories. This
// must therefore run again after such a change, which the ColumnItemsChanged signal sees to.
void TMainForm::ShowCategoryColumnItems() {
  const auto toList = [](const std::vector<std::string>& items) {
    QStringList list;
    for (const std::string& item : items) list << core::ToQString(item);
    return list;
  };
  gridPanel_->SetGridPickItems(kCategoryColumn, toList(categories_->CategoryColumnItems()));
  gridPanel_->SetGridPickItems(kSubCategoryColumn, toList(categories_->SubCategoryColumnItems()));
  gridPanel_->RepaintRows();
}

void TMainForm::CreateTopBar(QWidget* parent) {
  auto* bar = new QHBoxLayout;
  auto* image = topBar_.ProjectImage = MakeControl<QLabel>(parent, "ProjectImage");
  image->setFixedSize(32, 32);
  image->setPixmap(LogoPixmap(32));
  image->setCursor(Qt::PointingHandCursor);
  auto* label = topBar_.ProjectsLabel = MakeControl<QLabel>(parent, "ProjectsLabel");
  label->setText("Current pr&oject:");
  // The box takes the bar's free room, and only it gives way in a narrow window under a large
  // font: a fixed least width of its own would push the buttons over it.
  projectsComboBox_ = MakeControl<QComboBox>(parent, "ProjectsComboBox");
  // A label's Alt letter works only through a buddy: Alt+O moves the focus to the selector.
  label->setBuddy(projectsComboBox_);
  bar->addWidget(image);
  bar->addWidget(label);
  bar->addWidget(projectsComboBox_, 1);
  TTopBarControls& c = topBar_;
  for (QPushButton* button :
       {c.AddProjectBitBtn = MakeControl<QPushButton>(parent, "AddProjectBitBtn", "A&dd..."),
       c.DuplicateProjectBitBtn =
            MakeControl<QPushButton>(parent, "DuplicateProjectBitBtn", "D&uplicate..."),
       c.EditProjectBitBtn =
            MakeControl<QPushButton>(parent, "EditProjectBitBtn", "Ed&it Project..."),
       c.RemoveProjectBitBtn =
            MakeControl<QPushButton>(parent, "RemoveProjectBitBtn", "Re&move")}) {
    bar->addWidget(button);
  }
  // The parent must already have a box layout: the cast is not checked at run time, and without a
  // layout the call would go through a null pointer.
  static_cast<QBoxLayout*>(parent->layout())->addLayout(bar);
  for (const char* name : {"ProjectBevel", "ListBevel"}) {
    auto* bevel = MakeControl<QFrame>(parent, name);
    bevel->setFrameShape(QFrame::HLine);
    static_cast<QBoxLayout*>(parent->layout())->addWidget(bevel);
  }
}

// The pages must be added in the order of TMainFormPage, since they are selected and recognized by
// index. The link pages page, for example, is the sixth one added, so its index is 5,
// kCreateLinkPagesPage, and its caption says 6.
void TMainForm::CreatePageControl() {
  panel2_ = MakeControl<QWidget>(splitter1_, "Panel2");
  auto* layout = new QVBoxLayout(panel2_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* pageControl = MakeControl<TPageControl>(panel2_, "PageControl1");
  // The member has the base type QTabWidget; the local pointer keeps the derived type, which
  // AddPage and TabRows need.
  pageControl1_ = pageControl;
  pageControl1_->setTabPosition(QTabWidget::South);
  // Connected before the first page is added, so a height reported while the tabs are filled in is
  // not missed. With 24 pixels of extra rows the least height grows by 24, as far as the screen
  // has room.
  connect(pageControl->TabRows(), &TTabRowsBar::ExtraRowsHeightChanged, this, [this](int height) {
    extraTabRowsHeight_ = height;
    FitLeastSizeToScreen();
  });
  layout->addWidget(pageControl1_);
  splitter1_->addWidget(panel2_);
  // Index 0 is the grid panel: when the window grows, Qt gives the added height to it, and the tab
  // pages keep theirs.
  splitter1_->setStretchFactor(0, 1);

  previewPage_ = new TPreviewPage(*partners_);
  pageControl->AddPage(previewPage_, " 1. Preview ");
  // One editor supplies three pages, captions 2, 3 and 5, so it is created once and is not itself
  // a page. The mail page has to be added between them to keep the order.
  recordEditor_ = new TRecordEditor(*partners_, *session_, this);
  pageControl->AddPage(recordEditor_->EditSitePage(), " 2. Edit Site ");
  pageControl->AddPage(recordEditor_->EditLinkPage(), " 3. Edit Link ");
  mailPage_ = new TMailPage(*partners_, *session_);
  pageControl->AddPage(mailPage_, " 4. Send Email Message ");
  pageControl->AddPage(recordEditor_->ReciprocalLinkPage(), " 5. Edit Reciprocal Link ");
  linkPagesPage_ = new TLinkPagesPage(*partners_, *session_);
  pageControl->AddPage(linkPagesPage_, " 6. Create Link Pages ");
  linkCheckPage_ = new TLinkCheckPage(*partners_, *session_);
  pageControl->AddPage(linkCheckPage_, "7. Check Links");
  settingsPage_ = new TSettingsPage;
  pageControl->AddPage(settingsPage_, "8. Settings");
  helpPage_ = new THelpPage;
  pageControl->AddPage(helpPage_, "9. Help");
}

void TMainForm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  // The array counts from 0 while object names and MSetStatusText count from 1: statusPanels_[0]
  // is StatusBar1Panel1.
  for (int panel = 0; panel < 2; ++panel) {
    statusPanels_[panel] = new TStatusPanel(bar);
    statusPanels_[panel]->setObjectName(QString("StatusBar1Panel%1").arg(panel + 1));
  }
  // At least its usual width; a longer hint takes the room the address panel does not need.
  statusPanels_[0]->setMinimumWidth(kLinkCountPanelWidth);
  statusPanels_[0]->SetWidthFollowsText(true);
  bar->addWidget(statusPanels_[0]);
  bar->addWidget(statusPanels_[1], 1);
}

// Runs after every part has been created, because it dereferences pages, commands and controls
// without a null test.
void TMainForm::ConnectControls() {
  // The activated signal comes only from a choice by the user, also when the same entry is chosen
  // again. Refilling the selector from code therefore does not switch the project.
  connect(projectsComboBox_, &QComboBox::activated, this, [this] { ProjectsComboBoxClick(); });
  connect(checkForUpdatesTimer_, &QTimer::timeout, this, [this] { CheckForUpdatesTimerTimer(); });
  connect(splitter1_, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
  connect(pageControl1_, &QTabWidget::currentChanged, this, [this](int page) {
    // The template list is filled again each time this page becomes the current one, so it need
    // not be kept up to date while another page is shown.
    if (page == kCreateLinkPagesPage) linkPagesPage_->MFillTemplateListView();
  });
  connect(previewPage_, &TPreviewPage::ControlsChanged, this, [this] { MUpdateControls(); });
  connect(previewPage_, &TPreviewPage::ShowRequested, this, [this] { SelectTab(kPreviewPage); });
  connect(previewPage_, &TPreviewPage::LinkHovered, this, [this](const QString& url) {
    // Panel 2 is statusPanels_[1]. The signal brings an empty address when no link is hovered, and
    // the panel is then emptied.
    MSetStatusText(2, url.isEmpty() ? kEmptyStatusText : url.toStdString());
  });
  connect(settingsPage_, &TSettingsPage::EmailOptionsRequested, mailPage_,
          &TMailPage::EditEmailOptionsButtonClick);
  connect(mailPage_, &TMailPage::ProjectSettingsChanged, this,
          [this] { SaveProjectsTellingWhy(); });
  ConnectLinkCheckPage();
  // The mail page gets a function rather than a name, so it reads the template selected at the
  // time it asks.
  mailPage_->SetTemplateNameSource([this] { return linkPagesPage_->SelectedTemplateName(); });
  connect(settingsPage_, &TSettingsPage::LinkPagesOptionsRequested, linkPagesPage_,
          [this] { linkPagesPage_->MShowLinkPagesOptions(""); });
  connect(linkPagesPage_, &TLinkPagesPage::ProjectSettingsChanged, this,
          [this] { SaveProjectsTellingWhy(); });
  connect(linkPagesPage_, &TLinkPagesPage::ControlsChanged, this, [this] { MUpdateControls(); });
  recordEditor_->AttachCategories(*categories_);
  connect(settingsPage_, &TSettingsPage::CategoriesRequested, categories_,
          &TCategoriesCommand::ShowEditCategories);
  ConnectGridPanel();
  ConnectListPopupMenu();
  mailPage_->BindHistory(*recordEditor_);
  connect(recordEditor_, &TRecordEditor::ControlsChanged, this, [this] { MUpdateControls(); });
  connect(recordEditor_, &TRecordEditor::PreviewRequested, this,
          [this](const std::string& url) { previewPage_->MShowInPreviewBrowser(url); });
  connect(recordEditor_, &TRecordEditor::GridEditorCloseRequested, this,
          [this] { gridPanel_->CloseGridEditor(); });
  ConnectProjectCommands();
  connect(gridPanel_, &TGridPanel::FindMoreLinkPartnersRequested, partnerSearch_,
          &TPartnerSearchCommands::MFindMoreLinkPartners);
  connect(gridPanel_, &TGridPanel::FindSitesByCompetitorsRequested, competitorSearch_,
          &TCompetitorSearchCommand::FindSitesByCompetitorsBitBtnClick);
  // The grid asks for a new site without an address, while the preview page's request below hands
  // its own argument to the same method.
  connect(gridPanel_, &TGridPanel::AddNewWebSiteRequested, addPartner_,
          [this] { addPartner_->MAddNewWebSite(""); });
  connect(previewPage_, &TPreviewPage::AddToListRequested, addPartner_,
          &TAddPartnerCommand::MAddNewWebSite);
  connect(gridPanel_, &TGridPanel::RemoveRequested, batch_,
          &TBatchCommands::MRemoveSelectedWebSites);
  connect(gridPanel_, &TGridPanel::SearchRequested, batch_,
          &TBatchCommands::MShowSearchLinkPartners);
  ConnectOptions();
  ConnectUpdateCheck();
  // The form sees every key of its controls first, and the mouse presses of its logo and panels.
  qApp->installEventFilter(this);
  // ApplicationEvents1Activate: coming back to the program brings all its windows along.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
    // Other changes of state, such as another program coming to the front, are ignored.
    if (state == Qt::ApplicationActive) core::BringAppToFront();
  });
}

void TMainForm::ConnectGridPanel() {
  TGridPanel* grid = gridPanel_;
  connect(grid, &TGridPanel::ControlsChanged, this, [this] { MUpdateControls(); });
  connect(grid, &TGridPanel::LinkCountChanged, this, [this] { MUpdateLinkCountText(); });
  connect(grid, &TGridPanel::PreviewRequested, this,
          [this](const std::string& url) { previewPage_->MShowInPreviewBrowser(url); });
  connect(grid, &TGridPanel::StatusWriteRequested, this,
          [this](const std::string& status) { recordEditor_->WriteStatus(status); });
  connect(grid, &TGridPanel::FocusedPartnerChanged, this, [this] {
    // The grid hears of the move before the record pages' editors do; the handler reads them.
    recordEditor_->ShowFields();
    ListGridChangeNodeEx();
  });
}

void TMainForm::ConnectLinkCheckPage() {
  TLinkCheckPage* page = linkCheckPage_;
  connect(settingsPage_, &TSettingsPage::CheckLinksOptionsRequested, page,
          &TLinkCheckPage::CheckLinksOptionsButtonClick);
  connect(page, &TLinkCheckPage::ProjectSettingsChanged, this,
          [this] { SaveProjectsTellingWhy(); });
  connect(page, &TLinkCheckPage::ControlsChanged, this, [this] { MUpdateControls(); });
  connect(page, &TLinkCheckPage::RunningChanged, this, [this](bool running) {
    // The order matters: the updates below work from the session's state and would otherwise show
    // the previous one.
    session_->SetLinkCheckRunning(running);
    MUpdateLinkCountText();
    MUpdateControls();
  });
  connect(
      page, &TLinkCheckPage::EditLinkRequested, this,
      [this](const std::string& partnerURL, const std::string& field) {
        // The row must be found first: the move of the focus makes the record pages show this
        // partner before one of them is opened.
        gridPanel_->MLocateURL(partnerURL);
        // The link and banner address fields open Edit Link with the focus in the field named by
        // the request. Any other field opens Edit Reciprocal Link, with the focus in the
        // links-back address whatever the name was.
        if (field == partners::kLinksPageLinkField || field == partners::kLinksPageBannerURLField) {
          ShowPopupPage(kEditLinkPage, field);
        } else {
          ShowPopupPage(kEditReciprocalLinkPage, partners::kLinksBackURLField);
        }
      });
}

}  // namespace tuvaro::ui
