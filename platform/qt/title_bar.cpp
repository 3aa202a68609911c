#include "platform/qt/title_bar.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>

namespace tuvaro::platform {
namespace {

// The window menu, minimise, maximise and close buttons, and the gaps around the title.
constexpr int kTitleBarButtonsRoom = 160;

}  // namespace

int TitleBarWidth(const QWidget* window, const QString& caption) {
  QFont titleFont = window->font();
  titleFont.setBold(true);
  return QFontMetrics(titleFont).horizontalAdvance(caption) + kTitleBarButtonsRoom;
}

}  // namespace tuvaro::platform
