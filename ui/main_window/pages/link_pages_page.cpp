// The link directory as the main window drives it: the checks before building, reading the
// selected template, collecting the included partners, the progress window of a run, writing the
// index page, the template list and the link-pages options.

#include "ui/main_window/pages/link_pages_page.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/qt/window_utilities.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "ui/dialogs/options/link_pages_options_form.h"
#include "ui/link_directory/link_directory_ready_form.h"
#include "ui/link_directory/link_directory_template.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/list_view_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kSelectTemplateFileMessage =
    "You must select a template file to create the link directory.";
constexpr std::string_view kInvalidAffiliateLinkMessage = "The affiliate link is not a valid URL.";
constexpr std::string_view kForeignAffiliateLinkMessage =
    "The affiliate link must contain a link to the Welmond affiliate program (or leave it empty).";
constexpr std::string_view kNoSaveDirectoryMessage =
    "You must specify a directory where the link directory should be saved.";
constexpr std::string_view kFolderNotCreatedMessage =
    "The folder \"%0\" for the link pages could not be created: %1.\r\n\r\nPlease choose "
    "another folder in the Link Pages Options window.";
constexpr std::string_view kSelectTemplateMessage = "You must select a template first.";
constexpr std::string_view kTemplateUnreadableMessage =
    "The template file \"%0\" could not be read.";
constexpr std::string_view kNotEnoughMemoryForLinkPagesOptionsMessage =
    "There is not enough memory to open the Link Pages Options window.";
constexpr std::string_view kPagesNotSavedMessage = "The link pages could not all be saved:\r\n\r\n";
constexpr std::string_view kReplaceForeignFilesQuestion =
    "These files in the folder \"%0\" were not made by TUVARO and would be replaced by link "
    "pages:\r\n\r\n%1\r\nDo you want to replace them?";

std::string TemplateFolder() {
  return core::GetAppFolder() + std::string(core::kLinkDirectoryTemplatesFolder) + "/";
}

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The run's progress window, with Cancel; while it is shown the other windows take no input.
class TLinkPagesProgressWindow : public TLinkPagesProgress {
 public:
  explicit TLinkPagesProgressWindow(QWidget* owner) : form_(owner) {
    form_.setWindowTitle("Creating Link Pages");
    form_.Reset();
    form_.SetStatus("Initializing...");
    form_.show();
  }
  ~TLinkPagesProgressWindow() override { form_.close(); }

  void Reset() override { form_.Reset(); }
  void SetStatus(std::string_view text) override { form_.SetStatus(text); }
  int Maximum() const override { return form_.ProgressBar1->maximum(); }
  void SetMaximum(int maximum) override { form_.ProgressBar1->setMaximum(maximum); }
  void StepBy(int amount) override { form_.StepBy(amount, false); }
  bool Canceled() const override { return form_.Canceled(); }
  void ProcessMessages() override { core::ProcessMessagesAndSleep(0); }

 private:
  TMyProgressForm form_;
};

TLinkPageSite SiteOf(const core::TProject& project) {
  return {project.URL, project.CompanyOrganizationName, project.LDAffiliateURL,
          project.LDLinkBackImageURL, core::Now()};
}

}  // namespace

TLinkPagesPage::TLinkPagesPage(TPartnerList& partners, TSession& session, QWidget* parent)
    : QWidget(parent), partners_(partners), session_(session) {
  CreateControls();
  templatesNotifier_ = new QFileSystemWatcher(this);
  templatesNotifier_->setObjectName("LinkDirectoryTemplateDirectoryShellChangeNotifier");
  ConnectControls();
}

TLinkPagesPage::~TLinkPagesPage() = default;

