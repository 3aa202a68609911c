#include "ui/partners/partner_grid_model.h"

#include <QCollator>
#include <algorithm>
#include <exception>
#include <numeric>
#include <type_traits>
#include <utility>

#include "core/qt/qt_text.h"
#include "core/text/ascii_case.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/field_type.h"
#include "dataset/vdb_data_set.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr char kKeyField[] = "URL";

int CompareNoCase(std::string_view first, std::string_view second) {
  const std::size_t common = std::min(first.size(), second.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char a = core::AsciiLower(first[i]);
    const char b = core::AsciiLower(second[i]);
    if (a != b) return static_cast<unsigned char>(a) < static_cast<unsigned char>(b) ? -1 : 1;
  }
  return (first.size() > second.size()) - (first.size() < second.size());
}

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

TPartnerGridModel::TPartnerGridModel(QObject* parent) : QAbstractTableModel(parent) {
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int TPartnerGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(keys_.size());
}

int TPartnerGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(PartnerGridColumns().size());
}

QVariant TPartnerGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int column = index.column();
  const bool isCheck = PartnerGridColumnKind(column) == TGridColumnKind::Check;
  switch (role) {
    case Qt::CheckStateRole:
      if (isCheck) {
        return CellsOf(index.row())[static_cast<std::size_t>(column)].toBool() ? Qt::Checked
                                                                               : Qt::Unchecked;
      }
      return {};
    case Qt::DisplayRole: {
      if (isCheck) return {};
      // The URL column shows the row's key, which is always at hand.
      if (column == kURLColumn) return core::ToQString(URLColumnText(KeyOf(index.row())));
      const QVariant& cell = CellsOf(index.row())[static_cast<std::size_t>(column)];
      if (column == kRelevanceColumn) return cell.toString() + "%";
      return cell;
    }
    case Qt::EditRole:
      if (column == kURLColumn) return core::ToQString(KeyOf(index.row()));
      return CellsOf(index.row())[static_cast<std::size_t>(column)];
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
  const bool sameColumns =
      std::equal(keys.begin(), keys.end(), sortKeys_.begin(), sortKeys_.end(),
                 [](const TGridSortKey& a, const TGridSortKey& b) { return a.Column == b.Column; });
  sortKeys_ = std::move(keys);
  emit layoutAboutToBeChanged();
  try {
    if (sameColumns) {
      SortRows();
      ForgetWindow();
    } else {
      // Other columns: their values are read again, with the keys.
      ReadKeys();
    }
  } catch (...) {
    emit layoutChanged();
    throw;
  }
  emit layoutChanged();
  emit CurrentRowChanged(CurrentRow());
}

int TPartnerGridModel::RowOfKey(std::string_view key) const {
  const auto found = std::find(keys_.begin(), keys_.end(), key);
  return found == keys_.end() ? -1 : static_cast<int>(found - keys_.begin());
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
  // A pending edit is written first, with the change that goes with it; the move itself changes
  // no record, so the rows stay as they are.
  dataSet->CheckBrowseMode();
  if (row >= rowCount()) return false;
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

void TPartnerGridModel::ActiveChanged() {
  pending_ = {};
  ReloadKeys();
}

void TPartnerGridModel::CheckBrowseMode() {
  // Before a Delete (and before any other move or change of the dataset): the record that may go.
  dataset::TDataSet* dataSet = DataSet();
  if (loading_ || locating_ || dataSet == nullptr ||
      dataSet->State() != dataset::TDataSetState::dsBrowse) {
    return;
  }
  pending_ = {.Valid = true,
              .State = dataset::TDataSetState::dsBrowse,
              .Key = dataSet->IsEmpty() ? std::string() : CurrentKey(),
              .RecordCount = DataSetRecordCount()};
}

void TPartnerGridModel::EditingChanged() {
  dataset::TDataSet* dataSet = DataSet();
  if (loading_ || dataSet == nullptr || !Editing()) return;
  // The key before the edit: the edit may change it.
  const dataset::TDataSetState state = dataSet->State();
  pending_ = {.Valid = true,
              .State = state,
              .Key = state == dataset::TDataSetState::dsEdit ? CurrentKey() : std::string(),
              .RecordCount = DataSetRecordCount()};
}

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
  const TPendingChange change = std::exchange(pending_, {});
  if (!change.Valid || CurrentFilterState() != filterState_) {
    ReloadKeys();
    return;
  }
  ApplyChange(change);
}

