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

// The program's windows and dialogs, hidden ones included, in the application's order (popups and
// tool tips excluded): the screen's window list.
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

// Where PlaceForm puts a window whose current size is `current`, from stored values of which -1
// means "not stored". Empty when both width and height are -1: the first start, handled apart.
std::optional<QRect> StoredFormGeometry(const QRect& available, const QSize& current, int left,
                                        int top, int width, int height);

// Restores a window's placement from stored values (-1 = not stored). On the first start (width
// and height -1) a window fills an available area of at least 641 x 481 and is centred; otherwise
// a stored size larger than the area is dropped, and a window that would stick out is centred
// horizontally or moved up to end at the area's bottom. Positions stay inside the work area even
// when it does not begin at the screen's corner.
void PlaceForm(QWidget* form, int left, int top, int width, int height);

// Hides every window, last to first, and leaves the main window minimised so the program can be
// brought back from the task bar. A modal window (running its own loop) is minimised instead of
// hidden, so that it keeps its work.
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
