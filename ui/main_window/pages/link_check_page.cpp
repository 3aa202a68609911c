// The link check: the run that checks every partner's links on worker threads, the evaluation of
// each finished check in the partner table, the broken-links list and the link-check options.

#include "ui/main_window/pages/link_check_page.h"

#include <QCollator>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPixmapCache>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/base/assertion.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/search/check_link_thread.h"
#include "core/search/link_workers.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "partners/link_check_evaluation.h"
#include "partners/search_results.h"
#include "ui/dialogs/options/check_links_options_form.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/checking_links_form.h"
#include "ui/support/list_view_utilities.h"
#include "ui/support/new_window.h"
#include "ui/support/worker_loop.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNoMemoryToStartMessage =
    "There is not enough memory to start checking links.";
constexpr std::string_view kNoLinksMessage =
    "There aren't any links to check because you haven't selected \"Include In Directory\" or "
    "\"Links Back\" for any web site.";
constexpr std::string_view kNoMemoryToContinueMessage =
    "There is not enough memory to continue checking links.";
constexpr std::string_view kNoBrokenLinkMessage =
    "All links have been checked. No broken link has been found.";
constexpr std::string_view kNoBrokenLinkCheckedMessage =
    "No broken link has been found among the links checked.";
constexpr std::string_view kOneWithoutLinkBackURLMessage =
    "One web site is marked \"Links Back\" but has no URL of the page with your link, so its "
    "link back could not be checked. Enter that URL on the page \"5. Edit Reciprocal Link\" to "
    "check it.";
constexpr std::string_view kWithoutLinkBackURLMessage =
    "%0 web sites are marked \"Links Back\" but have no URL of the page with your link, so their "
    "links back could not be checked. Enter those URLs on the page \"5. Edit Reciprocal Link\" "
    "to check them.";
constexpr std::string_view kNoMemoryForOptionsMessage =
    "There is not enough memory to open the Check Links Options window.";
// The closing text after which the run ends without a message.
constexpr std::string_view kAbortClosingText = "ABORT";
constexpr std::string_view kRunFailedMessage =
    "The link check ended early because the partner list could not be read or written.";
constexpr std::string_view kResultsNotRecordedMessage =
    "Web sites whose link check result could not be written into their records: %0. They are "
    "not in the list and keep their former status and notes; run the link check again later.";
constexpr char kLinkCheckHelpTopic[] = "CheckLinks";

constexpr int kPassPauseMs = 100;

// The broken-links list's columns and where a row keeps its partner's URL.
constexpr int kWebSiteColumn = 0;
constexpr int kLinkTypeColumn = 1;
constexpr int kResultColumn = 2;
constexpr int kKeyRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// Ends the run's guarded block: the closing text says what the user is told, under this icon.
struct TLinkCheckEnd {
  std::string ClosingText;
  char Icon = 'i';
};

// Closes the progress window before freeing it: closing is what gives the other windows back.
struct TCloseCheckingLinksForm {
  void operator()(TCheckingLinksForm* progress) const {
    progress->close();
    delete progress;
  }
};

// The images of the list: a green mark for a working link, a red one for a broken link.
QIcon LinkStateIcon(int image) {
  QPixmap pixmap(12, 12);
  pixmap.fill(image == partners::kBrokenLinkImage ? Qt::red : Qt::darkGreen);
  return QIcon(pixmap);
}

// Why the links back of `count` partners could not be checked; empty for none.
std::string WithoutLinkBackURLText(int count) {
  if (count == 0) return "";
  if (count == 1) return std::string(kOneWithoutLinkBackURLMessage);
  return core::ReplaceText(kWithoutLinkBackURLMessage, "%0", std::to_string(count), false);
}

// BrokenLinksListViewCompare: by the result texts, ignoring letter case, in the user's locale.
void SortByResult(std::vector<QTreeWidgetItem*>& items) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return collator.compare(a->text(kResultColumn), b->text(kResultColumn)) < 0;
  });
}

bool HasBrokenRow(const QTreeWidget* list) {
  for (int row = 0; row < list->topLevelItemCount(); ++row) {
    if (list->topLevelItem(row)->data(kWebSiteColumn, kImageRole).toInt() ==
        partners::kBrokenLinkImage) {
      return true;
    }
  }
  return false;
}

}  // namespace

