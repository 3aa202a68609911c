#include "ui/partners/partner_grid_model.h"

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <utility>

#include "core/qt/qt_text.h"
#include "core/web/host_identity.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/field_type.h"
#include "dataset/native_value.h"
#include "dataset/vdb_data_set.h"
#include "partners/partner_record.h"
#include "platform/ascii_case.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kKeyField = partners::kURLField;

QVariant GridCellOf(const dataset::TField& field) {
  if (field.DataType() == dataset::TFieldType::ftBoolean) return field.AsBoolean();
  return core::ToQString(field.AsString());
}

// What the row index keeps of each column: numbers for spins and check boxes, the URL as the key.
std::vector<partners::TRowColumnKind> RowColumnKinds() {
  std::vector<partners::TRowColumnKind> kinds;
  for (const TPartnerGridColumn& column : PartnerGridColumns()) {
    const bool number =
        column.Kind == TGridColumnKind::Spin || column.Kind == TGridColumnKind::Check;
    kinds.push_back(number ? partners::TRowColumnKind::Number : partners::TRowColumnKind::Text);
  }
  kinds[kURLColumn] = partners::TRowColumnKind::Key;
  return kinds;
}

}  // namespace

const std::vector<TPartnerGridColumn>& PartnerGridColumns() {
  using K = TGridColumnKind;
  static const std::vector<TPartnerGridColumn> columns{
      {"RelevanceColumn", partners::kRelevanceField, "Relevance", K::Spin, 58, true},
      {"URLColumn", partners::kURLField, "URL", K::ReadOnlyText, 80, false},
      {"LinkTextColumn", partners::kLinksPageLinkTextField, "Link Text", K::ReadOnlyText, 120,
       false},
      {"StatusColumn", partners::kStatusField, "Status", K::PickList, 80, false},
      {"LinksBackColumn", partners::kLinksBackField, "Links Back", K::Check, 32, true},
      {"IncludeInDirectoryColumn", partners::kIncludeInDirectoryField, "Include in Link Pages",
       K::Check, 60, true},
      {"CategoryColumn", partners::kLinksPageCategoryField, "Category", K::PickList, 60, false},
      {"SubCategoryColumn", partners::kLinksPageSubCategoryField, "Sub Category", K::PickList, 75,
       false},
  };
  return columns;
}

TGridColumnKind PartnerGridColumnKind(int column) {
  return PartnerGridColumns()[static_cast<std::size_t>(column)].Kind;
}

std::string URLColumnText(std::string_view url) {
  std::string shown = core::URLForDisplay(url);
  if (platform::StartsWithNoCase(shown, kHttpPrefix)) shown.erase(0, kHttpPrefix.size());
  return shown;
}

TPartnerGridModel::TPartnerGridModel(QObject* parent)
    : QAbstractTableModel(parent), rows_(RowColumnKinds(), QLocale().name().toStdString()) {}

int TPartnerGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.RowCount());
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

std::vector<TGridSortKey> TPartnerGridModel::SortKeys() const {
  // The row index keeps the order; keys on columns it does not have it has dropped.
  std::vector<TGridSortKey> keys;
  for (const partners::TRowSortKey& key : rows_.SortKeys())
    keys.push_back({key.Column, key.Descending ? Qt::DescendingOrder : Qt::AscendingOrder});
  return keys;
}

void TPartnerGridModel::SetSortKeys(const std::vector<TGridSortKey>& keys) {
  std::vector<partners::TRowSortKey> rowKeys;
  for (const TGridSortKey& key : keys)
    rowKeys.push_back({key.Column, key.Order == Qt::DescendingOrder});
  // Every column's values are at hand: a new order reads no record.
  emit layoutAboutToBeChanged();
  rows_.SetSortKeys(std::move(rowKeys));
  ForgetWindow();
  emit layoutChanged();
  emit CurrentRowChanged(CurrentRow());
}

int TPartnerGridModel::RowOfKey(std::string_view key) const { return rows_.RowOfKey(key); }

