/*
 * Imports categories and partner entries from a web link directory into a project. Setup supplies
 * the project and the callbacks that reach the partner table, and must precede an import. The
 * import runs inside the button's click handler: it fetches the start page, parses its categories,
 * then loads each category page and passes its entries to the target. Pending events are processed
 * between steps, so a Cancel click can set stopped_, which the fetches and loops check. Names
 * found on the start page wait in foundCategoryNames_ and reach the project once a first real
 * entry has turned up.
 */
#include "ui/dialogs/import_export/import_zeus_form.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <functional>
#include <set>
#include <type_traits>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/text/ascii_text.h"
#include "core/text/string_list.h"
#include "core/text/text_utilities.h"
#include "core/web/page_retrieval.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "partners/search_results.h"
#include "platform/abort.h"
#include "ui/progress/status_window.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/widget_helpers.h"

namespace tuvaro::ui {
namespace {

constexpr const char* kImportZeusExplanation =
    "You can import link directories that have been created with the software program Zeus.";
// Has to occur in kZeusExampleURL, where FormCreate looks it up to select it.
constexpr std::string_view kExampleHost = "www.your-zeus-directory.com";
constexpr std::string_view kGettingStartPageText = "Getting start page... Please wait.";
// %0 takes the running count and %1 the category's name.
constexpr std::string_view kAddedCategoryText = "Added category #%0: \"%1\".";
constexpr std::string_view kLoadingText = "Loading \"%0\"... Please wait.";
constexpr std::string_view kAddingText = "Adding \"%0\"...";
constexpr int kZeusURLEditWidth = 400;

// The browser first, the client when the browser gives nothing. A browser load ends as soon as
// `cancelled` says so: a directory page can keep it loading for its whole time-out, far longer
// than Cancel may take to act. Neither leaves the directory's site `site` (worked out from the
// start page's address): a directory's pages must not make the user's machine send requests to
// his router, his printer or another site, nor put another site's entries into his list.
bool FetchWithBrowserThenClient(const std::string& url, const std::string& site, std::string& html,
                                const std::function<bool()>& cancelled,
                                std::string& failureReason) {
  // Emptied first, so that a reason from an earlier page is not shown for this one. Only the
  // second attempt below fills it.
  failureReason.clear();
  const core::TPageReach ownSite = core::TPageReach::OneSite(site);
  // An empty page counts as a failure even when the call reports success, so the second attempt
  // still gets its turn.
  if (core::GetHTMLSource(url, html, core::THTMLSourceMethod::kBrowserOnly, cancelled, ownSite) &&
      !html.empty()) {
    return true;
  }
  // A cancelled first attempt must not start a second one. The reason stays empty here, as the
  // caller recognises a cancel by stopped_.
  if (cancelled()) return false;
  return core::GetHTMLSource(url, html, core::THTMLSourceMethod::kClientThenBrowser, cancelled,
                             ownSite, &failureReason) &&
         !html.empty();
}

}  // namespace

std::string ZeusNotRecognizedMessage() {
  return "Your Zeus directory could not be recognized. Please double-check the URL, or upload your "
         "Zeus directory with the standard template in Zeus. If you need help, please contact "
         "our support at " +
         std::string(core::kSupportURL);
}

TImportZeusForm::TImportZeusForm(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint),
      FetchPage([this](const std::string& url, std::string& html) {
        // Site and stop flag are read through the form when a page is fetched, not when this
        // function is made. ImportBitBtnClick must therefore set directorySite_ before its first
        // fetch.
        return FetchWithBrowserThenClient(
            url, directorySite_, html, [this] { return stopped_; }, fetchFailure_);
      }) {
  setObjectName("ImportZeusForm");
  setWindowTitle("Import Zeus Directory");
  auto* explanation = Named<QLabel>(this, "ExplanationLabel", kImportZeusExplanation);
  explanation->setWordWrap(true);
  URLHeaderLabel = Named<QLabel>(this, "URLHeaderLabel", "&URL:");
  URLEdit = Named<QLineEdit>(this, "URLEdit");
  URLEdit->setMinimumWidth(kZeusURLEditWidth);
  URLHeaderLabel->setBuddy(URLEdit);
  StatusLabel = Named<QLabel>(this, "StatusLabel");
  StatusLabel->setWordWrap(true);
  ProgressHeaderLabel = Named<QLabel>(this, "ProgressHeaderLabel", "Progress:");
  ProgressBar1 = Named<QProgressBar>(this, "ProgressBar1");
  ProgressBar1->setTextVisible(false);
  ImportBitBtn = Named<QPushButton>(this, "ImportBitBtn", "&Import");
  ImportBitBtn->setDefault(true);
  CancelBitBtn = Named<QPushButton>(this, "CancelBitBtn", "&Cancel");
  auto* help = Named<QPushButton>(this, "HelpBitBtn", "&Help");

  auto* grid = new QGridLayout(this);
  // The row number moves on with the last widget placed in each row.
  int row = 0;
  grid->addWidget(explanation, row++, 0, 1, 2);
  grid->addWidget(Named<QLabel>(this, "StatusHeaderLabel", "Status:"), row, 0);
  grid->addWidget(StatusLabel, row++, 1);
  grid->addWidget(URLHeaderLabel, row, 0);
  grid->addWidget(URLEdit, row++, 1);
  grid->addWidget(ProgressHeaderLabel, row, 0);
  grid->addWidget(ProgressBar1, row++, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {ImportBitBtn, CancelBitBtn, help}) buttons->addWidget(button);
  grid->addLayout(buttons, row, 0, 1, 2);
  layout()->setSizeConstraint(QLayout::SetFixedSize);

  connect(URLEdit, &QLineEdit::textChanged, this, [this] { UpdateControls(); });
  connect(ImportBitBtn, &QPushButton::clicked, this, [this] { ImportBitBtnClick(); });
  connect(CancelBitBtn, &QPushButton::clicked, this, [this] { CancelBitBtnClick(); });
  connect(help, &QPushButton::clicked, this, [this] { HelpBitBtnClick(); });
  // Comes after all controls and connections, because setting the URL text there already triggers
  // UpdateControls.
  FormCreate();
  PlaceOnFirstShow(this, owner);
}

void TImportZeusForm::FormCreate() {
  // The flags come first: the text change below runs UpdateControls, which reads them.
  SetFlags(false, false);
  SetStatus(kZeusEnterURLText);
  URLEdit->setText(core::ToQString(kZeusExampleURL));
  // The host is selected, so typing replaces it.
  URLEdit->setSelection(static_cast<int>(kZeusExampleURL.find(kExampleHost)),
                        static_cast<int>(kExampleHost.size()));
  URLEdit->setFocus();
  ResetProgress();
  UpdateControls();
}

// Demands a project and all five callbacks at once, so the import can call them without testing.
// Gives true whenever it returns.
bool TImportZeusForm::Setup(TZeusImportTarget target, core::TProject* project) {
  core::Assert(project != nullptr && target.AddEntry && target.CloseTable && target.OpenTable &&
                   target.CategoriesChanged && target.SaveCategories,
               "TImportZeusForm::Setup: no project or main window");
  target_ = std::move(target);
  project_ = project;
  return true;
}

// While idle, Import follows the validity of the URL. While running, the address is locked and the
// progress enabled. After a cancel, the Cancel button stays disabled until the import has unwound
// and the flags are reset.
void TImportZeusForm::UpdateControls() {
  SetControlEnabled(CancelBitBtn, !stopped_);
  SetControlEnabled(ImportBitBtn, !running_ && core::IsValidURL(URLEdit->text().toStdString()));
  SetControlEnabled(ProgressBar1, running_);
  SetControlEnabled(ProgressHeaderLabel, running_);
  SetControlEnabled(URLEdit, !running_);
  SetControlEnabled(URLHeaderLabel, !running_);
}

void TImportZeusForm::SetStatus(std::string_view text) {
  SetLabelTextNow(StatusLabel, core::ToQString(text));
}

void TImportZeusForm::ResetProgress() {
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);
  // A range of 0 to 0 would show a busy bar: an empty bar until the categories are known.
  ProgressBar1->setRange(0, 1);
}

