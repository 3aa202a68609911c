#include "ui/main_window/shell_widgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTabBar>

namespace tuvaro::ui {
namespace {

// The blank space, in pixels, beside the caption of a tab (both sides together).
constexpr int kCompactTabSpace = 12;

class TCompactTabStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return kCompactTabSpace;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }
};

}  // namespace

TStatusPanel::TStatusPanel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

void TStatusPanel::ShowText(const QString& text) {
  setText(text);
  UpdateHint();
}

QSize TStatusPanel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

QSize TStatusPanel::sizeHint() const { return {0, QLabel::sizeHint().height()}; }

bool TStatusPanel::TextFits() const {
  return fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
}

void TStatusPanel::UpdateHint() { setToolTip(TextFits() ? QString() : text()); }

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
