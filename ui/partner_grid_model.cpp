/*
 * Holds a copy of the linked dataset's records as rows of cells, beside a parallel list of key
 * strings that ties each row to its record. The dataset's events drive it: activation and settled
 * changes reload everything, a field change re-reads one row, and a scroll only announces the
 * current row again. Selection goes the other way, GoToRow asking the dataset to find the row's
 * key. A reload itself moves the dataset, so loading_ silences the handlers until the walk has
 * ended.
 */
#include "ui/partner_grid_model.h"

#include "core/qt/qt_text.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/field_type.h"

namespace tuvaro::ui {
namespace {

constexpr char kKeyField[] = "URL";

// The variant's type decides how data() treats the cell: a bool becomes a check box and anything
// else is text, so a Boolean field must not arrive as a string.
QVariant CellOf(const dataset::TField& field) {
  if (field.DataType() == dataset::TFieldType::ftBoolean) return field.AsBoolean();
  return core::ToQString(field.AsString());
}

}  // namespace

// Each row stores its cells by position in this list, so the order here is also the layout of
// every TRow.
const std::vector<TPartnerGridColumn>& PartnerGridColumns() {
  static const std::vector<TPartnerGridColumn> columns{
      {"RelevanceColumn", "Relevance", "Relevance"},
      {"URLColumn", "URL", "URL"},
      {"LinkTextColumn", "LinksPageLinkText", "Link Text"},
      {"StatusColumn", "Status", "Status"},
      {"LinksBackColumn", "LinksBack", "Links Back"},
      {"IncludeInDirectoryColumn", "IncludeInDirectory", "Include"},
      {"CategoryColumn", "LinksPageCategory", "Category"},
      {"SubCategoryColumn", "LinksPageSubCategory", "Sub Category"},
  };
  return columns;
}

TPartnerGridModel::TPartnerGridModel(QObject* parent) : QAbstractTableModel(parent) {}

int TPartnerGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TPartnerGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(PartnerGridColumns().size());
}

QVariant TPartnerGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const QVariant& cell =
      rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(index.column())];
  // A field the dataset does not have left an invalid variant, which is no bool and so gives an
  // empty cell without a check box.
  const bool isCheck = cell.typeId() == QMetaType::Bool;
  if (role == Qt::CheckStateRole && isCheck) return cell.toBool() ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::DisplayRole && !isCheck) return cell;
  return {};
}

QVariant TPartnerGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= columnCount()) {
    return {};
  }
  return QString::fromUtf8(PartnerGridColumns()[static_cast<std::size_t>(section)].Caption);
}

// The first match wins: with the keys "a", "b", "b", looking for "b" gives 1.
int TPartnerGridModel::RowOfKey(std::string_view key) const {
  for (std::size_t row = 0; row < keys_.size(); ++row) {
    if (keys_[row] == key) return static_cast<int>(row);
  }
  return -1;
}

int TPartnerGridModel::CurrentRow() const {
  dataset::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr || dataSet->IsEmpty() ||
      dataSet->State() == dataset::TDataSetState::dsInsert) {
    return -1;
  }
  return RowOfKey(CurrentKey());
}

bool TPartnerGridModel::GoToRow(int row) {
  dataset::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr || row < 0 || row >= rowCount()) return false;
  if (CurrentRow() == row) return true;
  return dataSet->Locate(kKeyField, {dataset::TVariant(KeyOf(row))}, 0);
}

void TPartnerGridModel::ActiveChanged() { LoadAllRows(); }

void TPartnerGridModel::DataSetChanged() {
  if (loading_) return;
  // An insert or edit in progress is not a row yet; its Post or Cancel brings the change.
  dataset::TDataSet* dataSet = DataSet();
  // An inactive link passes whatever the state is, so that LoadAllRows can empty the grid.
  if (dataSet != nullptr && dataSet->State() != dataset::TDataSetState::dsBrowse && Active()) {
    return;
  }
  LoadAllRows();
}

void TPartnerGridModel::DataSetScrolled(int /*distance*/) {
  if (!loading_) emit CurrentRowChanged(CurrentRow());
}

void TPartnerGridModel::RecordChanged(dataset::TField* /*field*/) {
  if (loading_) return;
  const int row = CurrentRow();
  if (row < 0) return;
  // The key list needs no update, because the row was found by the very key the record has now.
  rows_[static_cast<std::size_t>(row)] = ReadCurrentRecord();
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TPartnerGridModel::LoadAllRows() {
  // Every way out, the rethrow included, must reach endResetModel, or attached views stay in the
  // middle of a reset.
  beginResetModel();
  rows_.clear();
  keys_.clear();
  dataset::TDataSet* dataSet = DataSet();
  if (Active() && dataSet != nullptr) {
    loading_ = true;
    dataSet->DisableControls();
    try {
      const dataset::TBookmark current = dataSet->GetBookmark();
      for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        rows_.push_back(ReadCurrentRecord());
        keys_.push_back(CurrentKey());
      }
      if (!current.empty()) dataSet->GotoBookmark(current);
    } catch (...) {
      dataSet->EnableControls();
      loading_ = false;
      endResetModel();
      throw;
    }
    // The flag is cleared only after this call, so that an event raised by enabling the controls
    // cannot start a second load.
    dataSet->EnableControls();
    loading_ = false;
  }
  endResetModel();
  // Sent after the reset has ended, because a view loses its current index in a reset and must be
  // told the row again.
  emit CurrentRowChanged(CurrentRow());
}

// Needs a dataset. A missing field still adds a cell, so that the later columns keep their
// positions.
TPartnerGridModel::TRow TPartnerGridModel::ReadCurrentRecord() const {
  TRow row;
  for (const TPartnerGridColumn& column : PartnerGridColumns()) {
    const dataset::TField* field = DataSet()->FindField(column.FieldName);
    row.push_back(field != nullptr ? CellOf(*field) : QVariant());
  }
  return row;
}

std::string TPartnerGridModel::CurrentKey() const {
  const dataset::TField* field = DataSet()->FindField(kKeyField);
  return field != nullptr ? field->AsString() : std::string();
}

}  // namespace tuvaro::ui
