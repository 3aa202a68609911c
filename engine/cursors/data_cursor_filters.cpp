// The cursor's filters: adding, dropping, activating and replacing them; parsing, typing and
// preparing a filter text; building each active filter's bitmap record by record; keeping the
// bitmaps current while this cursor changes records; and combining them into the view that
// navigation follows.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/run_read_ahead.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/expression_preparation.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/type_checker.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {
namespace {

constexpr std::size_t kMaxFilters = 64;
constexpr std::string_view kFilterContext = "filter expression";

// Raises a cursor's flag for a scope and lowers it again however the scope ends.
class TFlagRaised {
 public:
  explicit TFlagRaised(bool& flag) : flag_(flag) { flag_ = true; }
  ~TFlagRaised() { flag_ = false; }
  TFlagRaised(const TFlagRaised&) = delete;
  TFlagRaised& operator=(const TFlagRaised&) = delete;

 private:
  bool& flag_;
};

uint8_t MirroredComparison(uint8_t code) {
  switch (code) {
    case kOpGreater:
      return kOpLess;
    case kOpLess:
      return kOpGreater;
    case kOpGreaterEqual:
      return kOpLessEqual;
    case kOpLessEqual:
      return kOpGreaterEqual;
    default:
      return code;
  }
}

// A comparison with the column on the right only is turned around (10 < Qty becomes Qty > 10), so
// that the index answers it like its mirror. Only the root and operands of NOT are looked at.
void NormalizeComparisons(TExpToken& node) {
  if (node.Class == kClassUnary) {
    if (node.Left) NormalizeComparisons(*node.Left);
    return;
  }
  if (!IsComparison(node) || !node.Left || !node.Right) return;
  if (!ContainsColumnReference(node.Right.get()) || ContainsColumnReference(node.Left.get())) {
    return;
  }
  std::swap(node.Left, node.Right);
  node.Code = MirroredComparison(node.Code);
}

// Slots of non-candidates a scan read takes along to reach the next candidate: a system call
// costs about as much as copying this many bytes, so that candidates a few slots apart (an
// index's answer over a common value) are read in one call rather than one call each.
constexpr uint32_t kBridgedGapBytes = 16 * 1024;
// A scan asks for the lines of the fields it reads this many records ahead: the records lie
// kilobytes apart, so that the processor's own prefetching, which stops at page ends, does not
// bring them, and neither the mapping nor the system's copy of a read leaves them in the cache;
// each field would otherwise wait for memory.
constexpr int32_t kPrefetchedAhead = 3;
constexpr uint32_t kCacheLine = 64;

// The end (exclusive) of the slots from candidate `n` on that the scan reads in one physical read:
// `most` at most, ending at a candidate, with no gap of more than `bridged` non-candidates.
int32_t CandidateRunEnd(const TRecordsBitmap& candidates, int32_t n, uint32_t most,
                        uint32_t bridged) {
  int32_t last = n;
  int32_t next = n;
  int32_t passed = 0;
  while (candidates.FindNext(next, 1, passed) &&
         static_cast<uint32_t>(next - last - 1) <= bridged &&
         static_cast<uint32_t>(next - n) < most) {
    last = next;
  }
  return last + 1;
}

}  // namespace

// --- Adding and preparing ----------------------------------------------------------------

TFilter* TDataCursor::AddFilter(std::string_view text, TExpTokenPtr tree, TFilterCallback callback,
                                const TFilterOptions& options) {
  if (filters_.size() >= kMaxFilters) FailWithNames(VDB_INTERNALLIMIT);
  if (!text.empty()) {
    tree = PrepareFilter(text, options);
  } else if (!tree && !callback) {
    FailOnFilter(VDB_INVALIDFILTER, "filter expression is invalid");
  }
  if (remote_) return AddFilterRemote(std::move(tree), std::move(callback), options);
  uint8_t level = kLevelNone;
  if (tree) {
    callback = nullptr;
    // Refusing an index for a too common condition pays only on a query's source table.
    const bool selectivity = options.CheckSelectivity && querySource_ && !queryResult_;
    // Counting reads index pages, which the check lock keeps whole.
    level = options.EstimateCounts
                ? InOperation([&] { return OptimizeFilter(*tree, selectivity, true); })
                : OptimizeFilter(*tree, selectivity, false);
  }
  auto filter = std::make_unique<TFilter>(std::move(callback), std::move(tree), options);
  filter->SetOptimizationLevel(level);
  return InsertFilter(std::move(filter));
}

