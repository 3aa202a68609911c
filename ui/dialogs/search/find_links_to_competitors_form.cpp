/*
 * Searches for web pages that link to a competitor's address and lets the user check the ones to
 * take over. Prepare has to run before a search, because it sets the project and loads the source
 * templates that FindBitBtnClick fills with the address. RunSearch then loops on the GUI thread,
 * starting workers, handling window events and collecting finished workers, whose links AddResults
 * filters into the list. Button handlers can therefore run in the middle of a search: they steer
 * it through searching_ and stopped_, from which UpdateControls also derives the state of the
 * controls. After the window closes, GetCheckedWebSites hands out the checked pages if the add
 * button was used.
 */
#include "ui/dialogs/search/find_links_to_competitors_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <exception>
#include <memory>
#include <new>
#include <tuple>
#include <utility>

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
#include "core/search/get_links_thread.h"
#include "core/search/link_workers.h"
#include "core/search/partner_search.h"
#include "core/search/search_queries.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "platform/abort.h"
#include "platform/ascii_case.h"
#include "ui/progress/counting_status_window.h"
#include "ui/support/file_dialogs.h"
#include "ui/support/shared_texts.h"
#include "ui/support/worker_loop.h"

namespace tuvaro::ui {
namespace {

constexpr char kFindCompetitorLinksHelpTopic[] = "TheFindCompetitorLinkswind";
constexpr int kCompetitorPassSleepMs = 10;
constexpr int kCompetitorWorkAreaMargin = 40;
constexpr char kFindCompetitorLinksExplanation[] =
    "Web sites that link to your competitors are web sites that should link to your site. Enter "
    "the web site URL of one of your competitors and TUVARO "
    "will list the sites that link to the competitor site.";
constexpr std::string_view kNoWorkListMessage =
    "There is not enough memory to start finding links.";

// The registrable domain, lower-cased; empty for an empty or invalid address.
std::string LowerDomainOf(std::string_view url) {
  const std::string_view trimmed = core::TrimBlanks(url);
  // Lower case makes domains comparable with ==, which AddResults and CheckOnlyDifferentDomains
  // rely on.
  return trimmed.empty() ? std::string() : platform::AsciiLowerCase(core::GetDomainName(trimmed));
}

// The competitor's domain as the templates take it: never ending with "/".
std::string CompetitorDomainOf(std::string_view url) {
  std::string domain = LowerDomainOf(url);
  while (domain.ends_with('/')) domain.pop_back();
  return domain;
}

std::string SavedListText(const std::string& url, const QTreeWidget& list) {
  const std::string heading = "List of web sites that link to \"" + url + "\":";
  std::string text = heading + "\r\n" + std::string(heading.size(), '-') + "\r\n\r\n";
  for (int index = 0; index < list.topLevelItemCount(); ++index)
    text += list.topLevelItem(index)->text(0).toStdString() + "\r\n";
  return text;
}

// The chosen file name with ".txt" unless it already ends so (in any case).
std::string WithTextExtension(const std::string& fileName) {
  // Only the test is lower-cased, the name keeps its case: "Links.TXT" stays as it is, "links"
  // becomes "links.txt" and "links.csv" becomes "links.csv.txt".
  return platform::AsciiLowerCase(fileName).ends_with(".txt") ? fileName : fileName + ".txt";
}

}  // namespace

// The controls must exist before the menu, since CreateEditMenu attaches its bar to the layout
// built by CreateControls. UpdateControls comes last because it uses the list, the buttons and
// StopMenuItem without checking that they exist.
TFindLinksToCompetitorsForm::TFindLinksToCompetitorsForm(QWidget* owner) : TStatusWindow(owner) {
  setObjectName("FindLinksToCompetitorsForm");
  setWindowTitle("Find Sites By Competitors");
  CreateControls();
  CreateEditMenu();

  // FormCreate.
  if (const int height = core::GetWorkAreaHeight(); height > 0)
    resize(width(), height - kCompetitorWorkAreaMargin);
  URLComboBox->clear();
  FillConnectionsComboBox(ConnectionsComboBox);
  ConnectionsLabel->setText(ConnectionsText(0));
  // A range of 0 to 0 is Qt's busy display. It is not seen here, because UpdateControls hides the
  // bar while no search runs; FindBitBtnClick sets the real range.
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);
  ResultsListView->clear();
  SetResultsLabel("");
  UpdateControls();
}

