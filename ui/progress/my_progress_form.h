#pragma once

#include <string_view>

#include "ui/progress/status_window.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tuvaro::ui {

// The generic progress window ("Progress"): a status line, a progress bar and Cancel. The
// operation that needs it creates it with its window as owner, sets ProgressBar1's range and the
// caption, shows it modeless, reads Canceled() in its loop, and closes and frees it when done.
// While shown, the program's other windows are disabled (TStatusWindow). GUI thread only.
class TMyProgressForm : public TStatusWindow {
  Q_OBJECT

 public:
  // Hidden and not canceled.
  explicit TMyProgressForm(QWidget* owner);

  // Shows `text` (UTF-8) in StatusLabel; repaints only when it changes.
  void SetStatus(std::string_view text);
  // Moves the bar by `amount`, within its range; with `repaint` the bar is repainted at once.
  void StepBy(int amount, bool repaint);
  // Moves the bar to `position` when it lies within the range and differs from the current one,
  // and repaints it; otherwise changes nothing.
  void SetPosition(int position);
  // The bar's minimum, position and maximum become 0.
  void Reset();
  // True after Cancel; never cleared.
  bool Canceled() const { return canceled_; }

  QLabel* StatusHeaderLabel;
  QLabel* StatusLabel;
  QProgressBar* ProgressBar1;
  QPushButton* CancelButton;

 private:
  // Disables Cancel, repaints it at once and sets the canceled flag.
  void CancelButtonClick();

  bool canceled_ = false;
};

}  // namespace tuvaro::ui
