// Filters answered from the cursor's store of short fields (TFixedFieldStore) instead of reading
// every record again, the store's fill by a filter's scan, and its upkeep through this cursor's
// own changes.

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/cursors/borrowed_record.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/token_values.h"
#include "engine/storage/data_file.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

// The records among those a filter answered from the store asks about that it may read from
// the file one by one: each costs a read of the record (and of its memos).
constexpr int32_t kMostRecordsReadBesideTheStore = 256;

// The bits of a bitmap word whose first bit is record `first` that stand for records up to
// `last`.
uint32_t RecordsUpTo(uint32_t first, int64_t last) {
  if (last < first) return 0;
  const int64_t count = last - first + 1;
  return count >= 32 ? ~0u : (1u << count) - 1;
}

}  // namespace

bool TDataCursor::FixedFieldStoreCurrent() const {
  return open_ && !remote_ && fixedFields_.CurrentAt(Data().StoredImagesGeneration());
}

bool TDataCursor::FixedFieldStoreHolds(uint16_t number) const {
  return FixedFieldStoreCurrent() && fixedFields_.Holds(GetFieldDef(number));
}

bool TDataCursor::FixedFieldsAnswer(const TFilter& filter, const TExpToken* node,
                                    const TRecordsBitmap& candidates) const {
  const TExpToken* reads = node != nullptr ? node : filter.Reads();
  if (reads == nullptr || hasCalculatedFields_ || !FixedFieldStoreCurrent()) return false;
  const bool fieldsHeld = !AnyNode(reads, [this](const TExpToken& token) {
    if (token.Class != kClassColumn) return false;
    const TFieldDescriptor* field = ColumnFieldOrNull(token);
    return field == nullptr || !fixedFields_.Holds(*field);
  });
  if (!fieldsHeld) return false;
  // Records appended since the store was filled are read, and so are the few records changed
  // since (a store of memos no longer holds them); when a partial fill left out more, the
  // records are scanned instead.
  const uint32_t slots = fixedFields_.SlotCount();
  const int32_t words = std::min<int32_t>(candidates.WordCount(), (slots + 31) / 32);
  int32_t missing = 0;
  for (int32_t word = 0; word < words && missing <= kMostRecordsReadBesideTheStore; ++word) {
    const uint32_t first = static_cast<uint32_t>(word) * 32 + 1;
    missing += std::popcount(candidates.WordAt(word) & ~fixedFields_.HeldBits(word) &
                             RecordsUpTo(first, std::min<int64_t>(slots, candidates.Size())));
  }
  return missing <= kMostRecordsReadBesideTheStore;
}

bool TDataCursor::AnswerFromFixedFields(TFilter& filter, const TExpToken* node,
                                        TRecordsBitmap& candidates) {
  const bool byTexts = filter.IsCallback() && ReadyTextAnswers(filter);
  if (!filter.IsCallback()) {
    const TFixedFieldCondition::TFieldOf fieldOf = [this](const TExpToken& column) {
      return ColumnFieldOrNull(column);
    };
    fixedCondition_.Prepare(node != nullptr ? *node : *filter.Tree(), fixedFields_, language_,
                            fieldOf);
  }
  // The parts evaluated record by record (and a callback) read only held fields: the bytes the
  // store does not hold are never read.
  fixedImage_.resize(recordSize_);
  fixedPlaced_.assign(fixedFields_.TextFieldCount(), TFixedFieldStore::kNothingPlaced);
  fixedImageRecord_ = 0;
  bool restart = false;
  // A record read as cached; once a read found the table changed (a restart), no more are read.
  const auto fromRecord = [&](const TExpToken* part, uint32_t record) {
    TRecord* cached = nullptr;
    if (restart || !Data().GetRecord(this, record, kNoReadAhead, cached)) {
      restart = true;
      return false;
    }
    TBorrowedRecord borrowed(Data(), cached);
    return RecordPasses(filter, part, record, borrowed->GetBuffer());
  };
  const TFixedFieldCondition::TRecordTest fromStore = [&](const TExpToken& part, uint32_t record,
                                                          bool readsMemo) {
    // The image cannot hold a memo's text: the record is read.
    if (readsMemo) return fromRecord(&part, record);
    PlaceHeldFields(record);
    return RecordPasses(filter, &part, record, fixedImage_.data());
  };
  // A word at a time: the held records the cache does not hold are decided over the store, the
  // others read as cached.
  for (int32_t word = 0; word < candidates.WordCount(); ++word) {
    const uint32_t first = static_cast<uint32_t>(word) * 32 + 1;
    const uint32_t records = candidates.WordAt(word) & RecordsUpTo(first, candidates.Size());
    if (records == 0) continue;
    const uint32_t held = UncachedRecords(first, records & fixedFields_.HeldBits(word));
    uint32_t passing = filter.IsCallback() ? CallbackPassing(filter, first, held, byTexts)
                                           : fixedCondition_.Passing(first, held, fromStore);
    for (uint32_t bits = records & ~held; bits != 0 && !restart; bits &= bits - 1) {
      if (fromRecord(node, first + std::countr_zero(bits))) passing |= bits & (~bits + 1);
    }
    if (restart) return false;
    if (passing != records) {
      candidates.SetWordAt(word, candidates.WordAt(word) & ~(records & ~passing));
    }
  }
  return true;
}

