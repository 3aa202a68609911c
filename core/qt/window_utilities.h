#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

class QWidget;

// Finding, placing and showing the program's windows ("forms": the top-level windows and
// dialogs). GUI thread only.
namespace tuvaro::core {

// The program's windows and dialogs, hidden ones included (popups and tool tips excluded), in the
// order of the screen's window list: from the top down, the shown modal windows first, then the
// others, each the most recently shown or activated first; windows never shown last.
std::vector<QWidget*> Forms();

// The main window (core::MainForm) when set; else the first open window of class TMainForm; else
// null. The parent of message boxes and off-screen browsers.
QWidget* GetMainForm();

// The desktop area not covered by panels and task bars; a null rectangle when it cannot be read.
QRect GetWorkArea();
// The work area's height; 0 when it cannot be read.
int GetWorkAreaHeight();

// The area windows are placed in: the work area, or, when it cannot be read, the screen less 32
// pixels of height (room for a task bar); null when neither can be read.
QRect AvailableArea();

// A screen as window placement sees it: its whole rectangle and the part panels leave free (null
// when the system does not tell).
struct TScreenArea {
  QRect geometry;
  QRect workArea;
};

// The screens of the desktop, the primary one first; empty when there is none.
std::vector<TScreenArea> ScreenAreas();

// The area a window stored at `stored` goes back to: that of the screen holding the largest part
// of it, or the first (primary) screen's when none holds any (or nothing was stored). The area is
// the screen's work area, or the screen less 32 pixels of height when that cannot be read.
QRect AvailableAreaFor(const std::vector<TScreenArea>& screens, const QRect& stored);

// The room a window manager's frame takes around a window whose frame is not known yet (before
// its first show): a title bar above and thin borders elsewhere.
inline constexpr QMargins kFrameAllowance(4, 30, 4, 4);

// The margins `window`'s frame adds: the real ones once the window system has framed it, the
// allowance before.
QMargins FrameMargins(const QWidget* window);

// The position that centres a window of `size` in `reference` (halves rounded toward zero).
QPoint CenteredPosition(const QRect& reference, const QSize& size);

// Centres `form` over `owner`, or, without an owner, in the available area.
void CenterForm(QWidget* form, QWidget* owner);

// Where PlaceForm puts a window whose current size is `current` in `available`, from stored
// values of which -1 means "not stored". Empty when both width and height are -1: the first start,
// handled apart. A stored extent larger than the area is fitted to it; a window that would stick
// out to the right is centred horizontally, one below the bottom moved up to end there, one left
// of or above the area moved onto it.
std::optional<QRect> StoredFormGeometry(const QRect& available, const QSize& current, int left,
                                        int top, int width, int height);

// Where PlaceForm puts a window of `current` inside size framed by `frame` among `screens`: the
// frame's top-left and the inside's size. Positions are the frame's, sizes the inside's.
QRect PlacedFormGeometry(const std::vector<TScreenArea>& screens, const QMargins& frame,
                         const QSize& current, int left, int top, int width, int height);

// Restores a window's placement from stored values (-1 = not stored) on the screen that holds
// it. On the first start (width and height -1) a window fills an available area of at least
// 641 x 481 and is centred on the primary screen; otherwise the window comes back wholly inside
// its screen's work area (see StoredFormGeometry).
void PlaceForm(QWidget* form, int left, int top, int width, int height);

// Whether the window system tells windows where they are (Wayland does not).
bool WindowPositionsReadable();

// Hides every window, last to first, and leaves the main window minimised so the program can be
// brought back from the task bar. A modal window (running its own loop) is minimised instead of
// hidden, so that it keeps its work, and is restored above the main window as soon as the main
// window is restored by any means (after the events then waiting are handled).
void MinimizeAllForms();

// Enables, restores from minimised, shows and raises the main window, then every other window
// (last to first), then the
// stay-on-top windows, and last those of them whose caption holds the product title. Handles
// waiting events after each window; event handlers may run meanwhile. Nothing without a main
// window.
void BringAppToFront();

// Handles waiting events and keeps handling them for `milliseconds`: the step of every polling
// loop of the main window. Event handlers may run meanwhile.
void ProcessMessagesAndSleep(int milliseconds);

// The width of a vertical scroll bar; 16 when the style reports 0 or less.
int GetScrollBarWidth();

}  // namespace tuvaro::core