TFindLinksToCompetitorsForm::~TFindLinksToCompetitorsForm() = default;

void TFindLinksToCompetitorsForm::CreateControls() {
  URLLabel = NewStatusLabel(this, "URLLabel", "E&nter the competitor URL:");
  URLComboBox = new QComboBox(this);
  URLComboBox->setObjectName("URLComboBox");
  URLComboBox->setEditable(true);
  // Typed addresses are not added to the drop-down list, which keeps just the entries put in by
  // Prepare.
  URLComboBox->setInsertPolicy(QComboBox::NoInsert);
  URLLabel->setBuddy(URLComboBox);
  // Find is usable only for a valid address, so every edit of the text has to refresh the
  // controls.
  connect(URLComboBox, &QComboBox::editTextChanged, this, [this] { UpdateControls(); });
  connect(URLComboBox, &QComboBox::activated, this, [this] { UpdateControls(); });

  FindBitBtn = NewStatusButton(this, "FindBitBtn", "&Find Sites By Competitor URL");
  FindBitBtn->setDefault(true);
  StopBitBtn = NewStatusButton(this, "StopBitBtn", "&Close");
  MinimizeBitBtn = NewStatusButton(this, "MinimizeBitBtn", "&Minimize");
  HelpBitBtn = NewStatusButton(this, "HelpBitBtn", "&Help");
  CheckAllBitBtn = NewStatusButton(this, "CheckAllBitBtn", "Check &All");
  UncheckAllBitBtn = NewStatusButton(this, "UncheckAllBitBtn", "&Uncheck All");
  SaveListBitBtn = NewStatusButton(this, "SaveListBitBtn", "Sa&ve List...");
  AddCheckedToListBitBtn =
      NewStatusButton(this, "AddCheckedToListBitBtn", "Add Checked Web Pages To Web Site &List");
  connect(FindBitBtn, &QPushButton::clicked, this, &TFindLinksToCompetitorsForm::FindBitBtnClick);
  connect(StopBitBtn, &QPushButton::clicked, this, &TFindLinksToCompetitorsForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, [] { core::MinimizeAllForms(); });
  connect(HelpBitBtn, &QPushButton::clicked, this,
          [] { core::ShowHelpTopic(kFindCompetitorLinksHelpTopic); });
  connect(CheckAllBitBtn, &QPushButton::clicked, this, [this] { CheckAll(true); });
  connect(UncheckAllBitBtn, &QPushButton::clicked, this, [this] { CheckAll(false); });
  connect(SaveListBitBtn, &QPushButton::clicked, this,
          &TFindLinksToCompetitorsForm::SaveListBitBtnClick);
  connect(AddCheckedToListBitBtn, &QPushButton::clicked, this,
          &TFindLinksToCompetitorsForm::AddCheckedToListBitBtnClick);
  SetCancelButton(StopBitBtn);

  ResultsLabel = NewStatusLabel(this, "ResultsLabel", "");
  ResultsListView = new QTreeWidget(this);
  ResultsListView->setObjectName("ResultsListView");
  ResultsListView->setHeaderHidden(true);
  ResultsListView->setRootIsDecorated(false);
  ResultsListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Entries are kept in ascending order as they arrive, and with the header hidden there is
  // nothing to click that would change it. CheckOnlyDifferentDomains compares neighbours and
  // depends on this order.
  ResultsListView->setSortingEnabled(true);
  ResultsListView->sortByColumn(0, Qt::AscendingOrder);
  ResultsLabel->setBuddy(ResultsListView);
  // Runs when the user checks or unchecks an entry, to renew the count in the label and the
  // buttons that depend on it. Both walk the whole list, so code that changes many entries blocks
  // the list's signals and refreshes once at the end.
  connect(ResultsListView, &QTreeWidget::itemChanged, this, [this] {
    SetResultsLabel("");
    UpdateControls();
  });
  connect(ResultsListView, &QTreeWidget::itemDoubleClicked, this,
          &TFindLinksToCompetitorsForm::ResultsListViewDblClick);

  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setTextVisible(false);
  std::tie(MaxConnectionsLabel, ConnectionsComboBox) = NewConnectionSetting(this);
  ConnectionsLabel = NewStatusLabel(this, "ConnectionsLabel", "");
  AnimationPaintBox = new TStatusAnimation(this);
  AnimationPaintBox->SetAnimating(false);
  ExplanationMemo = NewExplanationMemo(this, kFindCompetitorLinksExplanation);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ExplanationMemo);
  layout->addWidget(URLLabel);
  auto* urlRow = new QHBoxLayout;
  urlRow->addWidget(URLComboBox, 1);
  urlRow->addWidget(FindBitBtn);
  layout->addLayout(urlRow);
  layout->addWidget(ResultsLabel);
  layout->addWidget(ResultsListView, 1);
  auto* listButtons = new QHBoxLayout;
  for (QPushButton* button :
       {CheckAllBitBtn, UncheckAllBitBtn, SaveListBitBtn, AddCheckedToListBitBtn})
    listButtons->addWidget(button);
  listButtons->addStretch();
  layout->addLayout(listButtons);
  auto* statusRow = new QHBoxLayout;
  statusRow->addWidget(AnimationPaintBox);
  statusRow->addWidget(ProgressBar1, 1);
  statusRow->addWidget(ConnectionsLabel);
  layout->addLayout(statusRow);
  auto* bottomRow = new QHBoxLayout;
  bottomRow->addWidget(MaxConnectionsLabel);
  bottomRow->addWidget(ConnectionsComboBox);
  bottomRow->addStretch();
  for (QPushButton* button : {StopBitBtn, MinimizeBitBtn, HelpBitBtn}) bottomRow->addWidget(button);
  layout->addLayout(bottomRow);
}

