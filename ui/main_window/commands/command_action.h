#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>

namespace tuvaro::ui {

// A menu item of a command family, named `name`, with its caption and (when not null) its
// shortcut; the window places it in its menus.
inline QAction* MakeCommandAction(QObject* owner, const char* name, const char* caption,
                                  const char* shortCut = nullptr) {
  auto* action = new QAction(QString::fromUtf8(caption), owner);
  action->setObjectName(name);
  if (shortCut != nullptr) action->setShortcut(QKeySequence(shortCut));
  return action;
}

}  // namespace tuvaro::ui
