// Filter optimisation: which parts of a filter expression an index answers, what that is
// estimated to cost, and the bitmaps of those parts, built from index key ranges and combined
// with AND, OR and NOT; the rest is read record by record. Also the range bitmap of the cursor's
// key range.
//
// An index answers a condition only where its keys order and compare values exactly as the
// evaluator does, so that a filter gives the same records with or without an index: ascending
// indexes only, constants of the column's own type that a stored value can equal, UPPER(column)
// only with a constant that is upper-case already, prefixes and text searches only under
// language 0, and no ordering against a NULL constant. Everything else is scanned.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/locale_compare.h"
#include "engine/base/sortable_keys.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/token_values.h"
#include "engine/storage/held_index_page.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_tree.h"

namespace tuvaro::engine {

// A key interval of the active index; a missing bound leaves its side open.
struct TDataCursor::TKeyRange {
  std::array<uint8_t, kMaxKeySize> Start{};
  std::array<uint8_t, kMaxKeySize> End{};
  bool HasStart = false;
  bool HasEnd = false;
  bool StartExclusive = false;
  bool EndExclusive = false;
  // The answer is the records outside the interval (<>, NOT BETWEEN, NOT IN).
  bool Inverted = false;

  // What tells two ranges of one index apart for the index's memo: the bounds and their kinds.
  std::vector<uint8_t> Described(uint16_t keySize) const {
    std::vector<uint8_t> bytes{HasStart, HasEnd, StartExclusive, EndExclusive};
    if (HasStart) bytes.insert(bytes.end(), Start.begin(), Start.begin() + keySize);
    if (HasEnd) bytes.insert(bytes.end(), End.begin(), End.begin() + keySize);
    return bytes;
  }
};

namespace {

// A condition may take the index answer unless it matches more than this share of the table.
constexpr double kSelectiveShare = 0.9;
// An AND's index side leaving more than this part of the candidates (one in four) leaves its
// other side to read records on nearly every page of the table: the whole AND is read instead.
constexpr int64_t kCommonShareDivisor = 4;
// The flag bytes and markers the optimiser writes into a node.
constexpr std::size_t kLevelFlag = 0;
constexpr std::size_t kRefusedFlag = 1;
constexpr std::size_t kRefusedMark = 2;
constexpr std::size_t kCountMarker = 0;
constexpr std::size_t kCostMarker = 1;

// A bitmap from the pool for a scope.
class TPooledBitmap {
 public:
  explicit TPooledBitmap(const TRecordsBitmap& copyOf) : bitmap_(NewRecordsBitmap()) {
    bitmap_->SetSize(copyOf.Size());
    bitmap_->Assign(copyOf);
  }
  ~TPooledBitmap() { ReleaseRecordsBitmap(bitmap_); }
  TPooledBitmap(const TPooledBitmap&) = delete;
  TPooledBitmap& operator=(const TPooledBitmap&) = delete;
  TRecordsBitmap& operator*() { return *bitmap_; }
  TRecordsBitmap* operator->() { return bitmap_.get(); }

 private:
  std::unique_ptr<TRecordsBitmap> bitmap_;
};

// Keeps the cursor's active index (the plain switch, key layout only) for a scope.
// Asks the system to read the leaves of a range ahead of the walk over them once a leaf read had
// to wait for the disk, and the two before it. The leaves of a range lie apart in the file, among
// the pages of the other indexes that grew at the same time: the system's own read-ahead, which
// follows reads in sequence, never finds them, and a walk from the disk would wait for each in
// turn. The leaves to come are the children of the branch pages above them, found by a descent to
// the leaf where the reads began to wait; the hints keep one or two branch pages' children ahead of
// the walk. The walk itself still follows the leaves' links, so a hint that misses costs a read and
// nothing else.
class TLeafReadAhead {
 public:
  TLeafReadAhead(TIndexFile& file, TIndexContext& context)
      : file_(file), context_(context), waited_(file.WaitedReads()) {}

  // After the walk read `leaf`; false when a page read met another session's change.
  bool Follow(const TPage& leaf) {
    if (stopped_) return true;
    if (!started_) {
      // A read from the cache may take long once in a while too; from the disk every one does.
      const uint64_t waited = file_.WaitedReads();
      waitedInARow_ = waited != waited_ ? waitedInARow_ + 1 : 0;
      waited_ = waited;
      if (waitedInARow_ < kWaitsBeforeHints) return true;
      started_ = true;
      if (!DescendTo(leaf)) return false;
      if (path_.empty()) return Stop();
      const TStep& parent = path_.back();
      return HintChildren(parent.page, static_cast<uint16_t>(parent.position + 1)) &&
             HintNextParent();
    }
    return leaf.PageNumber() != nextBatch_ || HintNextParent();
  }