void TImportZeusForm::SetFlags(bool stopped, bool running) {
  stopped_ = stopped;
  running_ = running;
}

// The import occupies the GUI thread, so a click on Cancel is delivered only when events are
// processed. Doing that before reading the flag lets a waiting click count at once. Other events
// run here too, which is why UpdateControls disables Import during a run.
bool TImportZeusForm::KeepGoing() {
  core::ProcessMessagesAndSleep(0);
  return !stopped_;
}

void TImportZeusForm::CancelBitBtnClick() {
  // During a run this just raises the flag; the window stays open while ImportBitBtnClick winds
  // down.
  if (running_) {
    stopped_ = true;
    UpdateControls();
  } else {
    // Names the base class because this form's own reject calls CancelBitBtnClick, and the two
    // would otherwise call each other without end.
    QDialog::reject();
  }
}

// Escape and the window's close request act as Cancel: the work in progress is never left
// without its window.
void TImportZeusForm::reject() { CancelBitBtnClick(); }

void TImportZeusForm::HelpBitBtnClick() { core::ShowHelpTopic("TheImportZeusDirectorywind"); }

void TImportZeusForm::ImportBitBtnClick() {
  const std::string typed(core::TrimBlanks(URLEdit->text().toStdString()));
  // The unedited example address is treated like an invalid one. An empty result leaves
  // directorySite_ empty too, so one test below covers all refusals.
  const std::string url = typed.empty() || !core::IsValidURL(typed) || typed == kZeusExampleURL
                              ? std::string()
                              : core::NormalizeURL(core::WithHTTPScheme(typed));
  // The one site every page of the import is fetched from, read once from the typed address. One
  // that names a user is refused (normalising would drop the host behind the user name).
  directorySite_ = url.empty() || core::SiteOfURL(core::WithHTTPScheme(typed)).empty()
                       ? std::string()
                       : core::SiteOfURL(url);
  if (directorySite_.empty()) {
    SetStatus(kZeusInvalidURLText);
    URLEdit->setFocus();
    return;
  }
  // Clears a cancel left from before and marks the run, so that UpdateControls locks the address
  // and Import.
  SetFlags(false, true);
  ResetProgress();
  SetStatus(kGettingStartPageText);
  UpdateControls();
  std::string page;
  fetchFailure_.clear();
  // Three outcomes are told apart: a cancel returns to the opening prompt, a failure with a known
  // reason shows it, and one without a reason shows the general text.
  if (!FetchPage(url, page)) {
    if (stopped_) core::ShowMessageBox(this, kZeusImportCancelledMessage, 'i');
    SetStatus(stopped_ ? std::string(kZeusEnterURLText)
              : fetchFailure_.empty()
                  ? std::string(kZeusNoSourceText)
                  : core::ReplaceText(kZeusNoSourceReasonText, "%0", fetchFailure_, false));
    // Must follow the status above, which still depends on stopped_.
    SetFlags(false, false);
    UpdateControls();
    return;
  }
  const bool successful = ImportFrom(page, url);
  // stopTold_ means that the reason for stopping needs no further message here. Otherwise a cancel
  // and an unrecognised directory each get their own text.
  if (!successful && !stopTold_) {
    core::ShowMessageBox(
        this, stopped_ ? std::string(kZeusImportCancelledMessage) : ZeusNotRecognizedMessage(),
        'i');
  }
  // Also called after a cancel or failure, because categories may have been added before the
  // import stopped.
  target_.CategoriesChanged();
  SetStatus(kZeusEnterURLText);
  ResetProgress();
  SetFlags(false, false);
  UpdateControls();
  // The window closes only on success; otherwise it is idle again and the user can change the
  // address and retry.
  if (successful) accept();
}

