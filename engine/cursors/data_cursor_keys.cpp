// The cursor's keys and indexes: key layout of the active index, key building and comparison,
// index upkeep through the index trees, ranges and counts, adding and deleting indexes.

#include <algorithm>
#include <cstring>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/base/release_guard.h"
#include "engine/base/sortable_keys.h"
#include "engine/base/string_routines.h"
#include "engine/base/three_way_order.h"
#include "engine/cursors/borrowed_record.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/held_index_page.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_tree.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

// Builds sortable byte keys from records and compares them under the active index, then uses them
// to maintain index trees, seek, bound ranges, number entries, and add or delete indexes. Loading
// a key layout sets the shared state (ActiveIndex, keySize_, keyFields_ and the direction flags)
// that BuildKey and CompareKeys read, so an index must be selected before its keys are built, and
// code that borrows another layout puts the previous one back. A seek descends from the root to a
// leaf, recording its path, and leaves the cursor on a leaf entry with its record number and its
// ordinal in the index. Ranges are held as two bound keys and turned into first and last ordinals,
// from which counts and record numbers follow. In the descents, a page read that returns false
// means starting again from the root.
int CompareKeyBytes(const uint8_t* a, const uint8_t* b, std::size_t length) {
  return ThreeWayOrder(std::memcmp(a, b, length), 0);
}

}  // namespace

// --- Active index ----------------------------------------------------------------------------

bool TDataCursor::InRecordOrder() const {
  // With an internal primary index the cursor is treated as having no index order: GetRecordCount
  // takes the table's own count and record numbers come straight from logicalPosition_.
  return ActiveIndex == kNoActiveIndex ||
         (ActiveIndex == kPrimaryIndexSlot && table_ && Index().HasInternalPrimaryIndex());
}

uint8_t TDataCursor::GetIndexCount() const { return Index().GetIndexCount(); }

void TDataCursor::SetIndexCount(uint8_t count) {
  // The limit is tested before the header is touched, so a refused count leaves the index file's
  // count as it was.
  if (count > kMaxSecondaryIndexes) FailWithNames(VDB_INDEXLIMIT);
  Index().SetIndexCount(count);
}

void TDataCursor::SetInternalPrimaryIndex(bool internal) {
  Index().SetInternalPrimaryIndex(internal);
}

bool TDataCursor::GetIndexHeaderFlag() const { return Index().HasInternalPrimaryIndex(); }

void TDataCursor::ClearKeyLayout() {
  ActiveIndex = kNoActiveIndex;
  IndexName.clear();
  Descending = false;
  keySize_ = 0;
  caseInsensitive_ = unique_ = false;
  keyFields_.clear();
  fieldDescending_.fill(false);
}

void TDataCursor::LoadKeyLayout(uint8_t slot) {
  if (slot == kNoActiveIndex) return ClearKeyLayout();
  LoadKeyLayout(slot, Index().GetIndexDef(slot));
}

// Every write switches layouts several times per record (each index's key, the deleted-records
// key, back to the cursor's index), so the key fields are assigned over the ones loaded before:
// their texts keep their buffers rather than being freed and allocated again per switch.
void TDataCursor::LoadKeyLayout(uint8_t slot, const TIndexDescriptor& descriptor) {
  // Keys are built into buffers of the largest key; a verifying open has not checked the sizes.
  if (descriptor.KeySize() > kMaxKeySize) {
    // The layout is cleared before the failure is raised, so the cursor is left on no index rather
    // than on the earlier index's layout.
    ClearKeyLayout();
    Fail(VDB_INDEXCORRUPT);
  }
  ActiveIndex = slot;
  IndexName = descriptor.Name();
  Descending = descriptor.Descending();
  keySize_ = descriptor.KeySize();
  caseInsensitive_ = descriptor.CaseInsensitive();
  unique_ = descriptor.Unique();
  fieldDescending_.fill(false);
  const int count = std::min<int>(descriptor.FieldCount(), kMaxKeyFields);
  std::size_t loaded = 0;
  for (int i = 0; i < count; ++i) {
    const TFieldDescriptor* field = StoredFieldNumbered(descriptor.FieldNumber(i));
    // A number that matches no stored field is skipped and the rest close up. With fields 3, 9 and
    // 5 where 9 is not found, keyFields_ holds 3 and 5, and the direction of 5 goes to place 1,
    // not 2. This keeps fieldDescending_[i] paired with keyFields_[i], which BuildKey and
    // CompareKeys rely on.
    if (field == nullptr) continue;
    fieldDescending_[loaded] = descriptor.FieldDescending(i);
    if (loaded == keyFields_.size()) {
      keyFields_.push_back(*field);
    } else {
      keyFields_[loaded] = *field;
    }
    ++loaded;
  }
  // Cuts off fields left from a wider layout loaded before; key building and comparison run to
  // keyFields_.size() and would otherwise take them in.
  keyFields_.resize(loaded);
}

void TDataCursor::SelectIndex(uint8_t slot) { LoadKeyLayout(slot); }

void TDataCursor::SetIndexDef(uint8_t slot, const TIndexDescriptor& definition) {
  Index().SetIndexDef(slot, definition);
  // The loaded layout is separate from the index file's definition, so redefining the active index
  // has to load it again.
  if (slot == ActiveIndex) LoadKeyLayout(slot);
}

void TDataCursor::SetIndexNameAndFields(uint8_t slot, const TIndexDescriptor& definition) {
  Index().SetIndexNameAndFields(slot, definition);
  if (slot == ActiveIndex) LoadKeyLayout(slot);
}

void TDataCursor::SetActiveIndex(uint8_t slot) {
  if (slot == ActiveIndex) return;
  // The two system slots are accepted although they lie outside the counted slots, as is the value
  // for no index.
  const bool exists = slot == kNoActiveIndex || slot <= GetIndexCount() ||
                      slot == kSysDeletedSlot || slot == kSysTextSlot;
  if (!exists) Fail(VDB_INVALIDINDEXNAME);
  InOperation([&] { SwitchIndex(slot); });
}

