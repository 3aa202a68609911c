#pragma once

#include <QString>

class QWidget;

namespace tuvaro::platform {

// The width a window titled `caption` needs for the window manager to show the whole title: the
// title in the bold face title bars use, and room for the frame's buttons.
int TitleBarWidth(const QWidget* window, const QString& caption);

}  // namespace tuvaro::platform
