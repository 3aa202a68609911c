#include "ui/main_window/main_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileSystemWatcher>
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
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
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
#include "dataset/data_source.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"
#include "ui/support/help_router.h"
#include "ui/support/logo.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr int kClientWidth = 778;
constexpr int kClientHeight = 497;
constexpr int kSplitterWidth = 6;
constexpr int kLinkCountPanelWidth = 416;

// The kinds of controls the tab pages carry.
enum class TKind { Label, Edit, Button, Combo, Spin, Memo, RichEdit, Check, List };

struct TControlSpec {
  TKind Kind;
  const char* Name;
  const char* Caption;
};

// Controls on a tab page, in the rows they are laid out in.
using TPageRows = std::initializer_list<std::initializer_list<TControlSpec>>;

template <class T>
T* Make(QWidget* parent, const char* name) {
  auto* control = new T(parent);
  control->setObjectName(QString::fromUtf8(name));
  return control;
}

QWidget* MakeControl(QWidget* page, const TControlSpec& spec) {
  const QString caption = QString::fromUtf8(spec.Caption);
  switch (spec.Kind) {
    case TKind::Label: {
      auto* label = Make<QLabel>(page, spec.Name);
      label->setText(caption);
      return label;
    }
    case TKind::Edit:
      return Make<QLineEdit>(page, spec.Name);
    case TKind::Button: {
      auto* button = Make<QPushButton>(page, spec.Name);
      button->setText(caption);
      return button;
    }
    case TKind::Combo:
      return Make<QComboBox>(page, spec.Name);
    case TKind::Spin:
      return Make<QSpinBox>(page, spec.Name);
    case TKind::Memo:
      return Make<QPlainTextEdit>(page, spec.Name);
    case TKind::RichEdit:
      return Make<QTextEdit>(page, spec.Name);
    case TKind::Check: {
      auto* check = Make<QCheckBox>(page, spec.Name);
      check->setText(caption);
      return check;
    }
    case TKind::List:
      return Make<QTreeWidget>(page, spec.Name);
  }
  return nullptr;
}

// Builds a tab page whose controls are all its direct children, laid out row by row.
QWidget* MakePage(const TPageRows& rows) {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  int row = 0;
  for (const auto& specs : rows) {
    int column = 0;
    for (const TControlSpec& spec : specs) {
      QWidget* control = MakeControl(page, spec);
      const bool last = &spec == specs.end() - 1;
      grid->addWidget(control, row, column, 1, last ? 8 - column : 1);
      ++column;
    }
    ++row;
  }
  grid->setRowStretch(row, 1);
  return page;
}

constexpr char kReciprocalLinkExplanation[] =
    "Enter the URL of the web page that holds the link to your web site, so that the link check "
    "can find out when a link partner no longer links back.";

// The buttons whose state follows the URL in the edit beside them rather than their page.
constexpr const char* kURLButtons[] = {"ViewPageBitBtn", "URLBitBtn", "TestURLToLinkPartnerBitBtn",
                                       "TestPictureURLBitBtn", "ReciprocalLinkBitBtn"};

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  // The core finds the main window through this variable, also while the creation below runs.
  core::MainForm = this;
  setObjectName("MainForm");
  setMinimumSize(core::kMainFormMinimumWidth, core::kMainFormMinimumHeight);
  resize(kClientWidth, kClientHeight);
  setWindowTitle(core::ToQString(core::kProductTitle));
  CreateComponents();
}

TMainForm::~TMainForm() {
  // The controls go after this body; their last signals must not reach a half-destroyed window.
  qApp->removeEventFilter(this);
  qApp->disconnect(this);
  for (QObject* child : findChildren<QObject*>()) child->disconnect(this);
  partners_->ListGridModel()->disconnect(this);
  LeaveWindowsMenuForGood();
  partners_.reset();
  if (core::MainForm == this) {
    core::MainForm = nullptr;
    core::MainFormHelpRouter = nullptr;
  }
}