void TDataCursor::SwitchIndex(uint8_t slot) {
  // The range is given up before the switch because its bounds are keys in the old index's layout,
  // which CompareKeys would misread under the new one.
  rangeActive_ = false;
  rangeStartOpen_ = rangeEndOpen_ = true;
  SelectIndex(slot);
  UpdateFilterState();
  RefreshView();
  Resynchronize();
}

int TDataCursor::FindIndexSlot(std::string_view name) const {
  // The count is included in the loop: with a count of 2, slots 0, 1 and 2 are looked at. The
  // lowest matching slot wins, and -1 reports that none matched.
  for (uint8_t slot = 0; slot <= GetIndexCount(); ++slot) {
    // Index names follow the rule of field names: any case, outer blanks ignored.
    if (SameFieldName(Index().GetIndexDef(slot).Name(), name)) return slot;
  }
  return -1;
}

// --- Keys ------------------------------------------------------------------------------------

void TDataCursor::BuildKey(const uint8_t* record, uint8_t* key) {
  // A key is, for each field, a flag byte and the encoded value, followed by the record id unless
  // the index is unique. With two fields of key sizes 4 and 20, the flags are at 0 and 5, the
  // values at 1 and 6, and the record id at 26. Clearing all keySize_ bytes first makes any byte
  // left unwritten equal in every key.
  std::memset(key, 0, keySize_);
  const uint32_t recordId = LoadUInt32(record + data_file_format::kRecordId);
  // This system index does not use keyFields_: its key is the record's first byte followed by the
  // record id, so entries group by that byte.
  if (ActiveIndex == kSysDeletedSlot) {
    key[0] = record[0];
    EncodeIntegerKey(static_cast<int32_t>(recordId), key + 1);
    return;
  }
  uint8_t* slot = key;
  for (std::size_t i = 0; i < keyFields_.size(); ++i) {
    const TFieldDescriptor& field = keyFields_[i];
    const TFieldImage stored = FieldImageOf(field, record);
    slot[0] = stored.Flag;
    // The encoder is handed this scratch copy, so the caller's record buffer is not what it works
    // on.
    std::memcpy(keyValue_.data(), stored.Value, field.DataSize);
    const bool noCase = caseInsensitive_ && field.Type == kTypeString;
    // A field's own direction is passed to the encoder only when the index as a whole is not
    // descending. For a wholly descending index the encoder is not asked to reverse anything;
    // CompareKeys turns the result through Descending instead.
    const bool fieldDescending = !Descending && fieldDescending_[i];
    EncodeFieldKey(field, keyValue_.data(), slot, noCase, fieldDescending, language_, sort_);
    slot += GetFieldKeySize(field) + 1;
  }
  // The record id makes keys of equal field values distinct, so a removal finds the entry of this
  // very record. A unique index leaves it out, so that equal values do give equal keys.
  if (!unique_) EncodeIntegerKey(static_cast<int32_t>(recordId), slot);
}

// Returns a negative, zero or positive order in the index's own direction. A length below keySize_
// compares only the leading part of the keys, which FindKeyInIndex uses for partial searches, so
// each branch has to cope with a key cut off inside a field.
int TDataCursor::CompareKeys(const uint8_t* a, const uint8_t* b, uint16_t length) const {
  if (ActiveIndex == kSysDeletedSlot) return CompareBuffers(a, b, length, false);
  if (ActiveIndex == kSysTextSlot) {
    // Three bytes of prefix, a 61-byte word under the table's language, a 4-byte suffix.
    constexpr uint16_t kPrefix = 3, kWord = 61;
    int order = CompareKeyBytes(a, b, std::min(length, kPrefix));
    if (order != 0 || length <= kPrefix) return order;
    // A shortened key may end inside the word: a length of 20 leaves 17 bytes of word and no
    // suffix, and the result of the word comparison is then final.
    const std::size_t word = std::min<std::size_t>(kWord, length - kPrefix);
    order = LocaleCompareStrings(language_, sort_, ZeroTerminatedText(a + kPrefix, word),
                                 ZeroTerminatedText(b + kPrefix, word), 0, false);
    if (order != 0 || length <= kPrefix + kWord) return order;
    return CompareKeyBytes(a + kPrefix + kWord, b + kPrefix + kWord, length - kPrefix - kWord);
  }
  // Without a language the whole key is compared as bytes in one go, so the directions of single
  // fields must already be in the bytes BuildKey wrote.
  if (language_ == 0) return CompareBuffers(a, b, length, Descending);

  std::size_t at = 0;
  for (std::size_t i = 0; i < keyFields_.size() && at < length; ++i) {
    const TFieldDescriptor& field = keyFields_[i];
    const std::size_t size = GetFieldKeySize(field);
    const std::size_t left = length - at;
    int order = 0;
    if (field.Type == kTypeString) {
      // The flag byte decides before the text is looked at. When the length ends just behind the
      // flag, no text is left, and equal flags count as equal.
      order = ThreeWayOrder(int{a[at]} - int{b[at]}, 0);
      if (order == 0 && left > 1) {
        const std::size_t text = std::min(size, left - 1);
        order = LocaleCompareStrings(language_, sort_, ZeroTerminatedText(a + at + 1, text),
                                     ZeroTerminatedText(b + at + 1, text), 0, false);
      }
    } else {
      order = CompareKeyBytes(a + at, b + at, std::min(size + 1, left));
    }
    // The two directions are joined by "or", so a descending field in a descending index is
    // reversed once, not turned back to ascending. BuildKey treats the pair the same way.
    if (Descending || fieldDescending_[i]) order = -order;
    if (order != 0) return order;
    at += size + 1;
  }
  if (at >= length) return 0;
  // What remains behind the fields is the record id of a non-unique key. It decides between equal
  // field values and follows the direction of the whole index, as no single field's direction
  // applies to it.
  return CompareBuffers(a + at, b + at, static_cast<uint16_t>(length - at), Descending);
}

