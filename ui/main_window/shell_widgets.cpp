#include "ui/main_window/shell_widgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>

#include "ui/support/plain_text_labels.h"

namespace tuvaro::ui {
namespace {

// The blanks a caption carries around its words count towards the tab's blank space, so every tab
// shows the same room beside its words whether its caption has them or not. The room itself stays
// the desktop style's: a style may lay out the caption inside the tab by its own room rather than
// asking this one (a platform style that is itself a proxy), and a narrower room cut letters off
// both ends of every caption.
class TCompactTabStyle : public QProxyStyle {
 public:
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize tab = QProxyStyle::sizeFromContents(type, option, size, widget);
    if (const auto* caption = qstyleoption_cast<const QStyleOptionTab*>(option);
        type == CT_TabBarTab && caption != nullptr) {
      const QString words = caption->text.trimmed();
      tab.rwidth() -= caption->fontMetrics.horizontalAdvance(caption->text) -
                      caption->fontMetrics.horizontalAdvance(words);
    }
    return tab;
  }
};

}  // namespace

TStatusPanel::TStatusPanel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void TStatusPanel::ShowText(const QString& text) {
  setText(text);
  if (widthFollowsText_) updateGeometry();
  UpdateHint();
}

QSize TStatusPanel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void TStatusPanel::SetWidthFollowsText(bool follows) {
  widthFollowsText_ = follows;
  updateGeometry();
}

QSize TStatusPanel::sizeHint() const {
  return {widthFollowsText_ ? QLabel::sizeHint().width() : 0, QLabel::sizeHint().height()};
}

bool TStatusPanel::TextFits() const {
  return fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
}

void TStatusPanel::UpdateHint() { setToolTip(TextFits() ? QString() : PlainToolTip(text())); }

void TStatusPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect area = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
  style()->drawItemText(&painter, area, static_cast<int>(alignment()), palette(), isEnabled(),
                        shown, foregroundRole());
}

void TStatusPanel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  UpdateHint();
}

void MakeTabRowCompact(QTabBar* tabBar) {
  auto* style = new TCompactTabStyle;
  style->setParent(tabBar);
  tabBar->setStyle(style);
  tabBar->setElideMode(Qt::ElideNone);
  tabBar->setUsesScrollButtons(true);
}

}  // namespace tuvaro::ui