uint32_t TDataCursor::CallbackPassing(TFilter& filter, uint32_t first, uint32_t records,
                                      bool byTexts) {
  uint32_t passing = 0;
  for (uint32_t bits = records; bits != 0; bits &= bits - 1) {
    const uint32_t record = first + std::countr_zero(bits);
    bool passes = false;
    if (byTexts) {
      passes = PassesByHeldTexts(filter, record);
    } else {
      PlaceHeldFields(record);
      passes = filter.Callback()(*this, fixedImage_.data(), record);
    }
    if (passes) passing |= bits & (~bits + 1);
  }
  return passing;
}

bool TDataCursor::PassesByHeldTexts(const TFilter& filter, uint32_t record) {
  fixedFields_.ReadTexts(record, heldTexts_);
  for (std::size_t i = 0; i < answerTexts_.size(); ++i)
    answerTexts_[i] = heldTexts_[answerTextIndices_[i]];
  return filter.Options().AnswerFromTexts(answerTexts_);
}

bool TDataCursor::ReadyTextAnswers(const TFilter& filter) {
  const TFilterOptions& options = filter.Options();
  if (!options.AnswerFromTexts || options.ReadFields.empty()) return false;
  answerTextIndices_.clear();
  for (const uint16_t number : options.ReadFields) {
    const TFieldDescriptor& field = GetFieldDef(number);
    const bool text =
        field.Type == kTypeString || (field.Type == kTypeBlob && field.SubType == kSubTypeMemo);
    const int32_t index = text ? fixedFields_.TextIndex(field) : -1;
    if (index < 0) return false;
    answerTextIndices_.push_back(static_cast<std::size_t>(index));
  }
  heldTexts_.resize(*std::max_element(answerTextIndices_.begin(), answerTextIndices_.end()) + 1);
  answerTexts_.resize(answerTextIndices_.size());
  return true;
}

void TDataCursor::PlaceHeldFields(uint32_t record) {
  fixedFields_.PlaceInto(record, fixedImage_.data(), fixedPlaced_);
  // A callback reading the image reads the record's memos from the store (ReadFilterBlobText).
  fixedImageRecord_ = record;
}

void TDataCursor::HeldMemoText(const TFieldDescriptor& field, std::string& text) const {
  const int32_t index = fixedFields_.TextIndex(field);
  if (index < 0) return;
  // A held memo is its null flag and its text; nothing for a NULL.
  const std::span<const uint8_t> held =
      fixedFields_.HeldText(fixedImageRecord_, static_cast<std::size_t>(index));
  if (!held.empty()) text.assign(held.begin() + 1, held.end());
}

uint32_t TDataCursor::UncachedRecords(uint32_t first, uint32_t records) const {
  if (Data().CachedRecordCount() == 0) return records;
  for (uint32_t bits = records; bits != 0; bits &= bits - 1) {
    if (Data().RecordCached(first + std::countr_zero(bits))) records &= ~(bits & (~bits + 1));
  }
  return records;
}

