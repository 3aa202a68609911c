#include "ui/partners/partner_grid_model.h"

#include <QCollator>
#include <algorithm>
#include <exception>
#include <numeric>

#include "core/qt/qt_text.h"
#include "core/text/ascii_case.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/field_type.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr char kKeyField[] = "URL";

QVariant GridCellOf(const dataset::TField& field) {
  if (field.DataType() == dataset::TFieldType::ftBoolean) return field.AsBoolean();
  return core::ToQString(field.AsString());
}

}  // namespace

const std::vector<TPartnerGridColumn>& PartnerGridColumns() {
  using K = TGridColumnKind;
  static const std::vector<TPartnerGridColumn> columns{
      {"RelevanceColumn", "Relevance", "Relevance", K::Spin, 58, true},
      {"URLColumn", "URL", "URL", K::ReadOnlyText, 80, false},
      {"LinkTextColumn", "LinksPageLinkText", "Link Text", K::ReadOnlyText, 120, false},
      {"StatusColumn", "Status", "Status", K::PickList, 80, false},
      {"LinksBackColumn", "LinksBack", "Links Back", K::Check, 32, true},
      {"IncludeInDirectoryColumn", "IncludeInDirectory", "Include in Link Pages", K::Check, 60,
       true},
      {"CategoryColumn", "LinksPageCategory", "Category", K::PickList, 60, false},
      {"SubCategoryColumn", "LinksPageSubCategory", "Sub Category", K::PickList, 75, false},
  };
  return columns;
}

TGridColumnKind PartnerGridColumnKind(int column) {
  return PartnerGridColumns()[static_cast<std::size_t>(column)].Kind;
}

std::string URLColumnText(std::string_view url) {
  if (core::StartsWithNoCase(url, kHttpPrefix)) url.remove_prefix(kHttpPrefix.size());
  return std::string(url);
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
  const int column = index.column();
  const QVariant& cell =
      rows_[static_cast<std::size_t>(index.row())][static_cast<std::size_t>(column)];
  const bool isCheck = PartnerGridColumnKind(column) == TGridColumnKind::Check;
  switch (role) {
    case Qt::CheckStateRole:
      if (isCheck) return cell.toBool() ? Qt::Checked : Qt::Unchecked;
      return {};
    case Qt::DisplayRole:
      if (isCheck) return {};
      if (column == kURLColumn)
        return core::ToQString(URLColumnText(cell.toString().toStdString()));
      if (column == kRelevanceColumn) return cell.toString() + "%";
      return cell;
    case Qt::EditRole:
      return cell;
    case Qt::TextAlignmentRole: {
      const bool centred = PartnerGridColumns()[static_cast<std::size_t>(column)].FixedWidth;
      return QVariant::fromValue(Qt::AlignVCenter | (centred ? Qt::AlignHCenter : Qt::AlignLeft));
    }
    default:
      return {};
  }
}

bool TPartnerGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.row() >= rowCount() || !cellWriter_) return false;
  const bool isCheck = PartnerGridColumnKind(index.column()) == TGridColumnKind::Check;
  if (role != (isCheck ? Qt::CheckStateRole : Qt::EditRole)) return false;
  try {
    if (!GoToRow(index.row())) return false;
  } catch (const std::exception&) {
    // The record being edited could not be written first; this cell stays as it was.
    return false;
  }
  cellWriter_(index.column(), isCheck ? QVariant(value.toInt() == Qt::Checked) : value);
  return true;
}

Qt::ItemFlags TPartnerGridModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  switch (PartnerGridColumnKind(index.column())) {
    case TGridColumnKind::Check:
      return flags | Qt::ItemIsUserCheckable;
    case TGridColumnKind::ReadOnlyText:
      return flags;
    default:
      return flags | Qt::ItemIsEditable;
  }
}

QVariant TPartnerGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  return QString::fromUtf8(PartnerGridColumns()[static_cast<std::size_t>(section)].Caption);
}

void TPartnerGridModel::sort(int column, Qt::SortOrder order) { SetSortKeys({{column, order}}); }

void TPartnerGridModel::SetSortKeys(std::vector<TGridSortKey> keys) {
  std::erase_if(keys, [this](const TGridSortKey& key) {
    return key.Column < 0 || key.Column >= columnCount();
  });
  sortKeys_ = std::move(keys);
  emit layoutAboutToBeChanged();
  SortRows();
  emit layoutChanged();
  emit CurrentRowChanged(CurrentRow());
}

void TPartnerGridModel::SortRows() {
  if (sortKeys_.empty() || rows_.empty()) return;
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::vector<std::size_t> order(rows_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t first, std::size_t second) {
    for (const TGridSortKey& key : sortKeys_) {
      const auto column = static_cast<std::size_t>(key.Column);
      const QVariant& a = rows_[first][column];
      const QVariant& b = rows_[second][column];
      // Numbers by value: as texts "100" would come before "50".
      const int compared = PartnerGridColumnKind(key.Column) == TGridColumnKind::Spin
                               ? (a.toInt() > b.toInt()) - (a.toInt() < b.toInt())
                               : collator.compare(a.toString(), b.toString());
      if (compared != 0) return key.Order == Qt::AscendingOrder ? compared < 0 : compared > 0;
    }
    return false;
  });
  std::vector<TRow> rows;
  std::vector<std::string> keys;
  rows.reserve(order.size());
  keys.reserve(order.size());
  for (const std::size_t row : order) {
    rows.push_back(std::move(rows_[row]));
    keys.push_back(std::move(keys_[row]));
  }
  rows_ = std::move(rows);
  keys_ = std::move(keys);
}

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
  // A pending edit is written first, with the reload that goes with it; the move itself changes
  // no record, so the rows stay as they are.
  dataSet->CheckBrowseMode();
  locating_ = true;
  try {
    const bool found = dataSet->Locate(kKeyField, {dataset::TVariant(KeyOf(row))}, 0);
    locating_ = false;
    return found;
  } catch (...) {
    locating_ = false;
    throw;
  }
}

void TPartnerGridModel::ActiveChanged() { LoadAllRows(); }

void TPartnerGridModel::DataSetChanged() {
  if (loading_) return;
  if (locating_) {
    emit CurrentRowChanged(CurrentRow());
    return;
  }
  // An insert or edit in progress is not a row yet; its Post or Cancel brings the change.
  dataset::TDataSet* dataSet = DataSet();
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
  rows_[static_cast<std::size_t>(row)] = ReadCurrentRecord();
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TPartnerGridModel::LoadAllRows() {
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
    dataSet->EnableControls();
    loading_ = false;
  }
  SortRows();
  endResetModel();
  emit RowsReloaded();
  emit CurrentRowChanged(CurrentRow());
}

TPartnerGridModel::TRow TPartnerGridModel::ReadCurrentRecord() const {
  TRow row;
  for (const TPartnerGridColumn& column : PartnerGridColumns()) {
    const dataset::TField* field = DataSet()->FindField(column.FieldName);
    row.push_back(field != nullptr ? GridCellOf(*field) : QVariant());
  }
  return row;
}

std::string TPartnerGridModel::CurrentKey() const {
  const dataset::TField* field = DataSet()->FindField(kKeyField);
  return field != nullptr ? field->AsString() : std::string();
}

}  // namespace tuvaro::ui