bool TPartnerGridModel::OnStoredRecord() const {
  dataset::TDataSet* dataSet = DataSet();
  return Active() && dataSet != nullptr && !dataSet->IsEmpty() &&
         dataSet->State() != dataset::TDataSetState::dsInsert;
}

int TPartnerGridModel::CurrentRow() const { return OnStoredRecord() ? RowOfKey(CurrentKey()) : -1; }

bool TPartnerGridModel::StandsOnRow(int row) const {
  // Each row has a URL of its own.
  return OnStoredRecord() && CurrentKeyInPlace() == rows_.KeyOfRow(static_cast<std::size_t>(row));
}

bool TPartnerGridModel::GoToRow(int row) {
  dataset::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr || row < 0 || row >= rowCount()) return false;
  if (StandsOnRow(row)) return true;
  // A pending edit is written first, with the change that goes with it; the move itself changes
  // no record, so the rows stay as they are.
  dataSet->CheckBrowseMode();
  if (row >= rowCount()) return false;
  locating_ = true;
  locatingRow_ = row;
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
  // A table opened again may have been changed by others meanwhile.
  rows_.ForgetAsideRows();
  ReloadKeys();
}

void TPartnerGridModel::CheckBrowseMode() {
  // Before a Delete (and before any other move or change of the dataset): the record that may go.
  dataset::TDataSet* dataSet = DataSet();
  if (loading_ || locating_ || dataSet == nullptr ||
      dataSet->State() != dataset::TDataSetState::dsBrowse) {
    return;
  }
  // Before every move (each row click): the key goes into the room of the last one.
  pending_.Valid = true;
  pending_.State = dataset::TDataSetState::dsBrowse;
  pending_.Key.assign(dataSet->IsEmpty() ? std::string_view() : CurrentKeyInPlace());
  pending_.RecordCount = DataSetRecordCount();
  pending_.Changes = dataSet->ChangeCount();
}

void TPartnerGridModel::EditingChanged() {
  dataset::TDataSet* dataSet = DataSet();
  if (loading_ || dataSet == nullptr || !Editing()) return;
  // The key before the edit: the edit may change it.
  const dataset::TDataSetState state = dataSet->State();
  pending_ = {.Valid = true,
              .State = state,
              .Key = state == dataset::TDataSetState::dsEdit ? CurrentKey() : std::string(),
              .RecordCount = DataSetRecordCount(),
              .Changes = dataSet->ChangeCount()};
}

void TPartnerGridModel::DataSetChanged() {
  if (loading_) return;
  if (locating_) {
    emit CurrentRowChanged(StandsOnRow(locatingRow_) ? locatingRow_ : CurrentRow());
    return;
  }
  // An insert or edit in progress is not a row yet; its Post or Cancel brings the change.
  dataset::TDataSet* dataSet = DataSet();
  if (dataSet != nullptr && dataSet->State() != dataset::TDataSetState::dsBrowse && Active()) {
    return;
  }
  const TPendingChange change = std::exchange(pending_, {});
  const TFilterState filter = CurrentFilterState();
  if (filter != filterState_ && filter.ShowsAll() && filterState_.ShowsAll() && Active() &&
      dataSet == tableDataSet_ && dataSet->ChangeCount() == syncedChanges_) {
    // Another form of no filter (the text emptied, filtering switched off): the same rows.
    filterState_ = filter;
    emit CurrentRowChanged(CurrentRow());
    return;
  }
  if (!change.Valid || filter != filterState_) {
    ReloadKeys();
    return;
  }
  ApplyChange(change);
}

