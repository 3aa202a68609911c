/*
 * Supplies what the windows of long operations share: helpers for labels, counts and controls, a
 * dialog that puts the program's other windows out of use while it is shown, and a small turning
 * logo. Showing the dialog records the active window and disables the forms that are enabled;
 * hiding or destroying it enables the recorded forms again. setVisible notes whether the dialog
 * was active before Qt hides it, and FormHide relies on that note. The logo is driven by a timer,
 * so it turns only while events are processed.
 */
#include "ui/progress/status_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDrag>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <cmath>

#include "core/options/options.h"
#include "core/qt/window_utilities.h"
#include "core/text/text_utilities.h"
#include "ui/support/dialog_placement.h"
#include "ui/support/event_relay.h"
#include "ui/support/logo.h"

namespace tuvaro::ui {
namespace {

constexpr const char* kConnectionValues[] = {"1", "2",  "3",  "4",  "5", "6",
                                             "8", "10", "12", "14", "16"};
constexpr int kConnectionsDropDownCount = 40;
// The width at which an explanation's height is measured: a status window's usual width.
constexpr int kExplanationWidth = 380;

QColor ButtonFaceColour(const QWidget* widget) { return widget->palette().color(QPalette::Button); }

}  // namespace

void SetLabelTextNow(QLabel* label, const QString& text) {
  if (label->text() == text) return;
  label->setText(text);
  label->repaint();
}

void SetControlEnabled(QWidget* control, bool enabled) {
  if (control->isEnabled() != enabled) control->setEnabled(enabled);
}

QString FormatCount(qint64 count) {
  // The locale is fixed, so the grouping does not follow the user's regional settings: 1234567
  // gives "1,234,567".
  return QLocale(QLocale::English, QLocale::UnitedStates).toString(count);
}

QString ConnectionsText(int count) {
  if (count == 0) return "no connections";
  if (count == 1) return "one connection";
  return QString("%0 concurrent connections").replace("%0", QString::number(count));
}

void FillConnectionsComboBox(QComboBox* box) {
  box->clear();
  // Adding the first item to an empty box selects it. Connect ConnectionsComboBoxChange to the
  // box's change signals only after this function, or the option is overwritten before it is read
  // below.
  for (const char* value : kConnectionValues) box->addItem(value);
  box->setMaxVisibleItems(kConnectionsDropDownCount);
  box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // For a value the list lacks, such as 7, findText gives -1, and setCurrentIndex(-1) leaves
  // nothing selected.
  box->setCurrentIndex(box->findText(QString::number(core::ConcurrentConnectionCount)));
}

void ConnectionsComboBoxChange(const QComboBox* box) {
  // Reads the item's text, not its index, because the list skips numbers: index 6 is "8".
  core::ConcurrentConnectionCount =
      static_cast<int>(std::lround(core::StrToNumber(box->currentText().toStdString())));
}

void ExplanationMemoClick(QPlainTextEdit* memo) {
  QTextCursor cursor = memo->textCursor();
  // textCursor() returns a copy, so the cleared selection takes effect only when the cursor is set
  // back.
  cursor.clearSelection();
  memo->setTextCursor(cursor);
  memo->setCursorWidth(0);
}

QLabel* NewStatusLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  return label;
}

QPushButton* NewStatusButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

QPlainTextEdit* NewExplanationMemo(QWidget* parent, const QString& text) {
  auto* memo = new QPlainTextEdit(text, parent);
  memo->setObjectName("ExplanationMemo");
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  memo->setFocusPolicy(Qt::ClickFocus);
  FitMemoToText(memo, kExplanationWidth);
  memo->setBackgroundRole(QPalette::Button);
  memo->viewport()->setBackgroundRole(QPalette::Button);
  // A scroll area receives its mouse events on the viewport, so the release is watched there and
  // not on the memo.
  new TEventRelay(memo->viewport(), [memo](QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) ExplanationMemoClick(memo);
    return false;
  });
  // Covers selections made without a mouse release. With the memo as context object, the
  // connection ends when the memo is destroyed.
  QObject::connect(memo, &QPlainTextEdit::selectionChanged, memo,
                   [memo] { ExplanationMemoClick(memo); });
  return memo;
}

TStatusWindow::TStatusWindow(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint) {
  // The owner may be a control inside a form; placement uses the top-level window that holds it.
  PlaceOnFirstShow(this, owner != nullptr ? owner->window() : nullptr);
}

// Freed while still shown (an operation ended by an exception): no hide event reaches this class
// then, and the windows it disabled must not stay disabled.
TStatusWindow::~TStatusWindow() { EnableDisabledWindows(); }

