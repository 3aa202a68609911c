#pragma once

#include <QtGlobal>

#include "core/search/harvest_origins.h"
#include "core/search/link_workers.h"
#include "core/text/string_list.h"
#include "ui/progress/counting_status_window.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TPartnerList;

// The window that adds the pages chosen in the competitor search to the partner table and shows
// how far it got: for every page a worker reads its title, keywords and description, and every
// page whose URL the table does not hold yet becomes a partner chosen in the competitor search.
// The command creates it with the main window as owner, prepares it with the chosen pages, shows
// it modeless and runs AddWebSites, which closes the window when it ends. While shown, the
// program's other windows are disabled (TStatusWindow). GUI thread only.
class TAddingWebSitesToListForm : public TCountingStatusWindow {
  Q_OBJECT

 public:
  // FormCreate: "Initializing...", the counters "0", "no connections", the connection setting
  // showing ConcurrentConnectionCount; neither stopped nor closed.
  explicit TAddingWebSitesToListForm(QWidget* owner);
  // FormDestroy: workers still running are stopped and freed.
  ~TAddingWebSitesToListForm() override;

  // Takes the partner list, the project and a copy of the page URLs (duplicates dropped) and of
  // where they were found, which binds their analysis (a page not noted there counts as found on
  // a public page).
  bool Prepare(TPartnerList& partners, core::TProject* project, const core::TStringList& pages,
               const core::THarvestOrigins& origins = {});
  // The engine: analyses and adds the queued pages with the partner table closed, reopens and
  // flushes it, signals PartnersChanged and closes this window. Pages added stay added whatever
  // ends the run.
  void AddWebSites();
  // True once the window has been closed.
  bool WasStopped() const { return closed_; }
  // Stops and frees every worker, showing the number left; ends with "Canceled.".
  void CancelConnections();

  // Each setter writes its label only when the text changes, and repaints it at once.
  void SetNewWebSites(qint64 count);
  void SetRemainingWebSites(qint64 count);

  QLabel* RemainingWebSitesHeaderLabel;
  QLabel* RemainingWebSitesLabel;
  QLabel* NewWebSitesHeaderLabel;
  QLabel* NewWebSitesLabel;
  QPushButton* StopBitBtn;
  QPushButton* MinimizeBitBtn;
  QPlainTextEdit* ExplanationMemo;

 signals:
  // The run has ended and the partner table is open again: the list may hold new partners.
  void PartnersChanged();

 protected:
  // FormClose: notes that the window was closed and hides it.
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void StopBitBtnClick();
  // The connection setting and Stop are usable exactly while not stopped.
  void UpdateControls();
  // The polling loop; ends by raising platform::EAbort when done or stopped.
  void RunEngine(qint64 total);
  void StartAnalysis(std::uint64_t now);

  TPartnerList* partners_ = nullptr;
  core::TProject* project_ = nullptr;
  core::TStringList queue_{false};
  core::THarvestOrigins origins_;
  core::TLinkWorkers workers_;
  int added_ = 0;
  bool stopped_ = false;
  bool closed_ = false;
};

}  // namespace tuvaro::ui
