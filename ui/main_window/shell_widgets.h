#pragma once

#include <QLabel>
#include <QProxyStyle>

class QTabBar;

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

// The tab row of the main window's pages: every caption whole (never cut short), with less blank
// space around each than the style's default, so that the nine pages fit the window's start width
// on a 1024 pixel wide screen; a narrower window scrolls the row.
void MakeTabRowCompact(QTabBar* tabBar);

}  // namespace tuvaro::ui