// --- Index upkeep ----------------------------------------------------------------------------

void TDataCursor::RequireIndex() const {
  if (ActiveIndex > kSysTextSlot) FailWithNames(VDB_INVALIDINDEXNAME);
}

void TDataCursor::InsertKey(const uint8_t* key, uint32_t recordNumber) {
  RequireIndex();
  InsertIndexKey(Index(), *this, key, recordNumber);
}

void TDataCursor::DeleteKey(const uint8_t* key) {
  RequireIndex();
  // A key to be removed must already be in a tree, so a root of 0 means the index disagrees with
  // its records. InsertKey makes no such check, since a first key may meet an empty index.
  if (Index().GetRootPage(ActiveIndex) == 0) Fail(VDB_INDEXCORRUPT);
  RemoveIndexKey(Index(), *this, key);
}

void TDataCursor::RemoveKey(const uint8_t* key) { DeleteKey(key); }

void TDataCursor::ModifyKey(const uint8_t* oldKey, const uint8_t* newKey, uint32_t recordNumber) {
  // The old key goes first, so the two keys of one record are not in the tree together. If the
  // insertion then fails, the old entry is already gone and the caller has to deal with that.
  RemoveKey(oldKey);
  InsertKey(newKey, recordNumber);
}

bool TDataCursor::FindExactKey(const uint8_t* key) {
  RequireIndex();
  return FindExactIndexKey(Index(), *this, key);
}

bool TDataCursor::FindExactKeyRecord(const uint8_t* key, uint32_t recordNumber) {
  RequireIndex();
  uint32_t found = 0;
  // The record number is checked too because a unique index's key holds no record id: an equal key
  // may belong to another record.
  return FindExactIndexKey(Index(), *this, key, &found) && found == recordNumber;
}

bool TDataCursor::KeyExists(const uint8_t* key) {
  return InOperation([&] { return UniqueKeyFound(key); });
}

bool TDataCursor::UniqueKeyFound(const uint8_t* key) {
  const bool systemIndex = ActiveIndex == kSysDeletedSlot || ActiveIndex == kSysTextSlot;
  // An ordinary non-unique index permits equal field values, so it answers false without a search.
  // The system indexes are searched whatever unique_ says.
  if (!unique_ && !systemIndex) return false;
  return FindExactKey(key);
}

void TDataCursor::RaiseKeyViolation() const { Fail(VDB_KEYVIOL); }

// --- Ranges and counts -----------------------------------------------------------------------

uint32_t TDataCursor::GetTableRecordCount() const { return Index().GetRecordCount(); }

uint32_t TDataCursor::GetRecordCount() const {
  if (remote_) return remoteRecordCount_;
  // A pending view has no filter or range: every live record is in it.
  if (recordOrder_ && !viewPending_) return visibleCount_;
  if (InRecordOrder()) return GetTableRecordCount();
  return RangeEntryCount();
}

uint32_t TDataCursor::RangeEntryCount() const {
  // Ordinals start at 1 and both ends belong to the range, so 5 to 5 is one entry. An empty range
  // has its end below its start; without this test, 5 to 3 would wrap round to 4294967295.
  if (rangeStart_ < 1 || rangeEnd_ < rangeStart_) return 0;
  return rangeEnd_ - rangeStart_ + 1;
}

void TDataCursor::ComputeRangePositions() {
  // A call made while the range is already being worked out returns at once and leaves rangeStart_
  // and rangeEnd_ to the outer call.
  if (computingRange_) return;
  // Advancing this counter outdates the record number remembered in numbered_, which was counted
  // under the former range.
  ++viewChanges_;
  computingRange_ = true;
  try {
    if (InRecordOrder() || !rangeActive_) {
      rangeStart_ = 1;
      rangeEnd_ = GetTableRecordCount();
    } else {
      const TIndexOrdinalRange range =
          FindIndexKeyRange(Index(), *this, rangeStartOpen_ ? nullptr : rangeStartKey_.data(),
                            rangeEndOpen_ ? nullptr : rangeEndKey_.data());
      rangeStart_ = range.First;
      rangeEnd_ = range.Last;
    }
  } catch (...) {
    // Were the flag left set after a failure, every later call would return at the top and the
    // range would keep its old ordinals.
    computingRange_ = false;
    throw;
  }
  computingRange_ = false;
}

uint16_t TDataCursor::KeyPrefixLength(uint8_t fieldCount) const {
  // Adds each field's key size and its flag byte, but not the record id. For key sizes 4 and 20,
  // one field gives 5 and two give 26; a count beyond the key's fields gives the same as all of
  // them.
  uint16_t length = 0;
  for (std::size_t i = 0; i < fieldCount && i < keyFields_.size(); ++i) {
    length = static_cast<uint16_t>(length + GetFieldKeySize(keyFields_[i]) + 1);
  }
  return length;
}

void TDataCursor::MakeRangeBound(bool keysGiven, const uint8_t* source, uint8_t fieldCount,
                                 bool isStart, uint8_t* bound) {
  std::memset(bound, 0, kRangeKeySize);
  if (source == nullptr) return;
  if (keysGiven) {
    std::memcpy(bound, source, keySize_);
  } else {
    BuildKey(source, bound);
  }
  const uint8_t keyFieldCount = KeyFieldCount();
  const bool partial = fieldCount >= 1 && fieldCount < keyFieldCount;
  // A bound that names all fields of a unique index is already a complete key. In the other cases,
  // the bytes behind the named fields have to be filled.
  if (!partial && unique_) return;
  const uint16_t prefix = KeyPrefixLength(fieldCount == 0 ? keyFieldCount : fieldCount);
  // The filler must sort first for a start bound and last for an end bound. Naming only the first
  // field, of key size 4, keeps 5 bytes; the start bound is then filled with 0x00 and the end
  // bound with 0xFF, so all values of the later fields fall between them. Under a descending index
  // the fillers swap, as CompareKeys reverses the order there. If all fields of a non-unique index
  // are named, only the record id is filled.
  const bool lowest = isStart != Descending;
  if (prefix < keySize_) std::memset(bound + prefix, lowest ? 0x00 : 0xFF, keySize_ - prefix);
}

