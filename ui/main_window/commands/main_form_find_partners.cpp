// Find More Link Partners: the search for new partner sites of the current project, driven from
// the main thread while its progress window shows the counts and offers Stop.

#include <QAction>
#include <QPushButton>
#include <QTableView>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "core/base/abort.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/window_utilities.h"
#include "core/search/partner_search.h"
#include "core/search/search_queries.h"
#include "core/text/text_utilities.h"
#include "dataset/field.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "ui/dialogs/import_export/import_links_page_form.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"
#include "ui/partners/search_results.h"
#include "ui/progress/find_progress_form.h"
#include "ui/progress/status_window.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNoMemoryToFindMessage =
    "There is not enough memory to find more link partners.";
constexpr std::string_view kNoMemoryToProceedMessage =
    "There is not enough memory to proceed finding more link partners.";
constexpr std::string_view kInitializingStatus = "Initializing... Please wait.";
// The known-domain collection shows its count after every this many rows.
constexpr int kCollectionStatusRows = 5;

void ProcessPendingMessages() { core::ProcessMessagesAndSleep(0); }

}  // namespace

void TMainForm::ConnectFindMoreLinkPartners() {
  for (QAction* item :
       {actions_.MenuListFindMoreLinkPartners, actions_.PopupMenuFindMoreLinkPartners})
    connect(item, &QAction::triggered, this, [this] { MFindMoreLinkPartners(); });
  auto* button = listPanel_.FindMoreLinkPartnersBitBtn;
  button->setToolTip("Find new possible link partners and add them to the list ");
  connect(button, &QPushButton::clicked, this, [this] { MFindMoreLinkPartners(); });
}

// Only raises the flag; the search and import loops test it at the top of each pass and then
// return, so the pass under way is still finished.
void TMainForm::StopBitBtnClick() {
  StopRequested = true;
  MUpdateControls();
}

// Creates the progress window first, so running out of memory there leaves the grid and flags
// untouched. After that, every handled outcome of preparing and searching ends in
// EndPartnerSearch, which undoes what is set up here.
void TMainForm::MFindMoreLinkPartners() {
  if (CurrentProject == nullptr) return;
  std::unique_ptr<TFindProgressForm> progress;
  try {
    progress = std::make_unique<TFindProgressForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNoMemoryToFindMessage, '!');
    return;
  }
  SearchRunning = true;
  MUpdateControls();
  // The list table holds its file exclusively, and CollectKnownDomains queries that same file.
  // EndPartnerSearch reopens it.
  partners_->ListTable()->Close();
  try {
    PreparePartnerSearch(*progress);
    RunPartnerSearch(*progress);
  } catch (const core::EAbort&) {
    // Stop, the maximum reached, or a refusal already told.
  } catch (const core::EWorkerNotStarted&) {
    core::ShowMessageBox(this, kNoMemoryToProceedMessage, '!');
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNoMemoryToProceedMessage, '!');
  } catch (const std::exception&) {
    // Any other failure ends the search without a word; what was added stays.
  }
  EndPartnerSearch(std::move(progress));
}

void TMainForm::PreparePartnerSearch(TFindProgressForm& progress) {
  progress.SetStatus(kInitializingStatus);
  progress.show();
  // Paints the window at once, since the steps that follow do not return to the event loop.
  progress.repaint();
  CollectKnownDomains(progress);
  progress.SetStatus(kInitializingStatus);
  // KnownDomains is left out on purpose: CollectKnownDomains has just filled it.
  for (core::TStringList* list :
       {&CompetitorDomains, &SearchTerms, &FoundURLs, &PrimarySources, &SecondarySources}) {
    list->Clear();
  }
  // Cancels workers left in LinkThreads before the new run begins; the empty callbacks mean that
  // no progress is shown for it.
  LinkThreads.CancelAll({}, {});
  progress.SetStatus("Initializing competitors... Please wait.");
  MInitCompetitors();
  progress.SetStatus("Initializing keywords... Please wait.");
  MInitKeywords();
  progress.SetStatus("Initializing sources... Please wait.");
  MLoadSources();
  progress.SetStatus("Finding link partners... Please wait.");
  // Cleared last, so that a value left by an earlier run cannot end the loop on its first test.
  // The progress window keeps its own stop state, which the loop tests separately.
  StopRequested = false;
}

// Gathers the Domain field of the project's rows, which the search later receives as the domains
// already known. A read error is not fatal: the search goes on with a shorter collection.
void TMainForm::CollectKnownDomains(TFindProgressForm& progress) {
  KnownDomains.Clear();
  try {
    partners_->ListQuery()->SetSQL(
        {"SELECT * FROM " + QuotedTableName(CurrentProject->DatabaseFileName)});
    partners_->ListQuery()->Open();
    for (int row = 1; !partners_->ListQuery()->Eof(); ++row) {
      KnownDomains.Add(partners_->ListQuery()->FieldByName("Domain").AsString());
      // Rows count from 1, so a table of 12 rows updates the status after rows 5 and 10 and
      // handles messages at the same points.
      if (row % kCollectionStatusRows == 0) {
        progress.SetStatus("Collecting previous links: " +
                           FormatCount(KnownDomains.Count()).toStdString());
        ProcessPendingMessages();
      }
      partners_->ListQuery()->Next();
    }
  } catch (const std::exception&) {
    // The search goes on with the domains collected so far.
  }
  // Also reached after an exception in mid-read; the query must not keep the file open when the
  // list table is reopened.
  if (partners_->ListQuery()->Active()) partners_->ListQuery()->Close();
}

