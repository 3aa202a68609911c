#include "ui/partners/partner_grid_model.h"

#include <unicode/ucol.h>
#include <unicode/uset.h>
#include <unicode/ustring.h>

#include <QLocale>
#include <QTimer>
#include <algorithm>
#include <exception>
#include <numeric>
#include <thread>
#include <utility>

#include "core/qt/qt_text.h"
#include "core/text/ascii_case.h"
#include "core/web/host_identity.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/field_type.h"
#include "dataset/native_value.h"
#include "dataset/vdb_data_set.h"
#include "partners/partner_record.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kKeyField = partners::kURLField;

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

// The user's language ignoring case; the root order when ICU knows no collation for it.
UCollator* CaseInsensitiveCollator() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(QLocale().name().toUtf8().constData(), &status);
  if (U_FAILURE(status)) {
    status = U_ZERO_ERROR;
    collator = ucol_open("", &status);
  }
  ucol_setStrength(collator, UCOL_SECONDARY);
  return collator;
}

}  // namespace

void TCollatorClose::operator()(UCollator* collator) const { ucol_close(collator); }

namespace {

constexpr UChar kFirstPrintable = 0x20;
constexpr UChar kLastPrintable = 0x7E;

// Whether the collator maps some printable ASCII character to more than one weight, or some run
// of printable ASCII characters to one.
bool HasAsciiContractionOrExpansion(const UCollator* collator) {
  USet* contractions = uset_openEmpty();
  USet* expansions = uset_openEmpty();
  UErrorCode status = U_ZERO_ERROR;
  ucol_getContractionsAndExpansions(collator, contractions, expansions, true, &status);
  bool found = U_FAILURE(status);
  for (UChar c = kFirstPrintable; !found && c <= kLastPrintable; ++c)
    found = uset_contains(expansions, c);
  for (int32_t item = 0; !found && item < uset_getItemCount(contractions); ++item) {
    std::array<UChar, 32> text{};
    UChar32 start = 0;
    UChar32 end = 0;
    const int32_t length = uset_getItem(contractions, item, &start, &end, text.data(),
                                        static_cast<int32_t>(text.size()), &status);
    // A longer run than the room holds is counted as one, to be safe.
    found = U_FAILURE(status) || length > static_cast<int32_t>(text.size()) ||
            (length > 0 &&
             std::all_of(text.begin(), text.begin() + length, [](UChar c) { return c < 0x80; }));
  }
  uset_close(contractions);
  uset_close(expansions);
  return found;
}

}  // namespace

TAsciiCollationKeys::TAsciiCollationKeys(const UCollator* collator) {
  if (collator == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  if (ucol_getAttribute(collator, UCOL_ALTERNATE_HANDLING, &status) != UCOL_NON_IGNORABLE ||
      ucol_getAttribute(collator, UCOL_NUMERIC_COLLATION, &status) != UCOL_OFF ||
      ucol_getAttribute(collator, UCOL_CASE_LEVEL, &status) != UCOL_OFF || U_FAILURE(status) ||
      HasAsciiContractionOrExpansion(collator)) {
    return;
  }
  std::unique_ptr<UCollator, TCollatorClose> primary(ucol_clone(collator, &status));
  if (U_FAILURE(status) || primary == nullptr) return;
  ucol_setStrength(primary.get(), UCOL_PRIMARY);
  std::vector<UChar> characters;
  for (UChar c = kFirstPrintable; c <= kLastPrintable; ++c) {
    // An ignorable character vanishes from a text's order instead of taking a place in it.
    if (ucol_strcoll(primary.get(), &c, 1, nullptr, 0) == UCOL_EQUAL) return;
    characters.push_back(c);
  }
  for (std::size_t first = 0; first < characters.size(); ++first) {
    for (std::size_t second = first + 1; second < characters.size(); ++second) {
      const UChar a = characters[first];
      const UChar b = characters[second];
      // Characters alike in their first weight must be alike in all: otherwise a later level
      // decides between texts that differ further on.
      if (ucol_strcoll(primary.get(), &a, 1, &b, 1) == UCOL_EQUAL &&
          ucol_strcoll(collator, &a, 1, &b, 1) != UCOL_EQUAL) {
        return;
      }
    }
  }
  std::sort(characters.begin(), characters.end(), [collator](UChar a, UChar b) {
    return ucol_strcoll(collator, &a, 1, &b, 1) == UCOL_LESS;
  });
  uint8_t rank = 0;
  for (std::size_t at = 0; at < characters.size(); ++at) {
    if (at == 0 ||
        ucol_strcoll(collator, &characters[at - 1], 1, &characters[at], 1) != UCOL_EQUAL) {
      ++rank;
    }
    ranks_[characters[at]] = rank;
  }
  usable_ = true;
}

bool TAsciiCollationKeys::AppendKey(std::string_view text, TLargeText& keys) const {
  if (!usable_) return false;
  const std::size_t offset = keys.size();
  keys.resize(offset + text.size());
  char* key = keys.data() + offset;
  for (const char c : text) {
    const uint8_t rank = RankOrNone(c);
    if (rank == 0) {
      keys.resize(offset);
      return false;
    }
    *key++ = static_cast<char>(rank);
  }
  return true;
}

bool TAsciiCollationKeys::Serves(std::string_view text) const {
  return usable_ &&
         std::all_of(text.begin(), text.end(), [this](char c) { return RankOrNone(c) != 0; });
}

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
  if (core::StartsWithNoCase(shown, kHttpPrefix)) shown.erase(0, kHttpPrefix.size());
  return shown;
}

void SortByNumber(std::vector<TRadixItem>& items,
                  const std::function<void(std::size_t, std::size_t)>& orderTies) {
  // Sixteen bits at a time from the lowest, each pass keeping the order of the one before;
  // a digit all numbers share takes no pass.
  constexpr std::size_t kDigits = 4;
  constexpr std::size_t kValues = std::size_t{1} << 16;
  const std::size_t count = items.size();
  std::vector<uint32_t> counts(kDigits * kValues, 0);
  for (const TRadixItem& item : items) {
    for (std::size_t digit = 0; digit < kDigits; ++digit)
      ++counts[digit * kValues + ((item.Number >> (16 * digit)) & 0xFFFF)];
  }
  std::vector<TRadixItem> spare(count);
  for (std::size_t digit = 0; digit < kDigits; ++digit) {
    uint32_t* digitCounts = counts.data() + digit * kValues;
    if (count == 0 || digitCounts[(items[0].Number >> (16 * digit)) & 0xFFFF] == count) continue;
    uint32_t next = 0;
    for (std::size_t value = 0; value < kValues; ++value)
      next += std::exchange(digitCounts[value], next);
    for (const TRadixItem& item : items)
      spare[digitCounts[(item.Number >> (16 * digit)) & 0xFFFF]++] = item;
    items.swap(spare);
  }
  for (std::size_t from = 0; from < count;) {
    std::size_t to = from + 1;
    while (to < count && items[to].Number == items[from].Number) ++to;
    if (to - from > 1) orderTies(from, to);
    from = to;
  }
}

