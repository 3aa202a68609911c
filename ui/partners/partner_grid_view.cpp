#include "ui/partners/partner_grid_view.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QSpinBox>
#include <QStyleFactory>
#include <QStyleOptionHeader>
#include <QTableView>
#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/partners/partner_grid_model.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

int PickListRows(int column) { return column == kStatusColumn ? 20 : 30; }

// Every in-place editor gets a white background, and text that reads on it.
void PaintEditorWhite(QWidget* editor) {
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Base, Qt::white);
  MakeReadableOn(palette, QPalette::Text, Qt::white);
  editor->setPalette(palette);
}

double RelativeLuminance(const QColor& color) {
  const auto linear = [](float channel) {
    return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
  };
  const QColor rgb = color.toRgb();
  return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

}  // namespace

double ContrastRatio(const QColor& first, const QColor& second) {
  const double a = RelativeLuminance(first) + 0.05;
  const double b = RelativeLuminance(second) + 0.05;
  return std::max(a, b) / std::min(a, b);
}

void MakeReadableOn(QPalette& palette, QPalette::ColorRole textRole, const QColor& background) {
  if (ContrastRatio(palette.color(textRole), background) >= kReadableContrast) return;
  const bool blackReads =
      ContrastRatio(Qt::black, background) >= ContrastRatio(Qt::white, background);
  const QColor text = blackReads ? Qt::black : Qt::white;
  const QColor field = blackReads ? Qt::white : Qt::black;
  for (const QPalette::ColorRole role :
       {QPalette::Text, QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText}) {
    palette.setColor(role, text);
  }
  for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Window, QPalette::Button}) {
    palette.setColor(role, field);
  }
}

core::TColor ShadeOf(core::TColor color, double factor) {
  core::THLSRec hls = core::RGBToHSL(core::ColorToRGB(color));
  hls.lightness = std::clamp(static_cast<int>(std::lround(hls.lightness * factor)), 0, 255);
  return core::RGBRecToColor(core::HSLToRGB(hls));
}

QColor ToQColor(core::TColor color) {
  const core::TRGBRec rgb = core::ColorToRGB(color);
  return QColor(std::clamp(rgb.red, 0, 255), rgb.green, rgb.blue);
}

// --- Cells

TPartnerGridDelegate::TPartnerGridDelegate(QTableView* grid)
    : QStyledItemDelegate(grid), grid_(grid) {}

void TPartnerGridDelegate::SetRowColors(QColor odd, QColor even) {
  oddColor_ = odd;
  evenColor_ = even;
}

void TPartnerGridDelegate::SetPickItems(int column, const QStringList& items) {
  pickItems_.at(static_cast<std::size_t>(column)) = items;
}

const QStringList& TPartnerGridDelegate::PickItems(int column) const {
  return pickItems_.at(static_cast<std::size_t>(column));
}

void TPartnerGridDelegate::SetPickRule(int column, TPickRule rule) {
  pickRules_.at(static_cast<std::size_t>(column)) = std::move(rule);
}

void TPartnerGridDelegate::WritePick(const QPersistentModelIndex& cell,
                                     const QString& picked) const {
  if (!cell.isValid()) return;
  std::string value = picked.toStdString();
  const TPickRule& rule = pickRules_.at(static_cast<std::size_t>(cell.column()));
  if (rule && !rule(value)) return;
  // The rule's dialog may have changed the rows under the cell; a row gone takes nothing.
  if (cell.isValid()) grid_->model()->setData(cell, QString::fromStdString(value));
}

bool TPartnerGridDelegate::InFocusedRow(const QModelIndex& index) const {
  const QModelIndex current = grid_->currentIndex();
  return current.isValid() && current.row() == index.row();
}

QColor TPartnerGridDelegate::CellBackground(const QModelIndex& index, bool selected) const {
  const bool focused = InFocusedRow(index);
  if (!selected && !focused) return index.row() % 2 == 0 ? evenColor_ : oddColor_;
  if (focused && index.column() == grid_->currentIndex().column()) return Qt::white;
  return {};
}

QColor TPartnerGridDelegate::URLTextColor(const QModelIndex& index, bool selected) const {
  if (!selected && !InFocusedRow(index)) return Qt::blue;
  if (grid_->currentIndex().column() == kURLColumn) return Qt::black;
  // White only on the selection's colour: a focused row that is not selected keeps a light
  // background.
  return selected ? Qt::white : Qt::blue;
}

void TPartnerGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  QStyleOptionViewItem cell(option);
  initStyleOption(&cell, index);
  const bool selected = cell.state.testFlag(QStyle::State_Selected);
  const QColor background = CellBackground(index, selected);
  if (background.isValid()) {
    cell.backgroundBrush = background;
    cell.state &= ~QStyle::State_Selected;
  }
  if (index.column() == kURLColumn) {
    cell.font.setUnderline(true);
    const QColor text = URLTextColor(index, selected);
    cell.palette.setColor(QPalette::Text, text);
    cell.palette.setColor(QPalette::HighlightedText, text);
  }
  // The row colours and the URL's blue are fixed while the text, check boxes and fields follow
  // the desktop's palette, which may be dark. The selection keeps the palette's own pairing.
  if (!cell.state.testFlag(QStyle::State_Selected)) {
    MakeReadableOn(cell.palette, QPalette::Text,
                   background.isValid() ? background : cell.palette.color(QPalette::Base));
  }
  grid_->style()->drawControl(QStyle::CE_ItemViewItem, &cell, painter, grid_);
}

QWidget* TPartnerGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
  QWidget* editor = nullptr;
  switch (PartnerGridColumnKind(index.column())) {
    case TGridColumnKind::Spin: {
      auto* spin = new QSpinBox(parent);
      spin->setRange(0, kMaximumRelevance);
      spin->setAlignment(Qt::AlignCenter);
      editor = spin;
      break;
    }
    case TGridColumnKind::PickList: {
      auto* pick = new QComboBox(parent);
      pick->addItems(PickItems(index.column()));
      pick->setMaxVisibleItems(PickListRows(index.column()));
      // A picked value is stored at once, as the list closes; the editor closes first, so that a
      // dialog of the column's rule takes the focus from no editor. Only a pick writes: leaving
      // the editor without one (Tab, a click elsewhere, Escape) keeps the stored value.
      const QPersistentModelIndex cell(index);
      connect(pick, &QComboBox::activated, this, [this, pick, cell](int item) {
        const QString picked = pick->itemText(item);
        emit const_cast<TPartnerGridDelegate*>(this)->closeEditor(pick);
        WritePick(cell, picked);
      });
      editor = pick;
      break;
    }
    default:
      return QStyledItemDelegate::createEditor(parent, option, index);
  }
  PaintEditorWhite(editor);
  return editor;
}

void TPartnerGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QVariant value = index.data(Qt::EditRole);
  if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    spin->setValue(value.toInt());
  } else if (auto* pick = qobject_cast<QComboBox*>(editor)) {
    // A stored value the list does not offer shows as the box's placeholder.
    pick->setCurrentIndex(pick->findText(value.toString()));
    pick->setPlaceholderText(value.toString());
  } else {
    QStyledItemDelegate::setEditorData(editor, index);
  }
}

void TPartnerGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                        const QModelIndex& index) const {
  if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
    spin->interpretText();
    model->setData(index, spin->value());
  } else if (qobject_cast<QComboBox*>(editor) != nullptr) {
    // A pick list writes only what is picked in it, at the pick.
  } else {
    QStyledItemDelegate::setModelData(editor, model, index);
  }
}

// --- Grid lines

TPartnerGridStyle::TPartnerGridStyle()
    : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

int TPartnerGridStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
  if (hint == SH_Table_GridLineColor && gridLineColor_.isValid()) {
    return static_cast<int>(gridLineColor_.rgba());
  }
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// --- Headers

TPartnerGridHeader::TPartnerGridHeader(QTableView* grid)
    : QHeaderView(Qt::Horizontal, grid), grid_(grid) {
  setDefaultAlignment(Qt::Alignment(Qt::AlignCenter | Qt::TextWordWrap));
  FitTwoRows();
  setSectionsMovable(false);
  setSectionsClickable(true);
  setHighlightSections(false);
}

void TPartnerGridHeader::FitTwoRows() {
  const int margins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this) + 2;
  setFixedHeight(std::max(kMinimumHeight, 2 * fontMetrics().lineSpacing() + margins));
}

void TPartnerGridHeader::changeEvent(QEvent* event) {
  QHeaderView::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) FitTwoRows();
}

std::pair<QColor, QColor> TPartnerGridHeader::SectionColors(int column) const {
  const QModelIndex current = grid_->currentIndex();
  if (current.isValid() && current.column() == column) {
    return {palette().color(QPalette::Highlight), palette().color(QPalette::HighlightedText)};
  }
  return {palette().color(QPalette::Button), palette().color(QPalette::WindowText)};
}

void TPartnerGridHeader::initStyleOptionForIndex(QStyleOptionHeader* option,
                                                 int logicalIndex) const {
  QHeaderView::initStyleOptionForIndex(option, logicalIndex);
  // The model's alignment replaces the header's default one, which carried the word wrap: a
  // caption longer than its column goes on to the second row instead of being cut.
  option->textAlignment = Qt::Alignment(option->textAlignment.toInt() | Qt::TextWordWrap);
  const auto [background, text] = SectionColors(logicalIndex);
  option->palette.setColor(QPalette::Button, background);
  option->palette.setColor(QPalette::Window, background);
  option->palette.setColor(QPalette::ButtonText, text);
  option->palette.setColor(QPalette::WindowText, text);
}

}  // namespace tuvaro::ui
