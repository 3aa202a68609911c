#include "core/qt/window_utilities.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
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

// A stored extent: the current one when missing (0 or -1); fitted to the area when larger than it
// allows (a screen smaller, or text larger, than when it was stored).
int StoredExtent(int stored, int current, int available) {
  if (stored <= 0) return current;
  if (stored > available + kOverflowTolerance) return available;
  return stored;
}

QRect AvailableAreaOf(const TScreenArea& screen) {
  if (!screen.workArea.isEmpty()) return screen.workArea;
  const QRect& whole = screen.geometry;
  return QRect(whole.topLeft(), QSize(whole.width(), whole.height() - kTaskBarAllowance));
}

qint64 AreaOf(const QRect& rectangle) {
  return rectangle.isEmpty() ? 0 : qint64{rectangle.width()} * rectangle.height();
}

// Watches the main window after MinimizeAllForms: once it is restored (from a task bar, a window
// list or another copy's raise), the modal windows minimised with it come back above it. Without
// this the main window came back greyed, blocked by a modal window that stayed minimised, and a
// desktop without a task bar had no way back to it. Goes with its first restore.
class TModalFormsRestorer : public QObject {
 public:
  explicit TModalFormsRestorer(QWidget* mainForm) : QObject(mainForm), mainForm_(mainForm) {
    setObjectName(kObjectName);
    mainForm->installEventFilter(this);
  }

  static constexpr const char* kObjectName = "ModalFormsRestorer";

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == mainForm_ && event->type() == QEvent::WindowStateChange &&
        !mainForm_->isMinimized()) {
      // After the window system has settled the main window's own restore.
      QTimer::singleShot(0, parent(), [] { RestoreMinimizedModalForms(); });
      deleteLater();
      mainForm_->removeEventFilter(this);
    }
    return false;
  }

 private:
  static void RestoreMinimizedModalForms() {
    const std::vector<QWidget*> forms = Forms();
    const std::vector<QPointer<QWidget>> modal(forms.begin(), forms.end());
    for (const QPointer<QWidget>& form : modal) {
      if (form && form->isVisible() && form->isModal() && form->isMinimized())
        BringFormToFront(form.data());
    }
  }

  QWidget* mainForm_;
};

// The program's windows in the order they stand on the screen, the top one first: the screen's
// window list, which a bring-to-front goes through from its last entry to its first so that every
// window keeps its place, a box above the dialog it was raised from. A window goes to the top when
// it is shown or activated; a modal window stands above every window it blocks. Qt lists its
// windows in no particular order, so every window is watched from the application's start.
class TStackingOrder final : public QObject {
 public:
  using QObject::QObject;

  // `forms` from the top down: the shown modal windows, then the others, each the most recently
  // shown or activated first; windows never shown keep their order, below the others.
  void Sort(std::vector<QWidget*>& forms) const {
    const auto rank = [this](const QWidget* form) {
      const auto found = std::find(recent_.begin(), recent_.end(), form);
      const std::ptrdiff_t place =
          found != recent_.end() ? found - recent_.begin() : std::ssize(recent_);
      return std::pair(!(form->isModal() && form->isVisible()), place);
    };
    std::stable_sort(forms.begin(), forms.end(),
                     [&rank](const QWidget* a, const QWidget* b) { return rank(a) < rank(b); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::WindowActivate) && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow()) {
      MoveToTop(static_cast<QWidget*>(watched));
    }
    return false;
  }

 private:
  void MoveToTop(QWidget* form) {
    std::erase_if(recent_, [form](const QPointer<QWidget>& entry) {
      return entry.isNull() || entry.data() == form;
    });
    recent_.insert(recent_.begin(), form);
  }

  std::vector<QPointer<QWidget>> recent_;
};

// The application's one watcher; gone with the application.
QPointer<TStackingOrder>& StackingOrder() {
  static QPointer<TStackingOrder> order;
  return order;
}