TLinkCheckPage::TLinkCheckPage(TPartnerList& partners, TSession& session, QWidget* parent)
    : QWidget(parent),
      partners_(partners),
      session_(session),
      workingLinkIcon_(LinkStateIcon(partners::kWorkingLinkImage)),
      brokenLinkIcon_(LinkStateIcon(partners::kBrokenLinkImage)) {
  CreateControls();
  SetUpBrokenLinksList();
  connect(StartLinkCheckBitBtn, &QPushButton::clicked, this,
          [this] { StartLinkCheckBitBtnClick(); });
  connect(ClearListOfBrokenLinksBitBtn, &QPushButton::clicked, this,
          [this] { ClearListOfBrokenLinksBitBtnClick(); });
  connect(LinkCheckHelpBitBtn, &QPushButton::clicked, this,
          [] { core::ShowHelpTopic(kLinkCheckHelpTopic); });
  connect(BrokenLinksListView, &QTreeWidget::itemDoubleClicked, this,
          [this] { BrokenLinksListViewDblClick(); });
}

TLinkCheckPage::~TLinkCheckPage() = default;

void TLinkCheckPage::CreateControls() {
  LayOutRows(this, {{BrokenLinksLabel = MakeControl<QLabel>(
                         this, "BrokenLinksLabel",
                         "&Broken links (double-click a row to edit the broken URL):")},
                    {BrokenLinksListView = MakeControl<QTreeWidget>(this, "BrokenLinksListView")},
                    {StartLinkCheckBitBtn = MakeControl<QPushButton>(this, "StartLinkCheckBitBtn",
                                                                     "Start &Link Check..."),
                     ClearListOfBrokenLinksBitBtn = MakeControl<QPushButton>(
                         this, "ClearListOfBrokenLinksBitBtn", "&Clear List Of Broken Links"),
                     LinkCheckHelpBitBtn = MakeControl<QPushButton>(this, "LinkCheckHelpBitBtn",
                                                                    "Link Check Help...")}});
  BrokenLinksLabel->setBuddy(BrokenLinksListView);
  TagPageControls(this);
}

void TLinkCheckPage::UpdateControls(const TControlState& state) {
  SetPageControlsEnabled(this, state.HasPartners, true);
  const bool brokenLinks = BrokenLinksListView->topLevelItemCount() > 0;
  SetEnabledIfChanged(BrokenLinksLabel, brokenLinks || state.LinkCheckRunning);
  SetEnabledIfChanged(BrokenLinksListView, brokenLinks || state.LinkCheckRunning);
  SetEnabledIfChanged(ClearListOfBrokenLinksBitBtn, brokenLinks);
}

void TLinkCheckPage::SetUpBrokenLinksList() {
  auto* list = BrokenLinksListView;
  list->setColumnCount(3);
  list->setHeaderLabels({"Web Site", "Link Type", "Result"});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->header()->setSectionsClickable(false);
  // The address takes the room the link type and the result leave; the link type shows whole,
  // the result as FitResultColumn allows.
  list->header()->setStretchLastSection(false);
  list->header()->setSectionResizeMode(kWebSiteColumn, QHeaderView::Stretch);
  list->header()->setSectionResizeMode(kLinkTypeColumn, QHeaderView::ResizeToContents);
  list->header()->setSectionResizeMode(kResultColumn, QHeaderView::Interactive);
  list->viewport()->installEventFilter(this);
}

void TLinkCheckPage::FitResultColumn() {
  QTreeWidget* list = BrokenLinksListView;
  // The widest text of a column among the rows a view measures (public on the base class only).
  const auto widest = [view = static_cast<QAbstractItemView*>(list)](int column) {
    return view->sizeHintForColumn(column);
  };
  const int width = list->viewport()->width();
  const int least = list->header()->sectionSizeHint(kResultColumn);
  const int siteRoom = std::min(widest(kWebSiteColumn), width / 2);
  const int room = width - siteRoom - list->columnWidth(kLinkTypeColumn);
  const int whole = std::max(widest(kResultColumn), least);
  list->setColumnWidth(kResultColumn, std::max(std::min(whole, room), least));
}

bool TLinkCheckPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == BrokenLinksListView->viewport() && event->type() == QEvent::Resize) {
    FitResultColumn();
  }
  return QWidget::eventFilter(watched, event);
}

// --- The run