void TPartnerGridModel::ApplyChange(const TPendingChange& change) {
  const int count = DataSetRecordCount();
  const std::string current = DataSet()->IsEmpty() ? std::string() : CurrentKey();
  const int currentRow = current.empty() ? -1 : RowOfKey(current);
  switch (change.State) {
    case dataset::TDataSetState::dsEdit:
      if (count == change.RecordCount && current == change.Key && currentRow >= 0) {
        UpdateEditedRow(currentRow);
      } else if ((count == change.RecordCount || count == change.RecordCount - 1) &&
                 (current.empty() || currentRow >= 0) && current != change.Key &&
                 RowOfKey(change.Key) >= 0) {
        // The record left the view: the dataset stands on a neighbour.
        RemoveRowOfKey(change.Key);
      } else {
        ReloadKeys();
        return;
      }
      break;
    case dataset::TDataSetState::dsInsert:
      if (count == change.RecordCount + 1 && !current.empty() && currentRow < 0) {
        InsertCurrentRecord();
      } else if (count != change.RecordCount && count != change.RecordCount + 1) {
        ReloadKeys();
        return;
      }
      break;
    case dataset::TDataSetState::dsBrowse:
      if (count == change.RecordCount - 1 && current != change.Key && RowOfKey(change.Key) >= 0) {
        RemoveRowOfKey(change.Key);
      } else if (count != change.RecordCount || (!current.empty() && currentRow < 0)) {
        ReloadKeys();
        return;
      }
      break;
    default:
      ReloadKeys();
      return;
  }
  emit CurrentRowChanged(CurrentRow());
}

void TPartnerGridModel::DataSetScrolled(int /*distance*/) {
  if (!loading_) emit CurrentRowChanged(CurrentRow());
}