void TDataCursor::SetRange(bool keysGiven, const uint8_t* startSource, const uint8_t* endSource,
                           uint8_t startFieldCount, uint8_t endFieldCount) {
  if (remote_) {
    return SetRangeRemote(keysGiven, startSource, endSource, startFieldCount, endFieldCount);
  }
  InOperation([&] {
    MakeRangeBound(keysGiven, startSource, startFieldCount, true, rangeStartKey_.data());
    MakeRangeBound(keysGiven, endSource, endFieldCount, false, rangeEndKey_.data());
    // A missing bound would otherwise be a key of zeros, which under a descending index, another
    // language or as an end bound does not leave its side open.
    rangeStartOpen_ = startSource == nullptr;
    rangeEndOpen_ = endSource == nullptr;
    rangeActive_ = true;
    RefreshView();
    Resynchronize();
  });
}

void TDataCursor::ResetRange() {
  if (remote_) return ResetRangeRemote();
  InOperation([this] {
    std::fill(rangeStartKey_.begin(), rangeStartKey_.end(), 0x00);
    std::fill(rangeEndKey_.begin(), rangeEndKey_.end(), 0xFF);
    rangeStartOpen_ = rangeEndOpen_ = true;
    rangeActive_ = false;
    RefreshView();
    Resynchronize();
  });
}

bool TDataCursor::BeforeRangeStart(const uint8_t* key) const {
  // Equality is not "before", so an entry on the bound belongs to the range. Because CompareKeys
  // follows the index's direction, the start of a descending index is the bound with the greater
  // value.
  return rangeActive_ && !rangeStartOpen_ && CompareKeys(key, rangeStartKey_.data(), keySize_) < 0;
}

bool TDataCursor::AfterRangeEnd(const uint8_t* key) const {
  return rangeActive_ && !rangeEndOpen_ && CompareKeys(key, rangeEndKey_.data(), keySize_) > 0;
}

// --- Positioning by key ----------------------------------------------------------------------

void TDataCursor::StartPath() {
  // Level 1 stands for the root, whose parent page is given as 0. StepDown fills the deeper levels
  // as the descent goes on.
  Level = 1;
  ParentPage[1] = 0;
  Position[1] = 0;
}

uint32_t TDataCursor::StepDown(const TPage& page, uint16_t position) {
  // The depth limit ends a descent through links that loop in a damaged tree, and stops the path
  // arrays from being written past the deepest level. The position is stored before Level rises,
  // so it belongs to the page being left.
  if (Level >= kMaxTreeDepth) Fail(VDB_INDEXCORRUPT);
  Position[Level] = position;
  ++Level;
  ParentPage[Level] = page.PageNumber();
  Position[Level] = 0;
  return page.GetEntryLink(position);
}

void TDataCursor::TakeLeafPosition(const TPage& leaf, uint16_t position, uint32_t ordinal) {
  // The cursor has to stand on an entry, and an empty leaf has none. In a leaf the entry's link is
  // a record number, whereas StepDown follows the same link in a branch page as a child page
  // number.
  if (leaf.EntryCount() == 0) Fail(VDB_INDEXCORRUPT);
  currentPage_->Assign(leaf);
  currentPosition_ = position;
  Position[Level] = position;
  logicalPosition_ = ordinal;
  physicalRecord_ = leaf.GetEntryLink(position);
  beforeFirst_ = afterLast_ = false;
}

void TDataCursor::TakeDescendedLeaf(const TPage& leaf, uint16_t position, uint32_t ordinal) {
  TakeLeafPosition(leaf, position, ordinal);
  // Remembers the index's change count at the time of the descent. SeekInCurrentLeaf trusts the
  // leaf's ordinals only while this count is unchanged.
  leafChangeCount_ = Index().GetChangeCount();
}

// A click on a neighbouring row lands in the leaf the cursor already stands on; the descent to it
// would read the branch pages again, which the few pages an index keeps cached no longer hold.
// Only a unique index qualifies: there no equal key can lie in the leaf before.
bool TDataCursor::SeekInCurrentLeaf(const uint8_t* key, bool nearest, bool& found) {
  if (!unique_ || beforeFirst_ || afterLast_ || currentPage_ == nullptr ||
      currentPage_->PageNumber() == 0 || leafChangeCount_ != Index().GetChangeCount() ||
      currentPosition_ < 1 || currentPosition_ > currentPage_->EntryCount() ||
      logicalPosition_ < currentPosition_) {
    return false;
  }
  TPage* page = nullptr;
  // A failed read is not retried here: returning false sends SeekInTree down from the root, where
  // restarts are handled.
  if (!Index().GetPage(*this, currentPage_->PageNumber(), page)) return false;
  THeldIndexPage held(Index(), page);
  // A leaf changed, split or freed since the cursor took it no longer tells the ordinals.
  if (!held->IsLeaf() || held->Slot() != ActiveIndex || !held->SameEntries(*currentPage_)) {
    return false;
  }
  // The key must lie between the leaf's first and last keys, both included. Outside them the
  // answer could be in another leaf; inside them even a nearest search finds its next greater
  // entry in this one.
  if (CompareKeys(key, held->GetKey(1), keySize_) < 0 ||
      CompareKeys(key, held->GetKey(held->EntryCount()), keySize_) > 0) {
    return false;
  }
  // Standing on entry 4 with ordinal 104 makes the first entry's ordinal 101. The earlier test
  // that logicalPosition_ is not below currentPosition_ keeps this from falling under 1.
  uint32_t ordinal = logicalPosition_ - currentPosition_ + 1;  // of the leaf's first entry
  uint16_t position = 0;
  found = held->FindKeyCounted(*this, key, nearest, position, ordinal);
  // An exact search that misses leaves the cursor where it was, as the descent does.
  if (found || nearest) TakeLeafPosition(*held, position, ordinal);
  return true;
}

