// The pointer over the partner grid: the hand cursor over the URL column and the hints that show
// a cell's whole text when it is cut short.

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <optional>

#include "ui/main_window/pages/grid_panel.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_grid_view.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

// A text wider than its cell less this margin is cut short.
constexpr int kHintMargin = 5;

// The text of a cell's value, or nothing for a null value.
std::optional<QString> ValueText(const QModelIndex& index) {
  const QVariant value = index.data(Qt::EditRole);
  if (value.isNull()) return std::nullopt;
  if (value.typeId() == QMetaType::Bool) return value.toBool() ? "True" : "False";
  return value.toString();
}

}  // namespace

void TGridPanel::ListGridMouseMove(QPoint at) {
  if (partners_.ListGridModel()->rowCount() == 0) return;
  const int urlLeft = ListGrid->columnWidth(kRelevanceColumn);
  const int urlRight = urlLeft + ListGrid->columnWidth(kURLColumn);
  const Qt::CursorShape shape =
      at.y() > listGridHeader_->height() && at.x() >= urlLeft && at.x() <= urlRight
          ? Qt::PointingHandCursor
          : Qt::ArrowCursor;
  if (ListGrid->viewport()->cursor().shape() != shape) ListGrid->viewport()->setCursor(shape);

  if (cellHintWindow_ == nullptr) return;
  const QPoint inCells = ListGrid->viewport()->mapFrom(ListGrid, at);
  const QModelIndex cell = ListGrid->indexAt(inCells);
  const int column = ListGrid->columnAt(inCells.x());
  if (column < 0 || (cell.row() == HintNode && column == HintColumn)) return;
  HintNode = cell.row();
  HintColumn = column;
  if (!cell.isValid()) return;
  const std::optional<QString> text = ValueText(cell);
  if (!text) return;
  const QRect rect = ListGrid->visualRect(cell);
  const QFontMetrics metrics(ListGrid->font());
  if (metrics.horizontalAdvance(*text) <= rect.width() - kHintMargin) return;
  QRect hint =
      metrics.boundingRect(QRect(0, 0, ListGrid->width(), 0x7fff), Qt::TextWordWrap, *text);
  hint.moveTopLeft(ListGrid->viewport()->mapToGlobal(rect.topLeft()) - QPoint(1, 1));
  cellHintWindow_->setText(*text);
  cellHintWindow_->setFixedWidth(hint.width() + 2 * cellHintWindow_->margin() + 2);
  cellHintWindow_->adjustSize();
  cellHintWindow_->move(hint.topLeft());
  cellHintWindow_->show();
}

bool TGridPanel::PassClickToGrid(QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick) {
    return false;
  }
  // Without this the click selected no row, and the record editor kept the focus, so that the
  // next text typed went to the partner the user meant to leave.
  CloseCellHint();
  // As a click on the grid itself: the editor left commits its text before the row changes.
  if (type != QEvent::MouseButtonRelease) ListGrid->setFocus(Qt::MouseFocusReason);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  QWidget* viewport = ListGrid->viewport();
  QMouseEvent passed(type, viewport->mapFromGlobal(mouse->globalPosition()),
                     mouse->globalPosition(), mouse->button(), mouse->buttons(), mouse->modifiers(),
                     mouse->pointingDevice());
  QApplication::sendEvent(viewport, &passed);
  return true;
}

void TGridPanel::HintTimerTimer() {
  if (cellHintWindow_ == nullptr || !cellHintWindow_->isVisible()) return;
  const QRect window = cellHintWindow_->frameGeometry();
  const QPoint pointer = QCursor::pos();
  const bool inside = pointer.x() >= window.left() &&
                      pointer.x() <= window.left() + window.width() &&
                      pointer.y() >= window.top() && pointer.y() <= window.top() + window.height();
  if (!inside) cellHintWindow_->hide();
}

void TGridPanel::CloseCellHint() {
  if (cellHintWindow_ != nullptr) cellHintWindow_->hide();
}

}  // namespace tuvaro::ui
