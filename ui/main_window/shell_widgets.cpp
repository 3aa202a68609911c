#include "ui/main_window/shell_widgets.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <algorithm>

#include "ui/support/plain_text_labels.h"

namespace tuvaro::ui {
namespace {

// The blank space, in pixels, beside the caption of a tab (both sides together).
constexpr int kCompactTabSpace = 8;

// Tabs with less blank space beside their captions than the style's own. The blanks a caption
// carries around its words count towards that space, so every tab shows the same room beside its
// words whether its caption has them or not.
//
// The caption is laid out inside its tab by the style beneath, with the room it knows: a desktop
// style that is itself a proxy (qt6ct's) asks its own room, not this one's, and cut letters off
// both ends of every caption. So the caption is drawn in a rectangle widened by the difference,
// which leaves it exactly the words' width whichever room the style beneath takes.
class TCompactTabStyle : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return kCompactTabSpace;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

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

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option);
    if (element != CE_TabBarTab || tab == nullptr) {
      return QProxyStyle::drawControl(element, option, painter, widget);
    }
    proxy()->drawControl(CE_TabBarTabShape, tab, painter, widget);
    QStyleOptionTab caption(*tab);
    const int widen =
        std::max(0, baseStyle()->pixelMetric(PM_TabBarTabHSpace, tab, widget) - kCompactTabSpace);
    caption.rect.adjust(-widen / 2, 0, widen - widen / 2, 0);
    proxy()->drawControl(CE_TabBarTabLabel, &caption, painter, widget);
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