void TLinkPagesPage::CreateControls() {
  QLabel* templatesLabel = nullptr;
  LayOutRows(
      this,
      {{templatesLabel = MakeControl<QLabel>(this, "TemplatesLabel", "&Templates:")},
       {TemplateListView = MakeControl<QTreeWidget>(this, "TemplateListView")},
       {TemplateDescriptionLabel = MakeControl<QLabel>(this, "TemplateDescriptionLabel", "")},
       {CreateLinkPagesBitBtn =
            MakeControl<QPushButton>(this, "CreateLinkPagesBitBtn", "&Create Link Pages..."),
        LinkPagesOptionButton =
            MakeControl<QPushButton>(this, "LinkPagesOptionButton", "&Options..."),
        OpenTemplatesDirectoryButton = MakeControl<QPushButton>(
            this, "OpenTemplatesDirectoryButton", "Open Templates &Folder")},
       {HowToEditTheTemplatesBitBtn = MakeControl<QPushButton>(this, "HowToEditTheTemplatesBitBtn",
                                                               "How To &Edit The Templates..."),
        ShowLinkDirectoryExamplesBitBtn = MakeControl<QPushButton>(
            this, "ShowLinkDirectoryExamplesBitBtn", "Link Directory E&xamples..."),
        HowToCreateOwnLinkPageTemplatesBitBtn = MakeControl<QPushButton>(
            this, "HowToCreateOwnLinkPageTemplatesBitBtn", "How To Create &Own Templates...")}});
  templatesLabel->setBuddy(TemplateListView);
  TagPageControls(this);
}

void TLinkPagesPage::ConnectControls() {
  auto* list = TemplateListView;
  list->setHeaderHidden(true);
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { TemplateListViewChange(); });
  connect(CreateLinkPagesBitBtn, &QPushButton::clicked, this, [this] { MCreateLinkPages(); });
  connect(LinkPagesOptionButton, &QPushButton::clicked, this,
          [this] { MShowLinkPagesOptions(""); });
  connect(OpenTemplatesDirectoryButton, &QPushButton::clicked, this,
          [] { core::ShellOpen(TemplateFolder()); });
  connect(ShowLinkDirectoryExamplesBitBtn, &QPushButton::clicked, this, [] {
    core::OpenURL(std::string(core::kMakerSiteURL) + "/link-page-samples.htm?tuvaro",
                  core::WebBrowserPath);
  });
  for (const auto& [button, topic] :
       {std::pair{HowToEditTheTemplatesBitBtn, "Whatarelinkpagetemplates"},
        std::pair{HowToCreateOwnLinkPageTemplatesBitBtn, "Howtoeditthelinkdirectorytempl"}}) {
    connect(button, &QPushButton::clicked, this, [topic = topic] { core::ShowHelpTopic(topic); });
  }
  connect(templatesNotifier_, &QFileSystemWatcher::directoryChanged, this,
          [this] { MFillTemplateListView(); });
}

void TLinkPagesPage::UpdateControls(const TControlState& state) {
  SetPageControlsEnabled(this, state.HasPartners, true);
}

void TLinkPagesPage::WatchTemplatesFolder() {
  const QString root =
      core::ToQString(core::GetAppFolder() + std::string(core::kLinkDirectoryTemplatesFolder));
  if (!QFileInfo(root).isDir()) return;
  templatesNotifier_->addPath(root);
  QDirIterator folders(root, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (folders.hasNext()) templatesNotifier_->addPath(folders.next());
}

std::string TLinkPagesPage::SelectedTemplateName() const {
  return ui::GetSelectedListItemCaption(TemplateListView);
}

void TLinkPagesPage::MCreateLinkPages() {
  if (!MCheckLinkPagesOptions()) return;
  const std::string focusedURL = partners_.FocusedPartnerURL();
  std::string templateName;
  std::string indexFileName;
  std::string text;
  bool html = true;
  if (!MReadLinkPageTemplate(templateName, indexFileName, text, html)) return;
  const std::string folder = WithTrailingSlash(session_.CurrentProject()->LDSaveDirectory);
  const std::string indexFilePath = folder + indexFileName;
  std::error_code folderError;
  std::filesystem::create_directories(folder, folderError);
  if (folderError) {
    // A folder left from another home or a removed disk: the user is told where to choose one.
    core::ShowMessageBox(
        this,
        core::ReplaceText(core::ReplaceText(kFolderNotCreatedMessage, "%0",
                                            session_.CurrentProject()->LDSaveDirectory, false),
                          "%1", folderError.message(), false),
        '!');
    MShowLinkPagesOptions("SaveToEdit");
    return;
  }
  bool built = false;
  try {
    const auto progress = std::make_unique<TLinkPagesProgressWindow>(this);
    built = MBuildLinkPages(*progress, text, indexFilePath, html, templateName);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNotEnoughMemoryForLinkPagesMessage, '!');
  }
  partners_.LocatePartner(focusedURL);
  if (!built || !MWriteLinkPages(folder, indexFileName, std::move(text))) return;
  if (session_.CurrentProject()->LDDisplayLinkDirectory)
    core::OpenURL(indexFilePath, core::WebBrowserPath);
  TLinkDirectoryReadyForm ready(this);
  ready.Setup(indexFilePath);
  ready.exec();
}

