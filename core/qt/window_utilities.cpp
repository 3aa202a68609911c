#include "core/qt/window_utilities.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "core/base/constants.h"
#include "core/qt/main_form_registry.h"

namespace tuvaro::core {
namespace {

constexpr int kTaskBarAllowance = 32;
constexpr int kOverflowTolerance = 8;
constexpr QSize kSmallestFilledArea(641, 481);
constexpr int kDefaultScrollBarWidth = 16;

void BringFormToFront(QWidget* form) {
  form->setEnabled(true);
  form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
  form->show();
  form->raise();
  form->activateWindow();
  QCoreApplication::processEvents();
}

bool StaysOnTop(const QWidget* form) {
  return form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

bool CaptionHoldsProductTitle(const QWidget* form) {
  return form->windowTitle().contains(
      QString::fromUtf8(kProductTitle.data(), static_cast<qsizetype>(kProductTitle.size())));
}

// A stored extent: dropped for the current one when missing (0 or -1) or when larger than the
// area allows.
int StoredExtent(int stored, int current, int available) {
  if (stored <= 0 || stored > available + kOverflowTolerance) return current;
  return stored;
}

}  // namespace

std::vector<QWidget*> Forms() {
  std::vector<QWidget*> forms;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Window || type == Qt::Dialog) forms.push_back(widget);
  }
  return forms;
}

QWidget* GetMainForm() {
  if (MainForm != nullptr) return MainForm;
  for (QWidget* form : Forms()) {
    if (form->inherits(kMainFormClassName)) return form;
  }
  return nullptr;
}

QRect GetWorkArea() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->availableGeometry() : QRect();
}

int GetWorkAreaHeight() { return GetWorkArea().height(); }

QRect AvailableArea() {
  const QRect workArea = GetWorkArea();
  if (!workArea.isEmpty()) return workArea;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QRect();
  const QRect whole = screen->geometry();
  return QRect(whole.topLeft(), QSize(whole.width(), whole.height() - kTaskBarAllowance));
}

QMargins FrameMargins(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect inner = window->geometry();
  if (frame == inner) return kFrameAllowance;
  return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
          frame.bottom() - inner.bottom()};
}

QPoint CenteredPosition(const QRect& reference, const QSize& size) {
  return QPoint(reference.left() + (reference.width() - size.width()) / 2,
                reference.top() + (reference.height() - size.height()) / 2);
}

void CenterForm(QWidget* form, QWidget* owner) {
  const QRect reference = owner != nullptr ? owner->frameGeometry() : AvailableArea();
  form->move(CenteredPosition(reference, form->frameGeometry().size()));
}

std::optional<QRect> StoredFormGeometry(const QRect& available, const QSize& current, int left,
                                        int top, int width, int height) {
  if (width == -1 && height == -1) return std::nullopt;
  width = StoredExtent(width, current.width(), available.width());
  height = StoredExtent(height, current.height(), available.height());
  const int centredLeft = available.left() + (available.width() - width) / 2;
  if (left == -1 || left + width > available.right() + 1 + kOverflowTolerance) left = centredLeft;
  if (top == -1) {
    top = available.top() + (available.height() - height) / 2;
  } else if (top + height > available.bottom() + 1 + kOverflowTolerance) {
    top = available.bottom() + 1 - height;
  }
  return QRect(left, top, width, height);
}

void PlaceForm(QWidget* form, int left, int top, int width, int height) {
  const QRect available = AvailableArea();
  // Positions are the frame's, sizes the inside's: the inside gets the area less the frame.
  const QMargins frame = FrameMargins(form);
  const QRect room(available.topLeft(), available.size().shrunkBy(frame).expandedTo(QSize(0, 0)));
  const std::optional<QRect> stored =
      StoredFormGeometry(room, form->size(), left, top, width, height);
  if (stored) {
    QRect placed = *stored;
    // A window the program places itself (no stored position: the first start) fits whole.
    if (left == -1 || top == -1) {
      placed.setSize(placed.size().boundedTo(room.size()));
      placed.moveTopLeft(
          {std::clamp(placed.left(), room.left(), room.right() + 1 - placed.width()),
           std::clamp(placed.top(), room.top(), room.bottom() + 1 - placed.height())});
    }
    form->move(placed.topLeft());
    form->resize(placed.size());
    return;
  }
  if (available.width() >= kSmallestFilledArea.width() &&
      available.height() >= kSmallestFilledArea.height()) {
    form->resize(room.size());
  }
  form->move(CenteredPosition(available, form->size().grownBy(frame)));
}

void MinimizeAllForms() {
  const std::vector<QWidget*> forms = Forms();
  for (auto form = forms.rbegin(); form != forms.rend(); ++form) {
    // Hiding a window that runs its own modal loop would end the loop and the window's work with
    // it; such a window is minimised instead and comes back with the others.
    if ((*form)->isVisible() && (*form)->isModal()) {
      (*form)->showMinimized();
    } else {
      (*form)->hide();
    }
  }
  if (QWidget* mainForm = GetMainForm(); mainForm != nullptr) mainForm->showMinimized();
}

void BringAppToFront() {
  QWidget* mainForm = GetMainForm();
  if (mainForm == nullptr) return;
  BringFormToFront(mainForm);
  // Event handlers run between the windows and may destroy some of them, so each pass takes the
  // list anew and skips windows that have gone.
  const auto bringEach = [](auto&& selected) {
    const std::vector<QWidget*> current = Forms();
    const std::vector<QPointer<QWidget>> forms(current.rbegin(), current.rend());
    for (const QPointer<QWidget>& form : forms) {
      if (form && selected(form.data())) BringFormToFront(form.data());
    }
  };
  bringEach([](const QWidget* form) { return !form->inherits(kMainFormClassName); });
  bringEach(StaysOnTop);
  bringEach([](const QWidget* form) { return StaysOnTop(form) && CaptionHoldsProductTitle(form); });
}

void ProcessMessagesAndSleep(int milliseconds) {
  QCoreApplication::processEvents();
  if (milliseconds <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

int GetScrollBarWidth() {
  const int width = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  return width > 0 ? width : kDefaultScrollBarWidth;
}

}  // namespace tuvaro::core