void TLinkCheckPage::StartLinkCheckBitBtnClick() {
  core::Assert(session_.CurrentProject() != nullptr,
               "StartLinkCheckBitBtnClick: no current project");
  core::TLinkWorkers threads;
  std::unique_ptr<TCheckingLinksForm, TCloseCheckingLinksForm> progress;
  try {
    progress.reset(new TCheckingLinksForm(this));
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNoMemoryToStartMessage, '!');
    return;
  }
  // Like every write of a pending edit, only while the window is shown.
  if (window()->isVisible()) partners_.PostPendingEdit();
  ClearBrokenLinks();
  emit RunningChanged(true);
  const std::string focusedURL = partners_.FocusedPartnerURL();
  const bool tableWasOpen = partners_.Table().Active();
  partners_.Table().Close();

  std::string closingText;
  char closingIcon = 'i';
  std::string runFailure;
  unrecordedResults_ = 0;
  unrecordedError_.clear();
  outage_.clear();
  runningProgress_ = progress.get();
  try {
    closingText = RunLinkCheck(*progress, threads);
  } catch (const TLinkCheckEnd& end) {
    closingText = end.ClosingText;
    closingIcon = end.Icon;
  } catch (const std::exception& error) {
    // A database failure ends the run; what still runs is cancelled below.
    runFailure = error.what();
  }
  progress->SetStatus("Canceling connections... Please wait.");
  MCancelAllCheckLinkThreads(*progress, threads);
  progress.reset();
  runningProgress_ = nullptr;
  TellWhatWasNotRecorded(runFailure);

  if (closingText != kAbortClosingText && !closingText.empty()) {
    core::ShowMessageBox(this, closingText, closingIcon);
  }
  FinishLinkCheckRun(tableWasOpen, focusedURL);
}

void TLinkCheckPage::StopLinkCheck() {
  if (runningProgress_ != nullptr && !runningProgress_->IsStopped())
    runningProgress_->StopBitBtnClick();
}

std::string TLinkCheckPage::RunLinkCheck(TCheckingLinksForm& progress,
                                         core::TLinkWorkers& threads) {
  progress.SetStatus("Getting links... Please wait.");
  progress.show();
  progress.repaint();
  core::TStringList jobs(true);
  CollectLinkCheckJobs(progress, jobs);
  progress.ProgressBar1->setRange(0, jobs.Count());
  progress.SetRemainingLinks(jobs.Count());
  if (jobs.Count() == 0) {
    return withoutLinkBackURL_ > 0 ? WithoutLinkBackURLText(withoutLinkBackURL_)
                                   : std::string(kNoLinksMessage);
  }

  progress.SetStatus("Checking links...");
  int checked = 0;
  std::int64_t lastStart = 0;
  while (true) {
    if (progress.IsStopped()) return std::string(kAbortClosingText);
    if (jobs.Count() == 0 && threads.Count() == 0) break;
    core::ProcessMessagesAndSleep(0);
    const std::uint64_t now = core::GetTickCountNonZero();
    if (jobs.Count() > 0 && core::MayStartWorker(threads.Count(), core::ConcurrentConnectionCount,
                                                 now, lastStart, LinkCheckStartSpacingMs)) {
      if (!StartNextLinkCheck(jobs, threads, now)) return "";
      lastStart = static_cast<std::int64_t>(now);
    }
    core::ProcessMessagesAndSleep(kPassPauseMs);
    checked += CollectFinishedLinkChecks(threads, core::GetTickCountNonZero());
    // Nothing more can be checked; the checks still running are cancelled unjudged.
    if (!outage_.empty()) throw TLinkCheckEnd{outage_, '!'};
    const int running = threads.Count();
    progress.SetCheckedLinks(checked);
    progress.SetRemainingLinks(jobs.Count() + running);
    progress.SetConnections(running);
    if (progress.ProgressBar1->value() != checked) progress.ProgressBar1->setValue(checked);
  }
  return CompletedRunClosingText();
}

std::string TLinkCheckPage::CompletedRunClosingText() const {
  // A completed run speaks when nothing is broken, as broken links stand out in the list, and
  // whenever it had to pass over links it could not check.
  const bool brokenFound = HasBrokenRow(BrokenLinksListView);
  if (withoutLinkBackURL_ == 0) {
    return brokenFound ? std::string(kAbortClosingText) : std::string(kNoBrokenLinkMessage);
  }
  const std::string notChecked = WithoutLinkBackURLText(withoutLinkBackURL_);
  return brokenFound ? notChecked : std::string(kNoBrokenLinkCheckedMessage) + "\n\n" + notChecked;
}

void TLinkCheckPage::CollectLinkCheckJobs(TCheckingLinksForm& progress, core::TStringList& jobs) {
  int rows = 0;
  withoutLinkBackURL_ = 0;
  partners_.Table().VisitLinkCheckPartners(
      *session_.CurrentProject(), [&](const partners::TPartnerRecord& partner) {
        const partners::TPartnerLinks links{.Key = partner.URL,
                                            .IncludeInDirectory = partner.IncludeInDirectory,
                                            .LinksBack = partner.LinksBack,
                                            .LinksPageLink = partner.LinksPageLink,
                                            .LinksPageBannerURL = partner.LinksPageBannerURL,
                                            .LinksBackURL = partner.LinksBackURL};
        partners::AddLinkCheckJobs(links, jobs);
        if (partners::LinkBackWithoutURL(links)) ++withoutLinkBackURL_;
        if (++rows % 2 == 0) {
          progress.SetRemainingLinks(jobs.Count());
          core::ProcessMessagesAndSleep(0);
        }
      });
}

