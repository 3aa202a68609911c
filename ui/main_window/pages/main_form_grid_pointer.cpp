// The pointer over the partner grid: the hand cursor over the URL column and the hints that show
// a cell's whole text when it is cut short.

#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QTimer>
#include <optional>

#include "ui/main_window/main_form.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_grid_view.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

// A text wider than its cell less this margin is cut short.
constexpr int kHintMargin = 5;

// The text of a cell's value, or nothing for a null value.
std::optional<QString> ValueText(const QModelIndex& index) {
  // Reads the value for editing, which may differ from the text drawn in the cell.
  const QVariant value = index.data(Qt::EditRole);
  if (value.isNull()) return std::nullopt;
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? "True" : "False";
  return value.toString();
}

}  // namespace

// `at` is in grid coordinates, header included. With widths of 60 and 200, the hand shows for x
// from 60 to 260.
void TMainForm::ListGridMouseMove(QPoint at) {
  if (partners_->ListGridModel()->rowCount() == 0) return;
  const int urlLeft = listGrid_->columnWidth(kRelevanceColumn);
  const int urlRight = urlLeft + listGrid_->columnWidth(kURLColumn);
  const Qt::CursorShape shape =
      at.y() > TPartnerGridHeader::kHeight && at.x() >= urlLeft && at.x() <= urlRight
          ? Qt::PointingHandCursor
          : Qt::ArrowCursor;
  if (listGrid_->viewport()->cursor().shape() != shape) listGrid_->viewport()->setCursor(shape);

  if (cellHintWindow_ == nullptr) return;
  const QPoint inCells = listGrid_->viewport()->mapFrom(listGrid_, at);
  const QModelIndex cell = listGrid_->indexAt(inCells);
  const int column = listGrid_->columnAt(inCells.x());
  // Movement within one cell ends here, so the hint is not rebuilt for every pixel.
  if (column < 0 || (cell.row() == HintNode && column == HintColumn)) return;
  // Remembered even below the last row, where the row is -1, so coming back to a cell counts as
  // entering it anew.
  HintNode = cell.row();
  HintColumn = column;
  if (!cell.isValid()) return;
  const std::optional<QString> text = ValueText(cell);
  if (!text) return;
  const QRect rect = listGrid_->visualRect(cell);
  const QFontMetrics metrics(listGrid_->font());
  // In a cell 100 wide, a text of 95 fits and one of 96 gets a hint.
  if (metrics.horizontalAdvance(*text) <= rect.width() - kHintMargin) return;
  QRect hint =
      metrics.boundingRect(QRect(0, 0, listGrid_->width(), 0x7fff), Qt::TextWordWrap, *text);
  hint.moveTopLeft(listGrid_->viewport()->mapToGlobal(rect.topLeft()) - QPoint(1, 1));
  cellHintWindow_->setText(*text);
  // The width is fixed first, so that `adjustSize` can find the height of the wrapped text.
  cellHintWindow_->setFixedWidth(hint.width() + 2 * cellHintWindow_->margin() + 2);
  cellHintWindow_->adjustSize();
  cellHintWindow_->move(hint.topLeft());
  cellHintWindow_->show();
}

// Hides the hint once the pointer has left it. Moving to a cell whose text fits does not hide the
// old hint; that is left to this timer.
void TMainForm::HintTimerTimer() {
  if (cellHintWindow_ == nullptr || !cellHintWindow_->isVisible()) return;
  const QRect window = cellHintWindow_->frameGeometry();
  const QPoint pointer = QCursor::pos();
  const bool inside = pointer.x() >= window.left() &&
                      pointer.x() <= window.left() + window.width() &&
                      pointer.y() >= window.top() && pointer.y() <= window.top() + window.height();
  if (!inside) cellHintWindow_->hide();
}

// The remembered cell stays, so its hint returns only after the pointer has been over another one.
void TMainForm::CloseCellHint() {
  if (cellHintWindow_ != nullptr) cellHintWindow_->hide();
}

}  // namespace tuvaro::ui