// Runs the import and gives true on success. An exception skips the assignment to imported, which
// then stays false. The counters are reset here because the same window can start several imports.
bool TImportZeusForm::ImportFrom(const std::string& page, const std::string& url) {
  core::TStringList categories(true);
  foundCategoryNames_.clear();
  entriesFound_ = 0;
  addedPartners_ = 0;
  addedCategories_ = 0;
  stopTold_ = false;
  bool tableClosed = false;
  bool imported = false;
  // Told once the list shows its rows again.
  std::string stopped;
  int listed = 0;  // categories on the start page, also those of other sites
  try {
    if (ParseCategories(page, categories, core::GetDomainName(url))) {
      listed = categories.Count();
      KeepStartSiteCategories(categories, url);
      // The partner table is held exclusively: entries are added while it is closed.
      tableClosed = true;
      // The flag is set just before this call, so the table is reopened below even if closing it
      // throws.
      target_.CloseTable();
      imported = ImportCategories(categories);
    }
  } catch (const partners::EPartnerNotStored& failure) {
    // The text is composed now but shown after OpenTable, so the message box does not hold up the
    // reopening.
    stopped =
        partners::PartnersStoppedMessage(core::kAddingStoppedMessage, failure, addedPartners_);
    // Handlers are tried in order, so the two specific types must stand before std::exception.
    // They mark the stop as told, whereas other exceptions leave the message to the caller.
    stopTold_ = true;
  } catch (const platform::EAbort&) {
    stopTold_ = true;
  } catch (const std::exception&) {
    imported = false;
  }
  if (tableClosed) target_.OpenTable();
  if (!stopped.empty()) core::ShowMessageBox(this, stopped, '!');
  // Any page's links followed by numbers look like categories; only category pages that hold
  // directory entries show it is a directory. Without one, its names would litter the project's
  // categories.
  if (entriesFound_ == 0) return imported && listed == 0;
  // Reached after a cancel or error as well, provided an entry was found. Names added earlier in
  // the run are skipped.
  AddFoundCategories();
  return imported;
}

