/*
 * Wraps a label as a status callback; without a label the caller gets a default-constructed
 * TMailStatus.
 */
#include "ui/dialogs/mail/mail_status_label.h"

#include <QLabel>

#include "core/qt/qt_text.h"

namespace tuvaro::ui {

core::TMailStatus MailStatusLabel(QLabel* label) {
  if (label == nullptr) return {};
  return [label](std::string_view text) {
    label->setText(core::ToQString(text));
    label->repaint();
  };
}

}  // namespace tuvaro::ui