bool TLinkPagesPage::MWriteLinkPages(const std::string& folder, const std::string& indexFileName,
                                     std::string indexText) {
  std::vector<TLinkPageFile> pages = std::move(linkPages_);
  linkPages_.clear();
  pages.insert(pages.begin(), {indexFileName, std::move(indexText)});
  TLinkPageFolder output(folder, LinkPageListPath(core::GetAppFolder(), folder));
  if (const std::vector<std::string> foreign = output.ForeignFiles(pages); !foreign.empty()) {
    std::string names;
    for (const std::string& name : foreign) names += name + "\r\n";
    std::string question = core::ReplaceText(kReplaceForeignFilesQuestion, "%0", folder, false);
    question = core::ReplaceText(question, "%1", names, false);
    if (core::ShowMessageBox(this, question, 'D') != platform::kButtonYes) return false;
  }
  std::vector<TLinkPageWriteFailure> failures = output.Write(pages);
  if (linkPageNames_) {
    try {
      KeepWrittenLinkPageNames(core::GetAppFolder(), folder, indexFileName, *linkPageNames_);
    } catch (const platform::FileError& error) {
      // Told with the pages: until a run keeps them, a mail names pages as an earlier run did.
      failures.push_back({"", error.what()});
    }
  }
  if (failures.empty()) return true;
  core::ShowMessageBox(this, std::string(kPagesNotSavedMessage) + failures.front().Reason, '!');
  return std::none_of(failures.begin(), failures.end(), [&](const TLinkPageWriteFailure& failure) {
    return failure.Name == indexFileName;
  });
}

bool TLinkPagesPage::MCheckLinkPagesOptions() {
  if (session_.CurrentProject() == nullptr) return false;
  auto* list = TemplateListView;
  if (list->selectedItems().isEmpty()) {
    core::ShowMessageBox(this, kSelectTemplateFileMessage, 'i');
    list->setFocus();
    return false;
  }
  const std::string& affiliate = session_.CurrentProject()->LDAffiliateURL;
  if (!affiliate.empty() && !core::IsValidURL(affiliate)) {
    core::ShowMessageBox(this, kInvalidAffiliateLinkMessage, 'i');
    MShowLinkPagesOptions("AffiliateLinkEdit");
    return false;
  }
  if (!affiliate.empty() &&
      core::FindPos(affiliate, core::GetDomainName(core::kMakerSiteURL), false) == 0) {
    core::ShowMessageBox(this, kForeignAffiliateLinkMessage, 'i');
    MShowLinkPagesOptions("AffiliateLinkEdit");
    return false;
  }
  const std::string& folder = session_.CurrentProject()->LDSaveDirectory;
  if (folder.empty() || folder == core::kNoSaveDirectory) {
    core::ShowMessageBox(this, kNoSaveDirectoryMessage, 'i');
    MShowLinkPagesOptions("SaveToEdit");
    return false;
  }
  return true;
}

