// The links-page import (harvesting the user's existing links page and adding every linked site
// as a partner).

#include <QAction>
#include <QLineEdit>
#include <QProgressBar>
#include <QTableView>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "core/base/abort.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/search/get_link_information_thread.h"
#include "core/search/get_links_thread.h"
#include "core/search/link_workers.h"
#include "core/search/partner_search.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "dataset/vdb_table.h"
#include "ui/dialogs/import_export/import_links_page_form.h"
#include "ui/main_window/commands/closing_window.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_grid_view.h"
#include "ui/partners/partner_list.h"
#include "ui/support/worker_loop.h"

namespace tuvaro::ui {
namespace {

constexpr int kImportedKind = 2;
// 150 seconds, or two and a half minutes, for analysing one linked site; harvesting the links page
// has its own limit.
constexpr std::uint64_t kImportAnalysisLimitMs = 150000;
constexpr int kWaitForURLMs = 100;
constexpr int kImportPassSleepMs = 20;

constexpr std::string_view kNoMemoryToImportMessage =
    "There is not enough memory to import your links web page.";
constexpr std::string_view kImportNoMemoryMessage =
    "There is not enough memory to proceed importing links.";

}  // namespace

void TMainForm::ConnectImportCommands() {
  connect(actions_.MenuToolsImportExistingLinksPage, &QAction::triggered, this,
          [this] { MImportLinksPage(); });
}

// Shows the import window, waits for the user to start, then runs the import loop. The code after
// the handlers runs for each handled outcome, so the table is reopened, SearchRunning cleared and
// the workers cancelled even if the user closes the window before starting.
void TMainForm::MImportLinksPage() {
  // The import's window comes first: without it nothing has changed yet.
  TClosingWindow<TImportLinksPageForm> window;
  try {
    window.reset(new TImportLinksPageForm(this));
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNoMemoryToImportMessage, '!');
    return;
  }
  core::TStringList linksPages(false);
  KnownDomains.Clear();
  FoundURLs.Clear();
  // Taken before the table is closed and fixed for the run; newly imported partners are shown in a
  // separate count.
  const int total = partners_->MGetWebSiteCount();
  SearchRunning = true;
  MUpdateControls();
  partners_->ListTable()->Close();
  try {
    window->SetStatus("");
    window->show();
    window->repaint();
    // The window is not modal, so this loop waits for the start by handling messages about every
    // 100 ms.
    while (!window->IsStarted()) {
      if (window->IsStopped()) throw core::EAbort();
      core::ProcessMessagesAndSleep(kWaitForURLMs);
    }
    // A typed address without a scheme could not be fetched nor its relative links resolved.
    linksPages.Add(core::WithHTTPScheme(core::TrimBlanks(window->URLEdit->text().toStdString())));
    window->SetStatus("Initializing... Please wait.");
    FoundURLs.Clear();
    window->SetStatus("Importing links... Please wait.");
    RunLinksPageImport(*window, linksPages, total);
  } catch (const core::EAbort&) {
    // Closed before the start, stopped, or done.
  } catch (const core::EWorkerNotStarted&) {
    core::ShowMessageBox(this, kImportNoMemoryMessage, '!');
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kImportNoMemoryMessage, '!');
  } catch (const std::exception&) {
    // Ends the import silently; the partners imported so far stay.
  }
  partners_->ReopenListTable();
  SearchRunning = false;
  // Needs the window alive to show the falling number of connections, so the window is released
  // only afterwards.
  MCancelAllLinkThreadsAndFreeMemory(window.get());
  window.reset();
  SortGridByRelevance();
  MUpdateLinkCountText();
  MUpdateControls();
  if (Closing) EndProgram(0);
}