void TPartnerGridModel::ApplyChange(const TPendingChange& change) {
  // More than the one change the pending operation makes (changes while the controls were
  // disabled): the rows are read again.
  if (DataSet()->ChangeCount() - change.Changes > 1) {
    ReloadKeys();
    return;
  }
  const bool changed = DataSet()->ChangeCount() != change.Changes;
  const int count = DataSetRecordCount();
  const std::string current = DataSet()->IsEmpty() ? std::string() : CurrentKey();
  const int currentRow = current.empty() ? -1 : RowOfKey(current);
  // The rows of all records set aside under a filter follow an edit or a delete of one record, so
  // that the next filter, or none, picks from them instead of reading every record again.
  const bool asideInStep = rows_.AsideRowsInStep(DataSet(), change.Changes);
  switch (change.State) {
    case dataset::TDataSetState::dsEdit:
      if (count == change.RecordCount && current == change.Key && currentRow >= 0) {
        const uint32_t slot = rows_.SlotOfRow(static_cast<std::size_t>(currentRow));
        UpdateEditedRow(currentRow);
        if (asideInStep) rows_.MoveAsideRow(slot);
      } else if ((count == change.RecordCount || count == change.RecordCount - 1) &&
                 (current.empty() || currentRow >= 0) && current != change.Key &&
                 RowOfKey(change.Key) >= 0) {
        // The record left the view: the dataset stands on a neighbour. Its record still counts
        // among all records when it is still in the table (the count is the view's).
        const uint32_t slot = RemoveRowOfKey(change.Key, asideInStep);
        if (asideInStep) {
          if (ReadValuesOfSlot(slot)) {
            rows_.MoveAsideRow(slot);
          } else {
            rows_.ForgetAsideRows();
          }
        }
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
      if (changed && count == change.RecordCount - 1 && current != change.Key &&
          RowOfKey(change.Key) >= 0) {
        const uint32_t slot = RemoveRowOfKey(change.Key, false);
        if (asideInStep) rows_.DropAsideRow(slot);
      } else if (changed || count != change.RecordCount || (!current.empty() && currentRow < 0)) {
        ReloadKeys();
        return;
      }
      break;
    default:
      ReloadKeys();
      return;
  }
  syncedChanges_ = DataSet()->ChangeCount();
  if (asideInStep && change.State != dataset::TDataSetState::dsInsert)
    rows_.SetAsideChanges(syncedChanges_);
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
  const TFilterState next = CurrentFilterState();
  if (NarrowAllRows(next)) return;
  SetAllRowsAside(next);
  if (TakeBackAllRows(next)) return;
  rows_.ClearForReading();
  tableDataSet_ = nullptr;
  columnFields_ = {};
  ForgetWindow();
  auto* dataSet = dynamic_cast<dataset::TVDBDataSet*>(DataSet());
  if (!Active() || dataSet == nullptr) {
    rows_.ForgetKeptKeys();
    return;
  }
  FindColumnFields();
  rows_.StartReading(static_cast<std::size_t>(std::max(0, dataSet->RecordCount())));
  bool numbered = true;
  loading_ = true;
  try {
    dataSet->ForEachRecordInView([this, &numbered](uint32_t record) {
      AddSlotOfCurrentRecord();
      ++recordsRead_;
      rows_.AddRecordNumber(record);
      numbered = numbered && record != 0;
    });
  } catch (...) {
    loading_ = false;
    rows_.AbandonReading();
    throw;
  }
  loading_ = false;
  filterState_ = next;
  syncedChanges_ = dataSet->ChangeCount();
  rows_.FinishReading(numbered);
  RankTableOrderWhenIdle();
}

void TPartnerGridModel::RankTableOrderWhenIdle() {
  // A header click sorts by its column alone, ties in the table's order: ranking that order once
  // the rows are shown spares the first click the work that later ones do not do.
  QTimer::singleShot(0, this, [this] { rows_.RankTableOrderIfMissing(); });
}

void TPartnerGridModel::SetAllRowsAside(const TFilterState& next) {
  const dataset::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr || tableDataSet_ != dataSet || !filterState_.ShowsAll() ||
      next.ShowsAll() || dataSet->ChangeCount() != syncedChanges_) {
    return;
  }
  rows_.SetAllRowsAside(dataSet, syncedChanges_);
}

bool TPartnerGridModel::TakeBackAllRows(const TFilterState& next) {
  if (!rows_.HasAsideRows() || !next.ShowsAll()) return false;
  dataset::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr) {
    rows_.ForgetAsideRows();
    return false;
  }
  const uint64_t changes = dataSet->ChangeCount();
  if (!rows_.TakeBackAllRows(dataSet, changes, static_cast<std::size_t>(DataSetRecordCount()))) {
    return false;
  }
  filterState_ = next;
  syncedChanges_ = changes;
  ForgetWindow();
  FindColumnFields();
  return true;
}

