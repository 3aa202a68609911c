// Find More Link Partners: the search for new partner sites of the current project, driven from
// the main thread while its progress window shows the counts and offers Stop.

#include "ui/main_window/commands/partner_search_commands.h"

#include <QAction>
#include <QPushButton>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/window_utilities.h"
#include "core/search/partner_search.h"
#include "core/search/search_queries.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "partners/search_results.h"
#include "platform/abort.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/find_progress_form.h"
#include "ui/progress/status_window.h"
#include "ui/support/new_window.h"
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

// A pause of 0 serves the waiting window messages without adding a delay to the search.
void ProcessPendingMessages() { core::ProcessMessagesAndSleep(0); }

}  // namespace

TPartnerSearchCommands::TPartnerSearchCommands(TPartnerList& partners, TSession& session,
                                               TPartnerSearchSession& search, QWidget* window)
    : QObject(window),
      MenuListFindMoreLinkPartners(
          MakeCommandAction(this, "MenuListFindMoreLinkPartners", "&Find More Link Partners...")),
      PopupMenuFindMoreLinkPartners(
          MakeCommandAction(this, "PopupMenuFindMoreLinkPartners", "Find &More Link Partners...")),
      partners_(partners),
      session_(session),
      search_(search),
      window_(window) {
  // Both menu items start the same run, so a change to the command reaches the main menu and the
  // popup alike.
  for (QAction* item : {MenuListFindMoreLinkPartners, PopupMenuFindMoreLinkPartners})
    connect(item, &QAction::triggered, this, [this] { MFindMoreLinkPartners(); });
}

// Only raises a flag. RunPartnerSearch tests it at the top of its loop, so a pass already under
// way is completed first.
void TPartnerSearchCommands::StopBitBtnClick() {
  search_.StopRequested = true;
  emit ControlsChanged();
}

// Runs the whole search inside one call: prepare, poll, then clean up. Each failure caught below
// is turned into an ending text or silence, and control then reaches EndPartnerSearch, which
// undoes the running flag and the closed table set up here. Without a project, or when the
// progress window cannot be made, it returns before either is changed.
void TPartnerSearchCommands::MFindMoreLinkPartners() {
  if (session_.CurrentProject() == nullptr) return;
  auto progress = NewWindowOrTell<TFindProgressForm>(window_, kNoMemoryToFindMessage);
  if (!progress) return;
  session_.SetSearchRunning(true);
  emit ControlsChanged();
  // The list's table stays closed during the run; EndPartnerSearch reopens it.
  partners_.Table().Close();
  // Told once the list shows its rows again.
  std::string ending;
  // The handlers go from specific to general. std::bad_alloc is itself a std::exception, so moving
  // the last handler up would swallow the memory message.
  try {
    PreparePartnerSearch(*progress);
    RunPartnerSearch(*progress);
  } catch (const platform::EAbort&) {
    // Stop, the maximum reached, or a refusal already told.
  } catch (const partners::EPartnersStopped& stopped) {
    ending = stopped.what();
  } catch (const core::ESearchEnginesUnreachable&) {
    ending = core::kSearchEnginesUnreachableMessage;
  } catch (const core::EWorkerNotStarted&) {
    ending = kNoMemoryToProceedMessage;
  } catch (const std::bad_alloc&) {
    ending = kNoMemoryToProceedMessage;
  } catch (const std::exception&) {
    // Any other failure ends the search without a word; what was added stays.
  }
  // Ownership of the window moves to the clean-up, which closes and frees it, so progress must not
  // be used after this call.
  EndPartnerSearch(std::move(progress));
  if (!ending.empty()) core::ShowMessageBox(window_, ending, '!');
}

// Brings the shared session into its starting state. The known domains are collected first, then
// the leftovers of an earlier run are dropped, and only then are competitors, keywords and sources
// filled. A refusal in a filler leaves by EAbort, so the polling loop is not entered.
void TPartnerSearchCommands::PreparePartnerSearch(TFindProgressForm& progress) {
  progress.SetStatus(kInitializingStatus);
  progress.show();
  progress.repaint();
  CollectKnownDomains(progress);
  progress.SetStatus(kInitializingStatus);
  // KnownDomains is left out on purpose: CollectKnownDomains has just cleared and refilled it, and
  // clearing it here would lose the sites the project already has.
  for (core::TStringList* list :
       {&search_.CompetitorDomains, &search_.SearchTerms, &search_.FoundURLs,
        &search_.PrimarySources, &search_.SecondarySources}) {
    list->Clear();
  }
  // Workers left from an earlier run are cancelled before new ones can join them. The empty
  // callbacks mean that no count is shown and no pause is made between steps.
  search_.LinkThreads.CancelAll({}, {});
  progress.SetStatus("Initializing competitors... Please wait.");
  MInitCompetitors();
  progress.SetStatus("Initializing keywords... Please wait.");
  MInitKeywords();
  progress.SetStatus("Initializing sources... Please wait.");
  MLoadSources();
  progress.SetStatus("Finding link partners... Please wait.");
  // A flag left set by an earlier Stop or a failed worker start would otherwise end the new run
  // before its first pass.
  search_.StopRequested = false;
}

