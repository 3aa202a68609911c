/*
 * Passes the four setters through Change, which stores the value before it emits, so a listener
 * reads the new state; setting an equal value emits nothing, which also stops handlers that set it
 * again.
 */
#include "ui/main_window/session.h"

namespace tuvaro::ui {

template <class T>
void TSession::Change(T& value, T changed) {
  if (value == changed) return;
  value = changed;
  emit Changed();
}

void TSession::SetCurrentProject(core::TProject* project) { Change(currentProject_, project); }

void TSession::SetSearchRunning(bool running) { Change(searchRunning_, running); }

void TSession::SetLinkCheckRunning(bool running) { Change(linkCheckRunning_, running); }

void TSession::SetClosing(bool closing) { Change(closing_, closing); }

}  // namespace tuvaro::ui