TFilter* TDataCursor::InsertFilter(std::unique_ptr<TFilter> filter) {
  // Filters without "after others" stay in front of those with it.
  const auto place = filter->AfterOthers()
                         ? filters_.end()
                         : std::find_if(filters_.begin(), filters_.end(),
                                        [](const auto& other) { return other->AfterOthers(); });
  return filters_.insert(place, std::move(filter))->get();
}

TExpTokenPtr TDataCursor::PrepareFilter(std::string_view text, const TFilterOptions& options) {
  TExpTokenPtr tree = ParseFilter(text);
  CheckFilterType(*tree);
  NormalizeComparisons(*tree);
  const TEvaluationContext context{.Host = this, .Language = language_, .Sort = sort_};
  return PrepareExpressionTree(
      *tree, context,
      {.NoPartialCompare = options.NoPartialCompare, .CaseInsensitive = options.CaseInsensitive});
}

TExpTokenPtr TDataCursor::ParseFilter(std::string_view text) {
  parser_.ErrorCode = VDB_INVALIDFILTER;
  parser_.DatabaseName = directory_.GetDirectoryName();
  parser_.TableName = tableName_;
  parser_.ContextName = kFilterContext;
  parser_.SetText(text);
  if (parser_.NextToken() == kTokenEnd)
    FailOnFilter(VDB_INVALIDFILTER, "filter expression is empty");
  TExpTokenPtr tree = parser_.ParseExpression(kFilterParseOptions);
  // Whatever follows the expression would otherwise be dropped silently: "a = 1 b = 2" must not
  // filter on a alone.
  if (parser_.TokenKind() != kTokenEnd) {
    parser_.SignalError("Unknown or unexpected symbol '" + parser_.GetTokenText() + "' found");
  }
  return tree;
}

void TDataCursor::CheckFilterType(TExpToken& tree) {
  const std::string database = directory_.GetDirectoryName();
  TFilterColumnResolver resolver(*this);
  const TTypeCheckSettings settings{.ErrorCode = VDB_INVALIDFILTER,
                                    .DatabaseName = database,
                                    .TableName = tableName_,
                                    .ContextName = kFilterContext,
                                    .AllowStringColumns = true,
                                    .ConvertBareBooleans = true,
                                    .Resolver = &resolver};
  CheckExpressionTypes(settings, nullptr, tree);
  if (tree.EngineType != kTypeBoolean) {
    FailOnFilter(VDB_INVALIDFILTER, "filter expression must be a boolean expression");
  }
}

void TDataCursor::FailOnFilter(uint16_t code, std::string_view message) const {
  SignalEngineError(code, {.Database = directory_.GetDirectoryName(),
                           .Table = tableName_,
                           .Message = std::string(message)});
}

// --- Dropping, activating, replacing -----------------------------------------------------

std::vector<std::unique_ptr<TFilter>>::iterator TDataCursor::FindFilter(const TFilter* filter) {
  return std::find_if(filters_.begin(), filters_.end(),
                      [filter](const auto& own) { return own.get() == filter; });
}

TFilter& TDataCursor::RequireFilter(TFilter* filter) {
  if (FindFilter(filter) == filters_.end()) FailWithNames(VDB_NOSUCHFILTER);
  return *filter;
}

bool TDataCursor::HasActiveFilter() const {
  return std::any_of(filters_.begin(), filters_.end(),
                     [](const auto& filter) { return filter->IsActive(); });
}

void TDataCursor::CopyFiltersTo(TDataCursor& clone) const {
  if (filters_.empty()) return;
  for (const auto& filter : filters_) {
    TExpTokenPtr tree = CopyExpressionTreeOrNil(filter->Tree());
    TFilter* copy = clone.AddFilter({}, std::move(tree), filter->Callback(), filter->Options());
    copy->SetOptimizationLevel(filter->OptimizationLevel());
    copy->SetActive(filter->IsActive());
  }
  clone.UpdateFilterState();
  clone.RebuildFilters();
}