void TFindLinksToCompetitorsForm::CreateEditMenu() {
  auto* menuBar = new QMenuBar(this);
  menuBar->setObjectName("MainMenu1");
  // Needs the layout set on this window by CreateControls; layout() would be null before that.
  layout()->setMenuBar(menuBar);
  QMenu* edit = menuBar->addMenu("&Edit");
  // Makes one menu entry that leads to the same handler as its button. UpdateControls enables and
  // disables the two together, and a disabled action ignores its shortcut, so the keys cannot get
  // past a disabled button.
  const auto item = [this, edit](const char* name, const char* caption, const char* shortCut,
                                 auto handler) {
    QAction* action = edit->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(QKeySequence(shortCut));
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  FindMenuItem =
      item("FindMenuItem", "&Find Links To Competitors", "Ctrl+F", [this] { FindBitBtnClick(); });
  MinimizeMenuItem =
      item("MinimizeMenuItem", "&Minimize Window", "Ctrl+M", [] { core::MinimizeAllForms(); });
  StopMenuItem = item("StopMenuItem", "&Stop", "Ctrl+W", [this] { StopBitBtnClick(); });
  edit->addSeparator();
  CheckAllMenuItem = item("CheckAllMenuItem", "Check &All", "Ctrl+A", [this] { CheckAll(true); });
  CheckOnlyDifferentDomainsMenuItem =
      item("CheckOnlyDifferentDomainsMenuItem", "Check Only &Different Domains", "Ctrl+D",
           [this] { CheckOnlyDifferentDomains(); });
  UncheckAllMenuItem =
      item("UncheckAllMenuItem", "&Uncheck All", "Ctrl+U", [this] { CheckAll(false); });
  edit->addSeparator();
  SaveListMenuItem =
      item("SaveListMenuItem", "&Save List...", "Ctrl+S", [this] { SaveListBitBtnClick(); });
  AddCheckedToListMenuItem =
      item("AddCheckedToListMenuItem", "Add Checked Web Sites To Web Site &List", "Ctrl+L",
           [this] { AddCheckedToListBitBtnClick(); });
}

// Must be called before the first search. The project is kept as a plain pointer that RunSearch
// and AddResults use later, so it has to outlive the searches. The result is true whenever the
// method returns; a problem with the source file leaves it as EAbort, after a message.
bool TFindLinksToCompetitorsForm::Prepare(core::TProject* project) {
  project_ = project;
  results_.Clear();
  LoadCompetitorSources();
  URLComboBox->clear();
  for (const std::string& competitor : project_->C)
    URLComboBox->addItem(core::ToQString(competitor));
  // Offers the first entry of the box, or kFirstURL when the project supplied none.
  URLComboBox->setEditText(URLComboBox->count() > 0 ? URLComboBox->itemText(0) : kFirstURL);
  UpdateControls();
  return true;
}

// Fills templates_ from the source file in the application folder. A missing or empty file, or a
// line without its placeholder, shows a message and throws EAbort, so Prepare does not go on to
// fill the address box.
void TFindLinksToCompetitorsForm::LoadCompetitorSources() {
  const std::string fileName = core::GetAppFolder() + std::string(core::kCompetitorSourceFileName);
  const std::string text = core::LoadSearchSourceFile(fileName);
  if (text.empty()) {
    core::ShowMessageBox(this, core::SourceFileMissingMessage(fileName), '!');
    throw platform::EAbort();
  }
  // A returned value is the line that was rejected and goes into the message; no value means that
  // the whole text was accepted.
  if (const auto line = core::FillCompetitorSources(text, templates_)) {
    core::ShowMessageBox(this, core::SourceLineWithoutPlaceholderMessage(*line), '!');
    throw platform::EAbort();
  }
  // The order is mixed once for each Prepare. Further searches in the same window go through the
  // templates in that same order.
  core::ShuffleStrings(templates_);
}

// Replaces the contents of `pages`. They stay empty unless AddCheckedToListBitBtnClick ran, so
// closing the window in another way hands over nothing even though entries are checked. An address
// already in `pages` is not added again.
void TFindLinksToCompetitorsForm::GetCheckedWebSites(core::TStringList& pages) const {
  pages.Clear();
  if (!addRequested_) return;
  for (int index = 0; index < ResultsListView->topLevelItemCount(); ++index) {
    const QTreeWidgetItem* entry = ResultsListView->topLevelItem(index);
    if (entry->checkState(0) == Qt::Checked && pages.IndexOf(entry->text(0).toStdString()) < 0)
      pages.Add(entry->text(0).toStdString());
  }
}

std::string TFindLinksToCompetitorsForm::CompetitorURL() const {
  return std::string(core::TrimBlanks(URLComboBox->currentText().toStdString()));
}

void TFindLinksToCompetitorsForm::FindBitBtnClick() {
  // The search handles window events while it runs, so this handler could be entered a second time
  // and would clear the list under the running search.
  if (searching_) return;
  const std::string url = CompetitorURL();
  if (url.empty() || !core::IsValidURL(url)) {
    core::ShowMessageBox(this, kEnterValidURLMessage, 'i');
    URLComboBox->setFocus();
    return;
  }
  const std::string domain = CompetitorDomainOf(url);
  std::vector<std::string> work;
  // The work list is built before any flag or control changes. If memory runs out here, the window
  // is still idle and the earlier results are still listed.
  try {
    for (const std::string& source : templates_)
      work.push_back(core::FillCompetitorTemplate(source, url, domain));
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNoWorkListMessage, '!');
    return;
  }
  // Both flags are set before UpdateControls, which turns Close into Stop, locks the address box
  // and shows the progress row according to them.
  stopped_ = false;
  searching_ = true;
  SetResultsLabel("");
  UpdateControls();
  try {
    // One step per source. RunSearch works out the bar's position from this maximum.
    ProgressBar1->setRange(0, static_cast<int>(work.size()));
    ProgressBar1->setValue(0);
    ResultsListView->clear();
    results_.Clear();
    origins_.Clear();
    // RunSearch has no normal return. It ends with an exception even when all sources are done, so
    // the handler below is the usual way out and the clean-up after it serves every outcome.
    RunSearch(work);
  } catch (const std::exception&) {
    // Done, stopped or failed: the pages found so far stay listed.
  }
  work.clear();
  // Workers may still be running after a stop or a failed start. They are cancelled while
  // searching_ is still true, so a close request in the meantime is refused by closeEvent.
  CancelConnections();
  stopped_ = false;
  searching_ = false;
  ProgressBar1->setRange(0, 0);
  ProgressBar1->setValue(0);
  // Gives the new list its first selection. It also calls UpdateControls, which brings the window
  // back to idle now that both flags are false.
  CheckOnlyDifferentDomains();
}

