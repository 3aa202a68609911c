#pragma once

#include <QEvent>
#include <QLineEdit>
#include <QString>
#include <QTimer>

#include "ui/support/event_relay.h"

namespace tuvaro::ui {

// Selects `sample` whenever `edit` takes the focus while it still shows it (a provisional name,
// a placeholder address, the start of a URL), so that typing replaces the sample instead of
// appending to it. The selection waits for the event loop: the mouse press that gave the focus
// places the cursor after the focus event.
inline void SelectSampleTextOnFocus(QLineEdit* edit, const QString& sample) {
  new TEventRelay(edit, [edit, sample](QEvent* event) {
    if (event->type() == QEvent::FocusIn && edit->text() == sample) {
      QTimer::singleShot(0, edit, [edit, sample] {
        if (edit->text() == sample) edit->selectAll();
      });
    }
    return false;
  });
}

}  // namespace tuvaro::ui