void TDataCursor::UpdateFilterState() {
  recordOrder_ = HasActiveFilter() || InRecordOrder();
  if (!recordOrder_) ShrinkViewBitmaps();
}

void TDataCursor::DropFilter(const TFilter* filter) {
  if (remote_) return DropFilterRemote(filter);
  bool found = true;
  if (filter == nullptr) {
    filters_.clear();
  } else {
    const auto own = FindFilter(filter);
    found = own != filters_.end();
    if (found) filters_.erase(own);
  }
  UpdateFilterState();
  if (!found) FailWithNames(VDB_NOSUCHFILTER);
  InOperation([this] {
    CombineFilters();
    Resynchronize();
  });
}

void TDataCursor::ActivateFilter(TFilter* filter) {
  if (filter == nullptr) {
    for (auto& own : filters_) own->SetActive(true);
  } else {
    RequireFilter(filter).SetActive(true);
  }
  UpdateFilterState();
  if (remote_) return FilterRequest(REQUEST_ACTIVATEFILTER, filter);
  InOperation([&] {
    if (filter == nullptr) {
      RebuildFilters();
    } else {
      EvaluateFilter(*filter);
    }
    Resynchronize();
  });
}

void TDataCursor::DeactivateFilter(TFilter* filter) {
  if (filter == nullptr) {
    for (auto& own : filters_) own->SetActive(false);
  } else {
    RequireFilter(filter).SetActive(false);
  }
  UpdateFilterState();
  if (remote_) return FilterRequest(REQUEST_DEACTIVATEFILTER, filter);
  InOperation([this] {
    CombineFilters();
    Resynchronize();
  });
}

void TDataCursor::UpdateFilter(TFilter* filter, TExpTokenPtr tree) {
  if (!tree) return;
  InOperation([&] {
    if (FindFilter(filter) == filters_.end() || !filter->IsActive()) {
      FailWithNames(VDB_NOSUCHFILTER);
    }
    filter->SetOptimizationLevel(OptimizeFilter(*tree, false, false));
    filter->SetExpression(std::move(tree));
    EvaluateFilter(*filter);
    Resynchronize();
  });
}

// --- Building the bitmaps ----------------------------------------------------------------

void TDataCursor::RebuildFilters() {
  if (evaluatingFilters_ || computingRange_ || !recordOrder_) return;
  viewPending_ = false;
  {
    const TFlagRaised evaluating(evaluatingFilters_);
    // A page or record read that meets another session's change starts the build again; what
    // the store took in the build may be older than that change.
    while (!BuildFilterBitmaps(nullptr)) fixedFields_.Drop();
  }
  CombineFilters();
}

void TDataCursor::EvaluateFilter(TFilter& filter) {
  if (evaluatingFilters_ || computingRange_ || !filter.IsActive()) return;
  // A pending view is built with every active filter, this one included: one pass, not two.
  if (viewPending_ || ResultBitmap().Size() == 0) {
    RebuildFilters();
    return;
  }
  {
    const TFlagRaised evaluating(evaluatingFilters_);
    while (!BuildFilterBitmaps(&filter)) fixedFields_.Drop();
  }
  CombineFilters();
}

bool TDataCursor::BuildFilterBitmaps(TFilter* only) {
  const auto physical = static_cast<int32_t>(GetPhysicalRecordCount());
  ResultBitmap().SetSize(physical);
  if (physical == 0) {
    ShrinkViewBitmaps();
    return true;
  }
  if (!BuildRangeBitmap() || !BuildActiveRecordsBitmap()) return false;
  for (auto own = filters_.begin(); own != filters_.end(); ++own) {
    TFilter& filter = **own;
    if (!filter.IsActive() || (only != nullptr && &filter != only)) continue;
    TRecordsBitmap& candidates = filter.Bitmap();
    candidates.Assign(ActiveRecordsBitmap());
    if (RangeBitmapInForce()) candidates.AndWith(RangeBitmap());
    // A filter behind the others is asked only about the records they let through.
    if (filter.AfterOthers() && filter.OptimizationLevel() != kLevelFull) {
      for (auto earlier = filters_.begin(); earlier != own; ++earlier) {
        if ((*earlier)->IsActive()) candidates.AndWith((*earlier)->Bitmap());
      }
    }
    const bool complete = filter.IsCallback()
                              ? ScanRecords(filter, nullptr, candidates)
                              : EvaluateNode(filter, candidates, *filter.Tree(), kOpAnd);
    if (!complete) return false;
  }
  return true;
}