// Works in two stages through one worker list: a harvest worker turns the links page into entries
// of FoundURLs, then an analysis worker for each entry may add a partner. Returns on StopRequested
// or Closing and throws EAbort when stopped in the window or finished.
void TMainForm::RunLinksPageImport(TImportLinksPageForm& window, core::TStringList& linksPages,
                                   int total) {
  int imported = 0;
  std::int64_t lastStart = 0;
  StopRequested = false;
  // Takes over a worker's result; one that did not succeed adds nothing. The static_cast below
  // relies on StartImportWorker creating only these two worker types.
  const auto take = [this, &imported](core::TWorkerThread& worker) {
    if (!worker.Succeeded()) return;
    if (auto* harvest = dynamic_cast<core::GetLinksThread*>(&worker)) {
      for (const std::string& link : harvest->GetLinks()) FoundURLs.Add(link);
      // Runs backwards because Delete() moves later entries down. With entries 1 and 2 excluded, a
      // forward loop would delete 1, move 2 into its place and step past it.
      for (int index = FoundURLs.Count() - 1; index >= 0; --index) {
        if (CurrentProject->IsExcludedURL(FoundURLs[index])) FoundURLs.Delete(index);
      }
    } else {
      core::ProcessMessagesAndSleep(0);
      if (partners_->MAddSearchResultToList(*CurrentProject,
                                            static_cast<core::GetLinkInformationThread*>(&worker),
                                            kImportedKind)) {
        ++imported;
      }
    }
    core::ProcessMessagesAndSleep(0);
  };
  const auto limitOf = [](const core::TWorkerThread& worker) {
    return dynamic_cast<const core::GetLinksThread*>(&worker) != nullptr ? core::kHarvestTimeLimitMs
                                                                         : kImportAnalysisLimitMs;
  };
  while (!StopRequested && !Closing) {
    if (window.IsStopped()) throw core::EAbort();
    core::ProcessMessagesAndSleep(0);
    const std::uint64_t now = core::GetTickCountNonZero();
    if (core::MayStartWorker(LinkThreads.Count(), core::ConcurrentConnectionCount, now,
                             lastStart)) {
      // If nothing could be started, lastStart is set to one millisecond more than the gap before
      // now, so the start gap already counts as over at the next pass. The signed type lets the
      // value drop below zero when the tick count is small.
      lastStart = StartImportWorker(linksPages, now)
                      ? static_cast<std::int64_t>(now)
                      : static_cast<std::int64_t>(now) - core::kWorkerStartGapMs - 1;
    }
    // All three must be empty: with both queues used up, a running harvest can still deliver new
    // URLs. Tested after the start above, so a worker just started counts.
    if (linksPages.Count() == 0 && FoundURLs.Count() == 0 && LinkThreads.Count() == 0) {
      throw core::EAbort();
    }
    core::ProcessMessagesAndSleep(kImportPassSleepMs);
    CollectWorkers(LinkThreads, now, limitOf, take);
    window.SetTotalLinks(total);
    window.SetNewLinks(imported);
    // A URL leaves FoundURLs when its worker is created, so none is counted twice: 30 waiting and
    // 5 running show 35.
    window.SetExaminedLinks(FoundURLs.Count() + LinkThreads.Count());
    window.SetConnections(LinkThreads.Count());
    MUpdateLinkCountText();
    core::ProcessMessagesAndSleep(0);
  }
}

// Starts at most one worker, preferring found URLs to links pages, and returns false when both
// lists are empty.
bool TMainForm::StartImportWorker(core::TStringList& linksPages, std::uint64_t now) {
  try {
    if (FoundURLs.Count() > 0) {
      auto worker = std::make_unique<core::GetLinkInformationThread>();
      const bool prepared = worker->Prepare(CurrentProject, FoundURLs[0], false, false);
      // Removed only after Prepare() has used the entry, and whatever Prepare() returned, so an
      // address that cannot be prepared is not tried again.
      FoundURLs.Delete(0);
      StartWorker(LinkThreads, std::move(worker), prepared, now);
      return true;
    }
    if (linksPages.Count() == 0) return false;
    auto worker = std::make_unique<core::GetLinksThread>();
    const bool prepared = worker->Prepare(CurrentProject, linksPages[0]);
    linksPages.Delete(0);
    StartWorker(LinkThreads, std::move(worker), prepared, now);
    return true;
  } catch (const std::exception&) {
    // Any exception here ends the run and becomes EWorkerNotStarted, which MImportLinksPage
    // reports with its memory message.
    StopRequested = true;
    throw core::EWorkerNotStarted();
  }
}

}  // namespace tuvaro::ui