void TMainForm::CreateComponents() {
  partners_ = std::make_unique<TPartnerList>(this);
  auto* client = new QWidget(this);
  setCentralWidget(client);
  auto* clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(4, 4, 4, 0);
  CreateTopBar(client);
  splitter1_ = Make<QSplitter>(client, "Splitter1");
  splitter1_->setOrientation(Qt::Vertical);
  splitter1_->setHandleWidth(kSplitterWidth);
  splitter1_->setChildrenCollapsible(false);
  CreateListPanel();
  CreatePageControl();
  clientLayout->addWidget(splitter1_, 1);
  CreateStatusBar();
  CreateTimers();
  rotatingLogoFrames_ = RotatingLogoFrames(16);
  CreateMenus();
  CreatePopupMenus();
  browserService_ = std::make_unique<core::TBrowserService>(this);
  helpRouter_ = std::make_unique<THelpRouter1>(core::GetAppFolder() + "Help/");
  core::MainFormHelpRouter = helpRouter_.get();
  templatesNotifier_ = new QFileSystemWatcher(this);
  templatesNotifier_->setObjectName("LinkDirectoryTemplateDirectoryShellChangeNotifier");
  RegisterComponents();
  JoinWindowsMenu();
  ConnectControls();
}

void TMainForm::CreateTopBar(QWidget* parent) {
  auto* bar = new QHBoxLayout;
  auto* image = Make<QLabel>(parent, "ProjectImage");
  image->setFixedSize(32, 32);
  image->setPixmap(LogoPixmap(32));
  image->setCursor(Qt::PointingHandCursor);
  auto* label = Make<QLabel>(parent, "ProjectsLabel");
  label->setText("Current pr&oject:");
  projectsComboBox_ = Make<QComboBox>(parent, "ProjectsComboBox");
  projectsComboBox_->setMinimumWidth(220);
  label->setBuddy(projectsComboBox_);
  bar->addWidget(image);
  bar->addWidget(label);
  bar->addWidget(projectsComboBox_, 1);
  for (const auto& [name, caption] : {std::pair{"AddProjectBitBtn", "A&dd..."},
                                      std::pair{"DuplicateProjectBitBtn", "D&uplicate..."},
                                      std::pair{"EditProjectBitBtn", "Ed&it Project..."},
                                      std::pair{"RemoveProjectBitBtn", "Re&move"}}) {
    auto* button = Make<QPushButton>(parent, name);
    button->setText(caption);
    bar->addWidget(button);
  }
  static_cast<QBoxLayout*>(parent->layout())->addLayout(bar);
  for (const char* name : {"ProjectBevel", "ListBevel"}) {
    auto* bevel = Make<QFrame>(parent, name);
    bevel->setFrameShape(QFrame::HLine);
    static_cast<QBoxLayout*>(parent->layout())->addWidget(bevel);
  }
}

void TMainForm::CreateListPanel() {
  panel1_ = Make<QWidget>(splitter1_, "Panel1");
  panel1_->setMinimumHeight(kPanel1MinimumHeight);
  auto* layout = new QVBoxLayout(panel1_);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* commands = new QHBoxLayout;
  commands->addWidget(Make<QComboBox>(panel1_, "ListComboBox"), 1);
  for (const auto& [name, caption] :
       {std::pair{"AddNewWebSiteBitBtn", "&Add Site..."},
        std::pair{"FindMoreLinkPartnersBitBtn", "Find More Link Partners..."},
        std::pair{"FindSitesByCompetitorsBitBtn", "Find Sites By &Competitors..."},
        std::pair{"SearchBitBtn", "&Search..."}, std::pair{"RemoveWebSiteBitBtn", "&Remove Site"},
        std::pair{"PrevRecordBitBtn", "<"}, std::pair{"NextRecordBitBtn", ">"}}) {
    auto* button = Make<QPushButton>(panel1_, name);
    button->setText(caption);
    commands->addWidget(button);
  }
  layout->addLayout(commands);
  CreatePartnerGrid();
  layout->addWidget(listGrid_, 1);
  splitter1_->addWidget(panel1_);
}

