#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

#include "core/qt/window_utilities.h"

class QPlainTextEdit;
class QWidget;

// Where the program's dialogs and status windows open: sized to their content, never larger than
// the screen's free area, centred on the window that owns them (the screen when none does) and
// kept wholly inside the free area. Main thread only.
namespace tuvaro::ui {

using core::kFrameAllowance;

// The frame rectangle for a window of `frameSize` (frame included) centred on `reference` and
// moved inside `area`; a window larger than the area keeps the area's top-left corner.
QRect CentredFrameRect(const QSize& frameSize, const QRect& reference, const QRect& area);

// Sizes `dialog` to its content, shrunk where it is larger than `area` allows (down to its minimum
// size), and moves it so that its frame is centred on `owner`'s window (on `area` when `owner` is
// null) and lies inside `area`.
void PlaceDialog(QWidget* dialog, const QWidget* owner, const QRect& area);

// Places `dialog` with PlaceDialog when it is first shown, over the free area of the screen its
// owner is on (the primary screen when it has none). Its contents may still change between now and
// then (a dialog's Setup fills its lists after construction). Call it in the dialog's constructor.
void PlaceOnFirstShow(QWidget* dialog, QWidget* owner);

// Makes a read-only explanation `memo` at least `width` pixels wide and as high as its text needs
// when wrapped at that width, so that it shows every word without a scroll bar.
void FitMemoToText(QPlainTextEdit* memo, int width);

// FitMemoToText at the width of the memo's longest line: an explanation written in lines of its
// own shows each of them whole, with no word carried over to a line of its own.
void FitMemoToLines(QPlainTextEdit* memo);

}  // namespace tuvaro::ui