void TPartnerGridModel::RecordChanged(dataset::TField* /*field*/) {
  if (loading_) return;
  const int row = CurrentRow();
  if (row < 0) return;
  // The cells show what is typed; the row's place changes when the record is posted.
  if (row >= windowFirst_ && row < windowFirst_ + static_cast<int>(window_.size()))
    window_[static_cast<std::size_t>(row - windowFirst_)] = CellsOfFields();
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

void TPartnerGridModel::ReloadKeys() {
  beginResetModel();
  try {
    ReadKeys();
  } catch (...) {
    endResetModel();
    throw;
  }
  endResetModel();
  emit RowsReloaded();
  emit CurrentRowChanged(CurrentRow());
}

void TPartnerGridModel::ReadKeys() {
  keys_.clear();
  sortValues_.assign(sortKeys_.size(), {});
  ForgetWindow();
  auto* dataSet = dynamic_cast<dataset::TVDBDataSet*>(DataSet());
  if (!Active() || dataSet == nullptr) return;
  loading_ = true;
  try {
    dataSet->ForEachRecordInView([this] {
      keys_.push_back(CurrentKey());
      AppendSortValues();
    });
  } catch (...) {
    loading_ = false;
    keys_.clear();
    sortValues_.assign(sortKeys_.size(), {});
    throw;
  }
  loading_ = false;
  filterState_ = CurrentFilterState();
  SortRows();
}

void TPartnerGridModel::AppendSortValues() {
  for (std::size_t key = 0; key < sortKeys_.size(); ++key) {
    const TPartnerGridColumn& column =
        PartnerGridColumns()[static_cast<std::size_t>(sortKeys_[key].Column)];
    const dataset::TField* field = DataSet()->FindField(column.FieldName);
    TSortValues& values = sortValues_[key];
    switch (column.Kind) {
      case TGridColumnKind::Spin:
        values.Numbers.push_back(field != nullptr ? field->AsInteger() : 0);
        break;
      case TGridColumnKind::Check:
        values.Numbers.push_back(field != nullptr && field->AsBoolean() ? 1 : 0);
        break;
      default:
        values.Texts.push_back(
            collator_.sortKey(field != nullptr ? core::ToQString(field->AsString()) : QString()));
        break;
    }
  }
}

int TPartnerGridModel::CompareRows(std::size_t first, std::size_t second) const {
  for (std::size_t key = 0; key < sortKeys_.size(); ++key) {
    const TSortValues& values = sortValues_[key];
    const int compared = values.Texts.empty() ? (values.Numbers[first] > values.Numbers[second]) -
                                                    (values.Numbers[first] < values.Numbers[second])
                                              : values.Texts[first].compare(values.Texts[second]);
    if (compared != 0) return sortKeys_[key].Order == Qt::AscendingOrder ? compared : -compared;
  }
  // Rows equal under every sort key stay in the order of their URLs, as the table keeps them.
  const int folded = CompareNoCase(keys_[first], keys_[second]);
  return folded != 0 ? folded : keys_[first].compare(keys_[second]);
}

void TPartnerGridModel::SortRows() {
  std::vector<std::size_t> order(keys_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(),
            [this](std::size_t a, std::size_t b) { return CompareRows(a, b) < 0; });
  const auto permuted = [&order](auto& values) {
    if (values.empty()) return;
    std::remove_reference_t<decltype(values)> sorted;
    sorted.reserve(values.size());
    for (const std::size_t row : order) sorted.push_back(std::move(values[row]));
    values = std::move(sorted);
  };
  permuted(keys_);
  for (TSortValues& values : sortValues_) {
    permuted(values.Numbers);
    permuted(values.Texts);
  }
}

std::size_t TPartnerGridModel::SortedPosition(std::size_t from) const {
  // Binary search among the other rows, which are in order.
  std::size_t low = 0;
  std::size_t high = keys_.size() - 1;
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    const std::size_t other = middle < from ? middle : middle + 1;
    if (CompareRows(other, from) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void TPartnerGridModel::MoveRow(std::size_t from, std::size_t to) {
  const auto moved = [from, to](auto& values) {
    if (values.empty() || from == to) return;
    if (from < to) {
      std::rotate(values.begin() + static_cast<std::ptrdiff_t>(from),
                  values.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                  values.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    } else {
      std::rotate(values.begin() + static_cast<std::ptrdiff_t>(to),
                  values.begin() + static_cast<std::ptrdiff_t>(from),
                  values.begin() + static_cast<std::ptrdiff_t>(from) + 1);
    }
  };
  moved(keys_);
  for (TSortValues& values : sortValues_) {
    moved(values.Numbers);
    moved(values.Texts);
  }
}

void TPartnerGridModel::EraseRow(std::size_t row) {
  const auto erased = [row](auto& values) {
    if (!values.empty()) values.erase(values.begin() + static_cast<std::ptrdiff_t>(row));
  };
  erased(keys_);
  for (TSortValues& values : sortValues_) {
    erased(values.Numbers);
    erased(values.Texts);
  }
}

void TPartnerGridModel::UpdateEditedRow(int row) {
  const auto at = static_cast<std::size_t>(row);
  // The row's sort values again, from the posted record: appended, then put in the row's place.
  AppendSortValues();
  for (TSortValues& values : sortValues_) {
    if (!values.Numbers.empty()) {
      values.Numbers[at] = values.Numbers.back();
      values.Numbers.pop_back();
    } else {
      values.Texts[at] = values.Texts.back();
      values.Texts.pop_back();
    }
  }
  const std::size_t to = SortedPosition(at);
  if (to != at) {
    beginMoveRows({}, row, row, {}, static_cast<int>(to > at ? to + 1 : to));
    MoveRow(at, to);
    ForgetWindow();
    endMoveRows();
  } else if (row >= windowFirst_ && row < windowFirst_ + static_cast<int>(window_.size())) {
    window_[static_cast<std::size_t>(row - windowFirst_)] = CellsOfFields();
  }
  const int shown = static_cast<int>(to);
  emit dataChanged(index(shown, 0), index(shown, columnCount() - 1));
}

void TPartnerGridModel::InsertCurrentRecord() {
  // Its place is found with its values behind the last row; the view is told before it holds
  // the row there.
  keys_.push_back(CurrentKey());
  AppendSortValues();
  const std::size_t to = SortedPosition(keys_.size() - 1);
  std::string key = std::move(keys_.back());
  keys_.pop_back();
  std::vector<TSortValues> added(sortValues_.size());
  for (std::size_t sortKey = 0; sortKey < sortValues_.size(); ++sortKey) {
    TSortValues& values = sortValues_[sortKey];
    if (!values.Numbers.empty() && values.Numbers.size() > keys_.size()) {
      added[sortKey].Numbers.push_back(values.Numbers.back());
      values.Numbers.pop_back();
    }
    if (!values.Texts.empty() && values.Texts.size() > keys_.size()) {
      added[sortKey].Texts.push_back(values.Texts.back());
      values.Texts.pop_back();
    }
  }
  const auto at = static_cast<std::ptrdiff_t>(to);
  beginInsertRows({}, static_cast<int>(to), static_cast<int>(to));
  keys_.insert(keys_.begin() + at, std::move(key));
  for (std::size_t sortKey = 0; sortKey < sortValues_.size(); ++sortKey) {
    TSortValues& values = sortValues_[sortKey];
    if (!added[sortKey].Numbers.empty())
      values.Numbers.insert(values.Numbers.begin() + at, added[sortKey].Numbers.front());
    if (!added[sortKey].Texts.empty())
      values.Texts.insert(values.Texts.begin() + at, added[sortKey].Texts.front());
  }
  ForgetWindow();
  endInsertRows();
  emit RowsReloaded();
}

void TPartnerGridModel::RemoveRowOfKey(const std::string& key) {
  const int row = RowOfKey(key);
  if (row < 0) return;
  beginRemoveRows({}, row, row);
  EraseRow(static_cast<std::size_t>(row));
  ForgetWindow();
  endRemoveRows();
  emit RowsReloaded();
}

const TPartnerGridModel::TCells& TPartnerGridModel::CellsOf(int row) const {
  if (row < windowFirst_ || row >= windowFirst_ + static_cast<int>(window_.size())) FillWindow(row);
  return window_[static_cast<std::size_t>(row - windowFirst_)];
}

void TPartnerGridModel::FillWindow(int row) const {
  // A screen or two of rows around the one asked for: the view asks row by row.
  constexpr int kRowsBefore = 64;
  constexpr int kRowsAfter = 128;
  windowFirst_ = std::max(0, row - kRowsBefore);
  const int end = std::min(rowCount(), row + kRowsAfter);
  window_.assign(static_cast<std::size_t>(end - windowFirst_), TCells{});
  auto* dataSet = dynamic_cast<dataset::TVDBDataSet*>(DataSet());
  if (!Active() || dataSet == nullptr) return;
  for (int shown = windowFirst_; shown < end; ++shown) {
    TCells& cells = window_[static_cast<std::size_t>(shown - windowFirst_)];
    try {
      // URLs are unique regardless of letter case: the key's index finds the row at once.
      dataSet->ReadRecord(kKeyField, {dataset::TVariant(KeyOf(shown))}, dataset::loCaseInsensitive,
                          [&] { cells = CellsOfFields(); });
    } catch (const std::exception&) {
      // A record that cannot be read shows empty cells; the view asks again later.
    }
  }
}

TPartnerGridModel::TCells TPartnerGridModel::CellsOfFields() const {
  TCells cells;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    const dataset::TField* field = DataSet()->FindField(PartnerGridColumns()[column].FieldName);
    if (field != nullptr) cells[column] = GridCellOf(*field);
  }
  return cells;
}

void TPartnerGridModel::ForgetWindow() const {
  window_.clear();
  windowFirst_ = 0;
}

std::string TPartnerGridModel::CurrentKey() const {
  const dataset::TField* field = DataSet()->FindField(kKeyField);
  return field != nullptr ? field->AsString() : std::string();
}

int TPartnerGridModel::DataSetRecordCount() const {
  dataset::TDataSet* dataSet = DataSet();
  return dataSet != nullptr && dataSet->Active() ? dataSet->RecordCount() : 0;
}

TPartnerGridModel::TFilterState TPartnerGridModel::CurrentFilterState() const {
  const dataset::TDataSet* dataSet = DataSet();
  if (dataSet == nullptr) return {};
  return {.Text = dataSet->Filter(),
          .Filtered = dataSet->Filtered(),
          .Options = dataSet->FilterOptions()};
}

}  // namespace tuvaro::ui