bool TDataCursor::ScanRecords(TFilter& filter, const TExpToken* node, TRecordsBitmap& candidates) {
  if (FixedFieldsAnswer(filter, node, candidates)) {
    return AnswerFromFixedFields(filter, node, candidates);
  }
  const uint64_t generation = Data().StoredImagesGeneration();
  TScanFill fill = TScanFill::kNone;
  if (BeginFilterFieldsFill(filter, node)) {
    // The texts the store takes answer the callback: each memo is read once, not again by it.
    fill = filter.IsCallback() && ReadyTextAnswers(filter) ? TScanFill::kTakeAndAnswerFromTexts
                                                           : TScanFill::kTake;
  }
  const bool complete = ReadAndScanRecords(filter, node, candidates, fill);
  if (fill == TScanFill::kNone) return complete;
  // A restart means another session changed the table: what was taken may be stale.
  if (complete) {
    fixedFields_.EndFill(generation, Data().StoredImagesGeneration());
  } else {
    fixedFields_.Drop();
  }
  return complete;
}

bool TDataCursor::ReadAndScanRecords(TFilter& filter, const TExpToken* node,
                                     TRecordsBitmap& candidates, TScanFill fill) {
  const uint32_t mostPerRead = Data().ScanReadCount();
  // The images are the scan's own: evaluation may open their BLOBs.
  const uint16_t storedSize = Data().GetRecordSize();
  const uint32_t bridgedGap = kBridgedGapBytes / std::max<uint16_t>(storedSize, 1);
  scanImages_.resize(std::size_t{mostPerRead} * storedSize);
  NoteFieldLines(filter, node);
  const bool mappable = EvaluatesStoredFieldsOnly(filter, node);
  if (mappable) Data().BeginScanPass();
  const uint32_t slots = Data().GetPhysicalRecordCount();
  // Once the first run is found not mapped, the rest may be read ahead by workers.
  std::optional<TRunReadAhead> ahead;
  bool mayReadAhead = mappable && Data().StoredImagesDirectlyReadable();
  int32_t queueFrom = 0;
  int32_t passedQueued = 0;
  const std::size_t runBytes = scanImages_.size();
  const auto queueRuns = [&] {
    while (queueFrom != 0 && !ahead->Full()) {
      const int32_t end = CandidateRunEnd(candidates, queueFrom, mostPerRead, bridgedGap);
      ahead->Queue(static_cast<uint32_t>(queueFrom), static_cast<uint32_t>(end - queueFrom));
      int32_t following = end - 1;
      queueFrom = candidates.FindNext(following, 1, passedQueued) ? following : 0;
    }
  };
  int32_t n = 0;
  int32_t passed = 0;
  while (candidates.FindNext(n, 1, passed)) {
    if (mappable && !ahead) {
      const uint32_t count =
          std::min(Data().MappedRunCount(), slots - static_cast<uint32_t>(n) + 1);
      const uint8_t* images = nullptr;
      if (!Data().MappedRecordImages(this, static_cast<uint32_t>(n), count, images)) return false;
      if (images != nullptr) {
        n = ScanMappedRun(filter, node, candidates, n, count, images, fill);
        Data().CheckMappedReads();
        continue;
      }
      if (std::exchange(mayReadAhead, false) && TRunReadAhead::Workers() != 0 &&
          slots - static_cast<uint32_t>(n) + 1 >= TRunReadAhead::kLeastRuns * mostPerRead) {
        ahead.emplace(Data(), TRunReadAhead::Workers(), runBytes);
        queueFrom = n;
      }
    }
    int32_t end = 0;
    uint8_t* images = scanImages_.data();
    if (ahead) {
      queueRuns();
      TRunReadAhead::TRun& run = ahead->WaitOldest();
      n = static_cast<int32_t>(run.Start);
      images = run.Images;
      end = static_cast<int32_t>(run.Start + run.Count);
      if ((!run.Read || !Data().AcceptDirectImages(this, run.Start, run.Count, run.Nanoseconds)) &&
          !Data().ReadRecordImages(this, run.Start, run.Count, std::span(images, runBytes))) {
        return false;
      }
    } else {
      end = CandidateRunEnd(candidates, n, mostPerRead, bridgedGap);
      if (!Data().ReadRecordImages(this, static_cast<uint32_t>(n), static_cast<uint32_t>(end - n),
                                   scanImages_)) {
        return false;
      }
    }
    for (int32_t record = n; record < end; ++record) {
      if (record + kPrefetchedAhead < end) {
        PrefetchFieldLines(images + std::size_t(record + kPrefetchedAhead - n) * storedSize);
      }
      if (!candidates.GetBit(record)) continue;
      const uint8_t* stored = images + std::size_t(record - n) * storedSize;
      if (!ScannedRecordPasses(filter, node, static_cast<uint32_t>(record), stored, fill)) {
        candidates.ClearBit(record);
      }
    }
    n = end - 1;
    if (ahead) ahead->ReleaseOldest();
  }
  return true;
}