bool TDataCursor::SeekInTree(const uint8_t* key, bool nearest) {
  bool found = false;
  if (SeekInCurrentLeaf(key, nearest, found)) return found;
  // Each pass is one complete descent. A page read that returns false ends the inner loop, and the
  // search starts again with a fresh path, root and ordinal, since what was gathered so far may no
  // longer hold.
  for (;;) {
    StartPath();
    uint32_t number = Index().GetRootPage(ActiveIndex);
    if (number == 0) {
      SetNoCurrentRecord();
      return false;
    }
    uint32_t ordinal = 1;
    TPage* page = nullptr;
    while (Index().GetPage(*this, number, page)) {
      THeldIndexPage held(Index(), page);
      uint16_t position = 0;
      const bool equal = page->FindKeyCounted(*this, key, nearest, position, ordinal);
      if (!page->IsLeaf()) {
        number = StepDown(*page, position);
        continue;
      }
      if (equal) {
        TakeDescendedLeaf(*page, position, ordinal);
        return true;
      }
      // No leaf has been taken yet, so the current record stays as it was; only the path arrays
      // already describe this descent.
      if (!nearest) return false;
      // The search stopped on the leaf's last entry and that is still below the key, so the next
      // greater entry, if there is one, is the first of the following leaf.
      const bool pastLeaf =
          position == page->EntryCount() && CompareKeys(page->GetKey(position), key, keySize_) < 0;
      if (!pastLeaf || page->NextPage() == 0) {
        TakeDescendedLeaf(*page, position, ordinal);
        // Set after the leaf is taken, because taking it clears the flag. The cursor then stands
        // on the last entry and is marked as past the end.
        afterLast_ = pastLeaf;
        return false;
      }
      TPage* next = nullptr;
      if (!Index().GetPage(*this, page->NextPage(), next)) break;
      THeldIndexPage heldNext(Index(), next);
      TakeDescendedLeaf(*next, 1, ordinal + 1);
      return false;
    }
  }
}

bool TDataCursor::Seek(const uint8_t* key, bool nearest) {
  return InOperation([&] { return PositionOnKey(key, nearest); });
}

const uint8_t* TDataCursor::LeafKeyAhead(uint16_t ahead) const {
  if (beforeFirst_ || afterLast_ || currentPage_ == nullptr || currentPage_->PageNumber() == 0) {
    return nullptr;
  }
  // Added in 32 bits so that a large step cannot wrap round to a small position. The search does
  // not go on into the next leaf: a position beyond this one gives null, and a step of 0 gives the
  // current entry's key.
  const uint32_t position = uint32_t{currentPosition_} + ahead;
  if (currentPosition_ < 1 || position > currentPage_->EntryCount()) return nullptr;
  return currentPage_->GetKey(static_cast<uint16_t>(position));
}

bool TDataCursor::PositionOnKey(const uint8_t* key, bool nearest, bool staysBeforeFirst) {
  RequireIndex();
  if (GetRecordCount() == 0) {
    SetNoCurrentRecord();
    return false;
  }
  // A key outside the range is answered without a search: the cursor goes to the range's nearest
  // end and the key counts as not found.
  if (BeforeRangeStart(key)) {
    PositionOnOrdinal(rangeStart_);
    return false;
  }
  if (AfterRangeEnd(key)) {
    PositionOnOrdinal(rangeEnd_);
    return false;
  }
  bool found = SeekInTree(key, nearest);
  // The next greater entry may lie beyond the range's end.
  if (rangeActive_ && !beforeFirst_ && logicalPosition_ > rangeEnd_) {
    PositionOnOrdinal(rangeEnd_);
    afterLast_ = true;
  }
  // An entry the filters hide is passed for the next visible one. No visible entry lies before
  // the view's first, so a cursor that stays before the first record is where it stays.
  if (!beforeFirst_ && !afterLast_ && !EntryVisible(physicalRecord_)) {
    // Even an exact match counts as not found when a filter hides its entry, since the cursor
    // moves on to a different record.
    found = false;
    if (staysBeforeFirst && logicalPosition_ <= rangeStart_) return found;
    MoveBy(+1);
  }
  return found;
}

void TDataCursor::PositionOnOrdinal(uint32_t ordinal) {
  for (;;) {
    StartPath();
    uint32_t number = Index().GetRootPage(ActiveIndex);
    if (number == 0) Fail(VDB_INDEXCORRUPT);
    uint32_t first = 1;  // ordinal of the first entry below the page
    TPage* page = nullptr;
    while (Index().GetPage(*this, number, page)) {
      THeldIndexPage held(Index(), page);
      if (page->EntryCount() == 0) Fail(VDB_INDEXCORRUPT);
      if (page->IsLeaf()) {
        // An ordinal beyond the index's end is held to the last entry of the last leaf, and one
        // below the leaf's first entry goes to that first entry.
        const uint32_t offset = ordinal >= first ? ordinal - first : 0;
        const auto position =
            static_cast<uint16_t>(std::min<uint32_t>(offset + 1, page->EntryCount()));
        TakeDescendedLeaf(*page, position, first + position - 1);
        return;
      }
      uint16_t position = 1;
      // Whole subtrees are skipped by their entry counts. With children of 50, 40 and 60 entries
      // and ordinal 95, first goes from 1 to 51 to 91 and the third child is entered, where the
      // fifth entry is the one wanted. The last child is never skipped, so an ordinal that is too
      // large still ends in a leaf.
      while (position < page->EntryCount() && first + page->GetEntryKeyCount(position) <= ordinal) {
        first += page->GetEntryKeyCount(position);
        ++position;
      }
      number = StepDown(*page, position);
    }
  }
}