void TMainForm::CreatePageControl() {
  panel2_ = Make<QWidget>(splitter1_, "Panel2");
  auto* layout = new QVBoxLayout(panel2_);
  layout->setContentsMargins(0, 0, 0, 0);
  pageControl1_ = Make<QTabWidget>(panel2_, "PageControl1");
  pageControl1_->setTabPosition(QTabWidget::South);
  layout->addWidget(pageControl1_);
  splitter1_->addWidget(panel2_);
  splitter1_->setStretchFactor(0, 1);

  auto* preview = new QWidget;
  CreatePreviewPage(preview);
  pageControl1_->addTab(preview, " 1. Preview ");
  using K = TKind;
  pageControl1_->addTab(
      MakePage(
          {{{K::Label, "URLLabel", "&URL:"},
            {K::Edit, "URLEdit", ""},
            {K::Button, "ViewPageBitBtn", "&View Page"},
            {K::Button, "URLBitBtn", "..."}},
           {{K::Label, "RelevanceLabel", "&Relevance (in %):"}, {K::Spin, "RelevanceSpinEdit", ""}},
           {{K::Label, "EditStatusLabel", "&Status:"}, {K::Combo, "StatusPickEdit", ""}},
           {{K::Label, "NotesLabel", "&Notes:"}, {K::Memo, "NotesMemo", ""}}}),
      " 2. Edit Site ");
  pageControl1_->addTab(
      MakePage({{{K::Check, "IncludeLinkPartnerCheckEdit",
                  "&Include link partner web site in our link directory"}},
                {{K::Label, "CategoryLabel", "&Category:"}, {K::Combo, "CategoryPickEdit", ""}},
                {{K::Label, "SubCategoryLabel", "&Sub Category:"},
                 {K::Combo, "SubCategoryPickEdit", ""}},
                {{K::Label, "LinkTextLabel", "&Link text in your link directory:"},
                 {K::Edit, "LinkTextEdit", ""},
                 {K::Button, "GetLinkTextBitBtn", "&Get ..."}},
                {{K::Label, "URLToLinkPartnerLabel", "&URL to the link partner web site:"},
                 {K::Edit, "URLToLinkPartnerEdit", ""},
                 {K::Button, "TestURLToLinkPartnerBitBtn", "Te&st"}},
                {{K::Label, "DescriptionLabel", "&Description in your link directory:"},
                 {K::Memo, "DescriptionMemo", ""},
                 {K::Button, "GetDescriptionBitBtn", "&Get ..."}},
                {{K::Label, "PictureURLLabel", "&Picture or banner URL (you can leave it empty):"},
                 {K::Edit, "PictureURLEdit", ""},
                 {K::Button, "TestPictureURLBitBtn", "Test"}}}),
      " 3. Edit Link ");
  pageControl1_->addTab(
      MakePage(
          {{{K::Label, "RecipientNameLabel", "Recipient &name:"},
            {K::Combo, "RecipientNameComboBox", ""},
            {K::Label, "RecipientEmailLabel", "Recipient &e-mail:"},
            {K::Combo, "RecipientEmailComboBox", ""},
            {K::Label, "RecipientEmailStatusLabel", ""},
            {K::Button, "VisitRecipientBitBtn", "&Visit"}},
           {{K::Label, "EmailHistoryLabel", "&History:"}, {K::Memo, "HistorydxDBBlobEdit", ""}},
           {{K::Label, "SubjectLabel", "S&ubject:"}, {K::Edit, "SubjectEdit", ""}},
           {{K::Label, "MessageLabel", "&Message:"}, {K::RichEdit, "MessageRichEdit", ""}},
           {{K::Label, "InsertVariableLabel", "Insert &variable:"},
            {K::Combo, "InsertVariablePickEdit", ""},
            {K::Label, "ReplaceMessageWithTemplateLabel", "&Template:"},
            {K::Combo, "ReplaceMessageWithTemplatePickEdit", ""}},
           {{K::Label, "StatusLabel", "&Status after sending:"},
            {K::Combo, "StatusComboBox", ""},
            {K::Button, "EditEmailOptionsButton", "E-mail &Options..."},
            {K::Button, "EditMailTemplatesButton", "Edit Te&mplates..."},
            {K::Button, "SendEmailMessageBitBtn", "Sen&d"}}}),
      " 4. Send Email Message ");
  pageControl1_->addTab(
      MakePage(
          {{{K::Label, "ReciprocalLinkLabel", "&URL of the web page that links to your web site:"},
            {K::Edit, "ReciprocalLinkEdit", ""},
            {K::Button, "ReciprocalLinkBitBtn", "..."}},
           {{K::Label, "ReciprocalLinkCheckLabel", ""}},
           {{K::Check, "LinksBackCheckEdit", "&Link partner links back to your web site"}},
           {{K::Label, "Label1", kReciprocalLinkExplanation}}}),
      " 5. Edit Reciprocal Link ");
  pageControl1_->addTab(
      MakePage({{{K::Label, "TemplatesLabel", "&Templates:"}},
                {{K::List, "TemplateListView", ""}},
                {{K::Label, "TemplateDescriptionLabel", ""}},
                {{K::Button, "CreateLinkPagesBitBtn", "&Create Link Pages..."},
                 {K::Button, "LinkPagesOptionButton", "&Options..."},
                 {K::Button, "OpenTemplatesDirectoryButton", "Open Templates &Folder"}},
                {{K::Button, "HowToEditTheTemplatesBitBtn", "How To &Edit The Templates..."},
                 {K::Button, "ShowLinkDirectoryExamplesBitBtn", "Link Directory E&xamples..."},
                 {K::Button, "HowToCreateOwnLinkPageTemplatesBitBtn",
                  "How To Create &Own Templates..."}}}),
      " 6. Create Link Pages ");
  pageControl1_->addTab(
      MakePage({{{K::Label, "BrokenLinksLabel",
                  "&Broken links (double-click a row to edit the broken URL):"}},
                {{K::List, "BrokenLinksListView", ""}},
                {{K::Button, "StartLinkCheckBitBtn", "Start &Link Check..."},
                 {K::Button, "ClearListOfBrokenLinksBitBtn", "&Clear List Of Broken Links"},
                 {K::Button, "LinkCheckHelpBitBtn", "Link Check Help..."}}}),
      "7. Check Links");
  pageControl1_->addTab(
      MakePage({{{K::Button, "SetGeneralOptionsButton", "&General Options..."},
                 {K::Label, "GeneralOptionsLabel", "Program options for all projects."}},
                {{K::Button, "SetEditCategoriesButton", "Edit &Categories..."},
                 {K::Label, "EditCategoriesLabel", "Categories of the link pages."}},
                {{K::Button, "SetEmailOptionsButton", "Edit &Email Options..."},
                 {K::Label, "EditEmailOptionsLabel", "Mail server and sender of this project."}},
                {{K::Button, "SetLinkPagesOptionsButton", "&Link Pages Options..."},
                 {K::Label, "LinkPagesOptionsLabel", "How the link pages are made."}},
                {{K::Button, "CheckLinksOptionsButton", "&Check Links Options..."},
                 {K::Label, "CheckLinksOptionsLabel", "What a link check changes."}}}),
      "8. Settings");
  pageControl1_->addTab(MakePage({{{K::Button, "BeginnersGuideBitBtn", "Beginner's &Guide..."}},
                                  {{K::Button, "HowToImproveTheQualityBitBtn",
                                    "&How To Improve The Quality Of The Found Web Sites..."}},
                                  {{K::Button, "SupportBitBtn", "&Visit Online Support..."}},
                                  {{K::Button, "SubscribeBitBtn", "&Subscribe To Newsletter..."}},
                                  {{K::Button, "ZFXBitBtn", "&Zennifax..."}},
                                  {{K::Button, "SuggestBitBtn", "Suggest New &Feature Online..."}},
                                  {{K::Button, "LinkPagesTemplateServiceBitBtn",
                                    "&Link Pages Template Service..."}}}),
                        "9. Help");
  for (int page = kEditSitePage; page < pageControl1_->count(); ++page) {
    for (QObject* child : pageControl1_->widget(page)->children()) child->setProperty("tag", 0);
  }
  for (const char* name : kURLButtons)
    pageControl1_->findChild<QWidget*>(name)->setProperty("tag", 1);
}