// Each pass starts at most one worker, waits briefly, collects finished workers and updates the
// display. The loop ends by throwing: EAbort when the user stops or nothing is left,
// EWorkerNotStarted when a worker cannot be started.
void TFindLinksToCompetitorsForm::RunSearch(std::vector<std::string>& work) {
  std::int64_t lastStart = 0;
  // Called for collected workers. One that did not succeed adds nothing and the search goes on
  // with the other sources. The cast holds because this loop puts only GetLinksThread objects into
  // workers_.
  const auto take = [this](core::TWorkerThread& worker) {
    if (!worker.Succeeded()) return;
    AddResults(static_cast<core::GetLinksThread&>(worker));
    core::ProcessMessagesAndSleep(0);
  };
  for (;;) {
    if (stopped_) throw platform::EAbort();
    core::ProcessMessagesAndSleep(0);
    // One time reading serves the whole pass, both for the gap between starts and for the time
    // limit in CollectWorkers.
    const std::uint64_t now = core::GetTickCountNonZero();
    // ConcurrentConnectionCount is read afresh in each pass, so a change made during the search
    // counts from the next start on.
    if (!work.empty() &&
        core::MayStartWorker(workers_.Count(), core::ConcurrentConnectionCount, now, lastStart)) {
      const std::string source = work.front();
      // Taken off the list before it is known whether the source can be used, so a skipped source
      // is not tried again and counts as done in the progress bar.
      work.erase(work.begin());
      bool started = false;
      // The filled source is itself an address, and its domain decides whether that search engine
      // may be used. A source set to kDoNotUseSearchEngine is passed over without a worker.
      if (core::GetSearchEngineConnectMode(LowerDomainOf(source)) != core::kDoNotUseSearchEngine) {
        try {
          auto worker = std::make_unique<core::GetLinksThread>();
          const bool prepared = worker->Prepare(project_, source);
          StartWorker(workers_, std::move(worker), prepared, now);
        } catch (const std::exception&) {
          // One failed start ends the whole search, not just this source. Setting stopped_ keeps
          // the Stop button disabled while the remaining workers are cancelled, once the controls
          // are refreshed.
          stopped_ = true;
          throw core::EWorkerNotStarted();
        }
        started = true;
      }
      // A started worker opens a new gap before the next start. A skipped source made no
      // connection, so lastStart is put one millisecond further back than kWorkerStartGapMs and
      // the next source need not wait.
      lastStart = static_cast<std::int64_t>(now) - (started ? 0 : core::kWorkerStartGapMs + 1);
    }
    // Both conditions are needed: with no source waiting, running workers may still bring links.
    // When the last one is collected further down, the search ends here in the next pass.
    if (work.empty() && workers_.Count() == 0) throw platform::EAbort();
    core::ProcessMessagesAndSleep(kCompetitorPassSleepMs);
    // Every worker gets the same time limit, whatever its source.
    CollectWorkers(
        workers_, now, [](const core::TWorkerThread&) { return core::kHarvestTimeLimitMs; }, take);
    SetConnections(workers_.Count());
    // Finished sources are those neither waiting nor running: with 10 sources, 4 waiting and 3
    // running, the bar stands at 10 - 4 - 3 = 3.
    ProgressBar1->setValue(ProgressBar1->maximum() - static_cast<int>(work.size()) -
                           workers_.Count());
    core::ProcessMessagesAndSleep(0);
  }
}

