#pragma once

#include <QIcon>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tuvaro::core {
class TCheckLinkThread;
class TLinkWorkers;
class TProject;
class TStringList;
}  // namespace tuvaro::core

namespace tuvaro::ui {

class TSession;
class TCheckingLinksForm;
class TPartnerList;
struct TControlState;

// The "7. Check Links" tab page: the run that checks every partner's links on worker threads, the
// evaluation of each finished check in the partner table, and the list of the links checked, the
// broken ones among them.
class TLinkCheckPage : public QWidget {
  Q_OBJECT

 public:
  // `project` is the window's current project (null without one), read at each use.
  TLinkCheckPage(TPartnerList& partners, TSession& session, QWidget* parent = nullptr);
  ~TLinkCheckPage() override;

  void UpdateControls(const TControlState& state);

  // Checks the links of every partner in the directory or linking back; the partner table is
  // closed meanwhile. Requires a project.
  void StartLinkCheckBitBtnClick();
  // Stops a running check as its progress window's Stop does (the results so far are kept); the
  // run ends at its next pass. Nothing happens while none runs.
  void StopLinkCheck();
  // Stops, collects and frees every check of `threads` without evaluating them.
  void MCancelAllCheckLinkThreads(TCheckingLinksForm& progress, core::TLinkWorkers& threads);
  // Changes the partner of a finished, successful check as the project's settings say and adds
  // the check's row to the broken-links list; a result that cannot be written is dropped and
  // counted, and the run tells how many at its end. A check that failed on the user's side (the
  // proxy or the network down) changes nothing and adds no row.
  void MProcessCheckLinkResult(const core::TCheckLinkThread& thread);
  void BrokenLinksListViewDblClick();
  // A new project or start-up: no broken link of an earlier check is shown.
  void ClearBrokenLinks();
  void ClearListOfBrokenLinksBitBtnClick();
  void CheckLinksOptionsButtonClick();
  // How long a check may run before the run stops it (milliseconds).
  int LinkCheckOverdueMs = 120000;
  // The least time between the starts of two checks (milliseconds): a run does not open its
  // connections all at once.
  int LinkCheckStartSpacingMs = 250;

 signals:
  // A run starts (true) or has ended (false).
  void RunningChanged(bool running);
  // The user asked to edit the link `fieldName` of the partner at `partnerURL`.
  void EditLinkRequested(const std::string& partnerURL, const std::string& fieldName);
  void ProjectSettingsChanged();
  void ControlsChanged();

 protected:
  // Fits the result column to the list's room whenever that changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void SetUpBrokenLinksList();
  // The run's steps between showing its window and cancelling what still runs; failures raise
  // and end the run. Returns the closing text.
  std::string RunLinkCheck(TCheckingLinksForm& progress, core::TLinkWorkers& threads);
  // Makes the jobs of the partners' links and counts the partners whose link back cannot be
  // checked for want of its address.
  void CollectLinkCheckJobs(TCheckingLinksForm& progress, core::TStringList& jobs);
  // The closing text of a run that has checked every job.
  std::string CompletedRunClosingText() const;
  // Starts the first job's check with `now` as its start; false when it could not be prepared.
  bool StartNextLinkCheck(core::TStringList& jobs, core::TLinkWorkers& threads, std::uint64_t now);
  // Collects the finished checks (evaluating the successful ones) and stops the overdue ones;
  // returns how many were collected.
  int CollectFinishedLinkChecks(core::TLinkWorkers& threads, std::uint64_t now);
  void FinishLinkCheckRun(bool tableWasOpen, const std::string& focusedURL);
  void SortBrokenLinksList();
  // Gives the result column its texts' width where that leaves the address its own (up to half
  // the list); a longer result is cut at its end, its tooltip holding it whole.
  void FitResultColumn();
  // After the run's window has closed: what of the run did not reach the partners' records.
  void TellWhatWasNotRecorded(const std::string& runFailure);

  QLabel* BrokenLinksLabel;
  QTreeWidget* BrokenLinksListView;
  QPushButton* StartLinkCheckBitBtn;
  QPushButton* ClearListOfBrokenLinksBitBtn;
  QPushButton* LinkCheckHelpBitBtn;

  TPartnerList& partners_;
  TSession& session_;
  // One image per link state, made once and shared by every row: an image of its own for each
  // row would leave one more copy in Qt's pixmap cache for every row painted.
  const QIcon workingLinkIcon_;
  const QIcon brokenLinkIcon_;
  // The partners of the current run marked "Links Back" without the address of their link back.
  int withoutLinkBackURL_ = 0;
  // The results of the current run that could not be written, and the last one's error.
  int unrecordedResults_ = 0;
  // The widest result text the list has been given since it was last emptied, in pixels.
  int widestResult_ = 0;
  std::string unrecordedError_;
  // Why the current run must stop: a check found the user's side down (the proxy, the network).
  std::string outage_;
  // The progress window of the run, while one runs.
  QPointer<TCheckingLinksForm> runningProgress_;
};

}  // namespace tuvaro::ui
