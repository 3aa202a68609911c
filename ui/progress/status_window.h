#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// What the status windows of long operations share: the progress window, the partner search's
// window and the import, competitor-search and adding windows. GUI thread only; the operations'
// workers never touch these windows, their loops copy the counts in.
namespace tuvaro::ui {

// Writes `text` into `label` only when it differs from the text shown, and then repaints the label
// at once, so a loop that sets its labels on every pass neither flickers nor floods the window
// with repaints.
void SetLabelTextNow(QLabel* label, const QString& text);

// Enables or disables `control`, touching it only when its state differs.
void SetControlEnabled(QWidget* control, bool enabled);

// A counter as the status windows show it: digits grouped by thousands with "," ("100,000").
QString FormatCount(qint64 count);

// "no connections" for 0, "one connection" for 1, else "<count> concurrent connections".
QString ConnectionsText(int count);

// The values of the connection setting, "1" to "16"; the box shows up to 40 without scrolling, is
// as wide as its widest item and selects the item equal to ConcurrentConnectionCount (none when
// the option holds another value).
void FillConnectionsComboBox(QComboBox* box);

// ConnectionsComboBoxChange: ConcurrentConnectionCount becomes the chosen value; the running loop
// reads it at its next pass.
void ConnectionsComboBoxChange(const QComboBox* box);

// ExplanationMemoClick: drops the selection and hides the caret, so the memo reads like a label.
void ExplanationMemoClick(QPlainTextEdit* memo);

// The controls of a status window, named `name`: a label, a button that is never clicked by Enter
// unless it is the window's default, and the explanation memo (read-only, borderless, on the
// button-face colour, wrapped and high enough for its whole text, never a tab stop; a click or a
// selection runs ExplanationMemoClick).
QLabel* NewStatusLabel(QWidget* parent, const char* name, const QString& text);
QPushButton* NewStatusButton(QWidget* parent, const char* name, const char* caption);
QPlainTextEdit* NewExplanationMemo(QWidget* parent, const QString& text);

// The base of the status windows: a dialog without border icons that the operation shows modeless
// while its loop runs. While it is shown the program's other windows are disabled, so the user can
// only use this one; when it hides they are enabled again and the window that was active before it
// is activated again. Centred on its owner when first shown. Escape clicks the window's cancel
// button (while it is enabled) and never closes the window.
class TStatusWindow : public QDialog {
  Q_OBJECT

 public:
  ~TStatusWindow() override;
  void setVisible(bool visible) override;

 protected:
  explicit TStatusWindow(QWidget* owner);

  // The button Escape clicks.
  void SetCancelButton(QAbstractButton* button) { cancelButton_ = button; }

  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  // Ends a drag and any mouse capture, remembers the active window, disables the others.
  void FormShow();
  // Enables the disabled windows again and activates the remembered one, if any.
  void FormHide();
  void DisableOtherWindows();
  void EnableDisabledWindows();

  QAbstractButton* cancelButton_ = nullptr;
  QPointer<QWidget> rememberedWindow_;
  std::vector<QPointer<QWidget>> disabledWindows_;
  bool activeWhenHidden_ = false;
};

// The turning logo of a status window (AnimationPaintBox): every 125 ms (AnimationTimer) the next
// frame of the image list (AnimationImageList) is drawn into a 16 x 16 frame on the button-face
// colour and the box repainted. It paints its whole area, so it does not flicker. Runs from
// creation until the window goes away, unless its window stops it. Owned by its parent window.
class TStatusAnimation : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFrameSize = 16;
  static constexpr int kIntervalMs = 125;

  explicit TStatusAnimation(QWidget* parent);

  int FrameIndex() const { return frameIndex_; }
  int FrameCount() const { return static_cast<int>(AnimationImageList.size()); }
  // The frame drawn at the box's top left corner.
  const QPixmap& Frame() const { return frame_; }

  // AnimationTimerTimer: the next frame, back to the first after the last.
  void AnimationTimerTimer();
  // Starts or stops AnimationTimer (a window that animates only while it works).
  void SetAnimating(bool animating);
  bool Animating() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void DrawFrame();

  std::vector<QPixmap> AnimationImageList;
  QTimer* AnimationTimer;
  QPixmap frame_;
  int frameIndex_ = 0;
};

}  // namespace tuvaro::ui
