/*
 * An event filter on the application turns labels to plain text when Qt polishes them, before they
 * first show; tool tips stay markup and have their text escaped instead.
 */
#include "ui/support/plain_text_labels.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>

namespace tuvaro::ui {
namespace {

// Qt's own tool tip label: it decides per tip whether the tip is markup, which PlainToolTip uses.
constexpr const char* kToolTipLabelName = "qtooltip_label";

class TPlainTextLabels final : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      if (auto* label = qobject_cast<QLabel*>(watched); label != nullptr &&
                                                        label->textFormat() == Qt::AutoText &&
                                                        label->objectName() != kToolTipLabelName) {
        label->setTextFormat(Qt::PlainText);
      }
    }
    // False lets the label handle its own polish event.
    return false;
  }
};

}  // namespace

void InstallPlainTextLabels(QApplication& application) {
  application.installEventFilter(new TPlainTextLabels(&application));
}

QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  // The paragraph tag makes Qt read the tip as markup, and pre-wrap keeps its line breaks: "a<b"
  // goes in as "a&lt;b".
  return "<p style=\"white-space:pre-wrap\">" + text.toHtmlEscaped() + "</p>";
}

}  // namespace tuvaro::ui