bool TPartnerGridModel::NarrowAllRows(const TFilterState& next) {
  auto* dataSet = dynamic_cast<dataset::TVDBDataSet*>(DataSet());
  if (next.ShowsAll() || !Active() || dataSet == nullptr || dataSet != tableDataSet_ ||
      dataSet->ChangeCount() != syncedChanges_ ||
      !rows_.CanNarrow(DataSet(), syncedChanges_, filterState_.ShowsAll())) {
    return false;
  }
  // The reading gave the slots their records in the file's order, in which the view's records
  // come too: one walk along both pairs them.
  partners::TSlotsInView inView = rows_.SlotsInView();
  if (!dataSet->ForEachRecordNumberInView([&inView](uint32_t record) { inView.Add(record); }) ||
      !rows_.NarrowTo(inView, DataSet(), syncedChanges_)) {
    return false;
  }
  filterState_ = next;
  ForgetWindow();
  return true;
}

uint32_t TPartnerGridModel::AddSlotOfCurrentRecord() {
  const uint32_t slot = rows_.AddSlot(FieldText(columnFields_[kURLColumn]), !loading_);
  SetValuesOfSlot(slot);
  return slot;
}

void TPartnerGridModel::SetValuesOfSlot(uint32_t slot) {
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    if (column == kURLColumn) continue;
    const TGridColumnKind kind = PartnerGridColumns()[column].Kind;
    const dataset::TField* field = columnFields_[column];
    if (kind == TGridColumnKind::Spin || kind == TGridColumnKind::Check) {
      rows_.SetNumber(slot, column, FieldNumber(field));
    } else {
      // Texts repeat (statuses, categories): each distinct one is kept and keyed once.
      rows_.SetText(slot, column, FieldText(field));
    }
  }
}

void TPartnerGridModel::UpdateEditedRow(int row) {
  const auto at = static_cast<std::size_t>(row);
  SetValuesOfSlot(rows_.SlotOfRow(at));
  const std::size_t to = rows_.PlaceOfChangedRow(at);
  if (to != at) {
    beginMoveRows({}, row, row, {}, static_cast<int>(to > at ? to + 1 : to));
    rows_.MoveRow(at, to);
    ForgetWindow();
    endMoveRows();
  } else if (row >= windowFirst_ && row < windowFirst_ + static_cast<int>(window_.size())) {
    window_[static_cast<std::size_t>(row - windowFirst_)] = CellsOfFields();
  }
  const int shown = static_cast<int>(to);
  emit dataChanged(index(shown, 0), index(shown, columnCount() - 1));
}

void TPartnerGridModel::InsertCurrentRecord() {
  const uint32_t slot = AddSlotOfCurrentRecord();
  // Which number the record got in the file is not known here.
  rows_.ForgetRecordNumbers();
  const std::size_t to = rows_.PlaceOfNewSlot(slot);
  beginInsertRows({}, static_cast<int>(to), static_cast<int>(to));
  rows_.InsertRow(to, slot);
  ForgetWindow();
  endInsertRows();
  emit RowsReloaded();
}

uint32_t TPartnerGridModel::RemoveRowOfKey(const std::string& key, bool keepSlot) {
  const int row = RowOfKey(key);
  if (row < 0) return partners::TPartnerRowIndex::kNoSlot;
  beginRemoveRows({}, row, row);
  const uint32_t slot = rows_.RemoveRow(static_cast<std::size_t>(row), keepSlot);
  ForgetWindow();
  endRemoveRows();
  emit RowsReloaded();
  return slot;
}

