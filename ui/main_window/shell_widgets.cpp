/*
 * Provides a one-line status label that shortens its text to fit, and a tab widget whose tabs wrap
 * into several rows. The tab bar derives from QTabBar but works out its own geometry: Rows splits
 * the tabs by width, ShownTabs turns the rows into rectangles, and painting, hit testing and size
 * hints build on these. The geometry is computed anew on each call, so there is no stored layout
 * to keep up to date. A proxy style narrows the tabs, and the page control puts the bar in place
 * and wraps each page in a scroll area.
 */
#include "ui/main_window/shell_widgets.h"

#include <QCursor>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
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
    // The style beneath measures the whole caption, so the width of its outer blanks is taken off
    // again: if the caption measures 100 pixels and its trimmed words 90, the tab becomes 10
    // narrower.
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
    // Everything but a whole tab goes to the style beneath unchanged.
    if (element != CE_TabBarTab || tab == nullptr) {
      return QProxyStyle::drawControl(element, option, painter, widget);
    }
    // Shape and label are drawn apart, so that the shape keeps the tab's real rectangle and only
    // the label gets the wider one.
    proxy()->drawControl(CE_TabBarTabShape, tab, painter, widget);
    QStyleOptionTab caption(*tab);
    // Asks the base style, as this style's own answer is the compact value. With a room of 25
    // there, widen is 17: the left edge moves out by 8 and the right by 9. A style with less room
    // than the compact value gives 0.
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

// Use this rather than setText, which would leave the tool tip on the former text until the next
// resize.
void TStatusPanel::ShowText(const QString& text) {
  setText(text);
  if (widthFollowsText_) updateGeometry();
  UpdateHint();
}

// A minimum width of 0 lets a layout make the panel narrower than its text; paintEvent then
// shortens what is shown.
QSize TStatusPanel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void TStatusPanel::SetWidthFollowsText(bool follows) {
  widthFollowsText_ = follows;
  updateGeometry();
}

// Without widthFollowsText_ the panel asks for no width, so a long message does not push its
// neighbours aside.
QSize TStatusPanel::sizeHint() const {
  return {widthFollowsText_ ? QLabel::sizeHint().width() : 0, QLabel::sizeHint().height()};
}

// Measures against the same rectangle as paintEvent, so the full text is offered as a tool tip
// when the panel shortens it.
bool TStatusPanel::TextFits() const {
  return fontMetrics().horizontalAdvance(text()) <= contentsRect().width();
}

void TStatusPanel::UpdateHint() { setToolTip(TextFits() ? QString() : PlainToolTip(text())); }

// Replaces QLabel's painting altogether: only the text is drawn, cut with an ellipsis at the
// right.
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

TTabRowsBar::TTabRowsBar(QWidget* parent) : QTabBar(parent) {
  auto* style = new TCompactTabStyle;
  // setStyle does not take ownership; as a child of the bar the style is deleted with it.
  style->setParent(this);
  setStyle(style);
  setElideMode(Qt::ElideNone);
  setUsesScrollButtons(false);
  setExpanding(false);
  // The selected tab's row moves next to the page.
  connect(this, &QTabBar::currentChanged, this, [this] { update(); });
}

// One height for every row, that of the tallest tab; 0 without tabs.
int TTabRowsBar::RowHeight() const {
  int height = 0;
  for (int tab = 0; tab < count(); ++tab) height = std::max(height, tabSizeHint(tab).height());
  return height;
}

// The bar's own width follows from the size hint that this value feeds, so the parent's width is
// asked first.
int TTabRowsBar::OfferedWidth() const {
  return parentWidget() != nullptr ? parentWidget()->width() : width();
}

// Fills each row until the next tab no longer fits. With a width of 200 and tabs of 80, 70, 60 and
// 90 the rows are {0, 1} and {2, 3}, as 80 + 70 + 60 exceeds 200. A tab wider than the bar gets a
// row to itself, and no row is empty.
std::vector<std::vector<int>> TTabRowsBar::Rows(int width) const {
  std::vector<std::vector<int>> rows;
  int used = 0;
  for (int tab = 0; tab < count(); ++tab) {
    const int tabWidth = tabSizeHint(tab).width();
    if (rows.empty() || used + tabWidth > width) {
      rows.emplace_back();
      used = 0;
    }
    rows.back().push_back(tab);
    used += tabWidth;
  }
  return rows;
}