bool TDataCursor::FindKey(bool keyGiven, const uint8_t* source, uint8_t* recordOut,
                          uint16_t partialLength, bool nearest, uint8_t fieldCount) {
  if (source == nullptr) return false;
  if (remote_) {
    return FindKeyRemote(keyGiven, source, recordOut, partialLength, nearest, fieldCount);
  }
  return InOperation([&] {
    return FindKeyInIndex(keyGiven, source, recordOut, partialLength, nearest, fieldCount);
  });
}

bool TDataCursor::FindKeyInIndex(bool keyGiven, const uint8_t* source, uint8_t* recordOut,
                                 uint16_t partialLength, bool nearest, uint8_t fieldCount) {
  uint8_t* key = searchKey_.data();
  if (keyGiven) {
    std::memcpy(key, source, keySize_);
  } else {
    BuildKey(source, key);
  }
  const uint8_t allFields = KeyFieldCount();
  bool found = false;
  const bool wholeKey = fieldCount == 0 || fieldCount >= allFields;
  // Only a complete key of a unique index is searched for as it stands, following the caller's
  // choice of nearest. Other searches compare a leading part of the key: they go to the first
  // entry not before it and then test whether that entry starts with it.
  if (wholeKey && unique_ && (fieldCount != 0 || partialLength == 0)) {
    found = PositionOnKey(key, nearest);
  } else {
    // In a non-unique index a search by the whole key means all fields without the record id,
    // since the caller looks for values and not for one particular record.
    if (!unique_ && fieldCount == 0 && partialLength == 0) fieldCount = allFields;
    uint16_t length = KeyPrefixLength(fieldCount);
    // The partial length counts bytes of the field after the complete ones, and the extra 1 is
    // that field's flag byte. One complete field of key size 4 and 3 bytes of the next give 5 + 3
    // + 1 = 9. The rest is filled so that the key sorts before all entries sharing those 9 bytes.
    if (partialLength != 0) length = static_cast<uint16_t>(length + partialLength + 1);
    length = std::min(length, keySize_);
    std::memset(key + length, Descending ? 0xFF : 0x00, keySize_ - length);
    PositionOnKey(key, true);
    found = GetRecordCount() > 0 && !beforeFirst_ && !afterLast_ &&
            CompareKeys(currentPage_->GetKey(currentPosition_), key, length) == 0;
  }
  // A search that ran off the end goes back to the range's last entry, so that there is a record
  // to load; this also clears afterLast_.
  if (afterLast_ && GetRecordCount() > 0) PositionOnOrdinal(rangeEnd_);
  LoadCurrentRecord(true);
  if (recordOut != nullptr) std::memcpy(recordOut, currentRecord_->GetBuffer(), recordSize_);
  return found;
}

void TDataCursor::GoToRecordNumber(uint32_t n) {
  if (remote_) {
    SetToRecordNumberRemote(n);
    return;
  }
  InOperation([&] { PositionOnRecordNumber(n); });
}

void TDataCursor::PositionOnRecordNumber(uint32_t n) {
  const uint32_t count = GetRecordCount();
  if (count == 0) {
    SetNoCurrentRecord();
  } else if (n < 1) {
    GoToFirstRecord();
    // The flag follows the move because positioning on an entry clears it. Number 0 thus gives the
    // first record marked as before the first, and a number past the count gives the last one
    // marked as after the last.
    beforeFirst_ = true;
  } else if (n > count) {
    GoToLastRecord();
    afterLast_ = true;
  } else if (recordOrder_ && !InRecordOrder()) {
    // Filters in index order: the n-th visible entry along the index.
    GoToFirstRecord();
    MoveBy(static_cast<int32_t>(n - 1));
  } else if (recordOrder_) {
    int32_t record = 0;
    int32_t number = 0;
    // In record order the n-th set bit of the filter's bitmap is the n-th visible record, so no
    // index page has to be read.
    ResultBitmap().FindNext(record, static_cast<int32_t>(n), number);
    physicalRecord_ = static_cast<uint32_t>(record);
    logicalPosition_ = static_cast<uint32_t>(number);
    beforeFirst_ = afterLast_ = false;
  } else {
    // Record numbers count from the range's start: with a range starting at ordinal 101, number 3
    // is ordinal 103. CurrentRecordNumber does the reverse.
    PositionOnOrdinal(rangeStart_ + n - 1);
  }
}

uint32_t TDataCursor::GetRecordNumber() {
  if (remote_) return remoteRecordNumber_;
  // Counting visible entries reads index pages, which the check lock keeps whole.
  if (recordOrder_ && !InRecordOrder()) {
    return InOperation([this] { return CurrentRecordNumber(); });
  }
  return CurrentRecordNumber();
}

uint32_t TDataCursor::CurrentRecordNumber() {
  if (InRecordOrder()) return logicalPosition_;
  if (logicalPosition_ < 1 || logicalPosition_ < rangeStart_) return 0;
  if (!recordOrder_) return logicalPosition_ - rangeStart_ + 1;
  uint32_t number = 0;
  // False means that a page could not be read in the middle of the walk; the count starts afresh
  // from the current entry.
  while (!CountVisibleToCurrent(number)) {
  }
  // The entry and its number are kept so that the next call counts only the entries between the
  // two positions instead of walking back to the start of the view.
  numbered_ = {viewChanges_, logicalPosition_, physicalRecord_, number};
  return number;
}