bool TPartnerGridModel::ReadValuesOfSlot(uint32_t slot) {
  auto* dataSet = dynamic_cast<dataset::TVDBDataSet*>(DataSet());
  if (dataSet == nullptr || dataSet != tableDataSet_ || !rows_.KnowsRecords()) return false;
  const uint32_t record = rows_.RecordOfSlot(slot);
  bool read = false;
  try {
    dataSet->ReadRecordsByNumber({&record, 1}, [&](uint32_t /*record*/) {
      // The numbers no longer hold when the record there is another one.
      if (FieldText(columnFields_[kURLColumn]) != rows_.SlotKey(slot)) return;
      SetValuesOfSlot(slot);
      read = true;
    });
  } catch (const std::exception&) {
    return false;
  }
  return read;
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
  std::vector<bool> filled(window_.size(), false);
  FillWindowByRecordNumbers(*dataSet, filled);
  for (int shown = windowFirst_; shown < end; ++shown) {
    if (filled[static_cast<std::size_t>(shown - windowFirst_)]) continue;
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

void TPartnerGridModel::FillWindowByRecordNumbers(dataset::TVDBDataSet& dataSet,
                                                  std::vector<bool>& filled) const {
  // The records' numbers, known from the reading, spare a search of the URL index per row; a
  // record whose URL is not its row's (the numbers no longer hold) is left to that search.
  if (!rows_.KnowsRecords() || tableDataSet_ != &dataSet) return;
  const auto first = static_cast<std::size_t>(windowFirst_);
  std::vector<uint32_t> records(window_.size());
  for (std::size_t at = 0; at < window_.size(); ++at)
    records[at] = rows_.RecordOfSlot(rows_.SlotOfRow(first + at));
  std::size_t at = 0;
  try {
    dataSet.ReadRecordsByNumber(records, [&](uint32_t record) {
      while (at < records.size() && records[at] != record) ++at;
      if (at == records.size()) return;
      if (FieldText(columnFields_[kURLColumn]) == rows_.KeyOfRow(first + at)) {
        window_[at] = CellsOfFields();
        filled[at] = true;
      }
      ++at;
    });
  } catch (const std::exception&) {
    // The rows not read yet are read one by one.
  }
}

TPartnerGridModel::TCells TPartnerGridModel::CellsOfFields() const {
  TCells cells;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    const dataset::TField* field = ColumnField(column);
    if (field != nullptr) cells[column] = GridCellOf(*field);
  }
  return cells;
}

void TPartnerGridModel::ForgetWindow() const {
  window_.clear();
  windowFirst_ = 0;
}

void TPartnerGridModel::FindColumnFields() {
  tableDataSet_ = dynamic_cast<const dataset::TVDBDataSet*>(DataSet());
  std::size_t largest = 1;
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    columnFields_[column] = DataSet()->FindField(PartnerGridColumns()[column].FieldName);
    if (columnFields_[column] != nullptr)
      largest = std::max(largest, columnFields_[column]->DataSize());
  }
  fieldData_.assign(largest, std::byte{0});
}

const dataset::TField* TPartnerGridModel::ColumnField(std::size_t column) const {
  // The field found when the rows were read, where the dataset is the one read.
  return tableDataSet_ == DataSet() ? columnFields_[column]
                                    : DataSet()->FindField(PartnerGridColumns()[column].FieldName);
}

std::string_view TPartnerGridModel::FieldText(const dataset::TField* field) const {
  if (field == nullptr) return {};
  if (field->DataType() == dataset::TFieldType::ftString && tableDataSet_ != nullptr)
    return tableDataSet_->FieldTextInPlace(*field);
  fieldText_ = field->AsString();
  return fieldText_;
}

uint32_t TPartnerGridModel::FieldNumber(const dataset::TField* field) const {
  if (field == nullptr || !field->GetData(fieldData_.data())) return 0;
  const dataset::TVariant value =
      dataset::ReadNativeValue(field->DataType(), field->DataSize(), fieldData_.data());
  if (field->DataType() == dataset::TFieldType::ftBoolean) return dataset::VariantBoolean(value);
  return static_cast<uint32_t>(dataset::VariantInteger(value));
}

std::string TPartnerGridModel::CurrentKey() const { return std::string(CurrentKeyInPlace()); }

std::string_view TPartnerGridModel::CurrentKeyInPlace() const {
  return FieldText(ColumnField(kURLColumn));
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
          .Options = dataSet->FilterOptions(),
          .RecordHandler = static_cast<bool>(dataSet->OnFilterRecord())};
}

}  // namespace tuvaro::ui
