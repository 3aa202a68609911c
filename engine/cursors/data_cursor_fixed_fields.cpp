// Filters answered from the cursor's store of short fields (TFixedFieldStore) instead of reading
// every record again, the store's fill by a filter's scan, and its upkeep through this cursor's
// own changes.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/cursors/borrowed_record.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_tree.h"
#include "engine/storage/data_file.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {

bool TDataCursor::FixedFieldStoreCurrent() const {
  return open_ && !remote_ && fixedFields_.CurrentAt(Data().StoredImagesGeneration());
}

bool TDataCursor::FixedFieldsAnswer(const TFilter& filter, const TExpToken* node,
                                    const TRecordsBitmap& candidates) const {
  if (filter.IsCallback() || hasCalculatedFields_ || !FixedFieldStoreCurrent()) return false;
  const bool fieldsHeld =
      !AnyNode(node != nullptr ? node : filter.Tree(), [this](const TExpToken& token) {
        if (token.Class != kClassColumn) return false;
        const TFieldDescriptor* field = ColumnFieldOrNull(token);
        return field == nullptr || !fixedFields_.Holds(*field);
      });
  if (!fieldsHeld) return false;
  // Records appended since the store was filled are read; records a partial fill left out would
  // be read one by one, so the records are scanned instead.
  const uint32_t slots = fixedFields_.SlotCount();
  int32_t n = 0;
  int32_t passed = 0;
  while (candidates.FindNext(n, 1, passed)) {
    const auto record = static_cast<uint32_t>(n);
    if (record <= slots && !fixedFields_.HoldsRecord(record)) return false;
  }
  return true;
}

bool TDataCursor::AnswerFromFixedFields(TFilter& filter, const TExpToken* node,
                                        TRecordsBitmap& candidates) {
  // The bytes the store does not hold are never read: the expression reads held fields only.
  fixedImage_.resize(recordSize_);
  fixedPlaced_.assign(fixedFields_.TextFieldCount(), TFixedFieldStore::kNothingPlaced);
  const uint32_t held = fixedFields_.SlotCount();
  int32_t n = 0;
  int32_t passed = 0;
  while (candidates.FindNext(n, 1, passed)) {
    const auto record = static_cast<uint32_t>(n);
    bool passes = false;
    // A cached record may be newer than the store: a change not written yet.
    if (record > held || !fixedFields_.HoldsRecord(record) || Data().RecordCached(record)) {
      TRecord* cached = nullptr;
      if (!Data().GetRecord(this, record, false, false, true, cached)) return false;
      TBorrowedRecord borrowed(Data(), cached);
      passes = RecordPasses(filter, node, record, borrowed->GetBuffer());
    } else {
      fixedFields_.PlaceInto(record, fixedImage_.data(), fixedPlaced_);
      passes = RecordPasses(filter, node, record, fixedImage_.data());
    }
    if (!passes) candidates.ClearBit(n);
  }
  return true;
}

bool TDataCursor::BeginFilterFieldsFill(const TFilter& filter, const TExpToken* node) {
  // Only on an exclusive table does nothing change the records unseen by the store.
  if (!exclusive_ || remote_ || filter.IsCallback() || hasCalculatedFields_) return false;
  std::vector<TFieldDescriptor>& fields = filterFields_;
  fields.clear();
  const bool heldTypesOnly =
      !AnyNode(node != nullptr ? node : filter.Tree(), [&](const TExpToken& token) {
        if (token.Class != kClassColumn) return false;
        const TFieldDescriptor* field = ColumnFieldOrNull(token);
        if (field == nullptr || !field->IsStored() || field->Type == kTypeBlob) return true;
        fields.push_back(*field);
        return false;
      });
  if (!heldTypesOnly || fields.empty()) return false;
  const uint32_t slots = GetPhysicalRecordCount();
  if (!fixedFields_.ContinueFill(fields, slots, Data().StoredImagesGeneration())) {
    // The first scan over a set of fields leaves the store as it is: taking in a text of every
    // record costs the scan the first touch of the store's memory (on some virtual machines as
    // much as reading the records), which pays only when the same fields are read again.
    if (!ReadBefore(fields)) return false;
    // The fixed-size fields of every record come along, as a pass over all records keeps them.
    fixedFields_.BeginFill(fields_, slots, fields);
  }
  // A field the store cannot hold (a fixed one past its bytes a record) leaves it answering
  // nothing for this filter: it is not filled then.
  if (!std::all_of(fields.begin(), fields.end(),
                   [this](const auto& field) { return fixedFields_.Holds(field); })) {
    fixedFields_.Drop();
    return false;
  }
  return true;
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
