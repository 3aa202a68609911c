#pragma once

#include <QColor>
#include <QHeaderView>
#include <QPalette>
#include <QProxyStyle>
#include <QStringList>
#include <QStyledItemDelegate>
#include <array>
#include <functional>
#include <string>

#include "core/options/colour_utilities.h"

class QTableView;

// How the partner grid (ListGrid) paints and edits its cells and headers: row colours from the
// configured grid colour, the underlined URL column, the highlighted header of the focused column
// and the in-place editors (spin, pick lists, check boxes). Main thread only.
namespace tuvaro::ui {

// The configured default of the grid colour: red 216, green 235, blue 235.
inline constexpr core::TColor kDefaultGridColumnColor = 15461336;

// `color` with its lightness (0..255 scale) multiplied by `factor`, rounded and kept in 0..255.
core::TColor ShadeOf(core::TColor color, double factor);

// A plain colour value (red + 256 * green + 65536 * blue) as Qt's colour.
QColor ToQColor(core::TColor color);

// The contrast of two colours as readers perceive it, from 1 (the same) to 21 (black and white):
// the ratio of their relative luminances, each plus 0.05.
double ContrastRatio(const QColor& first, const QColor& second);

// The least contrast at which text reads well (4.5, the common accessibility rule).
inline constexpr double kReadableContrast = 4.5;

// Makes `palette` read on `background`: when its `textRole` colour does not stand out from it (a
// dark desktop palette's light text on the grid's light rows), the texts take black or white,
// whichever stands out more, and the fields (check boxes, editors) the opposite. A palette that
// reads already stays as it is.
void MakeReadableOn(QPalette& palette, QPalette::ColorRole textRole, const QColor& background);

// Paints the cells and makes the in-place editors. The grid colours and the pick lists are the
// window's; the delegate only reads them.
class TPartnerGridDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit TPartnerGridDelegate(QTableView* grid);

  // Odd rows (1, 3, ...) and even rows (0, 2, ...).
  void SetRowColors(QColor odd, QColor even);
  // The items of a pick-list column.
  void SetPickItems(int column, const QStringList& items);
  const QStringList& PickItems(int column) const;
  // Decides on a value picked in `column`'s list before it is written: false refuses the pick;
  // the rule may change the value (a name it asked the user for) and may show dialogs.
  using TPickRule = std::function<bool(std::string& value)>;
  void SetPickRule(int column, TPickRule rule);

  // The background of a cell that is not drawn with the selection colours; invalid for those.
  QColor CellBackground(const QModelIndex& index, bool selected) const;
  // The URL column's text colour.
  QColor URLTextColor(const QModelIndex& index, bool selected) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override;

 private:
  bool InFocusedRow(const QModelIndex& index) const;
  // Writes `picked` into `cell` as the column's rule lets it.
  void WritePick(const QPersistentModelIndex& cell, const QString& picked) const;

  QTableView* grid_;
  QColor oddColor_;
  QColor evenColor_;
  std::array<QStringList, 8> pickItems_;
  std::array<TPickRule, 8> pickRules_;
};

// The grid's style: the application's own with the grid's line colour.
class TPartnerGridStyle : public QProxyStyle {
  Q_OBJECT

 public:
  TPartnerGridStyle();

  QColor GridLineColor() const { return gridLineColor_; }
  void SetGridLineColor(QColor color) { gridLineColor_ = color; }

  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;

 private:
  QColor gridLineColor_;
};

// The grid's header: the focused column's header in the highlight colours, every other one in
// button face; texts centred over two rows.
class TPartnerGridHeader : public QHeaderView {
  Q_OBJECT

 public:
  explicit TPartnerGridHeader(QTableView* grid);

  // The least height of the two header rows; a larger font makes them as tall as two lines of
  // its text need. A point below height() lies on the rows.
  static constexpr int kMinimumHeight = 30;

  // Background and text colour of the header of `column`.
  std::pair<QColor, QColor> SectionColors(int column) const;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;
  void changeEvent(QEvent* event) override;

 private:
  // Fixes the height at two lines of the header's font and the style's margins.
  void FitTwoRows();

  QTableView* grid_;
};

}  // namespace tuvaro::ui