// Rebuilds the known domains from the project's stored partners, as host keys so that different
// spellings of one host can meet. A failure part-way keeps what was read, and the query is closed
// either way.
void TPartnerSearchCommands::CollectKnownDomains(TFindProgressForm& progress) {
  core::TStringList& known = search_.KnownDomains;
  known.Clear();
  try {
    partners_.Table().VisitPartnerDomains(
        *session_.CurrentProject(), [&](const std::string& domain, int row) {
          known.Add(core::HostKey(domain));  // rows keep the spelling they were stored in
          // With a step of 5, rows 5, 10 and 15 refresh the status. The number shown is the size
          // of the list, not the row: if two of ten rows give the same key, row 10 shows 9,
          // because the list ignores duplicates.
          if (row % kCollectionStatusRows == 0) {
            progress.SetStatus("Collecting previous links: " +
                               FormatCount(known.Count()).toStdString());
            ProcessPendingMessages();
          }
        });
  } catch (const std::exception&) {
    // The search goes on with the domains collected so far.
  }
  partners_.Table().CloseQuery();
}

// Polls on the main thread: each pass may start a worker, pauses, collects results and updates the
// counts. It ends by a plain return when StopRequested or Closing is seen, and by an exception
// otherwise; the caller cleans up in both cases. The local pool, sink and search refer to the
// session's lists and the project, so these must outlive the loop.
void TPartnerSearchCommands::RunPartnerSearch(TFindProgressForm& progress) {
  TPartnerSearchSession& s = search_;
  // Each query is asked once per run, so that the run can tell when it has asked everything.
  core::TSearchQueryPool queries(
      {s.PrimarySources, s.SecondarySources, s.CompetitorDomains, s.SearchTerms},
      session_.CurrentProject()->URL);
  partners::TSearchResultSink results(partners_.Table(), *session_.CurrentProject(),
                                      partners::kPartnerFoundBySearch);
  // The limits differ in when they are read: the number of connections is fetched through a
  // callback, so a changed option can take effect during the run, while the maximum of new
  // partners is fixed here.
  core::TPartnerSearch search(
      *session_.CurrentProject(), s.KnownDomains, s.CompetitorDomains, s.FoundURLs, s.LinkThreads,
      {.NextSourceURL = [&queries] { return queries.Next(core::RandomRange); },
       .QueriesUsedUp = [&queries] { return queries.UsedUp(); },
       .ProcessMessages = ProcessPendingMessages,
       .MaxRunning = [] { return core::ConcurrentConnectionCount; }},
      results, core::FindNewLinkPartnerMaximum);
  // Copies the primary sources and appends the secondary ones, so 3 primary and 2 secondary
  // sources announce 5 engines. The session's own lists are not changed.
  std::vector<std::string> engines = s.PrimarySources.Items();
  engines.insert(engines.end(), s.SecondarySources.Items().begin(),
                 s.SecondarySources.Items().end());
  search.ExpectEngines(engines);
  while (!s.StopRequested && !session_.Closing()) {
    if (progress.IsStopped()) throw platform::EAbort();
    ProcessPendingMessages();
    // One time stamp serves the start and the collecting of this pass, so the pause between them
    // is not counted until the next pass.
    const std::uint64_t now = core::GetTickCountNonZero();
    try {
      search.StartNextWorker(now);
    } catch (...) {
      // Marks the run as stopping before the exception is passed on unchanged to
      // MFindMoreLinkPartners, which picks the message.
      s.StopRequested = true;
      throw;
    }
    core::ProcessMessagesAndSleep(kPassSleepMs);
    try {
      search.CollectWorkers(now);
    } catch (const partners::EPartnerNotStored& failure) {
      // Wraps the storage failure together with the number of partners added so far; the resulting
      // text is shown after the list has been reopened.
      throw partners::EPartnersStopped(core::kSearchStoppedMessage, failure, search.Added());
    }
    progress.SetTotalLinks(s.KnownDomains.Count());
    progress.SetNewLinks(search.Added());
    // Pages still being analysed count as examined: 40 found URLs and 3 running workers show 43.
    progress.SetExaminedLinks(s.FoundURLs.Count() + search.Running());
    progress.SetConnections(search.Running());
    emit CountsChanged();
    ProcessPendingMessages();
    // Every query asked and every candidate analysed: the run ends as at Stop.
    if (search.Complete()) throw platform::EAbort();
  }
}

void TPartnerSearchCommands::MFilterFoundURLs() {
  core::FilterFoundURLs(search_.FoundURLs, search_.KnownDomains, search_.CompetitorDomains,
                        *session_.CurrentProject());
}

// The order matters. The list is reopened and the running flag cleared first, then the workers are
// cancelled while the progress window still exists to show their falling number. Only after the
// window is freed does Finished go out, so its receivers do not meet an open progress window.
void TPartnerSearchCommands::EndPartnerSearch(std::unique_ptr<TFindProgressForm> progress) {
  core::RaiseTraceException("MFindMoreLinkPartners.1");
  partners_.ReopenListTable();
  session_.SetSearchRunning(false);
  core::RaiseTraceException("MFindMoreLinkPartners.2");
  core::RaiseTraceException("MFindMoreLinkPartners.3");
  search_.MCancelAllLinkThreadsAndFreeMemory(progress.get());
  core::RaiseTraceException("MFindMoreLinkPartners.4");
  progress->close();
  progress.reset();
  emit Finished();
}

}  // namespace tuvaro::ui
