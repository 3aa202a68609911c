/*
 * Places a window in two steps: its client size is settled from layout, room and minimum size,
 * then its frame is centred and pushed inside the area. PlaceOnFirstShow delays both to the first
 * Show event, through a relay the dialog owns. The memo functions turn measured text into a
 * minimum width and a fixed height; these count in the placement only if set before that event.
 */
#include "ui/support/dialog_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "core/qt/window_utilities.h"
#include "ui/support/event_relay.h"
#include "ui/support/mnemonics.h"

namespace tuvaro::ui {
namespace {

QRect FreeAreaFor(const QWidget* owner) {
  const QScreen* screen = owner != nullptr ? owner->window()->screen() : nullptr;
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : core::AvailableArea();
}

// The size the dialog's content asks for, as far as `room` allows and its minimum size permits.
QSize FittedSize(QWidget* dialog, const QSize& room) {
  if (QLayout* layout = dialog->layout(); layout != nullptr) layout->activate();
  // Qt sets WA_Resized on an explicit resize, so a size the dialog's own code chose is kept.
  if (!dialog->testAttribute(Qt::WA_Resized)) dialog->adjustSize();
  const QSize minimum = dialog->minimumSize().expandedTo(dialog->minimumSizeHint());
  // The minimum is applied last and so wins over the room: height 900, room 700, minimum 750 gives
  // 750.
  return dialog->size().boundedTo(room).expandedTo(minimum);
}

}  // namespace

QRect CentredFrameRect(const QSize& frameSize, const QRect& reference, const QRect& area) {
  const QPoint centred = core::CenteredPosition(reference, frameSize);
  // QRect::right() is left + width - 1, hence the + 1. In an area 1920 wide from 0, a frame 400
  // wide centred at 1700 moves to 1520; one 2000 wide gets -80 from the min and 0 from the max.
  const int left =
      std::max(area.left(), std::min(centred.x(), area.right() + 1 - frameSize.width()));
  const int top =
      std::max(area.top(), std::min(centred.y(), area.bottom() + 1 - frameSize.height()));
  return {QPoint(left, top), frameSize};
}

void PlaceDialog(QWidget* dialog, const QWidget* owner, const QRect& area) {
  const QMargins frame = core::FrameMargins(dialog);
  // resize() takes a size without the frame, while move() places a window's frame, so the margins
  // come off here and are added again below.
  const QSize room = area.marginsRemoved(frame).size();
  const QSize size = FittedSize(dialog, room);
  if (size != dialog->size()) dialog->resize(size);
  const QRect reference = owner != nullptr ? owner->window()->frameGeometry() : area;
  // A window of fixed size keeps its own, whatever was asked.
  const QRect frameRect = CentredFrameRect(dialog->size().grownBy(frame), reference, area);
  dialog->move(frameRect.topLeft());
}

void PlaceOnFirstShow(QWidget* dialog, QWidget* owner) {
  // The closure keeps `placed` between events, so later shows leave the position alone. An owner
  // destroyed before the first show reads as null through the QPointer. Returning false lets the
  // dialog handle the event too.
  new TEventRelay(
      dialog, [dialog, placed = false, owner = QPointer<QWidget>(owner)](QEvent* event) mutable {
        if (event->type() != QEvent::Show || placed) return false;
        placed = true;
        SpreadMnemonics(dialog);
        PlaceDialog(dialog, owner, FreeAreaFor(owner ? owner.data() : nullptr));
        return false;
      });
}

void FitMemoToText(QPlainTextEdit* memo, int width) {
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  const int margins =
      2 * (static_cast<int>(memo->document()->documentMargin()) + memo->frameWidth());
  const QFontMetrics metrics = memo->fontMetrics();
  // The huge height leaves only the width as a limit, so the result's height is that of the
  // wrapped text.
  const QRect text = metrics.boundingRect(QRect(0, 0, width - margins, 1 << 20), Qt::TextWordWrap,
                                          memo->toPlainText());
  memo->setMinimumWidth(width);
  memo->setFixedHeight(text.height() + margins + metrics.descent());
}

void FitMemoToLines(QPlainTextEdit* memo) {
  const QFontMetrics metrics = memo->fontMetrics();
  int widest = 0;
  for (const QString& line : memo->toPlainText().split('\n'))
    widest = std::max(widest, metrics.horizontalAdvance(line));
  const int margins =
      2 * (static_cast<int>(memo->document()->documentMargin()) + memo->frameWidth());
  // The wrapping measures words with some slack of its own; a little room keeps it from breaking
  // the longest line.
  FitMemoToText(memo, widest + margins + metrics.averageCharWidth());
}

}  // namespace tuvaro::ui