TPartnerGridModel::TPartnerGridModel(QObject* parent)
    : QAbstractTableModel(parent),
      collator_(CaseInsensitiveCollator()),
      asciiKeys_(collator_.get()) {}

int TPartnerGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(read_.Rows.size());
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
  sortKeys_ = std::move(keys);
  // Every column's values are at hand: a new order reads no record.
  emit layoutAboutToBeChanged();
  SortRows();
  ForgetWindow();
  emit layoutChanged();
  emit CurrentRowChanged(CurrentRow());
}

int TPartnerGridModel::RowOfKey(std::string_view key) const {
  // A removed slot keeps no URL: the slot found is the one of the row, if the row is there.
  const uint32_t slot = FindKeySlot(read_.KeyTable, read_.KeyBytes, read_.KeySpans, key);
  return slot == kNoSlot || read_.RowOfSlot[slot] == kNoSlot
             ? -1
             : static_cast<int>(read_.RowOfSlot[slot]);
}

uint32_t TPartnerGridModel::FindKeySlot(std::span<const uint32_t> table, std::string_view bytes,
                                        std::span<const std::pair<uint32_t, uint32_t>> spans,
                                        std::string_view key) {
  if (table.empty()) return kNoSlot;
  const std::size_t mask = table.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(key)&mask; table[at] != kNoSlot;
       at = (at + 1) & mask) {
    const auto [offset, size] = spans[table[at]];
    if (std::string_view(bytes).substr(offset, size) == key) return table[at];
  }
  return kNoSlot;
}

void TPartnerGridModel::IndexKeys() {
  std::size_t size = 16;
  while (size < 2 * read_.KeySpans.size()) size *= 2;
  read_.KeyTable.assign(size, kNoSlot);
  for (uint32_t slot = 0; slot < read_.KeySpans.size(); ++slot) IndexKey(slot);
}

void TPartnerGridModel::IndexKey(uint32_t slot) {
  if (2 * read_.KeySpans.size() > read_.KeyTable.size()) {
    IndexKeys();
    return;
  }
  PlaceInTable(read_.KeyTable, SlotKey(slot), slot);
}

void TPartnerGridModel::PlaceInTable(std::span<uint32_t> table, std::string_view key,
                                     uint32_t slot) {
  const std::size_t mask = table.size() - 1;
  std::size_t at = std::hash<std::string_view>{}(key)&mask;
  while (table[at] != kNoSlot) at = (at + 1) & mask;
  table[at] = slot;
}

uint32_t TPartnerGridModel::TDistinctTexts::NumberOf(std::string_view text) {
  const uint32_t found = FindKeySlot(Table, Bytes, Spans, text);
  if (found != kNoSlot) return found;
  const auto number = static_cast<uint32_t>(Spans.size());
  Spans.emplace_back(static_cast<uint32_t>(Bytes.size()), static_cast<uint32_t>(text.size()));
  Bytes.append(text);
  // At most half full, so that a text not there is told after a few places.
  if (2 * Spans.size() <= Table.size()) {
    PlaceInTable(Table, (*this)[number], number);
    return number;
  }
  Table.assign(std::max<std::size_t>(16, 2 * Table.size()), kNoSlot);
  for (uint32_t each = 0; each < Spans.size(); ++each) PlaceInTable(Table, (*this)[each], each);
  return number;
}

void TPartnerGridModel::NumberRows(std::size_t from, std::size_t to) {
  read_.RowOfSlot.resize(read_.KeySpans.size(), kNoSlot);
  for (std::size_t row = from; row < to; ++row)
    read_.RowOfSlot[read_.Rows[row]] = static_cast<uint32_t>(row);
}

bool TPartnerGridModel::OnStoredRecord() const {
  dataset::TDataSet* dataSet = DataSet();
  return Active() && dataSet != nullptr && !dataSet->IsEmpty() &&
         dataSet->State() != dataset::TDataSetState::dsInsert;
}

int TPartnerGridModel::CurrentRow() const { return OnStoredRecord() ? RowOfKey(CurrentKey()) : -1; }