// Turns one worker's links into checked list entries. Blank addresses, ones that do not normalize,
// repeats, pages of the project's own site or of the competitor, and addresses the project
// excludes are left out.
void TFindLinksToCompetitorsForm::AddResults(const core::GetLinksThread& harvest) {
  // The box can be read again here because UpdateControls keeps it disabled during a search, so it
  // still holds the address the search began with.
  const std::string competitorDomain = LowerDomainOf(CompetitorURL());
  const std::string projectDomain = LowerDomainOf(project_->URL);
  for (const std::string& harvested : harvest.GetLinks()) {
    if (core::TrimBlanks(harvested).empty()) continue;
    // Repeats are looked up in normalized form, so two spellings that normalize to the same
    // address give one entry.
    const std::string url = core::NormalizeURL(harvested);
    if (url.empty()) continue;
    // Noted before the checks below, so that a page found again by another source is recorded for
    // that source too, although it gets no second entry.
    origins_.NoteFind(url, harvest);
    if (results_.IndexOf(url) >= 0) continue;
    const std::string domain = LowerDomainOf(url);
    // Pages on the competitor's own site or on the project's site are no new partners. They are
    // not put into results_ either, so they run through this test again each time they turn up.
    if (domain == projectDomain || domain == competitorDomain || project_->IsExcludedURL(url))
      continue;
    auto* entry = new QTreeWidgetItem({core::ToQString(url)});
    entry->setCheckState(0, Qt::Checked);
    // Keeps the itemChanged handler from recounting the list for every new entry. The label is
    // renewed once after the loop; the list buttons need no refresh, as they are disabled until
    // the search ends.
    const QSignalBlocker quiet(ResultsListView);
    // The list takes ownership of the entry, so nothing here deletes it.
    ResultsListView->addTopLevelItem(entry);
    results_.Add(url);
  }
  SetResultsLabel("");
}