bool TLinkPagesPage::MReadLinkPageTemplate(std::string& templateName, std::string& indexFileName,
                                           std::string& templateText, bool& html) {
  indexFileName.clear();
  templateText.clear();
  html = true;
  templateName = ui::GetSelectedListItemCaption(TemplateListView);
  if (templateName.empty()) {
    core::ShowMessageBox(this, kSelectTemplateMessage, 'i');
    return false;
  }
  std::string text;
  try {
    text = core::LoadStringFromFile(TemplateFolder() + templateName);
  } catch (const platform::FileError&) {
    // An unreadable template is told like an empty one.
  }
  if (text.empty()) {
    core::ShowMessageBox(
        this, core::ReplaceText(kTemplateUnreadableMessage, "%0", templateName, false), 'i');
    return false;
  }
  TLinkPageTemplate parsed = ParseLinkPageTemplate(std::move(text));
  indexFileName = std::move(parsed.IndexFileName);
  templateText = std::move(parsed.Text);
  html = parsed.HTML;
  return true;
}

bool TLinkPagesPage::MBuildLinkPages(TLinkPagesProgress& progress, std::string& text,
                                     const std::string& indexFilePath, bool html,
                                     std::string_view templateName) {
  TLinkPageBuilder builder(this, progress, SiteOf(*session_.CurrentProject()),
                           [this, &progress](TLinkPageEntries& entries, int& count) {
                             return MCollectLinkPageEntries(progress, entries, count);
                           });
  const bool built = builder.Build(text, indexFilePath, html, templateName);
  linkPages_ = builder.Pages();
  linkPageNames_ = builder.Names();
  return built;
}

bool TLinkPagesPage::MCollectLinkPageEntries(TLinkPagesProgress& progress,
                                             TLinkPageEntries& entries, int& count) {
  // The table is held exclusively: the query can read it only while the table is closed.
  const bool wasOpen = partners_.Table().Active();
  partners_.Table().Close();
  std::string message;
  const bool collected =
      CollectLinkPageEntries(partners_.Table(), session_.CurrentProject()->DatabaseFileName,
                             {session_.CurrentProject()->LDSortText,
                              session_.CurrentProject()->LDListWebSitesThatLinkBackFirst},
                             progress, entries, count, message);
  if (wasOpen) partners_.OpenListTable();
  if (!message.empty()) core::ShowMessageBox(this, message, 'i');
  return collected;
}

void TLinkPagesPage::MFillTemplateListView() {
  auto* list = TemplateListView;
  list->clear();
  for (const std::string& name : LinkPageTemplateNames(TemplateFolder())) {
    new QTreeWidgetItem(list, {core::ToQString(name)});
  }
  if (session_.CurrentProject() != nullptr && !session_.CurrentProject()->LDTemplateName.empty()) {
    ui::SelectListItem(list, session_.CurrentProject()->LDTemplateName);
  }
  if (list->selectedItems().isEmpty() && list->topLevelItemCount() > 0) {
    list->setCurrentItem(list->topLevelItem(0));
    list->topLevelItem(0)->setSelected(true);
  }
}

void TLinkPagesPage::MShowLinkPagesOptions(std::string_view controlName) {
  if (session_.CurrentProject() == nullptr) return;
  try {
    TLinkPagesOptionsForm form(this);
    form.Setup(session_.CurrentProject(), controlName);
    // The link-page settings reach the project file at once, not only at exit.
    if (form.exec() == QDialog::Accepted) emit ProjectSettingsChanged();
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNotEnoughMemoryForLinkPagesOptionsMessage, '!');
    return;
  }
  core::SaveOptions();
}

void TLinkPagesPage::TemplateListViewChange() {
  auto* list = TemplateListView;
  if (session_.CurrentProject() != nullptr && !list->selectedItems().isEmpty()) {
    session_.CurrentProject()->LDTemplateName =
        list->selectedItems().front()->text(0).toStdString();
  }
  emit ControlsChanged();
}

}  // namespace tuvaro::ui
