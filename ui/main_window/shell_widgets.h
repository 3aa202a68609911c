#pragma once

#include <QLabel>
#include <QProxyStyle>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTabWidget>
#include <vector>

namespace tuvaro::ui {

// A status-bar panel that keeps to one line of the width the bar gives it: a text too long for it
// ends in "..." and shows whole as the panel's hover hint.
class TStatusPanel : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusPanel(QWidget* parent);

  // Shows `text` (empty: none) and updates the hint.
  void ShowText(const QString& text);

  // A panel that asks for its text's width (taking it where the bar has room left), rather than
  // none; the link-count panel, whose hints are longer than its usual width.
  void SetWidthFollowsText(bool follows);

  // Any width will do: the text is cut to it.
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  bool TextFits() const;
  void UpdateHint();

  bool widthFollowsText_ = false;
};

// The tab bar of the main window's pages: every caption whole (never cut short), with less blank
// space around each than the style's default. Tabs that do not fit the bar's width wrap into
// further rows, each of those rows stretched to the full width, and the row of the selected tab is
// the one next to the page, as a page control with several rows of tabs does; so every tab stays
// in sight without scroll arrows whatever the font.
class TTabRowsBar : public QTabBar {
  Q_OBJECT

 public:
  explicit TTabRowsBar(QWidget* parent = nullptr);

  // Where tab `index` is shown (empty for no such tab).
  QRect ShownTabRect(int index) const;
  int RowCount() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  // The height the rows beyond the first now take: the window keeps that much more room for the
  // page beneath its list.
  void ExtraRowsHeightChanged(int height);

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  struct TShownTab {
    QRect Rect;
    QStyleOptionTab::TabPosition Position = QStyleOptionTab::OnlyOneTab;
  };

  // The tabs of each row, in their order, for a bar `width` pixels wide.
  std::vector<std::vector<int>> Rows(int width) const;
  // Where each tab lies in a bar `width` pixels wide, the selected tab's row next to the page.
  std::vector<TShownTab> ShownTabs(int width) const;
  int RowHeight() const;
  // The width the page control gives the bar.
  int OfferedWidth() const;
  int ShownTabAt(QPoint point) const;

  int pressedTab_ = -1;
  int extraRowsHeight_ = 0;
};

// The main window's page control, whose tabs lie in rows (TTabRowsBar).
class TPageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit TPageControl(QWidget* parent);

  TTabRowsBar* TabRows() const;

  // Adds `page` as the next tab. A page given less room than it needs (the window at its least
  // size, a larger font) scrolls, instead of laying its controls over each other.
  void AddPage(QWidget* page, const QString& caption);
};

}  // namespace tuvaro::ui
