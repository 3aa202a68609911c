/*
 * Applies filters to the dataset and finds records by key. One engine filter made from the filter
 * text and one that calls the record handler sit on the dataset's cursor; they are switched on and
 * off together. A key search first tries an index that fits the fields, then, for an exact search
 * with text in the key, a case-insensitive index whose candidates are compared again, and last a
 * temporary filter. Records other than the current one are mostly read by pointing filterBuffer_
 * at them in state dsFilter; both are put back afterwards, also when something raises. Filter
 * properties set on a closed dataset are only stored.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dataset/database_error.h"
#include "dataset/native_value.h"
#include "dataset/vdb_data_set.h"
#include "engine/base/engine_error.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/filter.h"
#include "engine/tables/data_table.h"
#include "platform/exception_log.h"

namespace tuvaro::dataset {
namespace {

using enum TDataSetState;
using engine::TDataCursor;

// Runs `body`, then `after` also when `body` raises; a failure of `after` while unwinding is
// logged so that the first error is the one that propagates.
template <class Body, class After>
auto Finally(Body&& body, After&& after) {
  try {
    // The result is kept in a local so that `after` runs before the caller gets it. A `body` must
    // therefore return a value, even one that nobody needs.
    auto result = body();
    after();
    return result;
  } catch (...) {
    try {
      after();
    } catch (const std::exception& error) {
      platform::LogCaughtException(error);
    }
    // The inner handler has ended by now, so the bare throw passes on the error caught first and
    // not the logged one.
    throw;
  }
}

// A text constant of the filter language: quotes doubled.
std::string QuotedText(std::string_view text) {
  // For example, it's becomes 'it''s', so the quote inside does not end the constant.
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Memos count as text here, while HasTextKey looks at string fields alone.
bool IsTextKey(const TField& field) {
  return IsStringFieldType(field.DataType()) || field.DataType() == TFieldType::ftMemo ||
         field.DataType() == TFieldType::ftFmtMemo;
}

// One equality of the locate filter. A partial key compares a prefix: a trailing star is the
// filter language's own prefix mark, and a key without one gets it.
std::string KeyCondition(const TField& field, const TVariant& value, bool partial) {
  const std::string column = "[" + field.FieldName() + "]";
  if (VarIsNull(value)) return column + " = NULL";
  if (IsTextKey(field) || IsBlobFieldType(field.DataType())) {
    std::string text = VariantText(value);
    // An empty text gives the same condition as a null value.
    if (text.empty()) return column + " = NULL";
    // With `partial`, Ab becomes 'Ab*', while Ab* stays as it is.
    if (partial && text.back() != '*') text += '*';
    return column + " = " + QuotedText(text);
  }
  // The value passes through the field's native form first, so the constant has the field's type
  // and precision and not those of the variant the caller gave.
  std::vector<uint8_t> native(field.DataSize());
  WriteNativeValue(field.DataType(), field.Size(), value, native.data());
  const std::string text = NativeValueText(field.DataType(), field.Size(), native.data());
  switch (field.DataType()) {
    case TFieldType::ftBoolean:
      // The truth value comes from the variant itself; `text` is not used for this type.
      return column + " = " + (VariantBoolean(value) ? "TRUE" : "FALSE");
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
      // Dates, times and bytes are written as quoted constants, whereas the types left to the
      // default case go in bare: 12 gives [Qty] = 12.
      return column + " = " + QuotedText(text);
    default:
      return column + " = " + text;
  }
}

// Joins the names in the order given, as in City;Name, to tell GetLookupCursor which fields the
// index must cover.
std::string FieldNames(const std::vector<TField*>& fields) {
  std::string names;
  for (const TField* field : fields) {
    if (!names.empty()) names += ';';
    names += field->FieldName();
  }
  return names;
}

// Letter case can matter only for a string field. Without one, SearchRecord has nothing to gain
// from a case-insensitive index in an exact search.
bool HasTextKey(const std::vector<TField*>& fields) {
  for (const TField* field : fields) {
    if (IsStringFieldType(field->DataType())) return true;
  }
  return false;
}

}  // namespace

// ---- Filters ----

engine::TFilter* TVDBDataSet::MakeExpressionFilter(std::string_view text, uint8_t options) {
  // The options come as an argument because SetFilterOptions makes the new filter before it stores
  // the new options. Switching the filter on is left to ReplaceFilter and ActivateFilters.
  engine::TFilterOptions filterOptions;
  filterOptions.CaseInsensitive = (options & foCaseInsensitive) != 0;
  filterOptions.NoPartialCompare = (options & foNoPartialCompare) != 0;
  return cursor_->AddFilter(text, nullptr, nullptr, filterOptions);
}

engine::TFilter* TVDBDataSet::MakeCallbackFilter(uint8_t options) {
  // The field list and the text callback go to the engine only with the in-place option. They are
  // taken over when the filter is made, so a later change to either member needs a new filter.
  const bool inPlace = (options & foRecordFilterReadsInPlace) != 0;
  return cursor_->AddFilter(
      {}, nullptr,
      [this](TDataCursor&, const uint8_t* record, uint32_t) { return AcceptRecord(record); },
      {.ReadsStoredImage = inPlace,
       .ReadFields = inPlace ? recordFilterFields_ : std::vector<uint16_t>(),
       .AnswerFromTexts = inPlace ? recordFilterTexts_ : engine::TFilterTextsCallback()});
}

bool TVDBDataSet::AcceptRecord(const uint8_t* record) {
  const TDataSetState saved = SetTempState(dsFilter);
  // The engine's record is handed to the handler for reading; it is the active buffer meanwhile.
  filterBuffer_ = reinterpret_cast<TRecordBuffer>(const_cast<uint8_t*>(record));
  // A record is accepted unless the handler says otherwise, so having no handler keeps every
  // record.
  bool accept = true;
  try {
    if (OnFilterRecord()) OnFilterRecord()(*this, accept);
  } catch (...) {
    // The pointer belongs to the engine and is good for this call only, so it is cleared before
    // the error leaves.
    filterBuffer_ = nullptr;
    RestoreState(saved);
    throw;
  }
  filterBuffer_ = nullptr;
  RestoreState(saved);
  return accept;
}

// Callers make the new filter before this call. If making it raises, the old filter is still in
// its slot and still in force.
void TVDBDataSet::ReplaceFilter(engine::TFilter*& slot, engine::TFilter* filter) {
  // Only filters in force decide which records are seen, so an unfiltered dataset keeps its
  // position and its lookup cursor.
  if (Filtered()) {
    CursorPosChanged();
    DestroyLookupCursor();
  }
  engine::TFilter* old = slot;
  // The slot is emptied before the drop, so a failure there cannot leave it pointing at a filter
  // that is gone.
  slot = nullptr;
  if (old != nullptr) cursor_->DropFilter(old);
  slot = filter;
  // While the dataset is not filtered, the new filter waits in its slot until ActivateFilters
  // switches it on.
  if (slot != nullptr && Filtered()) cursor_->ActivateFilter(slot);
}

void TVDBDataSet::ActivateFilters(bool active) {
  for (engine::TFilter* filter : {exprFilter_, funcFilter_}) {
    if (filter == nullptr) continue;
    if (active) {
      cursor_->ActivateFilter(filter);
    } else {
      cursor_->DeactivateFilter(filter);
    }
  }
}

// A closed dataset has no cursor and counts zero filters.
std::size_t TVDBDataSet::EngineFilterCount() const {
  return cursor_ == nullptr ? 0 : cursor_->GetFilterCount();
}

void TVDBDataSet::SetFilterText(std::string_view text) {
  if (!Active()) {
    TDataSet::SetFilterText(text);
    return;
  }
  CheckBrowseMode();
  // An unchanged text keeps its engine filter. A new one is turned into a filter before the text
  // is stored, so a text the engine refuses leaves the old text and the old filter in place.
  if (text != Filter()) {
    ReplaceFilter(exprFilter_,
                  text.empty() ? nullptr : MakeExpressionFilter(text, FilterOptions()));
  }
  TDataSet::SetFilterText(text);
  if (Filtered()) First();
}

void TVDBDataSet::SetFilterOptions(uint8_t options) {
  if (!Active()) {
    TDataSet::SetFilterOptions(options);
    return;
  }
  CheckBrowseMode();
  // Exclusive or leaves just the flags that differ: going from foCaseInsensitive to
  // foCaseInsensitive with foNoPartialCompare yields foNoPartialCompare. Each filter is then
  // remade only for the flags it depends on.
  const uint8_t changed = options ^ FilterOptions();
  if ((changed & (foCaseInsensitive | foNoPartialCompare)) != 0 && !Filter().empty()) {
    ReplaceFilter(exprFilter_, MakeExpressionFilter(Filter(), options));
  }
  if ((changed & foRecordFilterReadsInPlace) != 0 && OnFilterRecord()) {
    ReplaceFilter(funcFilter_, MakeCallbackFilter(options));
  }
  TDataSet::SetFilterOptions(options);
  if (Filtered()) First();
}

void TVDBDataSet::SetFiltered(bool value) {
  if (!Active()) {
    TDataSet::SetFiltered(value);
    return;
  }
  CheckBrowseMode();
  if (value != Filtered()) {
    // ReplaceFilter drops the lookup cursor only while filtered; switching the filters themselves
    // has to drop it here.
    DestroyLookupCursor();
    ActivateFilters(value);
  }
  TDataSet::SetFiltered(value);
  // The dataset goes to the first record even when the value has not changed.
  First();
}

void TVDBDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(handler));
    return;
  }
  CheckBrowseMode();
  // Noted before the move, after which `handler` can no longer be asked.
  const bool assigned = static_cast<bool>(handler);
  TDataSet::SetOnFilterRecord(std::move(handler));
  // AcceptRecord looks up the handler at each call, so the handler is stored before its filter can
  // run. The filter is replaced even when one handler follows another, which makes the engine
  // judge the records anew.
  ReplaceFilter(funcFilter_, assigned ? MakeCallbackFilter(FilterOptions()) : nullptr);
  if (Filtered()) First();
}

void TVDBDataSet::SetOnFilterRecord(TFilterRecordEvent handler,
                                    const std::vector<const TField*>& fields,
                                    engine::TFilterTextsCallback answerFromTexts) {
  if (Active()) CheckBrowseMode();
  recordFilterFields_.clear();
  for (const TField* field : fields) {
    // A field the engine does not store cannot be kept for the event: it is then told none.
    if (field->FieldNo() <= 0) {
      recordFilterFields_.clear();
      break;
    }
    recordFilterFields_.push_back(static_cast<uint16_t>(field->FieldNo()));
  }
  // Without a usable field list the text callback is dropped too, and the engine has to ask the
  // handler itself.
  recordFilterTexts_ = recordFilterFields_.empty() ? nullptr : std::move(answerFromTexts);
  // The filter is made once, with its fields.
  SetOnFilterRecord(std::move(handler));
}

// ---- Flush ----

void TVDBDataSet::FlushTableToDisk() {
  CheckActive();
  // Engine buffers are forced out only for an exclusive table outside a transaction. This comes
  // before the operating system flush, so that the flush also covers what was just written.
  if (cursor_->Exclusive() && !cursor_->Table().InTransaction()) {
    cursor_->FlushBuffers({.Force = true});
  }
  cursor_->FlushOSBuffers();
}

// ---- FindFirst, FindNext, FindPrior, FindLast ----

bool TVDBDataSet::FindRecord(bool restart, bool goForward) {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  // The cursor may stand elsewhere than the dataset's current record; a search without restart
  // must begin from that record.
  UpdateCursorPos();
  CursorPosChanged();
  // Filters that are not in force are switched on for this one search, so a filter can be used for
  // finding while all records stay visible. Filters already in force are left alone.
  const bool activated = !Filtered();
  // The filters go off again also when the search (or a handler it calls) raises.
  const uint16_t code = Finally(
      [&] {
        if (activated) ActivateFilters(true);
        if (goForward) {
          // First puts the cursor before the first record, so the following GetNextRecord returns
          // that record. Last and GetPriorRecord mirror this. No buffer is passed, because Resync
          // reads the record afterwards.
          if (restart) cursor_->First();
          return cursor_->GetNextRecord(nullptr);
        }
        if (restart) cursor_->Last();
        return cursor_->GetPriorRecord(nullptr);
      },
      [&] {
        if (activated) ActivateFilters(false);
      });
  const bool found = code == engine::VDB_NONE;
  if (found) Resync(rmExact | rmCenter);
  // Raised also when nothing was found, unlike in Locate.
  if (AfterScroll) AfterScroll(*this);
  return found;
}

// ---- Locate and Lookup ----

bool TVDBDataSet::Locate(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                         uint8_t locateOptions) {
  CheckBrowseMode();
  if (BeforeScroll) BeforeScroll(*this);
  // Synchronizing brings the dataset's own cursor to the found record, where Resync then picks it
  // up.
  const bool found = SearchRecord(GetFieldList(keyFields), keyValues, locateOptions, true);
  if (found) {
    Resync(rmExact | rmCenter);
    if (AfterScroll) AfterScroll(*this);
  }
  return found;
}

std::vector<TVariant> TVDBDataSet::Lookup(std::string_view keyFields,
                                          const std::vector<TVariant>& keyValues,
                                          std::string_view resultFields) {
  CheckBrowseMode();
  // The found record is only left in TempBuffer; there is no Resync and there are no scroll
  // events. An empty result means not found, while a found record gives one value per result
  // field.
  if (!SearchRecord(GetFieldList(keyFields), keyValues, 0, false)) return {};
  const std::vector<TField*> results = GetFieldList(resultFields);
  // Calculated fields must be worked out for the found record before any value is read, since the
  // result fields may include them.
  SetCalcBuffer(TempBuffer());
  GetCalcFields(TempBuffer());
  const TDataSetState saved = SetTempState(dsCalcFields);
  std::vector<TVariant> values;
  try {
    for (const TField* field : results) values.push_back(field->Value());
  } catch (...) {
    RestoreState(saved);
    throw;
  }
  RestoreState(saved);
  return values;
}

bool TVDBDataSet::ReadRecord(std::string_view keyFields, const std::vector<TVariant>& keyValues,
                             uint8_t locateOptions, const std::function<void()>& read) {
  CheckActive();
  if (!SearchRecord(GetFieldList(keyFields), keyValues, locateOptions, false)) return false;
  // `read` sees the record that the search left in TempBuffer. Another search started from inside
  // it would overwrite that buffer.
  ReadThroughFields(TempBuffer(), read);
  return true;
}

void TVDBDataSet::ForEachRecordInView(const std::function<void(uint32_t record)>& visit) {
  CheckActive();
  CursorPosChanged();
  // The records in long runs, in record order, the view's bitmap used as it stands; the state
  // changes once for the whole pass.
  const TDataSetState saved = SetTempState(dsFilter);
  const bool served = Finally(
      [&] {
        return cursor_->VisitStoredRecordsInView([&](uint32_t record, const uint8_t* image) {
          filterBuffer_ = reinterpret_cast<TRecordBuffer>(const_cast<uint8_t*>(image));
          visit(record);
        });
      },
      [&] {
        filterBuffer_ = nullptr;
        RestoreState(saved);
      });
  // A false answer means the engine did not serve the pass from stored images, and the walk below
  // does it record by record.
  if (served) return;
  const TRecordBuffer buffer = TempBuffer();
  cursor_->First();
  while (cursor_->GetNextRecord(Image(buffer)) == engine::VDB_NONE) {
    // This path has no record number to give and passes 0, so a visitor must not rely on the
    // number.
    ReadThroughFields(buffer, [&] { visit(0); });
  }
}

bool TVDBDataSet::ReadRecordsByNumber(std::span<const uint32_t> records,
                                      const std::function<void(uint32_t record)>& read) {
  CheckActive();
  CursorPosChanged();
  const TDataSetState saved = SetTempState(dsFilter);
  // Unlike ForEachRecordInView there is no second way: a false answer goes to the caller, who must
  // read the records otherwise.
  return Finally(
      [&] {
        return cursor_->VisitStoredRecords(records, [&](uint32_t record, const uint8_t* image) {
          filterBuffer_ = reinterpret_cast<TRecordBuffer>(const_cast<uint8_t*>(image));
          read(record);
        });
      },
      [&] {
        filterBuffer_ = nullptr;
        RestoreState(saved);
      });
}

bool TVDBDataSet::ForEachRecordNumberInView(const std::function<void(uint32_t record)>& visit) {
  CheckActive();
  CursorPosChanged();
  // Numbers only: no record image is set up, so the visitor must not expect the fields to show the
  // visited record.
  return cursor_->VisitRecordNumbersInView(visit);
}

void TVDBDataSet::ReadThroughFields(TRecordBuffer record, const std::function<void()>& read) {
  const TDataSetState saved = SetTempState(dsFilter);
  // Afterwards the buffer goes back to null and not to an earlier value, so one such read must not
  // be started inside another that still needs its fields.
  filterBuffer_ = record;
  Finally(
      [&] {
        read();
        return true;
      },
      [&] {
        filterBuffer_ = nullptr;
        RestoreState(saved);
      });
}

// The fields must be the leading fields of the index in the same order. An index on City, Name,
// Age serves City or City, Name, but not Name, nor Name, City.
bool TVDBDataSet::IndexServes(const std::vector<TField*>& fields, bool caseInsensitive) const {
  if (fields.empty() || static_cast<int>(fields.size()) > indexFieldCount_) return false;
  bool hasText = false;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i]->FieldNo() != indexFields_[i]) return false;
    hasText = hasText || IsStringFieldType(fields[i]->DataType());
  }
  // Letter case has no bearing on a key without string fields; otherwise the index must treat case
  // as the search does.
  return !hasText || indexCaseInsensitive_ == caseInsensitive;
}

bool TVDBDataSet::SearchRecord(const std::vector<TField*>& fields,
                               const std::vector<TVariant>& values, uint8_t options,
                               bool synchronize) {
  // Surplus values are ignored; missing ones raise before anything moves.
  if (values.size() < fields.size()) DatabaseError(messages::kFieldIndexOutOfRange);
  CursorPosChanged();
  const bool caseInsensitive = (options & loCaseInsensitive) != 0;
  TDataCursor* search = nullptr;
  if (IndexServes(fields, caseInsensitive)) {
    search = cursor_;
  } else {
    search = GetLookupCursor(FieldNames(fields), caseInsensitive);
  }
  if (search != nullptr) return SearchByIndex(*search, fields, values, options, synchronize);
  if (!caseInsensitive && (options & loPartialKey) == 0 && HasTextKey(fields)) {
    // A case-insensitive index narrows the search to the few records that differ only in letter
    // case; comparing them exactly beats reading every record through a filter. On a unique one
    // that orders the dataset itself, the dataset's cursor looks for the one entry: found, it is
    // on the record already, with no second descent of the index to put it there.
    const bool ownUnique = IndexServes(fields, true) && cursor_->UniqueIndex() &&
                           fields.size() == cursor_->KeyFieldCount();
    // The lookup index is asked for as case-insensitive although the search is exact;
    // SearchExactByFoldedIndex compares letter case itself.
    search = ownUnique ? cursor_ : GetLookupCursor(FieldNames(fields), true);
    if (search != nullptr) return SearchExactByFoldedIndex(*search, fields, values, synchronize);
  }
  // `synchronize` is not passed on, since this search runs on the dataset's own cursor and moves
  // it in any case.
  return SearchByFilter(fields, values, options);
}

bool TVDBDataSet::SearchExactByFoldedIndex(TDataCursor& search, const std::vector<TField*>& fields,
                                           const std::vector<TVariant>& values, bool synchronize) {
  const TRecordBuffer buffer = TempBuffer();
  WriteKeyValues(buffer, fields, values);
  // The key record is copied because the same buffer receives each candidate.
  const std::vector<uint8_t> wanted(Image(buffer), Image(buffer) + recordSize_);
  const auto keyFieldCount = static_cast<uint8_t>(fields.size());
  if (search.UniqueIndex() && keyFieldCount == search.KeyFieldCount()) {
    // A unique index holds the folded key once: its record is the one sought, or none is.
    if (!search.FindKey(false, wanted.data(), nullptr, 0, false, keyFieldCount)) return false;
    search.CheckError(search.GetCurrentRecord(Image(buffer), false));
    // Sought Ann, the index may lead to ANN. The exact comparison fails, and as no second entry
    // can share the folded key, the search ends.
    if (!SameKeyValues(fields, wanted.data(), Image(buffer))) return false;
    if (synchronize && &search != cursor_) cursor_->CheckError(cursor_->SetToCursor(search));
    return true;
  }
  // Both ends of the range are the same key, so it holds just the entries equal but for letter
  // case, such as ab, Ab and AB.
  search.SetRange(false, wanted.data(), wanted.data(), keyFieldCount, keyFieldCount);
  // The range goes also when the search raises: the lookup cursor is kept for the next search.
  return Finally(
      [&] {
        search.First();
        while (search.GetNextRecord(Image(buffer)) == engine::VDB_NONE) {
          if (!SameKeyValues(fields, wanted.data(), Image(buffer))) continue;
          // `search` cannot be the dataset's own cursor here: SearchRecord passes that one only
          // for a full unique key, which is handled above.
          if (synchronize) cursor_->CheckError(cursor_->SetToCursor(search));
          return true;
        }
        return false;
      },
      [&] { search.ResetRange(); });
}

bool TVDBDataSet::SameKeyValues(const std::vector<TField*>& fields, const uint8_t* first,
                                const uint8_t* second) const {
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  for (const TField* field : fields) {
    // Zero filling gives both buffers the same bytes wherever a value does not fill its field.
    // Otherwise leftovers from the previous field could make equal keys differ.
    a.assign(field->DataSize(), 0);
    b.assign(field->DataSize(), 0);
    bool firstNull = false;
    bool secondNull = false;
    const auto number = static_cast<uint16_t>(field->FieldNo());
    cursor_->GetFieldValue(number, first, firstNull, a.data());
    cursor_->GetFieldValue(number, second, secondNull, b.data());
    // A null never matches a value. The bytes are compared as they are, so letter case counts.
    if (firstNull != secondNull || a != b) return false;
  }
  return true;
}

void TVDBDataSet::WriteKeyValues(TRecordBuffer buffer, const std::vector<TField*>& fields,
                                 const std::vector<TVariant>& values) {
  const TDataSetState saved = SetTempState(dsFilter);
  filterBuffer_ = buffer;
  try {
    // Cleared first, so that no field keeps a value from the record that was in the buffer before.
    cursor_->ClearRecordBuffer(Image(buffer));
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->SetValue(values[i]);
  } catch (...) {
    filterBuffer_ = nullptr;
    RestoreState(saved);
    throw;
  }
  filterBuffer_ = nullptr;
  RestoreState(saved);
}

bool TVDBDataSet::SearchByIndex(TDataCursor& search, const std::vector<TField*>& fields,
                                const std::vector<TVariant>& values, uint8_t options,
                                bool synchronize) {
  const TRecordBuffer buffer = TempBuffer();
  WriteKeyValues(buffer, fields, values);
  uint8_t fullCount = static_cast<uint8_t>(fields.size());
  uint16_t partialLength = 0;
  // Only the last field can be partial, and only when it is a string. City Paris with Name Mar
  // gives one full field and a partial length of 3; with a number last, the option has no effect.
  if ((options & loPartialKey) != 0 && IsStringFieldType(fields.back()->DataType())) {
    --fullCount;
    partialLength = static_cast<uint16_t>(VariantText(values[fields.size() - 1]).size());
  }
  const bool found = search.FindKey(false, Image(buffer), nullptr, partialLength, false, fullCount);
  // FindKey only positions the cursor; this read replaces the key values in the buffer with the
  // whole record.
  if (found) search.CheckError(search.GetCurrentRecord(Image(buffer), false));
  if (found && synchronize && &search != cursor_) cursor_->CheckError(cursor_->SetToCursor(search));
  return found;
}

bool TVDBDataSet::SearchByFilter(const std::vector<TField*>& fields,
                                 const std::vector<TVariant>& values, uint8_t options) {
  const bool partial = (options & loPartialKey) != 0;
  std::string condition;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) condition += " AND ";
    // Paris and 5 give [City] = 'Paris' AND [Qty] = 5, with the values taken in field order.
    condition += KeyCondition(*fields[i], values[i], partial);
  }
  engine::TFilterOptions filterOptions;
  filterOptions.CaseInsensitive = (options & loCaseInsensitive) != 0;
  // Without a partial key, a star at the end of a value is an ordinary character and not a prefix
  // mark.
  filterOptions.NoPartialCompare = !partial;
  engine::TFilter* filter = cursor_->AddFilter(condition, nullptr, nullptr, filterOptions);
  // The temporary filter goes also when the search raises: the dataset never stays filtered by it.
  return Finally(
      [&] {
        cursor_->ActivateFilter(filter);
        cursor_->First();
        return cursor_->GetNextRecord(Image(TempBuffer())) == engine::VDB_NONE;
      },
      [&] { cursor_->DropFilter(filter); });
}

}  // namespace tuvaro::dataset