std::vector<TTabRowsBar::TShownTab> TTabRowsBar::ShownTabs(int width) const {
  std::vector<TShownTab> shown(count());
  const std::vector<std::vector<int>> rows = Rows(width);
  const int rowCount = static_cast<int>(rows.size());
  const int height = RowHeight();
  // Stays 0 when no tab is selected.
  int selectedRow = 0;
  for (int row = 0; row < rowCount; ++row) {
    if (std::ranges::find(rows[row], currentIndex()) != rows[row].end()) selectedRow = row;
  }
  const bool pageAbove = shape() == RoundedSouth || shape() == TriangularSouth;
  for (int row = 0; row < rowCount; ++row) {
    // Turns the rows round so that the selected one touches the page. With three rows and row 1
    // selected, rows 0, 1 and 2 get 2, 0 and 1; with the page below, row 1 is then placed at the
    // bottom. Adding rowCount keeps the remainder from going negative.
    const int fromPage = (row - selectedRow + rowCount) % rowCount;
    const int top = (pageAbove ? fromPage : rowCount - 1 - fromPage) * height;
    const std::vector<int>& tabs = rows[row];
    const int tabCount = static_cast<int>(tabs.size());
    // A single row keeps its natural widths; several rows are stretched to the full width so their
    // right edges line up. A tab wider than the bar would make the rest negative, hence the
    // maximum with 0.
    int spare = 0;
    if (rowCount > 1) {
      spare = width;
      for (const int tab : tabs) spare -= tabSizeHint(tab).width();
      spare = std::max(0, spare);
    }
    int left = 0;
    for (int i = 0; i < tabCount; ++i) {
      // Takes differences of running shares so that rounding loses no pixel: 10 spare pixels over
      // three tabs give 3, 3 and 4.
      const int stretch = spare * (i + 1) / tabCount - spare * i / tabCount;
      const int tabWidth = tabSizeHint(tabs[i]).width() + stretch;
      TShownTab& tab = shown[tabs[i]];
      tab.Rect = QRect(left, top, tabWidth, height);
      // The place within its own row, not within the bar, so each row is drawn with its own first
      // and last tab.
      tab.Position = tabCount == 1       ? QStyleOptionTab::OnlyOneTab
                     : i == 0            ? QStyleOptionTab::Beginning
                     : i == tabCount - 1 ? QStyleOptionTab::End
                                         : QStyleOptionTab::Middle;
      left += tabWidth;
    }
  }
  return shown;
}

QRect TTabRowsBar::ShownTabRect(int index) const {
  if (index < 0 || index >= count()) return {};
  return ShownTabs(width())[index].Rect;
}

int TTabRowsBar::RowCount() const { return static_cast<int>(Rows(width()).size()); }

// Returns -1 for a disabled tab as well as for a point beside the tabs.
int TTabRowsBar::ShownTabAt(QPoint point) const {
  const std::vector<TShownTab> shown = ShownTabs(width());
  for (int tab = 0; tab < count(); ++tab) {
    if (isTabEnabled(tab) && shown[tab].Rect.contains(point)) return tab;
  }
  return -1;
}

// For tabs of 80, 70, 60 and 90 and an offered width of 200 the hint is 200 wide and two rows
// high; with 300 or more offered it is one row.
QSize TTabRowsBar::sizeHint() const {
  if (count() == 0) return QTabBar::sizeHint();
  int oneRow = 0;
  for (int tab = 0; tab < count(); ++tab) oneRow += tabSizeHint(tab).width();
  const int offered = OfferedWidth();
  const int width = offered > 0 ? std::min(oneRow, offered) : oneRow;
  return {width, static_cast<int>(Rows(width).size()) * RowHeight()};
}

QSize TTabRowsBar::minimumSizeHint() const {
  int widest = 0;
  for (int tab = 0; tab < count(); ++tab) widest = std::max(widest, tabSizeHint(tab).width());
  return {widest, sizeHint().height()};
}

