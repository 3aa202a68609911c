#pragma once

#include <QString>
#include <string>
#include <vector>

#include "core/search/harvest_origins.h"
#include "core/search/link_workers.h"
#include "core/text/string_list.h"
#include "core/web/link_extraction.h"
#include "ui/progress/status_window.h"

class QAction;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

namespace tuvaro::core {
class GetLinksThread;
class TProject;
}  // namespace tuvaro::core

namespace tuvaro::ui {

// The competitor back-link search ("Find Sites By Competitors"): the user types or picks a
// competitor's URL, the window fills the back-link query templates of the competitor source file
// with it, harvests the result pages on workers and lists every page found that is neither on the
// project's nor on the competitor's site nor excluded, checked. The user reviews the list (check,
// uncheck, one page per domain, open, save as text) and may ask for the checked pages to be added
// to the partner list, which the command then does. Shown modally by the command; the search runs
// inside its event loop. GUI thread only.
class TFindLinksToCompetitorsForm : public TStatusWindow {
  Q_OBJECT

 public:
  // FormCreate: idle, no results, the connection setting showing ConcurrentConnectionCount, as
  // high as the work area allows.
  explicit TFindLinksToCompetitorsForm(QWidget* owner);
  // FormDestroy: workers still running are stopped and freed.
  ~TFindLinksToCompetitorsForm() override;

  // Loads and shuffles the templates (a missing file or a line without placeholder is told and
  // raises platform::EAbort), fills URLComboBox with the project's competitors and shows the first
  // (or "http://www."). True when the window's lists exist.
  bool Prepare(core::TProject* project);
  // Empties `pages` and, when the user chose to add them, fills it with the checked pages.
  void GetCheckedWebSites(core::TStringList& pages) const;
  // Where the listed pages were found, for the reach of their analysis.
  const core::THarvestOrigins& Origins() const { return origins_; }

  // FindBitBtnClick: the search.
  void FindBitBtnClick();
  // Lists the new pages among one worker's harvest (normalized, each once) and notes where they
  // were found.
  void AddResults(const core::GetLinksThread& harvest);
  // Stops and frees every worker, showing the number left.
  void CancelConnections();
  // An empty text shows the count of pages and of checked ones.
  void SetResultsLabel(const QString& text);
  void SetConnections(int count);
  void UpdateControls();
  // Checks the first page of each run of pages of one registrable domain, unchecks the others.
  void CheckOnlyDifferentDomains();
  void CheckAll(bool checked);
  void SaveListBitBtnClick();
  // Closes the window and has the checked pages added.
  void AddCheckedToListBitBtnClick();
  void StopBitBtnClick();
  bool Searching() const { return searching_; }
  // The templates in their shuffled order.
  const std::vector<std::string>& Templates() const { return templates_; }

  QLabel* URLLabel;
  QComboBox* URLComboBox;
  QPushButton* FindBitBtn;
  QPushButton* StopBitBtn;
  QPushButton* MinimizeBitBtn;
  QPushButton* HelpBitBtn;
  QLabel* ResultsLabel;
  QTreeWidget* ResultsListView;
  QPushButton* CheckAllBitBtn;
  QPushButton* UncheckAllBitBtn;
  QPushButton* SaveListBitBtn;
  QPushButton* AddCheckedToListBitBtn;
  QProgressBar* ProgressBar1;
  QLabel* MaxConnectionsLabel;
  QComboBox* ConnectionsComboBox;
  QLabel* ConnectionsLabel;
  TStatusAnimation* AnimationPaintBox;
  QPlainTextEdit* ExplanationMemo;
  QAction* FindMenuItem;
  QAction* MinimizeMenuItem;
  QAction* StopMenuItem;
  QAction* CheckAllMenuItem;
  QAction* CheckOnlyDifferentDomainsMenuItem;
  QAction* UncheckAllMenuItem;
  QAction* SaveListMenuItem;
  QAction* AddCheckedToListMenuItem;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateControls();
  void CreateEditMenu();
  void LoadCompetitorSources();
  // The polling loop over `work` (filled templates); ends by raising platform::EAbort.
  void RunSearch(std::vector<std::string>& work);
  // The user's competitor URL, trimmed.
  std::string CompetitorURL() const;
  int CheckedCount() const;
  void ResultsListViewDblClick();

  core::TProject* project_ = nullptr;
  core::TStringList results_{true};
  core::THarvestOrigins origins_;
  core::TLinkWorkers workers_;
  std::vector<std::string> templates_;
  bool addRequested_ = false;
  bool stopped_ = false;
  bool searching_ = false;
};

}  // namespace tuvaro::ui