bool TLinkCheckPage::StartNextLinkCheck(core::TStringList& jobs, core::TLinkWorkers& threads,
                                        std::uint64_t now) {
  std::unique_ptr<core::TCheckLinkThread> thread;
  try {
    thread = std::make_unique<core::TCheckLinkThread>();
  } catch (const std::bad_alloc&) {
    throw TLinkCheckEnd{std::string(kNoMemoryToContinueMessage)};
  }
  const partners::TLinkCheckJob job = partners::SplitLinkCheckJob(jobs[0]);
  if (!thread->Prepare(job.Key, job.URL, job.FieldName, session_.CurrentProject())) return false;
  jobs.Delete(0);
  threads.Start(std::move(thread), now);
  return true;
}

int TLinkCheckPage::CollectFinishedLinkChecks(core::TLinkWorkers& threads, std::uint64_t now) {
  int collected = 0;
  const auto overdueAfter = [this](const core::TWorkerThread&) {
    return static_cast<std::uint64_t>(LinkCheckOverdueMs);
  };
  // A check that did not succeed (failed or stopped) counts as checked without a result. One that
  // failed on the user's side ends the run; the other checks of the walk ended with a verdict of
  // their own and are judged.
  const auto take = [this, &collected](core::TWorkerThread& thread) {
    const auto& check = static_cast<const core::TCheckLinkThread&>(thread);
    if (thread.Succeeded() && check.GetUnreachedSide() != core::TUnreachedSide::kNone) {
      if (outage_.empty()) {
        outage_ = partners::LinkCheckOutageText(check.GetUnreachedSide(), check.GetProxy(),
                                                check.GetKey(), check.GetUnreachedError());
      }
    } else if (thread.Succeeded()) {
      MProcessCheckLinkResult(check);
      core::ProcessMessagesAndSleep(0);
    }
    ++collected;
  };
  CollectWorkers(threads, now, overdueAfter, take);
  return collected;
}

void TLinkCheckPage::MCancelAllCheckLinkThreads(TCheckingLinksForm& progress,
                                                core::TLinkWorkers& threads) {
  progress.SetCheckedLinks(0);
  progress.SetRemainingLinks(0);
  const int running = threads.Count();
  progress.ProgressBar1->setRange(0, running);
  progress.ProgressBar1->setValue(0);
  // The bar advances by each check freed. The walks follow each other without a pause: the
  // stopped checks end within moments, and the run's window closes once they have.
  const auto showLeft = [&progress, running](int left) {
    progress.ProgressBar1->setValue(running - left);
    progress.SetConnections(left);
  };
  CancelWorkers(threads, showLeft, 0);
  progress.ProgressBar1->setRange(0, 0);
  progress.ProgressBar1->setValue(0);
}

void TLinkCheckPage::TellWhatWasNotRecorded(const std::string& runFailure) {
  if (!runFailure.empty()) {
    core::ShowMessageBox(this, std::string(kRunFailedMessage) + "\n\n" + runFailure, '!');
  }
  if (unrecordedResults_ > 0) {
    core::ShowMessageBox(this,
                         core::ReplaceText(kResultsNotRecordedMessage, "%0",
                                           std::to_string(unrecordedResults_), false) +
                             "\n\n" + unrecordedError_,
                         '!');
  }
}

void TLinkCheckPage::FinishLinkCheckRun(bool tableWasOpen, const std::string& focusedURL) {
  // Qt's style keeps the images it paints the window's headers and controls with in its pixmap
  // cache, up to the cache's limit, and each run leaves new ones there: some 400 kB a run that a
  // long day never got back. What the window shows is painted again at its next repaint.
  QPixmapCache::clear();
  partners_.ReopenListTableAfterQuery(tableWasOpen, true);
  if (tableWasOpen) partners_.LocatePartner(focusedURL);
  SortBrokenLinksList();
  FitResultColumn();
  ui::FitLastListColumn(BrokenLinksListView);
  emit RunningChanged(false);
}

// --- Evaluation

