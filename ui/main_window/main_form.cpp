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

template <class T>
T* Make(QWidget* parent, const char* name) {
  auto* control = new T(parent);
  control->setObjectName(QString::fromUtf8(name));
  return control;
}

// A control of class T with a caption (a label, button or check box).
template <class T>
T* Make(QWidget* parent, const char* name, const char* caption) {
  T* control = Make<T>(parent, name);
  control->setText(QString::fromUtf8(caption));
  return control;
}

// Lays out the controls of a tab page (all its direct children, made in this order) row by row;
// the last control of a row takes the rest of it.
void LayOutRows(QWidget* page, std::initializer_list<std::initializer_list<QWidget*>> rows) {
  auto* grid = new QGridLayout(page);
  int row = 0;
  for (const auto& controls : rows) {
    int column = 0;
    for (QWidget* control : controls) {
      const bool last = column + 1 == static_cast<int>(controls.size());
      grid->addWidget(control, row, column, 1, last ? 8 - column : 1);
      ++column;
    }
    ++row;
  }
  grid->setRowStretch(row, 1);
}

// Each label's mnemonic leads to the editor at the same place.
template <std::size_t N>
void SetBuddies(QLabel* (&labels)[N], std::initializer_list<QWidget*> editors) {
  std::size_t index = 0;
  for (QWidget* editor : editors) labels[index++]->setBuddy(editor);
}

constexpr char kReciprocalLinkExplanation[] =
    "Enter the URL of the web page that holds the link to your web site, so that the link check "
    "can find out when a link partner no longer links back.";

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
  JoinWindowsMenu();
  ConnectControls();
}

