// The links-page import: harvesting the user's existing links page and adding every linked site
// as a partner.

#include "ui/main_window/commands/links_page_import_command.h"

#include <QAction>
#include <QLineEdit>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/window_utilities.h"
#include "core/search/get_link_information_thread.h"
#include "core/search/get_links_thread.h"
#include "core/search/link_workers.h"
#include "core/search/partner_search.h"
#include "core/text/ascii_text.h"
#include "core/text/string_list.h"
#include "core/text/text_utilities.h"
#include "core/web/browser_page_loader.h"
#include "core/web/host_identity.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "partners/search_results.h"
#include "platform/abort.h"
#include "ui/dialogs/import_export/import_links_page_form.h"
#include "ui/main_window/commands/closing_window.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/support/worker_loop.h"

namespace tuvaro::ui {
namespace {

constexpr int kImportedKind = 2;
constexpr std::uint64_t kImportAnalysisLimitMs = 150000;
constexpr int kWaitForURLMs = 100;
constexpr int kImportPassSleepMs = 20;

constexpr std::string_view kNoMemoryToImportMessage =
    "There is not enough memory to import your links web page.";
constexpr std::string_view kImportNoMemoryMessage =
    "There is not enough memory to proceed importing links.";
// A completed import that added no partner; "%0" is the links page's URL, "%1" its domain.
constexpr std::string_view kLinksPageNotReadMessage =
    "Your links web page \"%0\" could not be accessed. No link partners have been imported.";
// Added to kLinksPageNotReadMessage when the reason is known; "%0" is the reason.
constexpr std::string_view kNotReadReasonText = "\n\nReason: %0.";
constexpr std::string_view kNoOtherSitesMessage =
    "No link partners have been imported because your links web page \"%0\" doesn't link to "
    "any other web site. Links to the page's own domain \"%1\", to your own web site and to your "
    "competitors are not imported.";
constexpr std::string_view kNoNewPartnersMessage =
    "No new link partners have been imported from your links web page \"%0\". The web sites it "
    "links to are in your list already, are excluded or could not be accessed.";

}  // namespace

TLinksPageImportCommand::TLinksPageImportCommand(TPartnerList& partners, TSession& session,
                                                 TPartnerSearchSession& search, QWidget* window)
    : QObject(window),
      MenuToolsImportExistingLinksPage(MakeCommandAction(this, "MenuToolsImportExistingLinksPage",
                                                         "&Import Existing Links Page...")),
      partners_(partners),
      session_(session),
      search_(search),
      window_(window) {
  connect(MenuToolsImportExistingLinksPage, &QAction::triggered, this,
          [this] { MImportLinksPage(); });
}

void TLinksPageImportCommand::MImportLinksPage() {
  // The import's window comes first: without it nothing has changed yet.
  TClosingWindow<TImportLinksPageForm> window;
  try {
    window.reset(new TImportLinksPageForm(window_));
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(window_, kNoMemoryToImportMessage, '!');
    return;
  }
  core::TStringList linksPages(false);
  search_.KnownDomains.Clear();
  search_.FoundURLs.Clear();
  foundOrigins_.Clear();
  const int total = partners_.MGetWebSiteCount();
  session_.SetSearchRunning(true);
  emit ControlsChanged();
  partners_.Table().Close();
  // Told once the list shows its rows again.
  std::string ending;
  char endingKind = '!';
  try {
    window->SetStatus("");
    window->show();
    window->repaint();
    while (!window->IsStarted()) {
      if (window->IsStopped()) throw platform::EAbort();
      core::ProcessMessagesAndSleep(kWaitForURLMs);
    }
    // A typed address without a scheme could not be fetched nor its relative links resolved.
    linksPages.Add(core::WithHTTPScheme(core::TrimBlanks(window->URLEdit->text().toStdString())));
    window->SetStatus("Initializing... Please wait.");
    search_.FoundURLs.Clear();
    window->SetStatus("Importing links... Please wait.");
    const std::string url = linksPages[0];
    ending = NothingImportedMessage(RunLinksPageImport(*window, linksPages, total), url);
    endingKind = 'i';
  } catch (const platform::EAbort&) {
    // Closed before the start, stopped, or done.
  } catch (const partners::EPartnersStopped& stopped) {
    ending = stopped.what();
  } catch (const core::EWorkerNotStarted&) {
    ending = kImportNoMemoryMessage;
  } catch (const std::bad_alloc&) {
    ending = kImportNoMemoryMessage;
  } catch (const std::exception&) {
    // Ends the import silently; the partners imported so far stay.
  }
  partners_.ReopenListTable();
  session_.SetSearchRunning(false);
  search_.MCancelAllLinkThreadsAndFreeMemory(window.get());
  window.reset();
  emit Finished();
  if (!ending.empty()) core::ShowMessageBox(window_, ending, endingKind);
}

std::string TLinksPageImportCommand::NothingImportedMessage(const TImportTally& tally,
                                                            const std::string& url) {
  if (tally.imported > 0) return {};
  const std::string_view message = !tally.pageRead         ? kLinksPageNotReadMessage
                                   : tally.linksFound == 0 ? kNoOtherSitesMessage
                                                           : kNoNewPartnersMessage;
  std::string text =
      core::ReplaceText(core::ReplaceText(message, "%0", core::URLForDisplay(url), false), "%1",
                        core::HostForDisplay(core::GetDomainName(url)), false);
  if (!tally.pageRead && !tally.readFailure.empty())
    text += core::ReplaceText(kNotReadReasonText, "%0", tally.readFailure, false);
  return text;
}

TLinksPageImportCommand::TImportTally TLinksPageImportCommand::RunLinksPageImport(
    TImportLinksPageForm& window, core::TStringList& linksPages, int total) {
  core::TStringList& found = search_.FoundURLs;
  core::TLinkWorkers& workers = search_.LinkThreads;
  TImportTally tally;
  int& imported = tally.imported;
  std::int64_t lastStart = 0;
  search_.StopRequested = false;
  const auto take = [this, &found, &imported, &tally](core::TWorkerThread& worker) {
    auto* harvest = dynamic_cast<core::GetLinksThread*>(&worker);
    if (harvest != nullptr && !harvest->PageRead()) tally.readFailure = harvest->FailureReason();
    if (!worker.Succeeded()) return;
    if (harvest != nullptr) {
      tally.pageRead = tally.pageRead || harvest->PageRead();
      tally.linksFound += static_cast<int>(harvest->GetLinks().size());
      foundOrigins_.NoteHarvest(*harvest);
      for (const std::string& link : harvest->GetLinks()) found.Add(link);
      for (int index = found.Count() - 1; index >= 0; --index) {
        if (session_.CurrentProject()->IsExcludedURL(found[index])) found.Delete(index);
      }
    } else {
      core::ProcessMessagesAndSleep(0);
      try {
        if (partners_.MAddSearchResultToList(
                *session_.CurrentProject(),
                static_cast<core::GetLinkInformationThread&>(worker).Site(), kImportedKind)) {
          ++imported;
        }
      } catch (const partners::EPartnerNotStored& failure) {
        throw partners::EPartnersStopped(core::kAddingStoppedMessage, failure, imported);
      }
    }
    core::ProcessMessagesAndSleep(0);
  };
  const auto limitOf = [](const core::TWorkerThread& worker) {
    return dynamic_cast<const core::GetLinksThread*>(&worker) != nullptr ? core::kHarvestTimeLimitMs
                                                                         : kImportAnalysisLimitMs;
  };
  while (!search_.StopRequested && !session_.Closing()) {
    if (window.IsStopped()) throw platform::EAbort();
    core::ProcessMessagesAndSleep(0);
    const std::uint64_t now = core::GetTickCountNonZero();
    if (core::MayStartWorker(workers.Count(), core::ConcurrentConnectionCount, now, lastStart)) {
      lastStart = StartImportWorker(linksPages, now)
                      ? static_cast<std::int64_t>(now)
                      : static_cast<std::int64_t>(now) - core::kWorkerStartGapMs - 1;
    }
    if (linksPages.Count() == 0 && found.Count() == 0 && workers.Count() == 0) return tally;
    core::ProcessMessagesAndSleep(kImportPassSleepMs);
    CollectWorkers(workers, now, limitOf, take);
    window.SetTotalLinks(total);
    window.SetNewLinks(imported);
    window.SetExaminedLinks(found.Count() + workers.Count());
    window.SetConnections(workers.Count());
    emit CountsChanged();
    core::ProcessMessagesAndSleep(0);
  }
  throw platform::EAbort();
}

bool TLinksPageImportCommand::StartImportWorker(core::TStringList& linksPages, std::uint64_t now) {
  core::TStringList& found = search_.FoundURLs;
  try {
    if (found.Count() > 0) {
      auto worker = std::make_unique<core::GetLinkInformationThread>();
      const bool prepared = worker->Prepare(session_.CurrentProject(), found[0], false, false,
                                            foundOrigins_.ReachOf(found[0]));
      found.Delete(0);
      StartWorker(search_.LinkThreads, std::move(worker), prepared, now);
      return true;
    }
    if (linksPages.Count() == 0) return false;
    auto worker = std::make_unique<core::GetLinksThread>();
    // The links page is the user's own: a browser that reads it stays on its site.
    const bool prepared =
        worker->Prepare(session_.CurrentProject(), linksPages[0],
                        core::TPageReach::OneSite(core::SiteOfURL(linksPages[0])));
    linksPages.Delete(0);
    StartWorker(search_.LinkThreads, std::move(worker), prepared, now);
    return true;
  } catch (const std::exception&) {
    search_.StopRequested = true;
    throw core::EWorkerNotStarted();
  }
}

}  // namespace tuvaro::ui