bool TDataCursor::CountVisibleToCurrent(uint32_t& number) {
  number = 0;
  if (currentPage_->PageNumber() == 0) return true;
  // The remembered number serves only while the view has not changed and its ordinal lies within
  // the range; otherwise the walk goes back to the view's start.
  const bool known = numbered_.Number != 0 && numbered_.ViewChanges == viewChanges_ &&
                     numbered_.Ordinal >= rangeStart_ && numbered_.Ordinal <= rangeEnd_;
  // Towards the remembered entry when it lies ahead; else back to it or to the view's start.
  const bool forward = known && numbered_.Ordinal > logicalPosition_;
  TPage* page = nullptr;
  if (!Index().GetPage(*this, currentPage_->PageNumber(), page)) return false;
  THeldIndexPage held(Index(), page);
  if (held->EntryCount() == 0 || !held->IsLeaf()) Fail(VDB_INDEXCORRUPT);
  uint16_t position = std::clamp<uint16_t>(currentPosition_, 1, held->EntryCount());
  uint32_t ordinal = logicalPosition_;
  uint32_t passed = 0;  // visible entries walked over
  for (;;) {
    // A forward walk steps before it looks, so the current entry is not counted; a backward walk
    // looks at the current entry first and counts it if it is visible.
    if (forward) {
      if (position < held->EntryCount()) {
        ++position;
      } else {
        if (held->NextPage() == 0) break;
        TPage* next = nullptr;
        if (!Index().GetPage(*this, held->NextPage(), next)) return false;
        held.Replace(next);
        if (held->EntryCount() == 0) Fail(VDB_INDEXCORRUPT);
        position = 1;
      }
      ++ordinal;
    }
    if (ordinal < rangeStart_ || ordinal > rangeEnd_) break;
    const uint32_t record = held->GetEntryLink(position);
    const bool visible = EntryVisible(record);
    if (known && ordinal == numbered_.Ordinal) {
      // The same ordinal must still hold the same record, as keys added or removed can shift
      // entries. Suppose ordinal 10 has number 5, 11 and 13 are visible and 12 is hidden. Walking
      // back from 13 to 10 passes two visible entries: 5 + 2 = 7. Walking forward from 10 to 13,
      // numbered 7, passes one and then meets the visible 13: 7 - 1 - 1 = 5.
      if (record == numbered_.Record) {
        number =
            forward ? numbered_.Number - passed - (visible ? 1 : 0) : numbered_.Number + passed;
        return true;
      }
      if (forward) break;
    }
    if (visible) ++passed;
    if (forward) continue;
    if (position > 1) {
      --position;
    } else {
      if (held->PriorPage() == 0) break;
      TPage* prior = nullptr;
      if (!Index().GetPage(*this, held->PriorPage(), prior)) return false;
      held.Replace(prior);
      if (held->EntryCount() == 0) Fail(VDB_INDEXCORRUPT);
      position = held->EntryCount();
    }
    --ordinal;
  }
  if (!forward) {
    number = passed;
    return true;
  }
  // The remembered entry was not met: count back to the view's start instead.
  numbered_ = {};
  // With the remembered number cleared the second run can only go backward, so this calls itself
  // no more than once.
  return CountVisibleToCurrent(number);
}

uint32_t TDataCursor::GetPosition() const { return GetRecordCount() == 0 ? 0 : physicalRecord_; }

// --- Adding and deleting indexes -------------------------------------------------------------

void TDataCursor::RequireExclusiveAccess() const {
  if (!exclusive_ || readOnly_) FailWithNames(VDB_NEEDEXCLACCESS);
}

uint8_t TDataCursor::AddIndex(TIndexDescriptor definition) {
  if (remote_) RefuseLocalStep();
  // A temporary index may be added without exclusive access; one that is kept in the table may
  // not.
  if (!definition.Temporary()) RequireExclusiveAccess();
  uint32_t keyBytes = 0;
  uint8_t fieldCount = 0;
  // The field list ends at the first 0 or at kMaxKeyFields. Each stored field adds its key size
  // and a flag byte, the same layout BuildKey writes: key sizes 4 and 20 come to 26.
  for (; fieldCount < kMaxKeyFields && definition.FieldNumber(fieldCount) != 0; ++fieldCount) {
    const TFieldDescriptor* field = StoredFieldNumbered(definition.FieldNumber(fieldCount));
    if (field != nullptr) keyBytes += GetFieldKeySize(*field) + 1u;
  }
  // Zero means that no stored field was named. The limit applies to the fields alone, as the
  // record id of a non-unique index is added only afterwards.
  if (keyBytes == 0 || keyBytes > kMaxKeyFieldBytes) {
    SignalEngineError(VDB_INVALIDKEY, {.Database = directory_.GetDirectoryName(),
                                       .Table = tableName_,
                                       .Index = definition.Name()});
  }
  if (!definition.Unique()) keyBytes += kRecordIdSuffixSize;
  definition.SetFieldCount(fieldCount);
  definition.SetKeySize(static_cast<uint16_t>(keyBytes));
  // The check lock keeps other processes from changing the records while they are read; no page
  // read of the fill may then ask for a restart.
  uint8_t slot = 0;
  platform::RunOrUndo(
      [&] {
        CheckForChanges();
        const bool hasRecords = GetPhysicalRecordCount() > 0;
        // The keys are tested before the definition is added, so a refusal leaves no half-made
        // index behind.
        if (hasRecords && definition.Unique()) RequireUniqueKeys(definition);
        slot = Index().AddSecondaryIndexDef(definition);
        if (hasRecords) FillIndex(slot);
        if (!definition.Temporary()) FlushBuffers({.Headers = {.Index = true}});
        RefreshView();
        if (GetTableRecordCount() == 0) MoveBeforeFirst();
      },
      [this] { ReleaseCheckLock(); });
  ReleaseCheckLock();
  return slot;
}

TRecord* TDataCursor::BorrowRecord(uint32_t n, bool readAhead) {
  TRecord* record = nullptr;
  // Repeats the read until it succeeds, so the caller does not have to handle restarts. Callers
  // here put the result in a TBorrowedRecord at once.
  while (!Data().GetRecord(this, n, {.ReadAhead = readAhead}, record)) {
  }
  return record;
}