// Each pass starts work, sleeps briefly, collects workers and refreshes the counts. The loop
// returns normally on StopRequested or Closing and throws EAbort when the window was stopped or
// the search is complete; MFindMoreLinkPartners continues with the same clean-up in both cases.
void TMainForm::RunPartnerSearch(TFindProgressForm& progress) {
  // Each query is asked once per run, so that the run can tell when it has asked everything.
  core::TSearchQueryPool queries({PrimarySources, SecondarySources, CompetitorDomains, SearchTerms},
                                 CurrentProject->URL);
  // The callbacks hold a reference to queries, so queries has to be declared first: locals are
  // destroyed in reverse order, and the search goes before the pool it asks.
  core::TPartnerSearch search(
      *CurrentProject, KnownDomains, CompetitorDomains, FoundURLs, LinkThreads,
      {.NextSourceURL = [&queries] { return queries.Next(core::RandomRange); },
       .QueriesUsedUp = [&queries] { return queries.UsedUp(); },
       .AddResult =
           [this](core::GetLinkInformationThread& analysis) {
             return partners_->MAddSearchResultToList(*CurrentProject, &analysis,
                                                      kPartnerFoundBySearch);
           },
       .ProcessMessages = ProcessPendingMessages,
       .MaxRunning = [] { return core::ConcurrentConnectionCount; }},
      core::FindNewLinkPartnerMaximum);
  while (!StopRequested && !Closing) {
    if (progress.IsStopped()) throw core::EAbort();
    ProcessPendingMessages();
    // Read once per pass, so starting and collecting work with the same time even though a sleep
    // lies between them.
    const std::uint64_t now = core::GetTickCountNonZero();
    try {
      search.StartNextWorker(now);
    } catch (...) {
      StopRequested = true;
      throw;
    }
    core::ProcessMessagesAndSleep(kPassSleepMs);
    search.CollectWorkers(now);
    progress.SetTotalLinks(KnownDomains.Count());
    progress.SetNewLinks(search.Added());
    // Adds the running workers to the URLs in FoundURLs: 40 URLs and 6 workers show 46.
    progress.SetExaminedLinks(FoundURLs.Count() + search.Running());
    progress.SetConnections(search.Running());
    MUpdateLinkCountText();
    ProcessPendingMessages();
    // Every query asked and every candidate analysed: the run ends as at Stop.
    if (search.Complete()) throw core::EAbort();
  }
}

void TMainForm::MFilterFoundURLs() {
  core::FilterFoundURLs(FoundURLs, KnownDomains, CompetitorDomains, *CurrentProject);
}

// Takes over the progress window and keeps it open until the workers are cancelled, because the
// cancelling reports its countdown there.
void TMainForm::EndPartnerSearch(std::unique_ptr<TFindProgressForm> progress) {
  core::RaiseTraceException("MFindMoreLinkPartners.1");
  partners_->ReopenListTable();
  SearchRunning = false;
  core::RaiseTraceException("MFindMoreLinkPartners.2");
  core::RaiseTraceException("MFindMoreLinkPartners.3");
  MCancelAllLinkThreadsAndFreeMemory(progress.get());
  core::RaiseTraceException("MFindMoreLinkPartners.4");
  progress->close();
  progress.reset();
  SortGridByRelevance();
  MUpdateLinkCountText();
  MUpdateControls();
  // A close during the run only ends the search loop. The program itself ends here, after the
  // table is reopened and the workers are cancelled.
  if (Closing) EndProgram(0);
}

void TMainForm::SortGridByRelevance() {
  try {
    partners_->ListGridModel()->SetSortKeys({{kRelevanceColumn, Qt::DescendingOrder}});
    // An empty grid has no row 0 to focus, so focus stays where it is.
    if (partners_->ListGridModel()->rowCount() > 0) {
      FocusGridRow(0);
      listGrid_->setFocus();
    }
  } catch (const std::exception&) {
    // The grid keeps its former order.
  }
}

// Shared by the search and the links-page import, which pass their own progress windows. The order
// matters: workers are cancelled first, and only then are the lists they were fed from cleared.
void TMainForm::MCancelAllLinkThreadsAndFreeMemory(QDialog* progress) {
  try {
    core::RaiseTraceException("MCancelAllLinkThreadsAndFreeMemory.1");
    // qobject_cast yields null for a window of another type, and for a null pointer, so the tests
    // below reach just the window that was passed.
    auto* findProgress = qobject_cast<TFindProgressForm*>(progress);
    auto* importProgress = qobject_cast<TImportLinksPageForm*>(progress);
    if (findProgress != nullptr) {
      findProgress->SetStatus("Canceling connections... Please wait.");
      findProgress->SetExaminedLinks(0);
    }
    if (importProgress != nullptr) {
      importProgress->SetStatus("Canceling connections... Please wait.");
      importProgress->SetExaminedLinks(0);
    }
    core::RaiseTraceException("MCancelAllLinkThreadsAndFreeMemory.2");
    // The first callback shows how many workers are left; the second handles messages and pauses
    // between checks, so the window keeps painting during the wait.
    LinkThreads.CancelAll(
        [findProgress, importProgress](int left) {
          if (findProgress != nullptr) findProgress->SetConnections(left);
          if (importProgress != nullptr) importProgress->SetConnections(left);
        },
        [] { core::ProcessMessagesAndSleep(core::kCancelWalkPauseMs); });
    core::RaiseTraceException("MCancelAllLinkThreadsAndFreeMemory.3");
    // KnownDomains is included here, unlike in PreparePartnerSearch, because the run no longer
    // needs it.
    for (core::TStringList* list : {&KnownDomains, &CompetitorDomains, &SearchTerms, &FoundURLs,
                                    &PrimarySources, &SecondarySources}) {
      list->Clear();
    }
    core::RaiseTraceException("MCancelAllLinkThreadsAndFreeMemory.4");
  } catch (const std::exception&) {
    // Whatever is left is freed with the window.
  }
}

}  // namespace tuvaro::ui