void TMainForm::CreateStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName("StatusBar1");
  for (int panel = 0; panel < 2; ++panel) {
    statusPanels_[panel] = new QLabel(bar);
    statusPanels_[panel]->setObjectName(QString("StatusBar1Panel%1").arg(panel + 1));
  }
  statusPanels_[0]->setFixedWidth(kLinkCountPanelWidth);
  bar->addWidget(statusPanels_[0]);
  bar->addWidget(statusPanels_[1], 1);
}

void TMainForm::CreateTimers() {
  const auto timer = [this](const char* name, int interval) {
    auto* made = new QTimer(this);
    made->setObjectName(name);
    made->setInterval(interval);
    return made;
  };
  checkForUpdatesTimer_ = timer("CheckForUpdatesTimer", 100000);
  previewTimer_ = timer("PreviewTimer", 125);
  hintTimer_ = timer("HintTimer", 500);
}

void TMainForm::RegisterComponents() {
  for (QObject* object : findChildren<QObject*>()) {
    if (!object->objectName().isEmpty()) components_.insert(object->objectName(), object);
  }
  for (QMenu* menu : findChildren<QMenu*>()) {
    if (!menu->objectName().isEmpty()) components_.insert(menu->objectName(), menu);
  }
}

void TMainForm::ConnectControls() {
  connect(projectsComboBox_, &QComboBox::activated, this, [this] { ProjectsComboBoxClick(); });
  connect(partners_->ListGridModel(), &TPartnerGridModel::CurrentRowChanged, this,
          [this](int row) { FollowDataSetInGrid(row); });
  connect(listGrid_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { ListGridCurrentChanged(); });
  connect(listGrid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { MUpdateControls(); });
  connect(checkForUpdatesTimer_, &QTimer::timeout, this, [this] { CheckForUpdatesTimerTimer(); });
  connect(previewTimer_, &QTimer::timeout, this, [this] { PreviewTimerTimer(); });
  connect(splitter1_, &QSplitter::splitterMoved, this, [this] { Splitter1Moved(); });
  connect(pageControl1_, &QTabWidget::currentChanged, this, [this](int page) {
    if (page == kCreateLinkPagesPage) RefillTemplateList();
  });
  for (const char* name :
       {"URLEdit", "ReciprocalLinkEdit", "PictureURLEdit", "URLToLinkPartnerEdit"}) {
    connect(ComponentAs<QLineEdit>(name), &QLineEdit::textChanged, this,
            [this] { MUpdateControls(); });
  }
  ConnectPreviewBrowser();
  ConnectHelpButtons();
  SetUpMailPage();
  ConnectLinkPageControls();
  ConnectCategoryControls();
  ConnectPartnerList();
  ConnectRecordEditor();
  ConnectProjectCommands();
  ConnectFindMoreLinkPartners();
  ConnectAddPartner();
  ConnectBatchCommands();
  ConnectLinkCheck();
  ConnectExport();
  ConnectStatistics();
  ConnectImportCommands();
  ConnectCompetitorSearch();
  ConnectMenusOfBuiltParts();
  ConnectOptions();
  ConnectUpdateCheck();
  // ApplicationEvents1Activate: coming back to the program brings all its windows along.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [](Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) core::BringAppToFront();
  });
}

}  // namespace tuvaro::ui