bool TDataCursor::EvaluatesStoredFieldsOnly(const TFilter& filter, const TExpToken* node) const {
  if (hasCalculatedFields_) return false;
  if (filter.IsCallback()) return filter.Options().ReadsStoredImage;
  return !AnyNode(node != nullptr ? node : filter.Tree(), [this](const TExpToken& token) {
    return token.Class == kClassColumn && ColumnFieldOrNull(token) == nullptr;
  });
}

bool TDataCursor::ReadsBlobField(const TExpToken& node) const {
  return AnyNode(&node, [this](const TExpToken& token) {
    if (token.Class != kClassColumn) return false;
    const TFieldDescriptor* field = ColumnFieldOrNull(token);
    return field != nullptr && field->Type == kTypeBlob;
  });
}

int32_t TDataCursor::ScanMappedRun(TFilter& filter, const TExpToken* node,
                                   TRecordsBitmap& candidates, int32_t n, uint32_t count,
                                   const uint8_t* images, TScanFill fill) {
  const uint16_t size = Data().GetRecordSize();
  const int32_t end = n + static_cast<int32_t>(count);
  int32_t record = n;
  int32_t passed = 0;
  const TFlagRaised scanning(scanningMapped_);
  do {
    const uint8_t* image = images + std::size_t(record - n) * size;
    if (record + kPrefetchedAhead < end) PrefetchFieldLines(image + kPrefetchedAhead * size);
    if (!ScannedRecordPasses(filter, node, static_cast<uint32_t>(record), image, fill)) {
      candidates.ClearBit(record);
    }
  } while (candidates.FindNext(record, 1, passed) && record < end);
  return end - 1;
}

void TDataCursor::NoteFieldLines(const TFilter& filter, const TExpToken* node) {
  fieldLines_.clear();
  AnyNode(node != nullptr ? node : filter.Reads(), [this](const TExpToken& token) {
    const TFieldDescriptor* field =
        token.Class == kClassColumn ? ColumnFieldOrNull(token) : nullptr;
    if (field == nullptr || !field->IsStored()) return false;
    // The null flag and the value.
    const uint32_t length = 1u + field->DataSize;
    const uint32_t first = field->Offset / kCacheLine;
    const uint32_t last = (field->Offset + length - 1) / kCacheLine;
    for (uint32_t line = first; line <= last; ++line) fieldLines_.push_back(line * kCacheLine);
    return false;
  });
  std::sort(fieldLines_.begin(), fieldLines_.end());
  fieldLines_.erase(std::unique(fieldLines_.begin(), fieldLines_.end()), fieldLines_.end());
}

void TDataCursor::PrefetchFieldLines(const uint8_t* image) const {
  for (const uint32_t at : fieldLines_) __builtin_prefetch(image + at);
}

const uint8_t* TDataCursor::WithCalculatedFields(const uint8_t* stored) {
  if (!hasCalculatedFields_) return stored;
  calculatedImage_.resize(recordSize_);
  std::memcpy(calculatedImage_.data(), stored, Data().GetRecordSize());
  ComputeFieldExpressions(calculatedImage_.data());
  return calculatedImage_.data();
}