// Drops categories whose page lies outside the start page's site, then drops the collected names
// that no remaining category uses. Each item holds the page's URL as field 1 and the name as field
// 2. It has to run after parsing and before any name is added to the project.
void TImportZeusForm::KeepStartSiteCategories(core::TStringList& categories,
                                              const std::string& startURL) {
  std::set<std::string> kept;
  // Goes backwards because Delete shifts the later items down; a forward loop would skip the item
  // after each deleted one.
  for (int index = categories.Count() - 1; index >= 0; --index) {
    const std::string& category = categories[index];
    if (IsOnStartSite(core::GetNthField(category, kZeusCategorySeparator, 1), startURL)) {
      kept.insert(core::GetNthField(category, kZeusCategorySeparator, 2));
    } else {
      categories.Delete(index);
    }
  }
  // A name shared by an own page and a foreign one survives, since one kept category is enough.
  std::erase_if(foundCategoryNames_,
                [&kept](const std::string& name) { return !kept.contains(name); });
}

void TImportZeusForm::AddFoundCategories() {
  for (const std::string& name : foundCategoryNames_) {
    // Looked up afresh for each name, so a name found twice on the page is added once.
    if (project_->Cat.IndexOf(name) >= 0) continue;
    project_->Cat.Add(name);
    ++addedCategories_;
  }
}

// Saves only when a new name was added. If saving fails, the EAbort ends the import in ImportFrom,
// which marks it as told so that no second message follows.
void TImportZeusForm::AddAndSaveFoundCategories() {
  const int before = addedCategories_;
  AddFoundCategories();
  if (addedCategories_ > before && !target_.SaveCategories()) throw platform::EAbort();
}

bool TImportZeusForm::ParseCategories(std::string_view page, core::TStringList& categories,
                                      std::string_view startDomain) {
  return ParseZeusCategories(
      page, startDomain, categories, [this] { return KeepGoing(); },
      [this, &categories](const std::string& name) {
        foundCategoryNames_.push_back(name);
        // The count goes in before the name, so a category name that itself contains "%0" is shown
        // unchanged.
        SetStatus(core::ReplaceText(
            core::ReplaceText(kAddedCategoryText, "%0", std::to_string(categories.Count()), false),
            "%1", name, false));
      });
}

bool TImportZeusForm::ImportCategories(const core::TStringList& categories) {
  // The upper end is at least 1, since a range of 0 to 0 would turn the bar into a busy indicator.
  ProgressBar1->setRange(0, std::max(categories.Count(), 1));
  ProgressBar1->setValue(0);
  for (const std::string& category : categories) {
    if (!KeepGoing()) return false;
    const std::string url = core::GetNthField(category, kZeusCategorySeparator, 1);
    const std::string name = core::GetNthField(category, kZeusCategorySeparator, 2);
    SetStatus(core::ReplaceText(kLoadingText, "%0", core::GetURLFileName(url), false));
    std::string page;
    // A page that cannot be fetched does not end the import; its category is passed over and the
    // bar still advances.
    if (FetchPage(url, page)) {
      const bool scanned = ScanZeusEntries(
          page, [this] { return KeepGoing(); },
          [&](const TZeusEntry& entry) {
            SetStatus(core::ReplaceText(kAddingText, "%0", entry.URL, false));
            // The old value is compared, so the first entry of the whole run (0 becoming 1) brings
            // in the categories. This happens before AddEntry, so the project already has the
            // category names when its first partner arrives.
            if (entriesFound_++ == 0) AddAndSaveFoundCategories();
            // Counts the entries the target accepted, so addedPartners_ can be lower than
            // entriesFound_.
            if (target_.AddEntry(entry, name)) ++addedPartners_;
          });
      // Leaves the remaining categories unvisited; partners added so far stay.
      if (!scanned) return false;
    }
    ProgressBar1->setValue(ProgressBar1->value() + 1);
    // Draws the bar at once, as the loop does not return to the event loop between categories.
    ProgressBar1->repaint();
  }
  return true;
}

}  // namespace tuvaro::ui