void TStatusWindow::keyPressEvent(QKeyEvent* event) {
  // Plain Escape is swallowed even when the cancel button is missing or disabled, because QDialog
  // would answer it by rejecting, which hides the window while the operation still runs.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    if (cancelButton_ != nullptr && cancelButton_->isEnabled()) cancelButton_->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TStatusWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // restored by the window system, not shown anew
  FormShow();
}

void TStatusWindow::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // Minimizing arrives as a spontaneous hide; the operation goes on then, so the other windows
  // stay disabled.
  if (event->spontaneous()) return;
  FormHide();
}

void TStatusWindow::setVisible(bool visible) {
  // The window system deactivates a window before Qt reports it hidden.
  if (!visible) activeWhenHidden_ = isVisible() && QApplication::activeWindow() == this;
  QDialog::setVisible(visible);
}

void TStatusWindow::FormShow() {
  // A drag or mouse capture begun in a window that is about to be disabled would otherwise go on
  // taking the mouse input.
  QDrag::cancel();
  if (QWidget* grabber = QWidget::mouseGrabber(); grabber != nullptr) grabber->releaseMouse();
  // Inside its own show event this dialog is not active yet, so this is still the window the user
  // came from, or null if none of the program's windows was active.
  rememberedWindow_ = QApplication::activeWindow();
  DisableOtherWindows();
}

void TStatusWindow::DisableOtherWindows() {
  for (QWidget* form : core::Forms()) {
    // A form that is already disabled, by other code or along with its owner earlier in this loop,
    // is not recorded, so EnableDisabledWindows does not enable it on its own account.
    if (form == this || !form->isEnabled()) continue;
    form->setEnabled(false);
    disabledWindows_.emplace_back(form);
  }
  // Qt disables a window with its owner; this one alone stays usable.
  if (!isEnabled()) setEnabled(true);
}

void TStatusWindow::EnableDisabledWindows() {
  for (const QPointer<QWidget>& form : disabledWindows_) {
    // The QPointer is null when the form was destroyed while the operation ran.
    if (form) form->setEnabled(true);
  }
  // Emptying the list makes a second call harmless: the destructor runs this again after a normal
  // hide.
  disabledWindows_.clear();
}

void TStatusWindow::FormHide() {
  // If the user had already moved to another window, activating the remembered one would pull them
  // away from it.
  if (!activeWhenHidden_) rememberedWindow_ = nullptr;
  // The remembered window may be among the disabled ones, so they are enabled before it is
  // activated.
  EnableDisabledWindows();
  if (rememberedWindow_) rememberedWindow_->activateWindow();
}

TStatusAnimation::TStatusAnimation(QWidget* parent) : QWidget(parent) {
  setObjectName("AnimationPaintBox");
  setFixedSize(kFrameSize, kFrameSize);
  // Qt no longer clears the background before painting, so paintEvent must cover the whole
  // rectangle itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The images must be loaded before DrawFrame, which indexes the list unchecked and so needs at
  // least one.
  for (const QPixmap& image : RotatingLogoFrames(kFrameSize)) AnimationImageList.push_back(image);
  frame_ = DevicePixmap(QSize(kFrameSize, kFrameSize));
  DrawFrame();

  AnimationTimer = new QTimer(this);
  AnimationTimer->setObjectName("AnimationTimer");
  AnimationTimer->setInterval(kIntervalMs);
  connect(AnimationTimer, &QTimer::timeout, this, &TStatusAnimation::AnimationTimerTimer);
  AnimationTimer->start();
}

void TStatusAnimation::AnimationTimerTimer() {
  if (++frameIndex_ >= FrameCount()) frameIndex_ = 0;
  DrawFrame();
  repaint();
}

void TStatusAnimation::SetAnimating(bool animating) {
  // Starting a running QTimer begins its interval anew, so calls repeated faster than the interval
  // would hold the logo still.
  if (animating == Animating()) return;
  if (animating) {
    AnimationTimer->start();
  } else {
    AnimationTimer->stop();
  }
}

bool TStatusAnimation::Animating() const { return AnimationTimer->isActive(); }

void TStatusAnimation::DrawFrame() {
  // The old frame is wiped first, or it would show through any transparent part of the next image.
  frame_.fill(ButtonFaceColour(this));
  QPainter painter(&frame_);
  painter.drawPixmap(0, 0, AnimationImageList[static_cast<size_t>(frameIndex_)]);
}

void TStatusAnimation::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ButtonFaceColour(this));
  painter.drawPixmap(0, 0, frame_);
}

}  // namespace tuvaro::ui