bool TDataCursor::ScannedRecordPasses(TFilter& filter, const TExpToken* node, uint32_t n,
                                      const uint8_t* image, TScanFill fill) {
  if (fill == TScanFill::kNone) return RecordPasses(filter, node, n, WithCalculatedFields(image));
  // A store is filled only where no field is calculated: the stored image is the record's.
  const bool taken = fixedFields_.Take(n, image);
  if (taken && fill == TScanFill::kTakeAndAnswerFromTexts) return PassesByHeldTexts(filter, n);
  return RecordPasses(filter, node, n, image);
}

bool TDataCursor::RecordPasses(TFilter& filter, const TExpToken* node, uint32_t n,
                               const uint8_t* image) {
  if (filter.IsCallback()) return filter.Callback()(*this, image, n);
  const TEvaluationContext context{
      .Record = image, .Host = this, .Language = language_, .Sort = sort_};
  return EvaluateCondition(node != nullptr ? *node : *filter.Tree(), context);
}

void TDataCursor::CombineFilters() {
  if (evaluatingFilters_ || computingRange_ || !recordOrder_) return;
  ++viewChanges_;
  TRecordsBitmap& result = ResultBitmap();
  if (result.Size() == 0) {
    visibleCount_ = 0;
    return;
  }
  result.Assign(ActiveRecordsBitmap());
  bool filtered = RangeBitmapInForce();
  if (filtered) result.AndWith(RangeBitmap());
  for (const auto& filter : filters_) {
    if (!filter->IsActive()) continue;
    result.AndWith(filter->Bitmap());
    filtered = true;
  }
  visibleCount_ = filtered ? static_cast<uint32_t>(result.Count()) : GetTableRecordCount();
}

// --- Records changed by this cursor ------------------------------------------------------

// One record's bit of the view, without combining every bitmap again: a change must not cost a
// pass over the whole table.
void TDataCursor::UpdateResultBit(uint32_t n, int32_t sizeBefore) {
  ++viewChanges_;
  TRecordsBitmap& result = ResultBitmap();
  if (result.Size() == 0) {
    visibleCount_ = 0;
    return;
  }
  const auto bit = static_cast<int32_t>(n);
  const TRecordsBitmap& active = ActiveRecordsBitmap();
  bool visible = active.GetBit(bit) && (!RangeBitmapInForce() || RangeBitmap().GetBit(bit));
  for (const auto& filter : filters_) {
    if (visible && filter->IsActive()) visible = filter->Bitmap().GetBit(bit);
  }
  // A slot the result bitmap has just grown to was not visible before; its bit may hold a spare
  // bit of an earlier inversion.
  if (bit > sizeBefore) result.ClearBit(bit);
  const bool was = result.GetBit(bit);
  if (visible == was) return;
  if (visible) {
    result.SetBit(bit);
    ++visibleCount_;
  } else {
    result.ClearBit(bit);
    --visibleCount_;
  }
}

void TDataCursor::FilterRecordAdded(uint32_t n) {
  const auto physical = static_cast<int32_t>(GetPhysicalRecordCount());
  ResultBitmap().SetSize(physical);
  if (physical == 0) {
    ShrinkViewBitmaps();
    return;
  }
  const auto bit = static_cast<int32_t>(n);
  TRecordsBitmap& active = ActiveRecordsBitmap();
  if (active.Size() < physical) active.SetSize(physical);
  active.SetBit(bit);
  if (!HasActiveFilter()) return;
  // The stored record, not the caller's image: its BLOB fields then hold their stored chains.
  filterImage_.resize(recordSize_);
  TRecord* record = nullptr;
  while (!Data().GetRecord(this, n, kNoReadAhead, record)) {
  }
  std::memcpy(filterImage_.data(), record->GetBuffer(), Data().GetRecordSize());
  Data().ReleaseRecord(record);
  ComputeFieldExpressions(filterImage_.data());
  UpdateRangeBit(n, physical);
  for (auto& filter : filters_) {
    if (!filter->IsActive()) continue;
    TRecordsBitmap& passing = filter->Bitmap();
    if (passing.Size() < physical) passing.SetSize(physical);
    passing.SetBit(bit);
    if (!RecordPasses(*filter, nullptr, n, filterImage_.data())) passing.ClearBit(bit);
  }
}