 private:
  static constexpr uint32_t kWaitsBeforeHints = 3;

  struct TStep {
    uint32_t page;
    uint16_t position;
  };

  bool Stop() {
    stopped_ = true;
    return true;
  }

  // The branch pages from the root down to `leaf`, each with the child stepped down to; none when
  // the descent does not end at `leaf` (the root is the leaf, or the tree is damaged).
  bool DescendTo(const TPage& leaf) {
    const uint8_t* key = leaf.GetKey(1);
    uint32_t number = file_.GetRootPage(context_.ActiveIndex);
    while (number != 0 && number != leaf.PageNumber() && path_.size() < kMaxTreeDepth) {
      TPage* page = nullptr;
      if (!file_.GetPage(context_, number, page)) return false;
      THeldIndexPage held(file_, page);
      if (page->IsLeaf() || page->EntryCount() == 0) break;
      uint32_t running = 1;
      uint16_t position = 1;
      page->FindRangeStartPosition(context_, running, key, position);
      path_.push_back({number, position});
      number = page->GetEntryLink(position);
    }
    if (number != leaf.PageNumber()) path_.clear();
    return true;
  }

  // Hints the children of branch page `number` from `from` on; a damaged page stops the hints,
  // and the walk meets the damage itself.
  bool HintChildren(uint32_t number, uint16_t from) {
    TPage* page = nullptr;
    if (!file_.GetPage(context_, number, page)) return false;
    THeldIndexPage held(file_, page);
    children_.clear();
    if (page->IsLeaf()) return Stop();
    for (uint16_t i = from; i <= page->EntryCount(); ++i) {
      children_.push_back(page->GetEntryLink(i));
    }
    file_.ReadAhead(context_.ActiveIndex, children_);
    return true;
  }

  bool HintNextParent() {
    nextBatch_ = 0;
    uint32_t parent = 0;
    if (!Advance(path_.size() - 1, parent)) return false;
    if (parent == 0) return Stop();
    if (!HintChildren(parent, 1)) return false;
    if (!children_.empty()) nextBatch_ = children_.front();
    return true;
  }

  // Moves the path's step at `depth` (0: the root) to the next page of its level, given in
  // `next` (0 at the level's end).
  bool Advance(std::size_t depth, uint32_t& next) {
    next = 0;
    if (depth == 0) return true;
    TStep& above = path_[depth - 1];
    TPage* page = nullptr;
    if (!file_.GetPage(context_, above.page, page)) return false;
    THeldIndexPage held(file_, page);
    if (page->IsLeaf()) return true;
    if (above.position < page->EntryCount()) {
      ++above.position;
    } else {
      uint32_t sibling = 0;
      if (!Advance(depth - 1, sibling) || sibling == 0) return sibling == 0;
      TPage* first = nullptr;
      if (!file_.GetPage(context_, sibling, first)) return false;
      held.Replace(first);
      if (held->IsLeaf() || held->EntryCount() == 0) return true;
      above = {sibling, 1};
    }
    next = held->GetEntryLink(above.position);
    path_[depth] = {next, 0};
    return true;
  }

  TIndexFile& file_;
  TIndexContext& context_;
  uint64_t waited_;
  // Leaves read in a row whose reads waited.
  uint32_t waitedInARow_ = 0;
  bool started_ = false;
  bool stopped_ = false;
  std::vector<TStep> path_;
  // The first leaf of the latest hinted branch page: when the walk reaches it, the next branch
  // page's children are hinted.
  uint32_t nextBatch_ = 0;
  std::vector<uint32_t> children_;
};

class TIndexKeeper {
 public:
  explicit TIndexKeeper(TDataCursor& cursor) : cursor_(cursor), slot_(cursor.GetActiveIndex()) {}
  ~TIndexKeeper() { cursor_.SelectIndex(slot_); }
  TIndexKeeper(const TIndexKeeper&) = delete;
  TIndexKeeper& operator=(const TIndexKeeper&) = delete;