// Used at the end of every search, with or without workers left. Sources still waiting no longer
// matter, so the bar now counts running workers alone: with a maximum of 10 and 2 left it shows 8.
void TFindLinksToCompetitorsForm::CancelConnections() {
  SetResultsLabel("Canceling connections... Please wait.");
  CancelWorkers(workers_, [this](int left) {
    SetConnections(left);
    ProgressBar1->setValue(ProgressBar1->maximum() - left);
  });
  SetResultsLabel("");
}

// An empty text asks for the standard label, counted from the list at that moment, such as "12 web
// pages found that link to your competitor (5 checked):". The "&" before "web" marks the key that
// moves the focus to the list, the label's buddy.
void TFindLinksToCompetitorsForm::SetResultsLabel(const QString& text) {
  QString shown = text;
  if (shown.isEmpty()) {
    const int count = ResultsListView->topLevelItemCount();
    shown = count > 0 ? FormatCount(count) + " &web pages found that link to your competitor (" +
                            FormatCount(CheckedCount()) + " checked):"
                      : "&Web pages that link to your competitor:";
  }
  SetLabelTextNow(ResultsLabel, shown);
}

void TFindLinksToCompetitorsForm::SetConnections(int count) {
  SetLabelTextNow(ConnectionsLabel, ConnectionsText(count));
}

