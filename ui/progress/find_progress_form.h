#pragma once

#include <QtGlobal>

#include "ui/progress/counting_status_window.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tuvaro::ui {

// The status window of Find More Link Partners: the status line, the counters of links examined,
// connections, links in the partner table and new links, the connection setting, the turning logo
// and Stop. The search creates it with the main window as owner, shows it modeless, copies its
// workers' counts in on every pass, reads IsStopped() and closes and frees it when done. While
// shown, the program's other windows are disabled (TStatusWindow). GUI thread only.
class TFindProgressForm : public TCountingStatusWindow {
  Q_OBJECT

 public:
  // FormCreate: "Initializing...", the counters "0", "no connections", the connection setting
  // showing ConcurrentConnectionCount, the animation running; not stopped.
  explicit TFindProgressForm(QWidget* owner);

  // Each setter writes its label only when the text changes, and repaints it at once.
  void SetNewLinks(qint64 count);
  void SetExaminedLinks(qint64 count);
  // True after Stop; never cleared.
  bool IsStopped() const { return stopped_; }

  QLabel* EvaluatingLinksHeaderLabel;
  QLabel* EvaluatingLinksLabel;
  QLabel* NewLinksHeaderLabel;
  QLabel* NewLinksLabel;
  QPushButton* StopBitBtn;
  QPushButton* MinimizeBitBtn;
  QPushButton* TipsBitBtn;
  QPlainTextEdit* ExplanationMemo;

 private:
  void CreateControls();
  // Sets the stopped flag; the connection setting and Stop are usable exactly while it is clear.
  void StopBitBtnClick();
  void UpdateControls();
  void MinimizeBitBtnClick();
  void TipsBitBtnClick();

  bool stopped_ = false;
};

}  // namespace tuvaro::ui