void WatchFormStacking() {
  StackingOrder() = new TStackingOrder(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(StackingOrder());
}
Q_COREAPP_STARTUP_FUNCTION(WatchFormStacking)

void RestoreModalFormsWithMainForm(QWidget* mainForm) {
  if (mainForm->findChild<QObject*>(TModalFormsRestorer::kObjectName, Qt::FindDirectChildrenOnly) ==
      nullptr) {
    new TModalFormsRestorer(mainForm);
  }
}

}  // namespace

std::vector<QWidget*> Forms() {
  std::vector<QWidget*> forms;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    const Qt::WindowType type = widget->windowType();
    if (type == Qt::Window || type == Qt::Dialog) forms.push_back(widget);
  }
  if (StackingOrder()) StackingOrder()->Sort(forms);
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
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return QRect();
  return AvailableAreaOf({screen->geometry(), screen->availableGeometry()});
}

std::vector<TScreenArea> ScreenAreas() {
  std::vector<TScreenArea> screens;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return screens;
  screens.push_back({primary->geometry(), primary->availableGeometry()});
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) screens.push_back({screen->geometry(), screen->availableGeometry()});
  }
  return screens;
}

QRect AvailableAreaFor(const std::vector<TScreenArea>& screens, const QRect& stored) {
  if (screens.empty()) return QRect();
  const TScreenArea* holder = &screens.front();
  qint64 held = 0;
  for (const TScreenArea& screen : screens) {
    const qint64 overlap = AreaOf(screen.geometry.intersected(stored));
    if (overlap > held) {
      holder = &screen;
      held = overlap;
    }
  }
  return AvailableAreaOf(*holder);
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
  return QRect(std::max(left, available.left()), std::max(top, available.top()), width, height);
}

QRect PlacedFormGeometry(const std::vector<TScreenArea>& screens, const QMargins& frame,
                         const QSize& current, int left, int top, int width, int height) {
  const bool positionStored = left != -1 && top != -1 && width > 0 && height > 0;
  const QRect stored =
      positionStored ? QRect(left, top, width, height).marginsAdded(frame) : QRect();
  const QRect available = AvailableAreaFor(screens, stored);
  // The inside gets the area less the frame.
  const QRect room(available.topLeft(), available.size().shrunkBy(frame).expandedTo(QSize(0, 0)));
  if (std::optional<QRect> placed = StoredFormGeometry(room, current, left, top, width, height)) {
    // A window the program places itself (no stored position) fits whole, without the
    // tolerance a position the user chose has.
    if (left == -1 || top == -1) {
      placed->setSize(placed->size().boundedTo(room.size()));
      placed->moveTopLeft(
          {std::clamp(placed->left(), room.left(), room.right() + 1 - placed->width()),
           std::clamp(placed->top(), room.top(), room.bottom() + 1 - placed->height())});
    }
    return *placed;
  }
  QSize size = current;
  if (available.width() >= kSmallestFilledArea.width() &&
      available.height() >= kSmallestFilledArea.height()) {
    size = room.size();
  }
  return QRect(CenteredPosition(available, size.grownBy(frame)), size);
}

void PlaceForm(QWidget* form, int left, int top, int width, int height) {
  const std::vector<TScreenArea> screens = ScreenAreas();
  // Without a screen there is nowhere to place it: it stays where the window system puts it.
  if (screens.empty()) return;
  const QRect placed =
      PlacedFormGeometry(screens, FrameMargins(form), form->size(), left, top, width, height);
  form->move(placed.topLeft());
  form->resize(placed.size());
}

bool WindowPositionsReadable() {
  return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

void MinimizeAllForms() {
  const std::vector<QWidget*> forms = Forms();
  bool modalMinimized = false;
  for (auto form = forms.rbegin(); form != forms.rend(); ++form) {
    // Hiding a window that runs its own modal loop would end the loop and the window's work with
    // it; such a window is minimised instead and comes back with the others.
    if ((*form)->isVisible() && (*form)->isModal()) {
      (*form)->showMinimized();
      modalMinimized = true;
    } else {
      (*form)->hide();
    }
  }
  QWidget* mainForm = GetMainForm();
  if (mainForm == nullptr) return;
  mainForm->showMinimized();
  if (modalMinimized) RestoreModalFormsWithMainForm(mainForm);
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