int TFindLinksToCompetitorsForm::CheckedCount() const {
  int checked = 0;
  for (int index = 0; index < ResultsListView->topLevelItemCount(); ++index) {
    if (ResultsListView->topLevelItem(index)->checkState(0) == Qt::Checked) ++checked;
  }
  return checked;
}

// The one place that derives the state of the controls from searching_, stopped_, the address and
// the counts. Whoever changes one of these has to call it afterwards. It may be called at any
// time, since it touches a caption, menu entry or visibility only where it differs.
void TFindLinksToCompetitorsForm::UpdateControls() {
  const int count = ResultsListView->topLevelItemCount();
  const int checked = CheckedCount();
  const bool idle = !searching_;
  // Either pointer may be null, for a command that exists just as a button or just as a menu
  // entry.
  const auto enable = [](QWidget* button, QAction* item, bool enabled) {
    if (button != nullptr) SetControlEnabled(button, enabled);
    if (item != nullptr && item->isEnabled() != enabled) item->setEnabled(enabled);
  };
  enable(AddCheckedToListBitBtn, AddCheckedToListMenuItem, checked > 0 && idle);
  // Usable only while something is left to check: with 5 entries it is enabled at 4 checked and
  // disabled at 5.
  enable(CheckAllBitBtn, CheckAllMenuItem, count > 0 && checked < count && idle);
  enable(nullptr, CheckOnlyDifferentDomainsMenuItem, count > 0 && idle);
  enable(UncheckAllBitBtn, UncheckAllMenuItem, checked > 0 && idle);
  enable(SaveListBitBtn, SaveListMenuItem, count > 0 && idle);
  enable(FindBitBtn, FindMenuItem, idle && core::IsValidURL(CompetitorURL()));
  SetControlEnabled(URLLabel, idle);
  SetControlEnabled(URLComboBox, idle);
  // stopped_ is true from the click on Stop until the workers are gone. In that time the
  // connection setting has no more effect and a second Stop would do nothing, so both are
  // disabled.
  enable(ConnectionsComboBox, nullptr, !stopped_);
  enable(MaxConnectionsLabel, nullptr, !stopped_);
  enable(StopBitBtn, StopMenuItem, !stopped_);
  // The caption follows the two branches of StopBitBtnClick, which stops a running search and
  // otherwise closes the window.
  const char* stopCaption = searching_ ? "&Stop" : "&Close";
  if (StopBitBtn->text() != stopCaption) StopBitBtn->setText(stopCaption);
  if (StopMenuItem->text() != stopCaption) StopMenuItem->setText(stopCaption);
  for (QWidget* shown :
       {static_cast<QWidget*>(AnimationPaintBox), static_cast<QWidget*>(ConnectionsLabel),
        static_cast<QWidget*>(ProgressBar1)}) {
    // isVisibleTo tells whether the control would show if the window did. isVisible would be false
    // for every control until the window is first shown, and the comparison would then go wrong in
    // the constructor.
    if (shown->isVisibleTo(this) != searching_) shown->setVisible(searching_);
  }
  AnimationPaintBox->SetAnimating(searching_);
}

