#pragma once

#include <QObject>
#include <cstdint>
#include <string>

#include "core/search/harvest_origins.h"

class QAction;
class QWidget;

namespace tuvaro::core {
class TProject;
class TStringList;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TSession;
class TImportLinksPageForm;
class TPartnerList;
class TPartnerSearchSession;

// Import Existing Links Page: harvests the user's links page and adds every linked site the table
// does not hold yet as an imported partner. Shares the partner search's working lists and workers.
class TLinksPageImportCommand : public QObject {
  Q_OBJECT

 public:
  // `closing` is the window's flag: the import ends at its next pass once it is set.
  TLinksPageImportCommand(TPartnerList& partners, TSession& session, TPartnerSearchSession& search,
                          QWidget* window);

  // Asks for the URL of the user's links page and imports it; reports every outcome itself.
  void MImportLinksPage();

  QAction* const MenuToolsImportExistingLinksPage;

 signals:
  // The import started or its counts moved: the window refreshes its state and texts.
  void ControlsChanged();
  void CountsChanged();
  // The import has ended and its window is gone: the grid shows the most relevant first.
  void Finished();

 private:
  // What a completed import met.
  struct TImportTally {
    bool pageRead = false;    // the links page was read
    int linksFound = 0;       // links to other sites on it
    int imported = 0;         // partners added
    std::string readFailure;  // why the links page was not read, when known
  };

  // The import's polling loop over the session's workers; returns what it met once done, and
  // ends by raising platform::EAbort when stopped.
  TImportTally RunLinksPageImport(TImportLinksPageForm& window, core::TStringList& linksPages,
                                  int total);
  // The message for a completed import that added no partner, naming why; empty when it added
  // some.
  static std::string NothingImportedMessage(const TImportTally& tally, const std::string& url);
  // Starts the analysis of the first found URL, else the harvest of the first links page; false
  // when there was nothing to start.
  bool StartImportWorker(core::TStringList& linksPages, std::uint64_t now);

  TPartnerList& partners_;
  TSession& session_;
  TPartnerSearchSession& search_;
  QWidget* window_;
  // Where the found URLs of the running import were found: a public links page's links never
  // lead to the local network.
  core::THarvestOrigins foundOrigins_;
};

}  // namespace tuvaro::ui