void TLinkCheckPage::MProcessCheckLinkResult(const core::TCheckLinkThread& thread) {
  core::Assert(session_.CurrentProject() != nullptr, "MProcessCheckLinkResult: no current project");
  try {
    const partners::TLinkCheckOutcome outcome{.Key = thread.GetKey(),
                                              .URL = thread.GetURL(),
                                              .FieldName = thread.GetFieldName(),
                                              .Status = thread.GetStatus(),
                                              .Broken = thread.IsBroken(),
                                              .OtherSiteURL = thread.GetOtherSiteURL(),
                                              .Unreached = thread.GetUnreachedSide()};
    // A check that failed on the user's side says nothing about the partner.
    if (outcome.Unreached != core::TUnreachedSide::kNone) return;
    const std::string linkType = partners::MConvertLinkTypeToEnglish(outcome.FieldName);
    const bool written =
        partners::OutcomeChangesPartner(outcome) &&
        partners_.Table().SetLinkCheckResult(*session_.CurrentProject(), outcome,
                                             core::DateTimeToTimestamp(core::Now(), false));
    // A broken link whose partner is not there any more has nobody to tell about.
    if (outcome.Broken && !written) return;
    auto* list = BrokenLinksListView;
    auto* item = new QTreeWidgetItem(list);
    const int image = outcome.Broken ? partners::kBrokenLinkImage : partners::kWorkingLinkImage;
    item->setText(kWebSiteColumn, core::ToQString(partners::BrokenLinkCaption(outcome.Key)));
    item->setText(kLinkTypeColumn, core::ToQString(linkType));
    const QString result = core::ToQString(
        partners::LinkCheckResultText(outcome.FieldName, outcome.Status, outcome.OtherSiteURL));
    item->setText(kResultColumn, result);
    item->setToolTip(kResultColumn, result);
    item->setIcon(kWebSiteColumn, outcome.Broken ? brokenLinkIcon_ : workingLinkIcon_);
    item->setData(kWebSiteColumn, kKeyRole, core::ToQString(outcome.Key));
    item->setData(kWebSiteColumn, kImageRole, image);
    list->setCurrentItem(item);
    // Most results repeat a few texts: the column is fitted again only for a wider one.
    if (const int advance = list->fontMetrics().horizontalAdvance(result);
        advance > widestResult_) {
      widestResult_ = advance;
      FitResultColumn();
    }
  } catch (const std::exception& error) {
    // The result is dropped without a row; the run tells at its end how many were lost.
    ++unrecordedResults_;
    unrecordedError_ = error.what();
  }
}

// --- The broken-links list

void TLinkCheckPage::SortBrokenLinksList() {
  auto* list = BrokenLinksListView;
  QTreeWidgetItem* selected = list->currentItem();
  std::vector<QTreeWidgetItem*> items;
  while (list->topLevelItemCount() > 0) items.push_back(list->takeTopLevelItem(0));
  SortByResult(items);
  for (QTreeWidgetItem* item : items) list->addTopLevelItem(item);
  if (selected != nullptr) list->setCurrentItem(selected);
  // The errors sort first: the list shows its top, not the row the run happened to add last,
  // which left the broken links of a long list out of sight above it.
  list->scrollToTop();
}

void TLinkCheckPage::ClearBrokenLinks() {
  BrokenLinksListView->clear();
  widestResult_ = 0;
}

void TLinkCheckPage::BrokenLinksListViewDblClick() {
  const QTreeWidgetItem* item = BrokenLinksListView->currentItem();
  if (item == nullptr || item->text(kWebSiteColumn).isEmpty() ||
      item->text(kLinkTypeColumn).isEmpty()) {
    return;
  }
  try {
    const std::string field =
        partners::MConvertEnglishToLinkType(item->text(kLinkTypeColumn).toStdString());
    // The row keeps the partner's own URL: the shown caption lost its "http://", and an https
    // address cannot get it back.
    emit EditLinkRequested(item->data(kWebSiteColumn, kKeyRole).toString().toStdString(), field);
  } catch (const std::exception&) {
  }
}

void TLinkCheckPage::ClearListOfBrokenLinksBitBtnClick() {
  ClearBrokenLinks();
  emit ControlsChanged();
}

// --- Options

void TLinkCheckPage::CheckLinksOptionsButtonClick() {
  if (session_.CurrentProject() == nullptr) return;
  auto dialog = NewWindowOrTell<TCheckLinksOptionsForm>(this, kNoMemoryForOptionsMessage);
  if (!dialog) return;
  dialog->Setup(session_.CurrentProject());
  dialog->exec();
  dialog.reset();
  emit ProjectSettingsChanged();
}

}  // namespace tuvaro::ui