// Adding a unique index over records that share a key would have to drop records the caller
// never asked to delete; the index is refused instead, before anything changes.
void TDataCursor::RequireUniqueKeys(const TIndexDescriptor& definition) {
  const uint8_t previous = ActiveIndex;
  // The definition is not in the index file yet, so its layout is loaded directly, under the slot
  // number after the last one in use.
  LoadKeyLayout(static_cast<uint8_t>(GetIndexCount() + 1), definition);
  bool duplicate = false;
  try {
    std::vector<uint8_t> keys;
    const uint32_t total = GetPhysicalRecordCount();
    for (uint32_t n = 1; n <= total; ++n) {
      TBorrowedRecord record(Data(), BorrowRecord(n));
      if (record->IsDeleted()) continue;
      // The keys of all live records lie one behind another in a single buffer, so memory grows
      // with the table: 1,000 records with 30-byte keys take 30,000 bytes.
      keys.resize(keys.size() + keySize_);
      BuildKey(record->GetBuffer(), keys.data() + keys.size() - keySize_);
    }
    std::vector<uint32_t> order(keys.size() / std::max<uint16_t>(keySize_, 1));
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto keyOf = [&](uint32_t i) { return keys.data() + std::size_t{i} * keySize_; };
    // Record places are sorted rather than the keys themselves. Equal keys then stand side by
    // side, so one pass over neighbours finds a duplicate. CompareKeys decides equality, so texts
    // the table's language holds equal count as duplicates even if their bytes differ.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return CompareKeys(keyOf(a), keyOf(b), keySize_) < 0;
    });
    for (std::size_t i = 1; i < order.size() && !duplicate; ++i) {
      duplicate = CompareKeys(keyOf(order[i - 1]), keyOf(order[i]), keySize_) == 0;
    }
  } catch (...) {
    LoadKeyLayout(previous);
    throw;
  }
  // The former layout is back before the error is raised, so a refused index leaves the cursor on
  // the one it had.
  LoadKeyLayout(previous);
  if (duplicate) {
    SignalEngineError(VDB_KEYVIOL, {.Database = directory_.GetDirectoryName(),
                                    .Table = tableName_,
                                    .Index = definition.Name()});
  }
}

void TDataCursor::FillIndex(uint8_t slot) {
  const uint8_t previous = ActiveIndex;
  SelectIndex(slot);
  std::array<uint8_t, kMaxKeySize> key{};
  const uint32_t total = GetPhysicalRecordCount();
  const int step = GetProgressStep();
  int reported = 0;
  // Returns to the former index on leaving, also when a read or an insertion throws, so the cursor
  // does not stay on a partly filled index.
  const TReleaseGuard restoreIndex([this, previous] { SelectIndex(previous); });
  for (uint32_t n = 1; n <= total; ++n) {
    TBorrowedRecord record(Data(), BorrowRecord(n));
    if (!record->IsDeleted()) {
      BuildKey(record->GetBuffer(), key.data());
      InsertKey(key.data(), n);
    }
    // Multiplied in 64 bits: in 32 bits, n * 100 would overflow from record 42,949,673 on. The
    // division needs no test, because the loop does not run when the total is 0.
    const int percent = static_cast<int>(uint64_t{n} * 100 / total);
    if (percent - reported >= step) {
      DoNotify(kNotifyIndexBuildProgress, percent);
      reported = percent;
    }
  }
  // Reports completion when the steps did not land on 100: a step of 30 reports 30, 60 and 90 on a
  // large table, and then this.
  if (reported != 100) DoNotify(kNotifyIndexBuildProgress, 100);
}

void TDataCursor::DeleteIndex(std::string_view name) {
  if (remote_) RefuseLocalStep();
  RequireExclusiveAccess();
  const int found = FindIndexSlot(name);
  if (found < 0) {
    SignalEngineError(VDB_INVALIDINDEXNAME, {.Database = directory_.GetDirectoryName(),
                                             .Table = tableName_,
                                             .Index = std::string(name)});
  }
  const auto slot = static_cast<uint8_t>(found);
  SelectIndex(slot);
  const uint32_t root = Index().GetRootPage(slot);
  if (root != 0) {
    // The pages are freed while the definition still gives the root, from which the whole tree is
    // reached.
    FreeIndexPages(root);
    Index().SetRootPage(slot, 0);
  }
  Index().DeleteIndexDef(slot, true);
  FlushBuffers({.Headers = {.Index = true}});
  // The cursor still has the deleted index's layout loaded, so it is moved to the primary index,
  // which also drops any range.
  SwitchIndex(kPrimaryIndexSlot);
  MoveBeforeFirst();
}

void TDataCursor::FreeIndexPages(uint32_t number, uint8_t depth) {
  if (depth > kMaxTreeDepth) Fail(VDB_INDEXCORRUPT);
  const THeldIndexPage page(Index(), Index().RequirePage(*this, number));
  if (!page->IsLeaf()) {
    // Children are freed before their parent, whose entries hold the only links to them used here.
    // The depth test above ends the recursion if damaged links form a loop.
    for (uint16_t i = 1; i <= page->EntryCount(); ++i) {
      FreeIndexPages(page->GetEntryLink(i), static_cast<uint8_t>(depth + 1));
    }
  }
  Index().FreePage(*this, page.get());
}

void TDataCursor::RebuildDeletedIndex() {
  WithWriteLock([this] {
    const uint8_t previous = ActiveIndex;
    SelectIndex(kSysDeletedSlot);
    const TReleaseGuard restoreIndex([this, previous] { SelectIndex(previous); });
    // The table's count of live records is worked out again along the way: every record gets a
    // key, deleted or not, but only live ones are counted. Ten records of which three are deleted
    // give ten keys and a count of 7.
    Index().SetRecordCount(0);
    std::array<uint8_t, kMaxKeySize> key{};
    const uint32_t total = GetPhysicalRecordCount();
    for (uint32_t n = 1; n <= total; ++n) {
      TBorrowedRecord record(Data(), BorrowRecord(n));
      BuildKey(record->GetBuffer(), key.data());
      InsertKey(key.data(), n);
      if (!record->IsDeleted()) Index().IncRecordCount();
    }
  });
}

}  // namespace tuvaro::engine