bool TDataCursor::BeginFilterFieldsFill(const TFilter& filter, const TExpToken* node) {
  // Only on an exclusive table does nothing change the records unseen by the store.
  const TExpToken* reads = node != nullptr ? node : filter.Reads();
  if (!exclusive_ || remote_ || reads == nullptr || hasCalculatedFields_) return false;
  std::vector<TFieldDescriptor>& fields = filterFields_;
  fields.clear();
  memoColumns_.clear();
  const bool heldTypesOnly = !AnyNode(reads, [&](const TExpToken& token) {
    if (token.Class != kClassColumn) return false;
    const TFieldDescriptor* field = ColumnFieldOrNull(token);
    if (field == nullptr || !field->IsStored()) return true;
    if (field->Type == kTypeBlob) {
      if (field->SubType != kSubTypeMemo) return true;
      memoColumns_.push_back(&token);
    }
    fields.push_back(*field);
    return false;
  });
  if (!heldTypesOnly || fields.empty()) return false;
  const uint32_t slots = GetPhysicalRecordCount();
  AddHeldMemoColumns();
  TFixedFieldStore::TMemoReader memos;
  if (!memoColumns_.empty()) {
    memos = [this](uint16_t offset, const uint8_t* image, bool& isNull) {
      return FilterMemoText(offset, image, isNull);
    };
  }
  if (!fixedFields_.ContinueFill(fields, slots, Data().StoredImagesGeneration(), memos)) {
    // The first scan over a set of fields leaves the store as it is: taking in a text of every
    // record costs the scan the first touch of the store's memory (on some virtual machines as
    // much as reading the records), which pays only when the same fields are read again.
    if (!ReadBefore(fields)) return false;
    // The fixed-size fields of every record come along, as a pass over all records keeps them,
    // and so do the texts the store holds: the list's filters and its search take turns over
    // different texts, and each would otherwise drop the other's.
    AddHeldTexts(fields);
    fixedFields_.BeginFill(fields_, slots, fields, std::move(memos));
  }
  KeepMemoColumns();
  // A field the store cannot hold (a fixed one past its bytes a record) leaves it answering
  // nothing for this filter: it is not filled then.
  if (!std::all_of(fields.begin(), fields.end(),
                   [this](const auto& field) { return fixedFields_.Holds(field); })) {
    fixedFields_.Drop();
    return false;
  }
  return true;
}

void TDataCursor::AddHeldTexts(std::vector<TFieldDescriptor>& fields) const {
  if (!FixedFieldStoreCurrent()) return;
  for (const TFieldDescriptor& field : fields_) {
    const bool added = std::any_of(fields.begin(), fields.end(),
                                   [&](const auto& taken) { return taken.Number == field.Number; });
    const bool text = field.Type == kTypeString || MemoColumnOf(field.Number) != nullptr;
    if (text && !added && fixedFields_.Holds(field)) fields.push_back(field);
  }
}

const TExpToken* TDataCursor::MemoColumnOf(uint16_t number) const {
  const auto found = std::find_if(
      memoColumns_.begin(), memoColumns_.end(),
      [&](const TExpToken* column) { return ColumnFieldOrNull(*column)->Number == number; });
  return found != memoColumns_.end() ? *found : nullptr;
}

void TDataCursor::AddHeldMemoColumns() {
  if (!FixedFieldStoreCurrent()) return;
  for (const TExpTokenPtr& column : heldMemoColumns_) {
    const TFieldDescriptor* field = ColumnFieldOrNull(*column);
    if (field != nullptr && fixedFields_.Holds(*field) && MemoColumnOf(field->Number) == nullptr) {
      memoColumns_.push_back(column.get());
    }
  }
}

void TDataCursor::KeepMemoColumns() {
  std::vector<TExpTokenPtr> kept;
  for (const TExpToken*& column : memoColumns_) {
    // A column of another table's row is not the cursor's to read again.
    if (column->SourceTable != nullptr) continue;
    kept.push_back(NewExpToken());
    kept.back()->Assign(*column);
    column = kept.back().get();
  }
  heldMemoColumns_ = std::move(kept);
}

std::string_view TDataCursor::FilterMemoText(uint16_t offset, const uint8_t* image, bool& isNull) {
  for (const TExpToken* column : memoColumns_) {
    if (ColumnFieldOrNull(*column)->Offset != offset) continue;
    // Read as the evaluator reads the column: the text up to its first zero.
    GetColumnValue(image, *column, memoValue_);
    isNull = memoValue_.IsNull;
    return isNull ? std::string_view() : TextValue(memoValue_);
  }
  isNull = true;
  return {};
}

bool TDataCursor::ReadBefore(std::span<const TFieldDescriptor> fields) {
  std::vector<uint16_t> numbers;
  numbers.reserve(fields.size());
  for (const TFieldDescriptor& field : fields) numbers.push_back(field.Number);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  const bool before =
      std::includes(scannedFields_.begin(), scannedFields_.end(), numbers.begin(), numbers.end());
  if (!before) scannedFields_ = std::move(numbers);
  return before;
}

bool TDataCursor::FixedFieldsFollowChange() const {
  // Only on an exclusive table is every write this process's own; changes waiting in the table's
  // buffers would be written with this one, unseen by the store.
  return exclusive_ && fixedFields_.CurrentAt(Data().StoredImagesGeneration()) &&
         !table_->BuffersDirty();
}

void TDataCursor::KeepFixedFieldsOf(uint32_t n, bool follow) {
  if (!follow) return;
  fixedFields_.KeepRecord(n, currentRecord_->GetBuffer(), Data().StoredImagesGeneration());
}

}  // namespace tuvaro::engine
