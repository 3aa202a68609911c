/*
 * Turns a queue of page URLs into partner rows. Prepare fills the queue, then AddWebSites closes
 * the partner table and lets RunEngine poll on the GUI thread: workers read one page each, and
 * successful results go to the partner list. RunEngine ends only by an exception, after which
 * AddWebSites reopens the table, cancels leftover workers, emits PartnersChanged and closes the
 * window. Stop merely sets stopped_, which the loop tests at the start of each pass.
 */
#include "ui/dialogs/web_sites/adding_web_sites_to_list_form.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <tuple>
#include <utility>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/qt/window_utilities.h"
#include "core/search/get_link_information_thread.h"
#include "core/search/partner_search.h"
#include "core/text/text_utilities.h"
#include "partners/search_results.h"
#include "platform/abort.h"
#include "ui/partners/partner_list.h"
#include "ui/support/shared_texts.h"
#include "ui/support/worker_loop.h"

namespace tuvaro::ui {
namespace {

constexpr int kChosenPageKind = 4;
constexpr char kAddingWebSitesExplanation[] =
    "TUVARO is now adding the checked web pages to the web site list in "
    "the main window.\n"
    "\n"
    "It's checking if the pages still exist and it's trying to get page information "
    "(description, etc.) and contact information for every page. This saves "
    "you time because you don't have to enter that information manually.";
constexpr std::string_view kNoMemoryForAddingMessage =
    "There is not enough memory to proceed adding links.";

}  // namespace

TAddingWebSitesToListForm::TAddingWebSitesToListForm(QWidget* owner)
    : TCountingStatusWindow(owner) {
  setObjectName("AddingWebSitesToListForm");
  setWindowTitle("Add Checked Web Sites To Web Site List");
  CreateControls();

  // FormCreate.
  StatusLabel->setText("Initializing...");
  for (QLabel* count : {RemainingWebSitesLabel, NewWebSitesLabel}) count->setText("0");
  UpdateControls();
}

TAddingWebSitesToListForm::~TAddingWebSitesToListForm() = default;

void TAddingWebSitesToListForm::CreateControls() {
  CreateCountingControls();
  std::tie(RemainingWebSitesHeaderLabel, RemainingWebSitesLabel) =
      NewCountLabels(this, "RemainingWebSites", "Remaining web sites:");
  std::tie(NewWebSitesHeaderLabel, NewWebSitesLabel) =
      NewCountLabels(this, "NewWebSites", "New web sites added:");
  ExplanationMemo = NewExplanationMemo(this, kAddingWebSitesExplanation);

  StopBitBtn = NewStatusButton(this, "StopBitBtn", "&Stop");
  MinimizeBitBtn = NewStatusButton(this, "MinimizeBitBtn", "&Minimize");
  connect(StopBitBtn, &QPushButton::clicked, this, &TAddingWebSitesToListForm::StopBitBtnClick);
  connect(MinimizeBitBtn, &QPushButton::clicked, this, [] { core::MinimizeAllForms(); });
  SetCancelButton(StopBitBtn);

  auto* layout = new QGridLayout(this);
  // SetFixedSize ties the window to the layout's size hint, so the user cannot resize it and it
  // follows its contents.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(AnimationPaintBox, 0, 0);
  layout->addWidget(StatusLabel, 0, 1, 1, 2);
  // AddCountingRows returns the next free row; the memo takes it and the buttons go one below.
  int row = AddCountingRows(layout, 1, {RemainingWebSitesHeaderLabel, RemainingWebSitesLabel},
                            {NewWebSitesHeaderLabel, NewWebSitesLabel});
  layout->addWidget(ExplanationMemo, row++, 0, 1, 3);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  for (QPushButton* button : {StopBitBtn, MinimizeBitBtn}) buttons->addWidget(button);
  layout->addLayout(buttons, row, 0, 1, 3);
  StopBitBtn->setFocus();
}

// Keeps pointers to the list and the project, so both must outlive the run, but copies the pages
// and origins. A null project gives false after the other fields are set; AddWebSites needs a true
// result first because the engine dereferences project_.
bool TAddingWebSitesToListForm::Prepare(TPartnerList& partners, core::TProject* project,
                                        const core::TStringList& pages,
                                        const core::THarvestOrigins& origins) {
  partners_ = &partners;
  project_ = project;
  origins_ = origins;
  queue_.Clear();
  for (const std::string& page : pages) {
    // Queues the first occurrence only and keeps the order: pages a, b, a leave a, b.
    if (queue_.IndexOf(page) < 0) queue_.Add(page);
  }
  return project_ != nullptr;
}

void TAddingWebSitesToListForm::AddWebSites() {
  stopped_ = false;
  UpdateControls();
  added_ = 0;
  // Told once the list shows its rows again.
  std::string ending;
  // Normal completion arrives in the EAbort handler too, since the engine's loop has no other
  // exit. Only the handlers that set ending lead to a message; stopping, finishing and other
  // standard exceptions end quietly.
  try {
    SetStatus("Initializing... Please wait.");
    // Read before the table is closed; from here on the engine keeps the total current itself.
    const qint64 total = partners_->MGetWebSiteCount();
    partners_->Table().Close();
    SetStatus("Analyzing and adding web sites... Please wait.");
    RunEngine(total);
  } catch (const platform::EAbort&) {
    // Stopped, or every page was handled.
  } catch (const core::EWorkerNotStarted&) {
    ending = kNoMemoryForAddingMessage;
  } catch (const std::bad_alloc&) {
    ending = kNoMemoryForAddingMessage;
  } catch (const partners::EPartnerNotStored& failure) {
    ending = partners::PartnersStoppedMessage(core::kAddingStoppedMessage, failure, added_);
  } catch (const std::exception&) {
    // Ends the run; the pages added so far stay.
  }
  // Reached after each handled ending. The table is reopened before PartnersChanged so that
  // receivers find the new rows, and the message box waits until the workers are gone.
  partners_->ReopenListTable();
  CancelConnections();
  emit PartnersChanged();
  if (!ending.empty()) core::ShowMessageBox(this, ending, '!');
  stopped_ = false;
  UpdateControls();
  close();
}

void TAddingWebSitesToListForm::RunEngine(qint64 total) {
  std::int64_t lastStart = 0;
  stopped_ = false;
  // Takes over one finished worker. A failed one is dropped without another try, and both counters
  // rise only if the list really added the page: with a total of 120 and three workers, of which
  // one failed and one page was not added, the total becomes 121 and added_ grows by 1. The cast
  // holds because StartAnalysis puts nothing but GetLinkInformationThread into workers_.
  const auto take = [this, &total](core::TWorkerThread& worker) {
    if (!worker.Succeeded()) return;
    core::ProcessMessagesAndSleep(0);
    if (partners_->MAddSearchResultToList(
            *project_, static_cast<core::GetLinkInformationThread&>(worker).Site(),
            kChosenPageKind)) {
      ++added_;
      ++total;
    }
  };
  for (;;) {
    if (stopped_) throw platform::EAbort();
    core::ProcessMessagesAndSleep(0);
    // One clock reading serves the whole pass: the start check, the new worker's start time and
    // the time limit in CollectWorkers.
    const std::uint64_t now = core::GetTickCountNonZero();
    // At most one worker starts per pass, so the connection limit is checked again before the next
    // one.
    if (core::MayStartWorker(workers_.Count(), core::ConcurrentConnectionCount, now, lastStart) &&
        queue_.Count() > 0) {
      StartAnalysis(now);
      lastStart = static_cast<std::int64_t>(now);
    }
    // Both must be empty, because the queue runs out while the last workers are still busy. Tested
    // before collecting, so the pass that takes the last worker still refreshes the counters and
    // the following pass ends the run.
    if (queue_.Count() == 0 && workers_.Count() == 0) throw platform::EAbort();
    core::ProcessMessagesAndSleep(kPassSleepMs);
    CollectWorkers(
        workers_, now, [](const core::TWorkerThread&) { return core::kAnalysisTimeLimitMs; }, take);
    SetTotalLinks(total);
    SetNewWebSites(added_);
    // Pages in progress count as remaining: 2 queued and 3 running show 5.
    SetRemainingWebSites(queue_.Count() + workers_.Count());
    SetConnections(workers_.Count());
    core::ProcessMessagesAndSleep(0);
  }
}

// Needs a non-empty queue. Whatever goes wrong here is turned into EWorkerNotStarted, which ends
// the run with the memory message.
void TAddingWebSitesToListForm::StartAnalysis(std::uint64_t now) {
  try {
    auto worker = std::make_unique<core::GetLinkInformationThread>();
    const bool prepared =
        worker->Prepare(project_, queue_[0], true, false, origins_.ReachOf(queue_[0]));
    // Removed only now, since Prepare and ReachOf both read the first entry.
    queue_.Delete(0);
    StartWorker(workers_, std::move(worker), prepared, now);
  } catch (const std::exception&) {
    stopped_ = true;
    throw core::EWorkerNotStarted();
  }
}

void TAddingWebSitesToListForm::CancelConnections() {
  SetStatus("Canceling connections... Please wait.");
  CancelWorkers(workers_, [this](int left) { SetConnections(left); });
  SetStatus("Canceled.");
}

// AddWebSites itself ends with close(), so WasStopped is true after a completed run as well.
void TAddingWebSitesToListForm::closeEvent(QCloseEvent* event) {
  closed_ = true;
  event->accept();
}

// Only requests the end: the loop notices the flag on its next pass, while the disabled controls
// show at once that the click was taken.
void TAddingWebSitesToListForm::StopBitBtnClick() {
  stopped_ = true;
  UpdateControls();
}

void TAddingWebSitesToListForm::UpdateControls() {
  SetControlsEnabled({ConnectionsComboBox, MaxConnectionsLabel, StopBitBtn}, !stopped_);
}

void TAddingWebSitesToListForm::SetNewWebSites(qint64 count) {
  SetLabelTextNow(NewWebSitesLabel, FormatCount(count));
}

void TAddingWebSitesToListForm::SetRemainingWebSites(qint64 count) {
  SetLabelTextNow(RemainingWebSitesLabel, FormatCount(count));
}

}  // namespace tuvaro::ui
