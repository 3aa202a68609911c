#include "ui/main_window/close_on_signal.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/pages/link_check_page.h"
#include "ui/main_window/session.h"

namespace tuvaro::ui {
namespace {

constexpr char kCloseTimerName[] = "TerminationCloseTimer";
// How often the running loops are looked at until they have ended.
constexpr int kCloseCheckMilliseconds = 50;

// Closes every visible window but the main window, the last opened first: a dialog's loop ends,
// a search window stops its search, a progress window cancels its command.
void CloseOtherWindows(const TMainForm& form) {
  const QWidgetList windows = QApplication::topLevelWidgets();
  for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
    if (*window != &form && (*window)->isVisible()) (*window)->close();
  }
}

}  // namespace

void CloseOnTerminationSignal(TMainForm& form) {
  if (form.findChild<QTimer*>(kCloseTimerName) != nullptr) return;
  // The loops of the long commands end at their next pass; closing is refused while they run.
  // A link check stops as its Stop button stops it, keeping the results so far.
  form.Search().StopRequested = true;
  form.LinkCheck().StopLinkCheck();
  auto* timer = new QTimer(&form);
  timer->setObjectName(kCloseTimerName);
  timer->setInterval(kCloseCheckMilliseconds);
  QObject::connect(timer, &QTimer::timeout, &form, [&form, timer] {
    if (!form.Session().Idle()) return CloseOtherWindows(form);
    timer->stop();
    timer->deleteLater();
    form.MenuFileExitClick();
  });
  timer->start();
}

}  // namespace tuvaro::ui