// Whether the stored record `n` (in filterImage_) lies in the range of the active index.
void TDataCursor::UpdateRangeBit(uint32_t n, int32_t physical) {
  TRecordsBitmap& range = RangeBitmap();
  if (!RangeBitmapInForce()) return;
  if (range.Size() < physical) range.SetSize(physical);
  std::array<uint8_t, kMaxKeySize> key{};
  BuildKey(filterImage_.data(), key.data());
  const auto bit = static_cast<int32_t>(n);
  if (BeforeRangeStart(key.data()) || AfterRangeEnd(key.data())) {
    range.ClearBit(bit);
  } else {
    range.SetBit(bit);
  }
}

void TDataCursor::FilterRecordDeleted(uint32_t n) {
  if (ResultBitmap().Size() == 0) return;
  const auto bit = static_cast<int32_t>(n);
  ActiveRecordsBitmap().ClearBit(bit);
  RangeBitmap().ClearBit(bit);
  for (auto& filter : filters_) {
    if (filter->IsActive()) filter->Bitmap().ClearBit(bit);
  }
}

// --- Evaluation host ---------------------------------------------------------------------

void TDataCursor::GetColumnValue(const void* record, const TExpToken& column, TExpToken& value) {
  const TFieldDescriptor* found = ColumnFieldOrNull(column);
  if (found == nullptr) FailOnField(VDB_OUTOFRANGE, std::to_string(column.FieldNumber));
  const TFieldDescriptor& field = *found;
  auto* image = static_cast<uint8_t*>(const_cast<void*>(record));
  bool isNull = false;
  if (field.Type != kTypeBlob) {
    ReadFieldValue(field, image, isNull, value.Value());
    value.IsNull = isNull;
    return;
  }
  ReadFieldValue(field, image, isNull, nullptr);
  value.IsNull = isNull;
  if (isNull) return;
  const bool text = field.SubType == kSubTypeMemo;
  ReadFilterBlob(field, image, [&value, text](uint32_t size) {
    value.SetValueSize(int64_t{size} + (text ? 1 : 0));
    if (text) value.Value()[size] = 0;
    return value.Value();
  });
}

void TDataCursor::ReadFilterBlobText(uint16_t number, const uint8_t* record, std::string& text) {
  text.clear();
  const TFieldDescriptor& field = GetFieldDef(number);
  if (field.Type != kTypeBlob) return;
  if (record == fixedImage_.data() && fixedImageRecord_ != 0) {
    HeldMemoText(field, text);
    return;
  }
  auto* image = const_cast<uint8_t*>(record);
  bool isNull = false;
  ReadFieldValue(field, image, isNull, nullptr);
  if (isNull) return;
  ReadFilterBlob(field, image, [&text](uint32_t size) {
    text.resize(size);
    return reinterpret_cast<uint8_t*>(text.data());
  });
  // An expression's text, and the store's, ends at the first zero: the callback sees the same.
  text.resize(std::strlen(text.c_str()));
}

void TDataCursor::ReadFilterBlob(const TFieldDescriptor& field, uint8_t* image,
                                 const std::function<uint8_t*(uint32_t size)>& sized) {
  if (HoldsStoredChain(field, image)) {
    ReadStoredChain(field, image, FilterBlobReadBlocks(), sized);
    return;
  }
  // Filters evaluate their own copy of the record (filterImage_, scanImages_), whose BLOBs may be
  // opened; a record the mapping holds is copied only when a BLOB of it is read, since opening a
  // BLOB writes its handle into the record.
  if (scanningMapped_) {
    mappedBlobImage_.assign(image, image + Data().GetRecordSize());
    image = mappedBlobImage_.data();
  }
  ReadStoredBlob(field, image, sized);
}

uint32_t TDataCursor::FilterBlobReadBlocks() const {
  // A filter reads the one BLOB it names, not the record's others; the records it reads next
  // mostly stored theirs in the blocks that follow, so that a read takes them along.
  if (!table_->HasOpenBlobFile()) return 1;
  return std::max<uint32_t>(1, table_->BlobFile().BlocksPerRead() / 2);
}

bool TDataCursor::TextSearch(const TExpToken&, std::string_view search, std::string_view text) {
  return TextSearch(search, text);
}

uint32_t TDataCursor::TextOccurs(const TExpToken&, std::string_view search, std::string_view text) {
  return TextOccurs(search, text);
}

}  // namespace tuvaro::engine
