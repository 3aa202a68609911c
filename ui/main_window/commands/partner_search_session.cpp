/*
 * Empties the state shared by the partner search, the competitor search and the links-page import.
 * Cancelling first stops the workers, reporting the number left to whichever progress window was
 * passed, and then clears the working lists. Standard exceptions end here, so the caller's
 * remaining clean-up still runs.
 */
#include "ui/main_window/commands/partner_search_session.h"

#include <QDialog>
#include <exception>

#include "core/qt/window_utilities.h"
#include "core/search/partner_search.h"
#include "core/text/text_utilities.h"
#include "ui/dialogs/import_export/import_links_page_form.h"
#include "ui/progress/find_progress_form.h"

namespace tuvaro::ui {

void TPartnerSearchSession::ClearLists() {
  for (core::TStringList* list : {&KnownDomains, &CompetitorDomains, &SearchTerms, &FoundURLs,
                                  &PrimarySources, &SecondarySources}) {
    list->Clear();
  }
}

void TPartnerSearchSession::MCancelAllLinkThreadsAndFreeMemory(QDialog* progress) {
  try {
    core::RaiseTraceException("MCancelAllLinkThreadsAndFreeMemory.1");
    // qobject_cast gives null for a null pointer and for a dialog of another class, so one
    // parameter serves both windows and the tests below skip the one that does not apply.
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
    // The second callback keeps the window served while workers wind down. The lists are cleared
    // only after this call returns; if it throws a standard exception they stay filled, and the
    // next PreparePartnerSearch empties them.
    LinkThreads.CancelAll(
        [findProgress, importProgress](int left) {
          if (findProgress != nullptr) findProgress->SetConnections(left);
          if (importProgress != nullptr) importProgress->SetConnections(left);
        },
        [] { core::ProcessMessagesAndSleep(core::kCancelWalkPauseMs); });
    core::RaiseTraceException("MCancelAllLinkThreadsAndFreeMemory.3");
    ClearLists();
    core::RaiseTraceException("MCancelAllLinkThreadsAndFreeMemory.4");
  } catch (const std::exception&) {
    // Whatever is left is freed with the window.
  }
}

}  // namespace tuvaro::ui