void TMainForm::CreateTopBar(QWidget* parent) {
  auto* bar = new QHBoxLayout;
  auto* image = topBar_.ProjectImage = Make<QLabel>(parent, "ProjectImage");
  image->setFixedSize(32, 32);
  image->setPixmap(LogoPixmap(32));
  image->setCursor(Qt::PointingHandCursor);
  auto* label = topBar_.ProjectsLabel = Make<QLabel>(parent, "ProjectsLabel");
  label->setText("Current pr&oject:");
  projectsComboBox_ = Make<QComboBox>(parent, "ProjectsComboBox");
  projectsComboBox_->setMinimumWidth(220);
  label->setBuddy(projectsComboBox_);
  bar->addWidget(image);
  bar->addWidget(label);
  bar->addWidget(projectsComboBox_, 1);
  TTopBarControls& c = topBar_;
  for (QPushButton* button :
       {c.AddProjectBitBtn = Make<QPushButton>(parent, "AddProjectBitBtn", "A&dd..."),
       c.DuplicateProjectBitBtn =
            Make<QPushButton>(parent, "DuplicateProjectBitBtn", "D&uplicate..."),
       c.EditProjectBitBtn = Make<QPushButton>(parent, "EditProjectBitBtn", "Ed&it Project..."),
       c.RemoveProjectBitBtn = Make<QPushButton>(parent, "RemoveProjectBitBtn", "Re&move")}) {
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
  TListPanelControls& c = listPanel_;
  c.ListComboBox = Make<QComboBox>(panel1_, "ListComboBox");
  commands->addWidget(c.ListComboBox, 1);
  for (QPushButton* button :
       {c.AddNewWebSiteBitBtn = Make<QPushButton>(panel1_, "AddNewWebSiteBitBtn", "&Add Site..."),
       c.FindMoreLinkPartnersBitBtn =
            Make<QPushButton>(panel1_, "FindMoreLinkPartnersBitBtn", "Find More Link Partners..."),
       c.FindSitesByCompetitorsBitBtn = Make<QPushButton>(panel1_, "FindSitesByCompetitorsBitBtn",
                                                          "Find Sites By &Competitors..."),
       c.SearchBitBtn = Make<QPushButton>(panel1_, "SearchBitBtn", "&Search..."),
       c.RemoveWebSiteBitBtn = Make<QPushButton>(panel1_, "RemoveWebSiteBitBtn", "&Remove Site"),
       c.PrevRecordBitBtn = Make<QPushButton>(panel1_, "PrevRecordBitBtn", "<"),
       c.NextRecordBitBtn = Make<QPushButton>(panel1_, "NextRecordBitBtn", ">")}) {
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
  pageControl1_->addTab(CreateEditSitePage(), " 2. Edit Site ");
  pageControl1_->addTab(CreateEditLinkPage(), " 3. Edit Link ");
  pageControl1_->addTab(CreateSendEmailPage(), " 4. Send Email Message ");
  pageControl1_->addTab(CreateEditReciprocalLinkPage(), " 5. Edit Reciprocal Link ");
  pageControl1_->addTab(CreateCreateLinkPagesPage(), " 6. Create Link Pages ");
  pageControl1_->addTab(CreateCheckLinksPage(), "7. Check Links");
  pageControl1_->addTab(CreateSettingsPage(), "8. Settings");
  pageControl1_->addTab(CreateHelpPage(), "9. Help");
  for (int page = kEditSitePage; page < pageControl1_->count(); ++page) {
    for (QObject* child : pageControl1_->widget(page)->children()) child->setProperty("tag", 0);
  }
  // These buttons follow the URL in the edit beside them rather than their page.
  for (QPushButton* button :
       {editSite_.ViewPageBitBtn, editSite_.URLBitBtn, editLink_.TestURLToLinkPartnerBitBtn,
        editLink_.TestPictureURLBitBtn, reciprocalLink_.ReciprocalLinkBitBtn}) {
    button->setProperty("tag", 1);
  }
}

QWidget* TMainForm::CreateEditSitePage() {
  auto* page = new QWidget;
  TEditSiteControls& c = editSite_;
  QLabel* labels[4];
  LayOutRows(page, {{labels[0] = Make<QLabel>(page, "URLLabel", "&URL:"),
                     c.URLEdit = Make<QLineEdit>(page, "URLEdit"),
                     c.ViewPageBitBtn = Make<QPushButton>(page, "ViewPageBitBtn", "&View Page"),
                     c.URLBitBtn = Make<QPushButton>(page, "URLBitBtn", "...")},
                    {labels[1] = Make<QLabel>(page, "RelevanceLabel", "&Relevance (in %):"),
                     c.RelevanceSpinEdit = Make<QSpinBox>(page, "RelevanceSpinEdit")},
                    {labels[2] = Make<QLabel>(page, "EditStatusLabel", "&Status:"),
                     c.StatusPickEdit = Make<QComboBox>(page, "StatusPickEdit")},
                    {labels[3] = Make<QLabel>(page, "NotesLabel", "&Notes:"),
                     c.NotesMemo = Make<QPlainTextEdit>(page, "NotesMemo")}});
  SetBuddies(labels, {c.URLEdit, c.RelevanceSpinEdit, c.StatusPickEdit, c.NotesMemo});
  return page;
}

QWidget* TMainForm::CreateEditLinkPage() {
  auto* page = new QWidget;
  TEditLinkControls& c = editLink_;
  QLabel* labels[6];
  LayOutRows(
      page,
      {{c.IncludeLinkPartnerCheckEdit =
            Make<QCheckBox>(page, "IncludeLinkPartnerCheckEdit",
                            "&Include link partner web site in our link directory")},
       {labels[0] = Make<QLabel>(page, "CategoryLabel", "&Category:"),
        c.CategoryPickEdit = Make<QComboBox>(page, "CategoryPickEdit")},
       {labels[1] = Make<QLabel>(page, "SubCategoryLabel", "&Sub Category:"),
        c.SubCategoryPickEdit = Make<QComboBox>(page, "SubCategoryPickEdit")},
       {labels[2] = Make<QLabel>(page, "LinkTextLabel", "&Link text in your link directory:"),
        c.LinkTextEdit = Make<QLineEdit>(page, "LinkTextEdit"),
        c.GetLinkTextBitBtn = Make<QPushButton>(page, "GetLinkTextBitBtn", "&Get ...")},
       {labels[3] =
            Make<QLabel>(page, "URLToLinkPartnerLabel", "&URL to the link partner web site:"),
        c.URLToLinkPartnerEdit = Make<QLineEdit>(page, "URLToLinkPartnerEdit"),
        c.TestURLToLinkPartnerBitBtn =
            Make<QPushButton>(page, "TestURLToLinkPartnerBitBtn", "Te&st")},
       {labels[4] = Make<QLabel>(page, "DescriptionLabel", "&Description in your link directory:"),
        c.DescriptionMemo = Make<QPlainTextEdit>(page, "DescriptionMemo"),
        c.GetDescriptionBitBtn = Make<QPushButton>(page, "GetDescriptionBitBtn", "&Get ...")},
       {labels[5] = Make<QLabel>(page, "PictureURLLabel",
                                 "&Picture or banner URL (you can leave it empty):"),
        c.PictureURLEdit = Make<QLineEdit>(page, "PictureURLEdit"),
        c.TestPictureURLBitBtn = Make<QPushButton>(page, "TestPictureURLBitBtn", "Test")}});
  SetBuddies(labels, {c.CategoryPickEdit, c.SubCategoryPickEdit, c.LinkTextEdit,
                      c.URLToLinkPartnerEdit, c.DescriptionMemo, c.PictureURLEdit});
  return page;
}

QWidget* TMainForm::CreateSendEmailPage() {
  auto* page = new QWidget;
  TSendEmailControls& c = mail_;
  LayOutRows(
      page,
      {{Make<QLabel>(page, "RecipientNameLabel", "Recipient &name:"),
        c.RecipientNameComboBox = Make<QComboBox>(page, "RecipientNameComboBox"),
        Make<QLabel>(page, "RecipientEmailLabel", "Recipient &e-mail:"),
        c.RecipientEmailComboBox = Make<QComboBox>(page, "RecipientEmailComboBox"),
        c.RecipientEmailStatusLabel = Make<QLabel>(page, "RecipientEmailStatusLabel", ""),
        c.VisitRecipientBitBtn = Make<QPushButton>(page, "VisitRecipientBitBtn", "&Visit")},
       {c.EmailHistoryLabel = Make<QLabel>(page, "EmailHistoryLabel", "&History:"),
        c.HistorydxDBBlobEdit = Make<QPlainTextEdit>(page, "HistorydxDBBlobEdit")},
       {Make<QLabel>(page, "SubjectLabel", "S&ubject:"),
        c.SubjectEdit = Make<QLineEdit>(page, "SubjectEdit")},
       {Make<QLabel>(page, "MessageLabel", "&Message:"),
        c.MessageRichEdit = Make<QTextEdit>(page, "MessageRichEdit")},
       {Make<QLabel>(page, "InsertVariableLabel", "Insert &variable:"),
        c.InsertVariablePickEdit = Make<QComboBox>(page, "InsertVariablePickEdit"),
        Make<QLabel>(page, "ReplaceMessageWithTemplateLabel", "&Template:"),
        c.ReplaceMessageWithTemplatePickEdit =
            Make<QComboBox>(page, "ReplaceMessageWithTemplatePickEdit")},
       {Make<QLabel>(page, "StatusLabel", "&Status after sending:"),
        c.StatusComboBox = Make<QComboBox>(page, "StatusComboBox"),
        c.EditEmailOptionsButton =
            Make<QPushButton>(page, "EditEmailOptionsButton", "E-mail &Options..."),
        c.EditMailTemplatesButton =
            Make<QPushButton>(page, "EditMailTemplatesButton", "Edit Te&mplates..."),
        c.SendEmailMessageBitBtn = Make<QPushButton>(page, "SendEmailMessageBitBtn", "Sen&d")}});
  return page;
}

QWidget* TMainForm::CreateEditReciprocalLinkPage() {
  auto* page = new QWidget;
  TEditReciprocalLinkControls& c = reciprocalLink_;
  QLabel* labels[1];
  LayOutRows(page,
             {{labels[0] = Make<QLabel>(page, "ReciprocalLinkLabel",
                                        "&URL of the web page that links to your web site:"),
               c.ReciprocalLinkEdit = Make<QLineEdit>(page, "ReciprocalLinkEdit"),
               c.ReciprocalLinkBitBtn = Make<QPushButton>(page, "ReciprocalLinkBitBtn", "...")},
              {c.ReciprocalLinkCheckLabel = Make<QLabel>(page, "ReciprocalLinkCheckLabel", "")},
              {c.LinksBackCheckEdit = Make<QCheckBox>(page, "LinksBackCheckEdit",
                                                      "&Link partner links back to your web site")},
              {c.Label1 = Make<QLabel>(page, "Label1", kReciprocalLinkExplanation)}});
  SetBuddies(labels, {c.ReciprocalLinkEdit});
  return page;
}

QWidget* TMainForm::CreateCreateLinkPagesPage() {
  auto* page = new QWidget;
  TCreateLinkPagesControls& c = linkPages_;
  LayOutRows(
      page,
      {{Make<QLabel>(page, "TemplatesLabel", "&Templates:")},
       {c.TemplateListView = Make<QTreeWidget>(page, "TemplateListView")},
       {c.TemplateDescriptionLabel = Make<QLabel>(page, "TemplateDescriptionLabel", "")},
       {c.CreateLinkPagesBitBtn =
            Make<QPushButton>(page, "CreateLinkPagesBitBtn", "&Create Link Pages..."),
        c.LinkPagesOptionButton = Make<QPushButton>(page, "LinkPagesOptionButton", "&Options..."),
        c.OpenTemplatesDirectoryButton =
            Make<QPushButton>(page, "OpenTemplatesDirectoryButton", "Open Templates &Folder")},
       {c.HowToEditTheTemplatesBitBtn =
            Make<QPushButton>(page, "HowToEditTheTemplatesBitBtn", "How To &Edit The Templates..."),
        c.ShowLinkDirectoryExamplesBitBtn = Make<QPushButton>(
            page, "ShowLinkDirectoryExamplesBitBtn", "Link Directory E&xamples..."),
        c.HowToCreateOwnLinkPageTemplatesBitBtn = Make<QPushButton>(
            page, "HowToCreateOwnLinkPageTemplatesBitBtn", "How To Create &Own Templates...")}});
  return page;
}

QWidget* TMainForm::CreateCheckLinksPage() {
  auto* page = new QWidget;
  TCheckLinksControls& c = checkLinks_;
  LayOutRows(page, {{c.BrokenLinksLabel = Make<QLabel>(
                         page, "BrokenLinksLabel",
                         "&Broken links (double-click a row to edit the broken URL):")},
                    {c.BrokenLinksListView = Make<QTreeWidget>(page, "BrokenLinksListView")},
                    {c.StartLinkCheckBitBtn =
                         Make<QPushButton>(page, "StartLinkCheckBitBtn", "Start &Link Check..."),
                     c.ClearListOfBrokenLinksBitBtn = Make<QPushButton>(
                         page, "ClearListOfBrokenLinksBitBtn", "&Clear List Of Broken Links"),
                     c.LinkCheckHelpBitBtn =
                         Make<QPushButton>(page, "LinkCheckHelpBitBtn", "Link Check Help...")}});
  return page;
}

QWidget* TMainForm::CreateSettingsPage() {
  auto* page = new QWidget;
  TSettingsControls& c = settings_;
  LayOutRows(
      page,
      {{c.SetGeneralOptionsButton =
            Make<QPushButton>(page, "SetGeneralOptionsButton", "&General Options..."),
        Make<QLabel>(page, "GeneralOptionsLabel", "Program options for all projects.")},
       {c.SetEditCategoriesButton =
            Make<QPushButton>(page, "SetEditCategoriesButton", "Edit &Categories..."),
        Make<QLabel>(page, "EditCategoriesLabel", "Categories of the link pages.")},
       {c.SetEmailOptionsButton =
            Make<QPushButton>(page, "SetEmailOptionsButton", "Edit &Email Options..."),
        Make<QLabel>(page, "EditEmailOptionsLabel", "Mail server and sender of this project.")},
       {c.SetLinkPagesOptionsButton =
            Make<QPushButton>(page, "SetLinkPagesOptionsButton", "&Link Pages Options..."),
        Make<QLabel>(page, "LinkPagesOptionsLabel", "How the link pages are made.")},
       {c.CheckLinksOptionsButton =
            Make<QPushButton>(page, "CheckLinksOptionsButton", "&Check Links Options..."),
        Make<QLabel>(page, "CheckLinksOptionsLabel", "What a link check changes.")}});
  return page;
}

QWidget* TMainForm::CreateHelpPage() {
  auto* page = new QWidget;
  THelpControls& c = help_;
  LayOutRows(
      page,
      {{c.BeginnersGuideBitBtn =
            Make<QPushButton>(page, "BeginnersGuideBitBtn", "Beginner's &Guide...")},
       {c.HowToImproveTheQualityBitBtn =
            Make<QPushButton>(page, "HowToImproveTheQualityBitBtn",
                              "&How To Improve The Quality Of The Found Web Sites...")},
       {c.SupportBitBtn = Make<QPushButton>(page, "SupportBitBtn", "&Visit Online Support...")},
       {c.SubscribeBitBtn =
            Make<QPushButton>(page, "SubscribeBitBtn", "&Subscribe To Newsletter...")},
       {c.ZFXBitBtn = Make<QPushButton>(page, "ZFXBitBtn", "&Zennifax...")},
       {c.SuggestBitBtn =
            Make<QPushButton>(page, "SuggestBitBtn", "Suggest New &Feature Online...")},
       {c.LinkPagesTemplateServiceBitBtn = Make<QPushButton>(page, "LinkPagesTemplateServiceBitBtn",
                                                             "&Link Pages Template Service...")}});
  return page;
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
  for (QLineEdit* edit : {editSite_.URLEdit, reciprocalLink_.ReciprocalLinkEdit,
                          editLink_.PictureURLEdit, editLink_.URLToLinkPartnerEdit}) {
    connect(edit, &QLineEdit::textChanged, this, [this] { MUpdateControls(); });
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