// Checks the first entry of each run of entries with the same domain and unchecks the rest of the
// run, replacing whatever the user had checked.
void TFindLinksToCompetitorsForm::CheckOnlyDifferentDomains() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    // The inner block ends the signal blocking and turns painting back on before the label and the
    // controls are refreshed, once for the whole list.
    const QSignalBlocker quiet(ResultsListView);
    ResultsListView->setUpdatesEnabled(false);
    std::string lastChecked;
    for (int index = 0; index < ResultsListView->topLevelItemCount(); ++index) {
      QTreeWidgetItem* entry = ResultsListView->topLevelItem(index);
      const std::string domain = LowerDomainOf(entry->text(0).toStdString());
      // Entries with the domains a.com, a.com, b.com become checked, unchecked, checked.
      // lastChecked starts empty, so an entry at the top without a domain stays unchecked.
      const bool check = domain != lastChecked;
      entry->setCheckState(0, check ? Qt::Checked : Qt::Unchecked);
      if (check) lastChecked = domain;
    }
    ResultsListView->setUpdatesEnabled(true);
  }
  QApplication::restoreOverrideCursor();
  SetResultsLabel("");
  UpdateControls();
}

// Sets all entries with the list's signals blocked; otherwise each change would run the
// itemChanged handler and count the whole list again.
void TFindLinksToCompetitorsForm::CheckAll(bool checked) {
  {
    const QSignalBlocker quiet(ResultsListView);
    for (int index = 0; index < ResultsListView->topLevelItemCount(); ++index)
      ResultsListView->topLevelItem(index)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
  }
  SetResultsLabel("");
  UpdateControls();
}

void TFindLinksToCompetitorsForm::SaveListBitBtnClick() {
  const std::string url = CompetitorURL();
  QFileDialog dialog(this);
  dialog.setObjectName("SaveDialog1");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setDefaultSuffix("txt");
  dialog.setNameFilter("Text (*.txt)");
  // Nothing is stored for this list: it starts at home, never in the working directory.
  dialog.setDirectory(DialogStartFolder({}));
  // The suggested name is built from the domain, without characters that a file name cannot hold,
  // for example "Links to example.com".
  dialog.selectFile(core::ToQString(
      "Links to " + core::ReplaceInvalidFileNameChars(CompetitorDomainOf(url), "")));
  // Cancelling the dialog writes nothing and opens nothing.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  // The dialog's default suffix is meant for names that have none, and "Links to example.com"
  // already seems to end in one. The extension is therefore checked once more here.
  const std::string fileName = WithTextExtension(dialog.selectedFiles().front().toStdString());
  try {
    core::SaveStringToFile(fileName, SavedListText(url, *ResultsListView), false, false);
  } catch (const std::exception& error) {
    core::ShowMessageBox(this, error.what(), '!');
    return;
  }
  // Reached only after the file has been written; a failed save shows its error and returns before
  // this.
  core::OpenURL(fileName, core::WebBrowserPath);
}

void TFindLinksToCompetitorsForm::AddCheckedToListBitBtnClick() {
  // Set before closing, because GetCheckedWebSites returns pages only when it is true. The button
  // is disabled during a search, so closeEvent lets this close through.
  addRequested_ = true;
  close();
}

void TFindLinksToCompetitorsForm::StopBitBtnClick() {
  if (!searching_) {
    close();
    return;
  }
  // Only asks for the stop. RunSearch sees the flag at the start of its next pass and
  // FindBitBtnClick then cancels the workers, so the window stays busy for a moment after the
  // click.
  stopped_ = true;
  UpdateControls();
}

void TFindLinksToCompetitorsForm::closeEvent(QCloseEvent* event) {
  // The search runs inside this window's event loop: the window goes only after it has ended.
  if (searching_) {
    // With searching_ true this sets the stop flag and does not call close() again, so there is no
    // recursion. The close request itself is dropped: the window stays open with the pages found
    // so far and has to be closed once more.
    StopBitBtnClick();
    event->ignore();
    return;
  }
  TStatusWindow::closeEvent(event);
}

void TFindLinksToCompetitorsForm::ResultsListViewDblClick() {
  const QTreeWidgetItem* entry = ResultsListView->currentItem();
  // The double-click has already made the entry current; the check covers a list without a current
  // entry.
  if (entry != nullptr) core::OpenWebAddress(entry->text(0).toStdString(), core::WebBrowserPath);
}

}  // namespace tuvaro::ui