bool TTabRowsBar::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::HoverMove || type == QEvent::HoverEnter || type == QEvent::HoverLeave) {
    // Repaints the whole bar, because the hovered tab is found from the wrapped rectangles in
    // paintEvent.
    update();
  }
  return QTabBar::event(event);
}

void TTabRowsBar::resizeEvent(QResizeEvent* event) {
  QTabBar::resizeEvent(event);
  // The height beyond the first row: three rows of 24 give 48, and a bar without tabs gives 0.
  // Emitting only on a change keeps a listener that resizes the bar from being called for nothing.
  const int extra = (std::max(RowCount(), 1) - 1) * RowHeight();
  if (extra == extraRowsHeight_) return;
  extraRowsHeight_ = extra;
  emit ExtraRowsHeightChanged(extra);
}

void TTabRowsBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const std::vector<TShownTab> shown = ShownTabs(width());
  const int hovered = underMouse() ? ShownTabAt(mapFromGlobal(QCursor::pos())) : -1;
  const auto drawTab = [&](int tab) {
    QStyleOptionTab option;
    initStyleOption(&option, tab);
    option.rect = QRect(QPoint(0, 0), shown[tab].Rect.size());
    option.position = shown[tab].Position;
    option.state.setFlag(QStyle::State_MouseOver, tab == hovered);
    // Styles mirror a tab's shape within the bar's first row (Fusion's tabs beneath a page), so
    // each tab is drawn there and moved to its row.
    painter.save();
    painter.translate(shown[tab].Rect.topLeft());
    style()->drawControl(QStyle::CE_TabBarTab, &option, &painter, this);
    painter.restore();
  };
  // The selected tab last, over its neighbours' edges.
  for (int tab = 0; tab < count(); ++tab) {
    if (tab != currentIndex()) drawTab(tab);
  }
  if (currentIndex() >= 0) drawTab(currentIndex());
}

void TTabRowsBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  // Remembered for the release. The style decides whether the press or the release selects, and
  // the two handlers test for one case each.
  pressedTab_ = ShownTabAt(event->position().toPoint());
  if (pressedTab_ >= 0 && style()->styleHint(QStyle::SH_TabBar_SelectMouseType, nullptr, this) ==
                              QEvent::MouseButtonPress) {
    setCurrentIndex(pressedTab_);
  }
  event->accept();
}

// Leaves out the base class, whose handling of a drag rests on its own tab geometry.
void TTabRowsBar::mouseMoveEvent(QMouseEvent* event) { event->accept(); }

void TTabRowsBar::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  const int released = ShownTabAt(event->position().toPoint());
  // Selects only when the button is released over the tab it was pressed on; moving off the tab
  // first cancels the click.
  if (released >= 0 && released == pressedTab_ &&
      style()->styleHint(QStyle::SH_TabBar_SelectMouseType, nullptr, this) ==
          QEvent::MouseButtonRelease) {
    setCurrentIndex(released);
  }
  pressedTab_ = -1;
  event->accept();
}

void TTabRowsBar::mouseDoubleClickEvent(QMouseEvent* event) {
  const int tab = ShownTabAt(event->position().toPoint());
  if (tab >= 0) emit tabBarDoubleClicked(tab);
  // Qt sends this event in place of the second press, so without the call a quick second click on
  // a tab would be lost.
  mousePressEvent(event);
}

TPageControl::TPageControl(QWidget* parent) : QTabWidget(parent) {
  // Comes before any page is added, as QTabWidget requires; TabRows relies on this bar for its
  // cast.
  setTabBar(new TTabRowsBar(this));
}

TTabRowsBar* TPageControl::TabRows() const { return static_cast<TTabRowsBar*>(tabBar()); }

// The page needs its object name beforehand, since the scroller's is made from it. The tab's
// widget is the scroller, so widget(index) does not return the page itself.
void TPageControl::AddPage(QWidget* page, const QString& caption) {
  auto* scroller = new QScrollArea(this);
  scroller->setObjectName(page->objectName() + "Scroller");
  scroller->setFrameShape(QFrame::NoFrame);
  scroller->setWidgetResizable(true);
  scroller->setWidget(page);
  addTab(scroller, caption);
}

}  // namespace tuvaro::ui
