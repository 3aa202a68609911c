#pragma once

#include <QtGlobal>
#include <string_view>

#include "ui/progress/status_window.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tuvaro::ui {

// The status window of a link check run ("Checking Links"): the status line, a bar of the links
// checked out of all, the counts of checked and remaining links and of connections, the connection
// setting, the turning logo, Stop and Minimize. The run creates it with the main window as owner,
// shows it modeless, copies its counts in on every pass, reads IsStopped() and closes and frees it
// when done. While shown, the program's other windows are disabled (TStatusWindow). GUI thread
// only.
class TCheckingLinksForm : public TStatusWindow {
  Q_OBJECT

 public:
  // FormCreate: "Initializing...", the counts "0", "no connections", the bar's range and position
  // 0, the connection setting showing ConcurrentConnectionCount, the animation running.
  explicit TCheckingLinksForm(QWidget* owner);

  // Each setter writes its label only when the text changes, and repaints it at once.
  void SetStatus(std::string_view text);
  void SetCheckedLinks(qint64 count);
  void SetRemainingLinks(qint64 count);
  void SetConnections(int count);
  // True after Stop; never cleared.
  bool IsStopped() const { return stopped_; }
  // Stop: sets the stopped flag and disables the connection setting and Stop.
  void StopBitBtnClick();

  QLabel* StatusLabel;
  QLabel* ExplanationLabel;
  QProgressBar* ProgressBar1;
  QLabel* CheckedLinksHeaderLabel;
  QLabel* CheckedLinksLabel;
  QLabel* RemainingLinksHeaderLabel;
  QLabel* RemainingLinksLabel;
  QLabel* ConnectionsHeaderLabel;
  QLabel* ConnectionsLabel;
  QLabel* MaxConnectionsLabel;
  QComboBox* ConnectionsComboBox;
  QPushButton* StopBitBtn;
  QPushButton* MinimizeBitBtn;
  TStatusAnimation* AnimationPaintBox;

 private:
  void CreateControls();
  void MinimizeBitBtnClick();

  bool stopped_ = false;
};

}  // namespace tuvaro::ui