bool TPartnerGridModel::StandsOnRow(int row) const {
  // Each row has a URL of its own.
  return OnStoredRecord() &&
         CurrentKeyInPlace() == SlotKey(read_.Rows[static_cast<std::size_t>(row)]);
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
  allRows_.reset();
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
  const bool asideInStep = AsideRowsInStep(change.Changes);
  switch (change.State) {
    case dataset::TDataSetState::dsEdit:
      if (count == change.RecordCount && current == change.Key && currentRow >= 0) {
        const uint32_t slot = read_.Rows[static_cast<std::size_t>(currentRow)];
        UpdateEditedRow(currentRow);
        if (asideInStep) MoveAsideRow(slot);
      } else if ((count == change.RecordCount || count == change.RecordCount - 1) &&
                 (current.empty() || currentRow >= 0) && current != change.Key &&
                 RowOfKey(change.Key) >= 0) {
        // The record left the view: the dataset stands on a neighbour. Its record still counts
        // among all records when it is still in the table (the count is the view's).
        const uint32_t slot = RemoveRowOfKey(change.Key, asideInStep);
        if (asideInStep) {
          if (ReadValuesOfSlot(slot)) {
            MakeCollationKeys();
            MoveAsideRow(slot);
          } else {
            allRows_.reset();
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
        if (asideInStep) DropAsideRow(slot);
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
  if (asideInStep && allRows_ && change.State != dataset::TDataSetState::dsInsert)
    allRows_->Changes = syncedChanges_;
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
  // Rows set aside by number of slot go with the slots this reading replaces.
  if (allRows_ && allRows_->RowsOnly) allRows_.reset();
  KeepURLKeys();
  read_.TieRanks.clear();
  tableDataSet_ = nullptr;
  columnFields_ = {};
  read_.Rows.clear();
  read_.RowOfSlot.clear();
  for (TColumnValues& values : read_.ColumnValues) values = {};
  ForgetWindow();
  auto* dataSet = dynamic_cast<dataset::TVDBDataSet*>(DataSet());
  if (!Active() || dataSet == nullptr) {
    previousURLKeys_ = {};
    return;
  }
  FindColumnFields();
  read_.KeySpans.reserve(static_cast<std::size_t>(std::max(0, dataSet->RecordCount())));
  // Room for URLs of a usual length: pages are only taken as the URLs fill them, and the bytes
  // are not copied again and again as they grow.
  constexpr std::size_t kUsualURLBytes = 64;
  read_.KeyBytes.reserve(read_.KeySpans.capacity() * kUsualURLBytes);
  for (TColumnValues& values : read_.ColumnValues) values.Values.reserve(read_.KeySpans.capacity());
  read_.Records.clear();
  read_.Records.reserve(read_.KeySpans.capacity());
  bool numbered = true;
  loading_ = true;
  try {
    dataSet->ForEachRecordInView([this, &numbered](uint32_t record) {
      AddSlotOfCurrentRecord();
      ++recordsRead_;
      read_.Records.push_back(record);
      numbered = numbered && record != 0;
    });
  } catch (...) {
    loading_ = false;
    read_.KeyBytes.clear();
    read_.KeySpans.clear();
    previousURLKeys_ = {};
    for (TColumnValues& values : read_.ColumnValues) values = {};
    throw;
  }
  loading_ = false;
  if (!numbered) read_.Records.clear();
  filterState_ = next;
  syncedChanges_ = dataSet->ChangeCount();
  read_.Rows.resize(read_.KeySpans.size());
  std::iota(read_.Rows.begin(), read_.Rows.end(), uint32_t{0});
  IndexKeys();
  SortRows();
  RankTableOrderWhenIdle();
}

void TPartnerGridModel::RankTableOrderWhenIdle() {
  // A header click sorts by its column alone, ties in the table's order: ranking that order once
  // the rows are shown spares the first click the work that later ones do not do.
  QTimer::singleShot(0, this, [this] {
    if (read_.TieRanks.size() != read_.KeySpans.size()) RankSlotsInTableOrder();
  });
}

void TPartnerGridModel::SetAllRowsAside(const TFilterState& next) {
  const dataset::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr || tableDataSet_ != dataSet || !filterState_.ShowsAll() ||
      next.ShowsAll() || dataSet->ChangeCount() != syncedChanges_) {
    return;
  }
  allRows_ = TSetAside{.Reading = std::exchange(read_, {}),
                       .SortKeys = sortKeys_,
                       .DataSet = dataSet,
                       .Changes = syncedChanges_};
}

bool TPartnerGridModel::TakeBackAllRows(const TFilterState& next) {
  if (!allRows_ || !next.ShowsAll()) return false;
  TSetAside aside = std::move(*allRows_);
  allRows_.reset();
  dataset::TDataSet* dataSet = DataSet();
  if (!Active() || dataSet == nullptr || dataSet != aside.DataSet ||
      dataSet->ChangeCount() != aside.Changes ||
      static_cast<std::size_t>(DataSetRecordCount()) != aside.Reading.Rows.size()) {
    return false;
  }
  if (aside.RowsOnly) {
    read_.Rows = std::move(aside.Reading.Rows);
    std::fill(read_.RowOfSlot.begin(), read_.RowOfSlot.end(), kNoSlot);
  } else {
    read_ = std::move(aside.Reading);
  }
  filterState_ = next;
  syncedChanges_ = aside.Changes;
  ForgetWindow();
  FindColumnFields();
  // The order may have changed while the filter was on.
  if (!SameSortKeys(aside.SortKeys)) {
    SortRows();
  } else if (aside.RowsOnly) {
    NumberRows(0, read_.Rows.size());
  }
  return true;
}

bool TPartnerGridModel::NarrowAllRows(const TFilterState& next) {
  auto* dataSet = dynamic_cast<dataset::TVDBDataSet*>(DataSet());
  if (next.ShowsAll() || next.RecordHandler || !Active() || dataSet == nullptr ||
      dataSet != tableDataSet_ || dataSet->ChangeCount() != syncedChanges_ ||
      read_.Records.size() != read_.KeySpans.size()) {
    return false;
  }
  // The rows of all records in order: the shown ones, or the ones set aside by an earlier
  // narrowing while nothing has changed since.
  const bool narrowed = allRows_ && allRows_->RowsOnly;
  if (narrowed ? allRows_->DataSet != dataSet || allRows_->Changes != syncedChanges_
               : !filterState_.ShowsAll()) {
    return false;
  }
  const TNumbers& allRows = narrowed ? allRows_->Reading.Rows : read_.Rows;
  // The slots whose records are in view, one bit each. The reading gave the slots their records
  // in the file's order, in which the view's records come too: one walk along both pairs them.
  const std::size_t slotCount = read_.Records.size();
  std::vector<uint64_t> slotInView((slotCount + 63) / 64, 0);
  std::size_t viewCount = 0;
  std::size_t slot = 0;
  bool paired = true;
  if (!dataSet->ForEachRecordNumberInView([&](uint32_t record) {
        ++viewCount;
        while (slot < slotCount && read_.Records[slot] < record) ++slot;
        if (slot < slotCount && read_.Records[slot] == record) {
          slotInView[slot / 64] |= uint64_t{1} << (slot % 64);
        } else {
          paired = false;
        }
      })) {
    return false;
  }
  // A record in view that no slot has: the rows do not match the table after all.
  if (!paired) return false;
  TNumbers rows;
  rows.reserve(viewCount);
  for (const uint32_t each : allRows) {
    if ((slotInView[each / 64] >> (each % 64) & 1) != 0) rows.push_back(each);
  }
  if (rows.size() != viewCount) return false;
  if (!narrowed) {
    TReading rowsOnly;
    rowsOnly.Rows = std::move(read_.Rows);
    allRows_ = TSetAside{.Reading = std::move(rowsOnly),
                         .RowsOnly = true,
                         .SortKeys = sortKeys_,
                         .DataSet = dataSet,
                         .Changes = syncedChanges_};
  }
  const bool sameOrder = SameSortKeys(allRows_->SortKeys);
  read_.Rows = std::move(rows);
  std::fill(read_.RowOfSlot.begin(), read_.RowOfSlot.end(), kNoSlot);
  filterState_ = next;
  ForgetWindow();
  // Picking keeps the order of the rows picked from.
  if (sameOrder) {
    NumberRows(0, read_.Rows.size());
  } else {
    SortRows();
  }
  return true;
}

bool TPartnerGridModel::SameSortKeys(const std::vector<TGridSortKey>& keys) const {
  return std::equal(sortKeys_.begin(), sortKeys_.end(), keys.begin(), keys.end(),
                    [](const TGridSortKey& a, const TGridSortKey& b) {
                      return a.Column == b.Column && a.Order == b.Order;
                    });
}

void TPartnerGridModel::KeepURLKeys() {
  // Making a collation key costs far more than finding one: the URLs read again take theirs
  // from an earlier reading. The larger of the last two is kept, so that a view that showed few
  // rows (a search) does not cost the keys of a full one; keys made without the collator cost
  // less than finding them and are not kept.
  TColumnValues& collation = read_.ColumnValues[kURLColumn];
  if (collation.CollatorKeys &&
      collation.KeySpans.size() >= previousURLKeys_.Collation.KeySpans.size()) {
    previousURLKeys_ = {std::move(read_.KeyBytes), std::move(read_.KeySpans),
                        std::move(read_.KeyTable), std::move(collation)};
  }
  read_.KeyBytes.clear();
  read_.KeySpans.clear();
  read_.KeyTable.clear();
  collation = {};
}

uint32_t TPartnerGridModel::AddSlotOfCurrentRecord() {
  const auto slot = static_cast<uint32_t>(read_.KeySpans.size());
  const std::string_view key = FieldText(columnFields_[kURLColumn]);
  read_.KeySpans.emplace_back(static_cast<uint32_t>(read_.KeyBytes.size()),
                              static_cast<uint32_t>(key.size()));
  read_.KeyBytes.append(key);
  // Not shown until the caller gives it a row.
  read_.RowOfSlot.push_back(kNoSlot);
  if (!loading_) IndexKey(slot);
  SetValuesOfSlot(slot);
  return slot;
}

void TPartnerGridModel::SetValuesOfSlot(uint32_t slot) {
  for (std::size_t column = 0; column < kColumnCount; ++column) {
    if (column == kURLColumn) continue;
    const TGridColumnKind kind = PartnerGridColumns()[column].Kind;
    const dataset::TField* field = columnFields_[column];
    TColumnValues& values = read_.ColumnValues[column];
    uint32_t value = 0;
    if (kind == TGridColumnKind::Spin || kind == TGridColumnKind::Check) {
      value = FieldNumber(field);
    } else {
      // Texts repeat (statuses, categories): each distinct one is kept and keyed once.
      value = values.Texts.NumberOf(FieldText(field));
    }
    if (slot < values.Values.size()) {
      values.Values[slot] = value;
    } else {
      values.Values.push_back(value);
    }
  }
}

void TPartnerGridModel::MakeCollationKeys() {
  for (const TGridSortKey& key : sortKeys_) {
    const auto column = static_cast<std::size_t>(key.Column);
    if (PartnerGridColumnKind(key.Column) == TGridColumnKind::Spin ||
        PartnerGridColumnKind(key.Column) == TGridColumnKind::Check) {
      continue;
    }
    // The URL column's keys go by slot, every other text column's by distinct text; only the
    // texts added since the last time need keys.
    TColumnValues& values = read_.ColumnValues[column];
    if (column == kURLColumn) {
      MakeURLCollationKeys(values);
      continue;
    }
    if (AppendAsciiKeys(
            values, values.Texts.size(),
            [&values](std::size_t text) -> std::string_view { return values.Texts[text]; })) {
      continue;
    }
    for (std::size_t next = values.KeySpans.size(); next < values.Texts.size(); ++next) {
      const auto offset = static_cast<uint32_t>(values.Keys.size());
      AppendCollationKey(collator_.get(), values.Texts[next], values.Keys);
      values.KeySpans.emplace_back(offset, static_cast<uint32_t>(values.Keys.size()) - offset);
    }
  }
}

bool TPartnerGridModel::AppendAsciiKeys(
    TColumnValues& values, std::size_t end,
    const std::function<std::string_view(std::size_t)>& textOf) const {
  if (values.CollatorKeys) return false;
  for (std::size_t next = values.KeySpans.size(); next < end; ++next) {
    const auto offset = static_cast<uint32_t>(values.Keys.size());
    if (!asciiKeys_.AppendKey(textOf(next), values.Keys)) {
      // Keys of the two kinds do not compare: the column's keys are all made again.
      values.Keys.clear();
      values.KeySpans.clear();
      values.Ranks.clear();
      values.CollatorKeys = true;
      return false;
    }
    values.KeySpans.emplace_back(offset, static_cast<uint32_t>(values.Keys.size()) - offset);
  }
  return true;
}

void TPartnerGridModel::MakeURLCollationKeys(TColumnValues& values) const {
  if (MakeURLsTheirOwnKeys(values)) return;
  values.Keys.reserve(read_.KeyBytes.size());
  values.KeySpans.reserve(read_.KeySpans.size());
  // A reading needs a key for nearly every URL: the slots are shared out among workers, each
  // with a collator of its own, and their keys joined in slot order.
  constexpr std::size_t kSlotsPerWorker = 8192;
  constexpr std::size_t kMostWorkers = 4;
  const std::size_t from = values.KeySpans.size();
  const std::size_t count = read_.KeySpans.size() - from;
  std::size_t workers = std::clamp<std::size_t>(
      std::min<std::size_t>(count / kSlotsPerWorker, std::thread::hardware_concurrency()), 1,
      kMostWorkers);
  struct TWorkerKeys {
    std::unique_ptr<UCollator, TCollatorClose> Collator;
    TLargeText Keys;
    TSpans Spans;
    std::exception_ptr Error;
  };
  std::vector<TWorkerKeys> parts(workers);
  for (std::size_t worker = 1; worker < workers; ++worker) {
    UErrorCode status = U_ZERO_ERROR;
    parts[worker].Collator.reset(ucol_clone(collator_.get(), &status));
    // Without a collator of its own a worker cannot run: the main thread makes every key.
    if (U_FAILURE(status) || parts[worker].Collator == nullptr) workers = 1;
  }
  parts.resize(workers);
  const auto make = [&](std::size_t worker) {
    TWorkerKeys& part = parts[worker];
    UCollator* collator = worker == 0 ? collator_.get() : part.Collator.get();
    const std::size_t first = from + count * worker / workers;
    const std::size_t end = from + count * (worker + 1) / workers;
    try {
      for (std::size_t slot = first; slot < end; ++slot) {
        const auto offset = static_cast<uint32_t>(part.Keys.size());
        AppendURLCollationKey(collator, static_cast<uint32_t>(slot), part.Keys);
        part.Spans.emplace_back(offset, static_cast<uint32_t>(part.Keys.size()) - offset);
      }
    } catch (...) {
      part.Error = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t worker = 1; worker < workers; ++worker) threads.emplace_back(make, worker);
  make(0);
  for (std::thread& thread : threads) thread.join();
  for (TWorkerKeys& part : parts) {
    if (part.Error) std::rethrow_exception(part.Error);
    const auto base = static_cast<uint32_t>(values.Keys.size());
    values.Keys += part.Keys;
    for (const auto& [offset, size] : part.Spans) values.KeySpans.emplace_back(base + offset, size);
  }
}

bool TPartnerGridModel::MakeURLsTheirOwnKeys(TColumnValues& values) const {
  if (values.CollatorKeys) return false;
  const auto count = static_cast<uint32_t>(read_.KeySpans.size());
  for (uint32_t slot = values.URLsKeyed; slot < count; ++slot) {
    if (!asciiKeys_.Serves(SlotKey(slot))) {
      // Keys of the two kinds do not compare: the column's keys are all made by the collator.
      values.URLsAreKeys = false;
      values.URLsKeyed = 0;
      values.Ranks.clear();
      values.CollatorKeys = true;
      return false;
    }
  }
  values.URLsAreKeys = true;
  values.URLsKeyed = count;
  return true;
}

void TPartnerGridModel::AppendURLCollationKey(UCollator* collator, uint32_t slot,
                                              TLargeText& keys) const {
  const std::string_view url = SlotKey(slot);
  const auto takeFrom = [&](const TNumbers& table, const TLargeText& bytes, const TSpans& spans,
                            const TColumnValues& collation) {
    const uint32_t old = FindKeySlot(table, bytes, spans, url);
    if (old == kNoSlot || !collation.CollatorKeys || old >= collation.KeySpans.size()) return false;
    const auto [offset, size] = collation.KeySpans[old];
    keys.append(collation.Keys, offset, size);
    return true;
  };
  if (allRows_) {
    const TReading& all = allRows_->Reading;
    if (takeFrom(all.KeyTable, all.KeyBytes, all.KeySpans, all.ColumnValues[kURLColumn])) return;
  }
  const TPreviousURLKeys& previous = previousURLKeys_;
  if (takeFrom(previous.Table, previous.Bytes, previous.Spans, previous.Collation)) return;
  AppendCollationKey(collator, url, keys);
}

void TPartnerGridModel::AppendCollationKey(UCollator* collator, std::string_view text,
                                           TLargeText& keys) {
  // Field texts fit the stack; a text that does not goes through a QString.
  std::array<UChar, 512> stackChars;
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(stackChars.data(), static_cast<int32_t>(stackChars.size()), &length,
                       text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
  QString wide;
  const UChar* chars = stackChars.data();
  if (U_FAILURE(status) || length > static_cast<int32_t>(stackChars.size())) {
    wide = core::ToQString(text);
    chars = reinterpret_cast<const UChar*>(wide.utf16());
    length = static_cast<int32_t>(wide.size());
  }
  uint8_t room[512];
  int32_t size = ucol_getSortKey(collator, chars, length, room, sizeof room);
  const std::size_t offset = keys.size();
  if (size <= static_cast<int32_t>(sizeof room)) {
    keys.append(reinterpret_cast<const char*>(room), static_cast<std::size_t>(std::max(size, 1)));
  } else {
    keys.resize(offset + static_cast<std::size_t>(size));
    ucol_getSortKey(collator, chars, length, reinterpret_cast<uint8_t*>(keys.data() + offset),
                    size);
  }
  // The key's closing zero byte orders nothing.
  keys.pop_back();
}

int TPartnerGridModel::CompareSlots(uint32_t first, uint32_t second) const {
  for (const TGridSortKey& key : sortKeys_) {
    const auto column = static_cast<std::size_t>(key.Column);
    const TColumnValues& values = read_.ColumnValues[column];
    int compared = 0;
    const TGridColumnKind kind = PartnerGridColumnKind(key.Column);
    if (kind == TGridColumnKind::Spin || kind == TGridColumnKind::Check) {
      const auto a = static_cast<int32_t>(values.Values[first]);
      const auto b = static_cast<int32_t>(values.Values[second]);
      compared = (a > b) - (a < b);
    } else {
      const bool bySlot = column == kURLColumn;
      compared = CompareCollationKeys(values, bySlot ? first : values.Values[first],
                                      bySlot ? second : values.Values[second]);
    }
    if (compared != 0) return key.Order == Qt::AscendingOrder ? compared : -compared;
  }
  return CompareInTableOrder(first, second);
}

TPartnerGridModel::TKeyReader TPartnerGridModel::KeysOf(const TColumnValues& values) const {
  if (values.URLsAreKeys) return {read_.KeyBytes, read_.KeySpans, &asciiKeys_, values.URLsKeyed};
  return {values.Keys, values.KeySpans, nullptr, values.KeySpans.size()};
}

std::size_t TPartnerGridModel::TKeyReader::SharedBytes() const {
  const std::string_view first = Count == 0 ? std::string_view() : Text(0);
  std::size_t shared = first.size();
  for (uint32_t at = 1; at < Count && shared > 0; ++at) {
    const std::string_view text = Text(at);
    std::size_t same = 0;
    while (same < std::min(shared, text.size()) && KeyByte(text[same]) == KeyByte(first[same]))
      ++same;
    shared = same;
  }
  return shared;
}

int TPartnerGridModel::TKeyReader::Compare(std::string_view first, std::string_view second) const {
  if (Characters == nullptr) {
    const int compared = first.compare(second);
    return (compared > 0) - (compared < 0);
  }
  const std::size_t common = std::min(first.size(), second.size());
  for (std::size_t at = 0; at < common; ++at) {
    const uint8_t a = KeyByte(first[at]);
    const uint8_t b = KeyByte(second[at]);
    if (a != b) return a < b ? -1 : 1;
  }
  return (first.size() > second.size()) - (first.size() < second.size());
}

int TPartnerGridModel::CompareCollationKeys(const TColumnValues& values, uint32_t first,
                                            uint32_t second) const {
  const TKeyReader keys = KeysOf(values);
  return keys.Compare(keys.Text(first), keys.Text(second));
}

int TPartnerGridModel::CompareInTableOrder(uint32_t first, uint32_t second) const {
  // Rows equal under every sort key stay in the order of their URLs, as the table keeps them.
  const int folded = CompareNoCase(SlotKey(first), SlotKey(second));
  return folded != 0 ? folded : SlotKey(first).compare(SlotKey(second));
}

void TPartnerGridModel::SortRows() {
  MakeCollationKeys();
  RankSlots();
  if (SortRowsByCounting()) {
    NumberRows(0, read_.Rows.size());
    return;
  }
  // The same order as CompareSlots, from numbers made once per sort key.
  const auto before = [this](uint32_t first, uint32_t second) {
    for (const TNumbers& ranks : sortRanks_) {
      if (ranks[first] != ranks[second]) return ranks[first] < ranks[second];
    }
    if (read_.TieRanks.size() == read_.KeySpans.size())
      return read_.TieRanks[first] < read_.TieRanks[second];
    return CompareInTableOrder(first, second) < 0;
  };
  if (sortRanks_.size() > 2) {
    std::sort(read_.Rows.begin(), read_.Rows.end(), before);
  } else {
    // One or two keys (a header click, and the URL after it) fit one number per row.
    std::vector<TRadixItem> items(read_.Rows.size());
    for (std::size_t row = 0; row < read_.Rows.size(); ++row) {
      const uint32_t slot = read_.Rows[row];
      uint64_t ranks = 0;
      for (const TNumbers& keyRanks : sortRanks_) ranks = (ranks << 32) | keyRanks[slot];
      items[row] = {ranks, slot};
    }
    SortByNumber(items, [&](std::size_t from, std::size_t to) {
      std::sort(items.begin() + static_cast<std::ptrdiff_t>(from),
                items.begin() + static_cast<std::ptrdiff_t>(to),
                [&](const TRadixItem& first, const TRadixItem& second) {
                  return before(first.Value, second.Value);
                });
    });
    for (std::size_t row = 0; row < read_.Rows.size(); ++row) read_.Rows[row] = items[row].Value;
  }
  NumberRows(0, read_.Rows.size());
}

namespace {

// Sorts `rows` by the ranks of their slots, keeping the order of equal ones, when the ranks among
// them span fewer than `most` numbers; otherwise false, and the rows stay as they were.
bool CountRowsIntoPlace(TNumbers& rows, const TNumbers& ranks, std::size_t most, TNumbers& spare) {
  if (rows.empty()) return true;
  uint32_t low = UINT32_MAX;
  uint32_t high = 0;
  for (const uint32_t slot : rows) {
    low = std::min(low, ranks[slot]);
    high = std::max(high, ranks[slot]);
  }
  if (std::size_t{high - low} >= most) return false;
  // starts[r]: where the rows of rank low + r begin.
  std::vector<uint32_t> starts(std::size_t{high - low} + 2, 0);
  for (const uint32_t slot : rows) ++starts[ranks[slot] - low + 1];
  for (std::size_t at = 1; at < starts.size(); ++at) starts[at] += starts[at - 1];
  spare.resize(rows.size());
  for (const uint32_t slot : rows) spare[starts[ranks[slot] - low]++] = slot;
  rows.swap(spare);
  return true;
}

}  // namespace

bool TPartnerGridModel::SortRowsByCounting() {
  // Ranks are numbered densely (texts, URLs, the table's order) or are small numbers (relevance,
  // check boxes): each key sorts the rows in two passes, from the last key to the first.
  const std::size_t slotCount = read_.KeySpans.size();
  const std::size_t most = std::max<std::size_t>(2 * slotCount, std::size_t{1} << 17);
  TNumbers rows = read_.Rows;
  TNumbers spare;
  if (read_.TieRanks.size() == slotCount) {
    if (!CountRowsIntoPlace(rows, read_.TieRanks, most, spare)) return false;
  } else {
    // Without the table's order numbered the URL is a key: rows with equal collation keys of
    // their URLs, rare, are put in the table's order among themselves.
    const TNumbers& urlRanks = read_.ColumnValues[kURLColumn].Ranks;
    if (urlRanks.size() != slotCount || !CountRowsIntoPlace(rows, urlRanks, most, spare))
      return false;
    for (std::size_t from = 0; from < rows.size();) {
      std::size_t to = from + 1;
      while (to < rows.size() && urlRanks[rows[to]] == urlRanks[rows[from]]) ++to;
      if (to - from > 1) {
        std::sort(rows.begin() + static_cast<std::ptrdiff_t>(from),
                  rows.begin() + static_cast<std::ptrdiff_t>(to),
                  [this](uint32_t a, uint32_t b) { return CompareInTableOrder(a, b) < 0; });
      }
      from = to;
    }
  }
  for (std::size_t key = sortKeys_.size(); key-- > 0;) {
    // A later key on a column sorted by before it never decides.
    const auto sameColumn = [&](const TGridSortKey& earlier) {
      return earlier.Column == sortKeys_[key].Column;
    };
    if (std::any_of(sortKeys_.begin(), sortKeys_.begin() + static_cast<std::ptrdiff_t>(key),
                    sameColumn)) {
      continue;
    }
    if (!CountRowsIntoPlace(rows, sortRanks_[key], most, spare)) return false;
  }
  read_.Rows = std::move(rows);
  return true;
}

void TPartnerGridModel::RankSlots() {
  const std::size_t slotCount = read_.KeySpans.size();
  sortRanks_.resize(sortKeys_.size());
  bool byURL = false;
  for (std::size_t at = 0; at < sortKeys_.size(); ++at) {
    const TGridSortKey& key = sortKeys_[at];
    TColumnValues& values = read_.ColumnValues[static_cast<std::size_t>(key.Column)];
    TNumbers& ranks = sortRanks_[at];
    ranks.resize(slotCount);
    const TGridColumnKind kind = PartnerGridColumnKind(key.Column);
    if (kind == TGridColumnKind::Spin || kind == TGridColumnKind::Check) {
      // Signed numbers in unsigned order.
      for (std::size_t slot = 0; slot < slotCount; ++slot)
        ranks[slot] = values.Values[slot] ^ 0x80000000u;
    } else if (key.Column == kURLColumn) {
      byURL = true;
      RankCollationKeys(values);
      ranks = values.Ranks;
    } else {
      RankCollationKeys(values);
      for (std::size_t slot = 0; slot < slotCount; ++slot)
        ranks[slot] = values.Ranks[values.Values[slot]];
    }
    if (key.Order == Qt::DescendingOrder) {
      for (uint32_t& rank : ranks) rank = ~rank;
    }
  }
  // Under the URL as a key ties are rare and compared as they come; otherwise most rows tie with
  // others and the table's order of the URLs is numbered once.
  if (byURL || read_.TieRanks.size() == slotCount) return;
  RankSlotsInTableOrder();
}

void TPartnerGridModel::RankSlotsInTableOrder() {
  const TColumnValues& urls = read_.ColumnValues[kURLColumn];
  if (URLRanksFollowTableOrder(urls)) {
    read_.TieRanks = urls.Ranks;
    return;
  }
  // URLs share long beginnings ("http://www."): the eight bytes after the part all share, in
  // lower case, decide most comparisons as one number. A URL holds no zero byte, so a shorter
  // one's missing bytes as zeros put it first, as the table's order does.
  const std::size_t slotCount = read_.KeySpans.size();
  const auto folded = [](char c) { return static_cast<uint8_t>(core::AsciiLower(c)); };
  const std::string_view first = slotCount == 0 ? std::string_view() : SlotKey(0);
  std::size_t shared = first.size();
  for (uint32_t slot = 1; slot < slotCount && shared > 0; ++slot) {
    const std::string_view key = SlotKey(slot);
    std::size_t same = 0;
    while (same < std::min(shared, key.size()) && folded(key[same]) == folded(first[same])) ++same;
    shared = same;
  }
  std::vector<TRadixItem> order(slotCount);
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    const std::string_view key = SlotKey(slot);
    uint64_t lead = 0;
    for (std::size_t byte = shared; byte < shared + 8; ++byte)
      lead = (lead << 8) | (byte < key.size() ? folded(key[byte]) : 0);
    order[slot] = {lead, slot};
  }
  SortByNumber(order, [&](std::size_t from, std::size_t to) {
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(from),
              order.begin() + static_cast<std::ptrdiff_t>(to),
              [this](const TRadixItem& a, const TRadixItem& b) {
                return CompareInTableOrder(a.Value, b.Value) < 0;
              });
  });
  read_.TieRanks.resize(slotCount);
  for (std::size_t at = 0; at < slotCount; ++at)
    read_.TieRanks[order[at].Value] = static_cast<uint32_t>(at);
}

bool TPartnerGridModel::URLRanksFollowTableOrder(const TColumnValues& values) const {
  // Ranked URLs that are their own keys, no two alike: their ranks order them as the table does
  // when the characters that tell them apart (those after the part all share) come in the same
  // order by key byte as by code ignoring case, and no two characters of theirs with one key byte
  // differ in more than case. Then the order of the URLs in the user's language, which the rows
  // usually stand in, is the table's order, and no second ranking is needed.
  const std::size_t slotCount = read_.KeySpans.size();
  if (!values.URLsAreKeys || slotCount == 0 || values.Ranks.size() != slotCount ||
      *std::max_element(values.Ranks.begin(), values.Ranks.end()) != slotCount - 1) {
    return false;
  }
  const std::size_t shared = KeysOf(values).SharedBytes();
  std::array<bool, 128> used{};
  std::array<bool, 128> tellsApart{};
  for (uint32_t slot = 0; slot < slotCount; ++slot) {
    const std::string_view url = SlotKey(slot);
    for (std::size_t at = 0; at < url.size(); ++at) {
      const auto c = static_cast<std::size_t>(static_cast<unsigned char>(url[at]) & 0x7F);
      used[c] = true;
      if (at >= shared) tellsApart[c] = true;
    }
  }
  std::array<int, 256> foldedOfKeyByte;
  foldedOfKeyByte.fill(-1);
  std::vector<std::pair<uint8_t, uint8_t>> folds;
  for (std::size_t c = 0; c < used.size(); ++c) {
    if (!used[c]) continue;
    const uint8_t keyByte = asciiKeys_.Rank(static_cast<char>(c));
    const auto folded = static_cast<uint8_t>(core::AsciiLower(static_cast<char>(c)));
    if (foldedOfKeyByte[keyByte] >= 0 && foldedOfKeyByte[keyByte] != folded) return false;
    foldedOfKeyByte[keyByte] = folded;
    if (tellsApart[c]) folds.emplace_back(folded, keyByte);
  }
  std::sort(folds.begin(), folds.end());
  for (std::size_t at = 1; at < folds.size(); ++at) {
    const bool sameFold = folds[at - 1].first == folds[at].first;
    if (sameFold ? folds[at - 1].second != folds[at].second
                 : folds[at - 1].second >= folds[at].second) {
      return false;
    }
  }
  return true;
}

void TPartnerGridModel::RankCollationKeys(TColumnValues& values) const {
  // Ranked already, unless texts (or slots) came since.
  const TKeyReader keys = KeysOf(values);
  const std::size_t count = keys.Count;
  if (values.Ranks.size() == count) return;
  // Keys share long beginnings (URLs): the eight bytes after the part all share, as one number,
  // decide most comparisons. A key holds no zero byte, so a shorter key's missing bytes as zeros
  // put it first, as a byte comparison does.
  const std::size_t shared = keys.SharedBytes();
  std::vector<TRadixItem> order(count);
  for (uint32_t at = 0; at < count; ++at) {
    const std::string_view rest = keys.Text(at).substr(std::min(shared, keys.Text(at).size()));
    uint64_t lead = 0;
    for (std::size_t byte = 0; byte < 8; ++byte)
      lead = (lead << 8) | (byte < rest.size() ? keys.KeyByte(rest[byte]) : 0);
    order[at] = {lead, at};
  }
  const auto tailOf = [&](uint32_t at) {
    const std::string_view key = keys.Text(at);
    return key.substr(std::min(key.size(), shared + 8));
  };
  SortByNumber(order, [&](std::size_t from, std::size_t to) {
    std::sort(order.begin() + static_cast<std::ptrdiff_t>(from),
              order.begin() + static_cast<std::ptrdiff_t>(to),
              [&](const TRadixItem& first, const TRadixItem& second) {
                return keys.Compare(tailOf(first.Value), tailOf(second.Value)) < 0;
              });
  });
  values.Ranks.resize(count);
  uint32_t rank = 0;
  for (std::size_t at = 0; at < count; ++at) {
    if (at > 0 && (order[at - 1].Number != order[at].Number ||
                   keys.Compare(tailOf(order[at - 1].Value), tailOf(order[at].Value)) != 0)) {
      ++rank;
    }
    values.Ranks[order[at].Value] = rank;
  }
}

std::size_t TPartnerGridModel::SortedPosition(const TNumbers& rows, uint32_t slot,
                                              std::size_t skippedRow) const {
  // Binary search among the rows (but `skippedRow`, the slot's own), which are in order.
  std::size_t low = 0;
  std::size_t high = rows.size() - (skippedRow < rows.size() ? 1 : 0);
  while (low < high) {
    const std::size_t middle = (low + high) / 2;
    const std::size_t other = middle < skippedRow ? middle : middle + 1;
    if (CompareSlots(rows[other], slot) < 0) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

void TPartnerGridModel::UpdateEditedRow(int row) {
  const auto at = static_cast<std::size_t>(row);
  const uint32_t slot = read_.Rows[at];
  SetValuesOfSlot(slot);
  MakeCollationKeys();
  const std::size_t to = SortedPosition(read_.Rows, slot, at);
  if (to != at) {
    beginMoveRows({}, row, row, {}, static_cast<int>(to > at ? to + 1 : to));
    read_.Rows.erase(read_.Rows.begin() + static_cast<std::ptrdiff_t>(at));
    read_.Rows.insert(read_.Rows.begin() + static_cast<std::ptrdiff_t>(to), slot);
    NumberRows(std::min(at, to), std::max(at, to) + 1);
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
  read_.Records.clear();
  MakeCollationKeys();
  const std::size_t to = SortedPosition(read_.Rows, slot, read_.Rows.size());
  beginInsertRows({}, static_cast<int>(to), static_cast<int>(to));
  read_.Rows.insert(read_.Rows.begin() + static_cast<std::ptrdiff_t>(to), slot);
  NumberRows(to, read_.Rows.size());
  ForgetWindow();
  endInsertRows();
  emit RowsReloaded();
}

uint32_t TPartnerGridModel::RemoveRowOfKey(const std::string& key, bool keepSlot) {
  const int row = RowOfKey(key);
  if (row < 0) return kNoSlot;
  beginRemoveRows({}, row, row);
  const uint32_t slot = read_.Rows[static_cast<std::size_t>(row)];
  read_.Rows.erase(read_.Rows.begin() + row);
  read_.RowOfSlot[slot] = kNoSlot;
  // Otherwise the slot stays unused until the next reload.
  if (!keepSlot) read_.KeySpans[slot] = {0, 0};
  NumberRows(static_cast<std::size_t>(row), read_.Rows.size());
  ForgetWindow();
  endRemoveRows();
  emit RowsReloaded();
  return slot;
}

bool TPartnerGridModel::AsideRowsInStep(uint64_t changes) const {
  return allRows_ && allRows_->RowsOnly && allRows_->DataSet == DataSet() &&
         allRows_->Changes == changes;
}

std::optional<std::size_t> TPartnerGridModel::AsideRowOfSlot(uint32_t slot) {
  const TNumbers& rows = allRows_->Reading.Rows;
  const auto found = std::find(rows.begin(), rows.end(), slot);
  if (found != rows.end()) return static_cast<std::size_t>(found - rows.begin());
  allRows_.reset();
  return std::nullopt;
}

void TPartnerGridModel::MoveAsideRow(uint32_t slot) {
  const std::optional<std::size_t> from = AsideRowOfSlot(slot);
  // In another order they are sorted anyway when they are taken back.
  if (!from || !SameSortKeys(allRows_->SortKeys)) return;
  TNumbers& rows = allRows_->Reading.Rows;
  const std::size_t to = SortedPosition(rows, slot, *from);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*from));
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(to), slot);
}

void TPartnerGridModel::DropAsideRow(uint32_t slot) {
  if (const std::optional<std::size_t> at = AsideRowOfSlot(slot)) {
    TNumbers& rows = allRows_->Reading.Rows;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*at));
  }
}

bool TPartnerGridModel::ReadValuesOfSlot(uint32_t slot) {
  auto* dataSet = dynamic_cast<dataset::TVDBDataSet*>(DataSet());
  if (dataSet == nullptr || dataSet != tableDataSet_ ||
      read_.Records.size() != read_.KeySpans.size()) {
    return false;
  }
  bool read = false;
  try {
    dataSet->ReadRecordsByNumber({&read_.Records[slot], 1}, [&](uint32_t /*record*/) {
      // The numbers no longer hold when the record there is another one.
      if (FieldText(columnFields_[kURLColumn]) != SlotKey(slot)) return;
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
  if (read_.Records.size() != read_.KeySpans.size() || tableDataSet_ != &dataSet) return;
  std::vector<uint32_t> records(window_.size());
  for (std::size_t at = 0; at < window_.size(); ++at)
    records[at] = read_.Records[read_.Rows[static_cast<std::size_t>(windowFirst_) + at]];
  std::size_t at = 0;
  try {
    dataSet.ReadRecordsByNumber(records, [&](uint32_t record) {
      while (at < records.size() && records[at] != record) ++at;
      if (at == records.size()) return;
      const uint32_t slot = read_.Rows[static_cast<std::size_t>(windowFirst_) + at];
      if (FieldText(columnFields_[kURLColumn]) == SlotKey(slot)) {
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
    const dataset::TField* field = DataSet()->FindField(PartnerGridColumns()[column].FieldName);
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

std::string_view TPartnerGridModel::SlotKey(uint32_t slot) const {
  const auto [offset, size] = read_.KeySpans[slot];
  return std::string_view(read_.KeyBytes).substr(offset, size);
}

std::string TPartnerGridModel::CurrentKey() const { return std::string(CurrentKeyInPlace()); }

std::string_view TPartnerGridModel::CurrentKeyInPlace() const {
  // The URL field found when the rows were read, where the dataset is the one read.
  const dataset::TField* field =
      tableDataSet_ == DataSet() ? columnFields_[kURLColumn] : DataSet()->FindField(kKeyField);
  return FieldText(field);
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
