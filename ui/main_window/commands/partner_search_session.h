#pragma once

#include "core/search/link_workers.h"
#include "core/text/string_list.h"

class QDialog;

namespace tuvaro::ui {

// What the partner search, the competitor search and the links-page import share while one of
// them runs: the stop request, the six working lists and the running workers (whether one runs is
// the session's, TSession). One per main window; the commands read it on the main thread.
class TPartnerSearchSession {
 public:
  // Ends the polling loop of the running search or import at its next pass.
  bool StopRequested = false;

  // The six working lists; each is sorted and ignores duplicates.
  core::TStringList KnownDomains{true};
  core::TStringList CompetitorDomains{true};
  core::TStringList SearchTerms{true};
  core::TStringList FoundURLs{true};
  core::TStringList PrimarySources{true};
  core::TStringList SecondarySources{true};
  // The running workers of the search (both classes), in the order of their start.
  core::TLinkWorkers LinkThreads;

  // Empties the six working lists.
  void ClearLists();
  // Stops and frees every worker and empties the working lists; `progress` (a status window with
  // worker counts, or null) shows it. Any failure is left for the window's end to clean up.
  void MCancelAllLinkThreadsAndFreeMemory(QDialog* progress = nullptr);
};

}  // namespace tuvaro::ui
