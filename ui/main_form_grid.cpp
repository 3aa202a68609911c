/*
 * Keeps the grid's current row and the data set's row in step in both directions, refreshing the
 * controls after either moves, and counts rows.
 */
#include <QItemSelectionModel>
#include <QTableView>

#include "dataset/vdb_table.h"
#include "ui/main_form.h"
#include "ui/partner_grid_model.h"

namespace tuvaro::ui {

void TMainForm::FollowDataSetInGrid(int row) {
  QItemSelectionModel* selection = listGrid_->selectionModel();
  if (row < 0) {
    selection->clearCurrentIndex();
  } else if (listGrid_->currentIndex().row() != row) {
    // Skipped when the row is already current, since ClearAndSelect would reduce a selection of
    // several rows to one.
    selection->setCurrentIndex(listGridModel_->index(row, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  MUpdateControls();
}

void TMainForm::ListGridCurrentChanged() {
  const QModelIndex current = listGrid_->currentIndex();
  if (current.isValid()) listGridModel_->GoToRow(current.row());
  MUpdateControls();
}

int TMainForm::SelectedGridRowCount() const {
  return static_cast<int>(listGrid_->selectionModel()->selectedRows().size());
}

int TMainForm::MGetWebSiteCount() const {
  if (listTable_->Active()) return listTable_->RecordCount();
  // A closed table leaves the model's rows to count.
  return listGridModel_->rowCount();
}

}  // namespace tuvaro::ui
