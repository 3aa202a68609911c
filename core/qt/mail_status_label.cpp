/*
 * Wraps a label, which must outlive the callback, as a status sink that repaints without the event
 * loop.
 */
#include "core/qt/mail_status_label.h"

#include <QLabel>

namespace tuvaro::core {

TMailStatus MailStatusLabel(QLabel* label) {
  if (label == nullptr) return {};
  return [label](std::string_view text) {
    label->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    label->repaint();
  };
}

}  // namespace tuvaro::core