 private:
  TDataCursor& cursor_;
  uint8_t slot_;
};

uint8_t OperatorCodeOf(const TExpToken& node) { return node.Code & kCodeMask; }

bool IsAndOrNode(const TExpToken& node, uint8_t code) {
  return node.Class == kClassBinary && OperatorCodeOf(node) == code;
}

bool IsNotNode(const TExpToken& node) {
  return node.Class == kClassUnary && OperatorCodeOf(node) == kOpNot && node.Left;
}

bool IsPlainConstant(const TExpToken* node) {
  return node != nullptr && node->Class == kClassConstant && !node->IsParameter;
}

bool IsNullOrUntypedConstant(const TExpToken& constant) {
  return constant.IsNull || constant.EngineType == 0;
}

// Types whose sortable keys order as the evaluator compares them.
bool HasOrderedKey(uint8_t type) {
  switch (type) {
    case kTypeString:
    case kTypeDate:
    case kTypeBoolean:
    case kTypeSmallInt:
    case kTypeInteger:
    case kTypeFloat:
    case kTypeBCD:
    case kTypeTime:
    case kTypeTimestamp:
    case kTypeWord:
    case kTypeLargeInt:
      return true;
    default:
      return false;
  }
}

int32_t CountOrUnknown(int64_t count) {
  return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

}  // namespace

// The column a leaf condition is about, with the index case rule it wants and its prefix.
struct TDataCursor::TIndexLeaf {
  const TFieldDescriptor* Field = nullptr;
  bool Upper = false;
  bool CaseInsensitive = false;
  uint16_t Prefix = 0;
};

// --- Levels ------------------------------------------------------------------------------

uint8_t TDataCursor::OptimizeFilter(TExpToken& node, bool checkSelectivity, bool estimateCounts) {
  TIndexKeeper keeper(*this);
  return OptimizeNode(node, checkSelectivity, estimateCounts);
}

uint8_t TDataCursor::OptimizeNode(TExpToken& node, bool checkSelectivity, bool estimateCounts) {
  node.Flags = {};
  node.Markers = {-1, -1};
  uint8_t level = kLevelNone;
  if (IsAndOrNode(node, kOpAnd) || IsAndOrNode(node, kOpOr)) {
    level = OptimizeAndOr(node, checkSelectivity, estimateCounts);
  } else if (IsNotNode(node)) {
    // NOT inverts its operand's bitmap; that is its answer only when every record of the operand
    // has a definite truth value, which an operand answered wholly by indexes has.
    TExpToken& operand = *node.Left;
    if (OptimizeNode(operand, checkSelectivity, estimateCounts) == kLevelFull) {
      level = kLevelFull;
      node.Markers = operand.Markers;
    }
  } else if (IsTextSearchCondition(node)) {
    level = TextSearchAnswerable(node) ? kLevelFull : kLevelNone;
  } else {
    level = OptimizeLeaf(node, checkSelectivity, estimateCounts);
  }
  node.Flags[kLevelFlag] = level;
  return level;
}

uint8_t TDataCursor::OptimizeAndOr(TExpToken& node, bool checkSelectivity, bool estimateCounts) {
  const uint8_t code = OperatorCodeOf(node);
  TExpToken& left = *node.Left;
  TExpToken& right = *node.Right;
  uint8_t leftLevel = OptimizeNode(left, checkSelectivity, estimateCounts);
  uint8_t rightLevel = OptimizeNode(right, checkSelectivity, estimateCounts);
  const int32_t leftCount = left.Markers[kCountMarker];
  const int32_t rightCount = right.Markers[kCountMarker];
  if (leftCount >= 0 && rightCount >= 0) {
    node.Markers[kCountMarker] =
        code == kOpAnd ? std::min(leftCount, rightCount) : std::max(leftCount, rightCount);
    node.Markers[kCostMarker] =
        CountOrUnknown(int64_t{left.Markers[kCostMarker]} + right.Markers[kCostMarker]);
  }
  if (checkSelectivity) {
    // When one side is answered by an index anyway, the other's too-common range costs little
    // more: the bitmaps are combined either way.
    const auto readmit = [](TExpToken& side, uint8_t& level) {
      if (level != kLevelNone || side.Flags[kRefusedFlag] == 0) return;
      side.Flags[kRefusedFlag] = side.Flags[kRefusedMark] = 0;
      side.Flags[kLevelFlag] = level = kLevelFull;
    };
    if (leftLevel == kLevelFull) readmit(right, rightLevel);
    if (rightLevel == kLevelFull) readmit(left, leftLevel);
  }
  if (code == kOpOr) {
    if (leftLevel == kLevelFull && rightLevel == kLevelFull) return kLevelFull;
    ReadBlobsLast(node);
    return kLevelNone;
  }
  if (leftLevel == kLevelFull && rightLevel == kLevelFull) return kLevelFull;
  if (leftLevel == kLevelNone && rightLevel == kLevelNone) {
    ReadBlobsLast(node);
    return kLevelNone;
  }
  // The better answered side goes first, so that the other is read only for its records.
  if (rightLevel > leftLevel) std::swap(node.Left, node.Right);
  return kLevelPartial;
}

// A record is evaluated right side first, and the left side only when the right does not
// decide: a side that opens a BLOB goes left, so that the stored fields decide first and the BLOB
// is read only for the records they leave open. AND and OR give the same value either way.
void TDataCursor::ReadBlobsLast(TExpToken& node) const {
  if (ReadsBlobField(*node.Right) && !ReadsBlobField(*node.Left)) std::swap(node.Left, node.Right);
}

uint8_t TDataCursor::OptimizeLeaf(TExpToken& node, bool checkSelectivity, bool estimateCounts) {
  TIndexLeaf leaf;
  if (!DescribeLeaf(node, leaf)) return kLevelNone;
  if (!SelectIndexForField(leaf.Field->Number, leaf.CaseInsensitive, false)) return kLevelNone;
  if (!estimateCounts) return kLevelFull;
  const uint32_t count = CountLeafKeys(node, leaf);
  node.Markers[kCountMarker] = CountOrUnknown(count);
  node.Markers[kCostMarker] = CountOrUnknown(int64_t{count} * keySize_);
  if (!checkSelectivity) return kLevelFull;
  const auto limit = static_cast<uint32_t>(GetTableRecordCount() * kSelectiveShare);
  if (count <= limit) return kLevelFull;
  node.Flags[kRefusedFlag] = 1;
  node.Flags[kRefusedMark] = 2;
  return kLevelNone;
}

// The column of `operand`: a string or other column, or UPPER of a string column.
const TFieldDescriptor* TDataCursor::IndexableColumn(const TExpToken* operand, bool& upper) const {
  upper = false;
  if (operand == nullptr) return nullptr;
  if (operand->Class == kClassFunction && OperatorCodeOf(*operand) == kFnUpper &&
      operand->Arguments.size() == 1) {
    upper = true;
    operand = operand->Arguments[0].get();
    if (operand == nullptr || operand->EngineType != kTypeString) return nullptr;
  }
  if (operand->Class != kClassColumn) return nullptr;
  const TFieldDescriptor* field = StoredColumnField(*operand);
  if (field == nullptr || !HasOrderedKey(field->Type)) return nullptr;
  return field;
}

bool TDataCursor::DescribeLeaf(const TExpToken& node, TIndexLeaf& leaf) const {
  const uint8_t code = OperatorCodeOf(node);
  const bool comparison = node.Class == kClassBinary && code >= kOpEqual && code <= kOpLessEqual;
  if (comparison || node.Class == kClassStringCompare) {
    leaf.Field = IndexableColumn(node.Left.get(), leaf.Upper);
    if (leaf.Field == nullptr || !IsPlainConstant(node.Right.get())) return false;
    const bool stringCompare = node.Class == kClassStringCompare;
    leaf.CaseInsensitive = leaf.Upper || (stringCompare && node.CaseInsensitive);
    leaf.Prefix = stringCompare ? static_cast<uint16_t>(std::max(node.PartialLength, 0)) : 0;
    return KeyableConstant(leaf, *node.Right, code);
  }
  if (node.Class != kClassPredicate || node.Arguments.empty()) return false;
  const bool between = code == kPredBetween || code == kPredNotBetween;
  const bool inList = code == kPredIn || code == kPredNotIn;
  if (!between && !inList) return false;
  if (between && node.Arguments.size() != 3) return false;
  leaf.Field = IndexableColumn(node.Arguments[0].get(), leaf.Upper);
  if (leaf.Field == nullptr) return false;
  leaf.CaseInsensitive = leaf.Upper;
  for (std::size_t i = 1; i < node.Arguments.size(); ++i) {
    const TExpToken* constant = node.Arguments[i].get();
    if (!IsPlainConstant(constant)) return false;
    // A NULL element of a list is an IS NULL test; a NULL bound of BETWEEN compares with nothing.
    if (!KeyableConstant(leaf, *constant, between ? kOpGreaterEqual : kOpEqual)) return false;
  }
  return true;
}

// Whether the key of `constant` stands exactly where the evaluator places it among the column's
// values.
bool TDataCursor::KeyableConstant(const TIndexLeaf& leaf, const TExpToken& constant,
                                  uint8_t code) const {
  if (IsNullOrUntypedConstant(constant)) return code == kOpEqual || code == kOpNotEqual;
  const TFieldDescriptor& field = *leaf.Field;
  if (constant.EngineType != field.Type) return false;  // Qty > 1.5 stays a float comparison
  if (field.Type != kTypeString) return constant.ValueSize() >= field.DataSize;
  const std::string_view text = TextValue(constant);
  // A text no stored value can hold would otherwise be cut to the key's length. The empty text
  // stands level with NULL keys, which are ordered as it: left to the records.
  if (text.size() >= field.DataSize) return false;
  if (text.empty() && code != kOpEqual && code != kOpNotEqual) return false;
  if (leaf.Prefix > 0 && (language_ != 0 || leaf.Prefix > text.size())) return false;
  if (leaf.Upper) {
    // UPPER(column) equals no text with lower-case letters; the index would upper-case it.
    std::string upper(text);
    LocaleUpperCase(language_, sort_, upper);
    if (upper != text) return false;
  }
  return true;
}

bool TDataCursor::SelectIndexForField(uint16_t field, bool caseInsensitive, bool anyCase) {
  const bool internalPrimary = Index().HasInternalPrimaryIndex();
  const TFieldDescriptor* column = StoredFieldNumbered(field);
  const bool isString = column != nullptr && column->Type == kTypeString;
  for (uint8_t slot = 0; slot <= GetIndexCount(); ++slot) {
    if (slot == kPrimaryIndexSlot && internalPrimary) continue;
    const TIndexDescriptor index = Index().GetIndexDef(slot);
    if (index.FieldCount() == 0 || index.FieldNumber(0) != field) continue;
    // The key range arithmetic here is that of ascending keys.
    bool descending = index.Descending();
    for (int i = 0; i < index.FieldCount() && i < kMaxKeyFields; ++i) {
      descending = descending || index.FieldDescending(i);
    }
    if (descending) continue;
    if (anyCase || !isString || index.CaseInsensitive() == caseInsensitive) {
      SelectIndex(slot);
      return true;
    }
  }
  return false;
}

// --- Key ranges --------------------------------------------------------------------------

// The key of the active index whose first field holds `constant` (its first `prefix` bytes when
// given) and whose remaining bytes are the lowest or the highest.
void TDataCursor::BuildBoundKey(const TIndexLeaf& leaf, const TExpToken& constant, bool high,
                                uint8_t* key) {
  const TFieldDescriptor& field = *leaf.Field;
  const uint16_t fieldKeySize = GetFieldKeySize(field);
  std::memset(key, high ? 0xFF : 0x00, keySize_);
  key[0] = 1;
  std::memset(key + 1, 0, fieldKeySize);
  keyValue_.fill(0);
  if (field.Type == kTypeString) {
    const std::string_view text = TextValue(constant);
    std::memcpy(keyValue_.data(), text.data(), text.size());
  } else {
    std::memcpy(keyValue_.data(), constant.Value(), field.DataSize);
  }
  const bool noCase = caseInsensitive_ && field.Type == kTypeString;
  EncodeFieldKey(field, keyValue_.data(), key, noCase, false, language_, sort_);
  if (leaf.Prefix > 0) {
    std::memset(key + 1 + leaf.Prefix, high ? 0xFF : 0x00, fieldKeySize - leaf.Prefix);
  }
}

// The lowest key of a non-NULL first field.
void TDataCursor::BuildNotNullKey(uint8_t* key) const {
  std::memset(key, 0, keySize_);
  key[0] = 1;
}

// A NULL text compares as the empty text, below every other one (KeyableConstant keeps the empty
// text out of ranges): a range down from a text takes in the NULL keys. NULL is below nothing
// else.
void TDataCursor::StartAboveNull(const TIndexLeaf& leaf, TKeyRange& range) const {
  if (leaf.Field->Type == kTypeString) {
    range.HasStart = false;
  } else {
    BuildNotNullKey(range.Start.data());
  }
}

void TDataCursor::BuildComparisonRange(const TIndexLeaf& leaf, uint8_t code,
                                       const TExpToken& constant, TKeyRange& range) {
  range = {};
  if (IsNullOrUntypedConstant(constant)) {
    // = NULL is IS NULL, <> NULL is IS NOT NULL.
    BuildNotNullKey(code == kOpEqual ? range.End.data() : range.Start.data());
    range.HasEnd = code == kOpEqual;
    range.EndExclusive = true;
    range.HasStart = code != kOpEqual;
    return;
  }
  range.HasStart = range.HasEnd = true;
  switch (code) {
    case kOpEqual:
    case kOpNotEqual:
      BuildBoundKey(leaf, constant, false, range.Start.data());
      BuildBoundKey(leaf, constant, true, range.End.data());
      range.Inverted = code == kOpNotEqual;
      break;
    case kOpGreater:
      BuildBoundKey(leaf, constant, true, range.Start.data());
      range.StartExclusive = true;
      range.HasEnd = false;
      break;
    case kOpGreaterEqual:
      BuildBoundKey(leaf, constant, false, range.Start.data());
      range.HasEnd = false;
      break;
    case kOpLess:
      StartAboveNull(leaf, range);
      BuildBoundKey(leaf, constant, false, range.End.data());
      range.EndExclusive = true;
      break;
    default:  // <=
      StartAboveNull(leaf, range);
      BuildBoundKey(leaf, constant, true, range.End.data());
      break;
  }
}

uint32_t TDataCursor::CountKeysInRange(const TKeyRange& range) {
  return FindIndexKeyRange(Index(), *this, range.HasStart ? range.Start.data() : nullptr,
                           range.HasEnd ? range.End.data() : nullptr)
      .Count();
}

// Index entries the leaf's ranges cover: an estimate of its matches for the cost.
uint32_t TDataCursor::CountLeafKeys(const TExpToken& node, const TIndexLeaf& leaf) {
  TKeyRange range;
  const uint8_t code = OperatorCodeOf(node);
  if (node.Class != kClassPredicate) {
    BuildComparisonRange(leaf, code, *node.Right, range);
    return CountKeysInRange(range);
  }
  if (code == kPredBetween || code == kPredNotBetween) {
    BuildBetweenRange(leaf, *node.Arguments[1], *node.Arguments[2], range);
    return CountKeysInRange(range);
  }
  uint32_t count = 0;
  for (std::size_t i = 1; i < node.Arguments.size(); ++i) {
    BuildComparisonRange(leaf, kOpEqual, *node.Arguments[i], range);
    count += CountKeysInRange(range);
  }
  return count;
}

void TDataCursor::BuildBetweenRange(const TIndexLeaf& leaf, const TExpToken& low,
                                    const TExpToken& high, TKeyRange& range) {
  range = {};
  range.HasStart = range.HasEnd = true;
  BuildBoundKey(leaf, low, false, range.Start.data());
  BuildBoundKey(leaf, high, true, range.End.data());
}

bool TDataCursor::BitmapFromKeyRange(const TKeyRange& range, TRecordsBitmap& bitmap) {
  bitmap.ClearAll();
  return MarkKeyRange(range, bitmap);
}

bool TDataCursor::BitmapFromShorterSide(const TKeyRange& range, uint32_t inside,
                                        TRecordsBitmap& bitmap) {
  const uint32_t entries = GetTableRecordCount();
  if (inside <= entries - std::min(inside, entries)) return BitmapFromKeyRange(range, bitmap);
  // Every record has an entry in the index: those outside the range are exactly the others.
  bitmap.ClearAll();
  if (range.HasStart) {
    TKeyRange below;
    below.HasEnd = true;
    below.End = range.Start;
    below.EndExclusive = !range.StartExclusive;
    if (!MarkKeyRange(below, bitmap)) return false;
  }
  if (range.HasEnd) {
    TKeyRange above;
    above.HasStart = true;
    above.Start = range.End;
    above.StartExclusive = !range.EndExclusive;
    if (!MarkKeyRange(above, bitmap)) return false;
  }
  bitmap.Invert();
  return true;
}

bool TDataCursor::MarkKeyRange(const TKeyRange& range, TRecordsBitmap& bitmap) {
  uint32_t leaves = 0;
  if (!KeepsIndexRanges()) return WalkKeyRange(range, bitmap, leaves);
  const std::vector<uint8_t> described = range.Described(keySize_);
  TIndexRangeMemo& memo = Index().RangeMemo();
  const uint64_t edits = Index().IndexEdits(ActiveIndex);
  const TRecordsBitmap* kept = memo.Find(ActiveIndex, edits, described);
  if (kept != nullptr && kept->Size() == bitmap.Size()) {
    bitmap.OrWith(*kept);
    return true;
  }
  std::unique_ptr<TRecordsBitmap> walked = NewRecordsBitmap();
  walked->SetSize(bitmap.Size());
  walked->ClearAll();
  if (!WalkKeyRange(range, *walked, leaves)) {
    ReleaseRecordsBitmap(walked);
    return false;
  }
  bitmap.OrWith(*walked);
  if (leaves >= TIndexRangeMemo::kLeavesWorthKeeping && Index().IndexEdits(ActiveIndex) == edits) {
    memo.Keep(ActiveIndex, edits, described, std::move(walked));
  } else {
    ReleaseRecordsBitmap(walked);
  }
  return true;
}

bool TDataCursor::WalkKeyRange(const TKeyRange& range, TRecordsBitmap& bitmap, uint32_t& leaves) {
  StartPath();
  uint32_t number = Index().GetRootPage(ActiveIndex);
  if (number == 0) return true;
  uint32_t running = 1;
  uint16_t position = 1;
  for (;;) {
    TPage* page = nullptr;
    if (!Index().GetPage(*this, number, page)) return false;
    THeldIndexPage held(Index(), page);
    if (page->EntryCount() == 0) return true;
    position = 1;
    if (range.HasStart) page->FindRangeStartPosition(*this, running, range.Start.data(), position);
    if (page->IsLeaf()) break;
    number = StepDown(*page, position);
  }
  TLeafReadAhead readAhead(Index(), *this);
  bool started = !range.HasStart;
  for (bool first = true;; first = false) {
    TPage* leaf = nullptr;
    if (!Index().GetPage(*this, number, leaf)) return false;
    THeldIndexPage held(Index(), leaf);
    ++leaves;
    if (!readAhead.Follow(*leaf)) return false;
    for (uint16_t i = first ? position : 1; i <= leaf->EntryCount(); ++i) {
      const uint8_t* key = leaf->GetKey(i);
      if (!started) {
        const int order = CompareKeys(key, range.Start.data(), keySize_);
        if (order < 0 || (order == 0 && range.StartExclusive)) continue;
        started = true;
      }
      if (range.HasEnd) {
        const int order = CompareKeys(key, range.End.data(), keySize_);
        if (order > 0 || (order == 0 && range.EndExclusive)) return true;
      }
      bitmap.SetBit(static_cast<int32_t>(leaf->GetEntryLink(i)));
    }
    number = leaf->NextPage();
    if (number == 0) return true;
  }
}

// --- Bitmaps of a filter -----------------------------------------------------------------

bool TDataCursor::UseIndexFor(uint8_t level, int32_t cost, int32_t candidates) const {
  if (level == kLevelNone) return false;
  return cost < 0 || int64_t{cost} <= int64_t{recordSize_} * candidates;
}

bool TDataCursor::EvaluateNode(TFilter& filter, TRecordsBitmap& bitmap, TExpToken& node,
                               uint8_t parent) {
  if (!UseIndexFor(node.Flags[kLevelFlag], node.Markers[kCostMarker], bitmap.Count()) ||
      IndexSideTooCommon(node, bitmap)) {
    return ScanNode(filter, bitmap, node, parent);
  }
  // The store answers without reading anything, index pages included.
  if (FixedFieldsAnswer(filter, &node, parent == kOpAnd ? bitmap : ActiveRecordsBitmap())) {
    return ScanNode(filter, bitmap, node, parent);
  }
  if (IsNotNode(node)) {
    if (!EvaluateNode(filter, bitmap, *node.Left, kOpNot)) return false;
    bitmap.Invert();
    return true;
  }
  if (IsAndOrNode(node, kOpAnd)) {
    TPooledBitmap left(bitmap);
    if (!EvaluateNode(filter, *left, *node.Left, kOpAnd)) return false;
    left->AndWith(bitmap);
    TPooledBitmap right(*left);
    if (!EvaluateNode(filter, *right, *node.Right, kOpAnd)) return false;
    right->AndWith(*left);
    bitmap.Assign(*right);
    return true;
  }
  if (IsAndOrNode(node, kOpOr)) {
    if (node.Flags[kLevelFlag] != kLevelFull) return ScanNode(filter, bitmap, node, parent);
    TPooledBitmap left(bitmap);
    if (!EvaluateNode(filter, *left, *node.Left, kOpOr)) return false;
    if (!EvaluateNode(filter, bitmap, *node.Right, kOpOr)) return false;
    bitmap.OrWith(*left);
    return true;
  }
  {
    TIndexKeeper keeper(*this);
    if (IsTextSearchCondition(node)) return TextSearchBitmap(node, bitmap);
    TIndexLeaf leaf;
    // The index may have gone since the levels were set: the records answer then.
    if (DescribeLeaf(node, leaf) &&
        SelectIndexForField(leaf.Field->Number, leaf.CaseInsensitive, false)) {
      return LeafBitmap(node, leaf, filter.Options().CheckSelectivity, bitmap);
    }
  }
  return ScanNode(filter, bitmap, node, parent);
}

bool TDataCursor::IndexSideTooCommon(const TExpToken& node,
                                     const TRecordsBitmap& candidates) const {
  if (!IsAndOrNode(node, kOpAnd) || node.Flags[kLevelFlag] != kLevelPartial) return false;
  // The better answered side goes first (OptimizeAndOr).
  const TExpToken& indexed = *node.Left;
  const TExpToken& scanned = *node.Right;
  const int64_t candidateCount = candidates.Count();
  if (indexed.Flags[kLevelFlag] != kLevelFull || ReadsBlobField(scanned) ||
      HasSelectiveIndexPart(scanned, candidateCount)) {
    return false;
  }
  const int32_t count = indexed.Markers[kCountMarker];
  return count >= 0 && int64_t{count} * kCommonShareDivisor > candidateCount;
}

bool TDataCursor::HasSelectiveIndexPart(const TExpToken& node, int64_t candidates) const {
  if (node.Flags[kLevelFlag] == kLevelFull) {
    // Without an estimate the index is taken, as before.
    const int32_t count = node.Markers[kCountMarker];
    return count < 0 || int64_t{count} * kCommonShareDivisor <= candidates;
  }
  if (!IsAndOrNode(node, kOpAnd)) return false;
  return HasSelectiveIndexPart(*node.Left, candidates) ||
         HasSelectiveIndexPart(*node.Right, candidates);
}

bool TDataCursor::LeafBitmap(const TExpToken& node, const TIndexLeaf& leaf, bool mayComplement,
                             TRecordsBitmap& bitmap) {
  const uint8_t code = OperatorCodeOf(node);
  TKeyRange range;
  if (node.Class != kClassPredicate) {
    BuildComparisonRange(leaf, code, *node.Right, range);
    if (!LeafRangeBitmap(range, mayComplement, bitmap)) return false;
    if (range.Inverted) bitmap.Invert();
    return true;
  }
  if (code == kPredBetween || code == kPredNotBetween) {
    BuildBetweenRange(leaf, *node.Arguments[1], *node.Arguments[2], range);
    if (!LeafRangeBitmap(range, mayComplement, bitmap)) return false;
    if (code == kPredNotBetween) bitmap.Invert();
    return true;
  }
  TPooledBitmap element(bitmap);
  bitmap.ClearAll();
  for (std::size_t i = 1; i < node.Arguments.size(); ++i) {
    BuildComparisonRange(leaf, kOpEqual, *node.Arguments[i], range);
    if (!BitmapFromKeyRange(range, *element)) return false;
    bitmap.OrWith(*element);
  }
  if (code == kPredNotIn) bitmap.Invert();
  return true;
}

bool TDataCursor::LeafRangeBitmap(const TKeyRange& range, bool mayComplement,
                                  TRecordsBitmap& bitmap) {
  if (!mayComplement || language_ != 0) return BitmapFromKeyRange(range, bitmap);
  return BitmapFromShorterSide(range, CountKeysInRange(range), bitmap);
}

bool TDataCursor::ScanNode(TFilter& filter, TRecordsBitmap& bitmap, const TExpToken& node,
                           uint8_t parent) {
  // Below AND the bitmap holds the candidates; elsewhere every record is asked.
  if (parent != kOpAnd) bitmap.Assign(ActiveRecordsBitmap());
  return ScanRecords(filter, &node, bitmap);
}

// --- Text searches -----------------------------------------------------------------------

// The words of the search text of TEXTSEARCH(text, column) = TRUE that the index answers: under
// language 0, no wildcard and at least one word that is not a stop word. A search of stop words
// only is true for every record with the field, which the record-by-record test answers.
bool TDataCursor::TextSearchAnswerable(const TExpToken& node) {
  const TExpToken& search = *node.Left;
  if (language_ != 0 || search.Arguments.size() != 2) return false;
  const TExpToken* text = search.Arguments[0].get();
  const TExpToken* column = search.Arguments[1].get();
  if (!IsPlainConstant(text) || IsNullOrUntypedConstant(*text) || text->EngineType != kTypeString ||
      column == nullptr || column->Class != kClassColumn) {
    return false;
  }
  const TFieldDescriptor* stored = StoredColumnField(*column);
  if (stored == nullptr || !IsTextIndexedField(stored->Number)) {
    return false;
  }
  SplitTextWords(TextValue(*text), true, searchWords_);
  bool searched = false;
  for (const TLanguageStringItem& word : searchWords_.Items()) {
    if (word.Text.find('*') != std::string::npos) return false;
    searched = searched || !IsStopWord(word.Text);
  }
  return searched;
}

bool TDataCursor::TextSearchBitmap(const TExpToken& node, TRecordsBitmap& bitmap) {
  const TExpToken& search = *node.Left;
  const uint16_t field = StoredColumnField(*search.Arguments[1])->Number;
  SelectIndex(kSysTextSlot);
  SplitTextWords(TextValue(*search.Arguments[0]), true, searchWords_);
  TPooledBitmap word(bitmap);
  TKeyRange range;
  range.HasStart = range.HasEnd = true;
  for (const TLanguageStringItem& item : searchWords_.Items()) {
    if (IsStopWord(item.Text)) continue;
    BuildWordKey(field, item.Text, 0, range.Start.data());
    std::memset(range.Start.data() + kTextKeyRecordId, 0x00, kSysTextKeySize - kTextKeyRecordId);
    std::memcpy(range.End.data(), range.Start.data(), kSysTextKeySize);
    std::memset(range.End.data() + kTextKeyRecordId, 0xFF, kSysTextKeySize - kTextKeyRecordId);
    if (!BitmapFromKeyRange(range, *word)) return false;
    bitmap.AndWith(*word);
  }
  return true;
}

// --- The range bitmap --------------------------------------------------------------------

bool TDataCursor::BuildRangeBitmap() {
  TRecordsBitmap& range = RangeBitmap();
  if (!rangeActive_ || InRecordOrder()) {
    range.SetSize(0);
    return true;
  }
  range.SetSize(ResultBitmap().Size());
  TKeyRange bounds;
  bounds.HasStart = !rangeStartOpen_;
  bounds.HasEnd = !rangeEndOpen_;
  std::copy_n(rangeStartKey_.begin(), keySize_, bounds.Start.begin());
  std::copy_n(rangeEndKey_.begin(), keySize_, bounds.End.begin());
  if (language_ != 0) return BitmapFromKeyRange(bounds, range);
  return BitmapFromShorterSide(bounds, RangeEntryCount(), range);
}

}  // namespace tuvaro::engine
