// The cursor's full-text index: the words of text fields kept in the "Sys Text" index as records
// change, their checks, and the per-record text searches of the expression evaluator.

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/base/sortable_keys.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine {

using data_file_format::kRecordLink;
using data_file_format::RecordIdOf;

namespace {

// The text fields of "Sys Text" in the table's layout: string fields and memos. Other fields in
// its list carry no words.
struct TTextFields {
  // Slots at and beyond Count stay null; begin() and end() span just the filled part, so a
  // range-for never meets a null descriptor.
  std::array<const TFieldDescriptor*, kMaxKeyFields> Fields{};
  std::size_t Count = 0;
  const TFieldDescriptor* const* begin() const { return Fields.data(); }
  const TFieldDescriptor* const* end() const { return Fields.data() + Count; }
};

// Walks the index's field numbers in their stored order and keeps the string and memo fields. An
// empty result tells the record methods to return before they touch the active index.
TTextFields TextFieldsOf(const TIndexFile& index, const TDataFile& data) {
  TTextFields fields;
  // Read in place: every stored record asks, and most tables have no text index.
  const uint8_t* numbers =
      index.Header() + IndexDescriptorOffset(kSysTextSlot) + TIndexDescriptor::kFieldNumbers;
  // A zero number ends the list before kMaxKeyFields is reached, so the numbers must be stored
  // without gaps.
  for (int i = 0; i < kMaxKeyFields && LoadUInt16(numbers + 2 * i) != 0; ++i) {
    const TFieldDescriptor* field = data.GetFieldDef(LoadUInt16(numbers + 2 * i));
    if (field != nullptr && (field->Type == kTypeString || field->IsMemo())) {
      fields.Fields[fields.Count++] = field;
    }
  }
  return fields;
}

// A string field's text; a null value has none.
std::string_view StringText(const TFieldDescriptor& field, const uint8_t* record) {
  const TFieldImage image = FieldImageOf(field, record);
  if (image.Flag == 0) return {};
  const auto* text = reinterpret_cast<const char*>(image.Value);
  // The search for the terminator is bounded by DataSize, so a text that fills the whole field
  // without a zero is not read past its end.
  return {text, strnlen(text, field.DataSize)};
}

std::string_view BytesText(const uint8_t* bytes, std::size_t size) {
  return {reinterpret_cast<const char*>(bytes), size};
}

uint32_t RecordNumberOf(const uint8_t* record) { return LoadUInt32(record + kRecordLink); }
// Makes "Sys Text" the cursor's active index for a scope (the plain switch) and gives the
// previous one back.
class TTextIndexSelection {
 public:
  // The active index is noted in the initializer list, before the body switches it; read later, it
  // would already be the text index.
  explicit TTextIndexSelection(TDataCursor& cursor)
      : cursor_(cursor), previous_(cursor.GetActiveIndex()) {
    cursor.SelectIndex(kSysTextSlot);
  }
  // Runs on every way out of the scope, including the early return in VerifyRecordTextWords.
  ~TTextIndexSelection() { cursor_.SelectIndex(previous_); }
  // A copy would select the previous index a second time when it is destroyed.
  TTextIndexSelection(const TTextIndexSelection&) = delete;
  TTextIndexSelection& operator=(const TTextIndexSelection&) = delete;

 private:
  TDataCursor& cursor_;
  uint8_t previous_;
};

// The text of a record's stored memo.
std::string StoredMemoText(TDataCursor& cursor, const TFieldDescriptor& field, uint8_t* record) {
  std::string text;
  // The callback learns the size first, grows the string to it and hands out its buffer for the
  // bytes. If it is never called, the text stays empty.
  cursor.ReadStoredBlob(field, record, [&text](uint32_t size) {
    text.resize(size);
    return reinterpret_cast<uint8_t*>(text.data());
  });
  return text;
}

}  // namespace

// Compares numbers only. Unlike TextFieldsOf it does not look at the field's type, so a listed
// field that is neither string nor memo also gives true.
bool TDataCursor::IsTextIndexedField(uint16_t number) const {
  const TIndexDescriptor text = Index().GetIndexDef(kSysTextSlot);
  for (int i = 0; i < kMaxKeyFields && text.FieldNumber(i) != 0; ++i) {
    if (text.FieldNumber(i) == number) return true;
  }
  return false;
}

// --- Words and keys --------------------------------------------------------------------------

void TDataCursor::SplitTextWords(std::string_view text, bool wildcards, TLanguageStringList& list) {
  LoadTextIndexParams();
  // Parameters set before the table was open were sorted under no language.
  if (stopWords_.Language() != language_ || stopWords_.SortOrder() != sort_) {
    // IsStopWord looks words up with Find, so the stop words must follow the same language and
    // sort order as the words being tested.
    stopWords_.SetLanguage(language_, sort_);
  }
  // Find and FindFrom on the resulting list depend on this order, as does the prefix search in
  // SearchWordOccurrences.
  list.SetSorted(true);
  if (list.Language() != language_ || list.SortOrder() != sort_) list.SetLanguage(language_, sort_);
  ExtractTextWords(text, list, wildcards, true, includeChars_, spaceChars_);
}

// Does not load or re-sort the stop words itself, so SplitTextWords has to run first, as it does
// in each caller here.
bool TDataCursor::IsStopWord(std::string_view word) const {
  std::size_t index = 0;
  return stopWords_.Find(word, index);
}

void TDataCursor::BuildWordKey(uint16_t field, std::string_view word, uint32_t recordId,
                               uint8_t* key) const {
  // The bytes after the word must be the same each time: RemoveWords and CheckWords rebuild the
  // key from the text and have to arrive at exactly what AddWords inserted.
  std::memset(key, 0, kSysTextKeySize);
  key[kTextKeyMarker] = 1;
  EncodeWordKey(field, key + kTextKeyField);
  // The splitter keeps at most 60 bytes, so the word always ends in a zero.
  const std::size_t length = std::min<std::size_t>(word.size(), kTextKeyWordSize - 1);
  auto* text = reinterpret_cast<char*>(key + kTextKeyWord);
  std::memcpy(text, word.data(), length);
  // Upper case makes the key independent of how the word was typed, so "Car" and "car" share one
  // key within a field and record.
  LocaleUpperCase(language_, sort_, text, length);
  // The record id is part of the key, so the same word in two records gives two different keys.
  EncodeIntegerKey(static_cast<int32_t>(recordId), key + kTextKeyRecordId);
}

// Works on the active index, so a TTextIndexSelection must be in force. The record id goes into
// the key, while the record number is what the key points to.
void TDataCursor::AddWords(uint16_t field, std::string_view text, uint32_t recordNumber,
                           uint32_t recordId) {
  SplitTextWords(text, false, newWords_);
  std::array<uint8_t, kSysTextKeySize> key{};
  for (const TLanguageStringItem& word : newWords_.Items()) {
    if (IsStopWord(word.Text)) continue;
    BuildWordKey(field, word.Text, recordId, key.data());
    InsertKey(key.data(), recordNumber);
  }
}

void TDataCursor::RemoveWords(uint16_t field, std::string_view text, uint32_t recordId) {
  SplitTextWords(text, false, oldWords_);
  std::array<uint8_t, kSysTextKeySize> key{};
  for (const TLanguageStringItem& word : oldWords_.Items()) {
    // Stop words got no key in AddWords, so there is none to remove.
    if (IsStopWord(word.Text)) continue;
    BuildWordKey(field, word.Text, recordId, key.data());
    RemoveKey(key.data());
  }
}

// Changes only the keys that differ. With equal ids, "red car" turned into "red bus" leaves the
// key of "red", removes that of "car" and inserts that of "bus". With different ids every old key
// goes and every new one is inserted, as the id is in the key. Returns false if no key was
// touched, for example when only stop words changed.
bool TDataCursor::ReplaceWords(uint16_t field, std::string_view newText, uint32_t recordNumber,
                               uint32_t newRecordId, uint32_t oldRecordId,
                               std::string_view oldText) {
  SplitTextWords(oldText, false, oldWords_);
  SplitTextWords(newText, false, newWords_);
  // A word in both texts keeps its key; its count of 0 marks it as left alone.
  if (newRecordId == oldRecordId) {
    for (std::size_t i = newWords_.Count(); i-- > 0;) {
      std::size_t old = 0;
      if (!oldWords_.Find(newWords_[i].Text, old)) continue;
      // Marking the word instead of deleting it leaves the positions in both lists unchanged while
      // the loop runs.
      oldWords_[old].Number = 0;
      newWords_[i].Number = 0;
    }
  }
  bool changed = false;
  std::array<uint8_t, kSysTextKeySize> key{};
  for (const TLanguageStringItem& word : oldWords_.Items()) {
    if (word.Number == 0 || IsStopWord(word.Text)) continue;
    BuildWordKey(field, word.Text, oldRecordId, key.data());
    RemoveKey(key.data());
    changed = true;
  }
  for (const TLanguageStringItem& word : newWords_.Items()) {
    if (word.Number == 0 || IsStopWord(word.Text)) continue;
    BuildWordKey(field, word.Text, newRecordId, key.data());
    InsertKey(key.data(), recordNumber);
    changed = true;
  }
  return changed;
}

// Looks only for missing keys: each word that is not a stop word must have its key, pointing to
// this record number. Surplus keys are not noticed, and a text without words passes.
bool TDataCursor::CheckWords(uint16_t field, std::string_view text, uint32_t recordNumber,
                             uint32_t recordId) {
  SplitTextWords(text, false, newWords_);
  std::array<uint8_t, kSysTextKeySize> key{};
  for (const TLanguageStringItem& word : newWords_.Items()) {
    if (IsStopWord(word.Text)) continue;
    BuildWordKey(field, word.Text, recordId, key.data());
    if (!FindExactKeyRecord(key.data(), recordNumber)) return false;
  }
  return true;
}

// The buffer still belongs to openBlobs_; the caller must not keep the pointer once that buffer is
// closed. Null means the field has no modified buffer.
const TBlobBuffer* TDataCursor::ModifiedBlobOfField(uint16_t number) const {
  for (const auto& buffer : openBlobs_) {
    if (buffer->Modified() && buffer->FieldNumber() == number) return buffer.get();
  }
  return nullptr;
}

// --- Records ---------------------------------------------------------------------------------

void TDataCursor::AddRecordTextWords(const uint8_t* record) {
  const TTextFields fields = TextFieldsOf(Index(), Data());
  if (fields.Count == 0) return;
  TTextIndexSelection selection(*this);
  for (const TFieldDescriptor* field : fields) {
    std::string_view text;
    if (!field->IsMemo()) {
      text = StringText(*field, record);
    } else if (const TBlobBuffer* blob = ModifiedBlobOfField(field->Number)) {
      text = BytesText(blob->GetData(), blob->Size());
    }
    AddWords(field->Number, text, RecordNumberOf(record), RecordIdOf(record));
  }
}

// Differs from AddRecordTextWords in its source for memos: it reads their stored text, not the
// open buffers.
void TDataCursor::AddAllTextWords(uint8_t* record) {
  const TTextFields fields = TextFieldsOf(Index(), Data());
  if (fields.Count == 0) return;
  TTextIndexSelection selection(*this);
  for (const TFieldDescriptor* field : fields) {
    if (!field->IsMemo()) {
      AddWords(field->Number, StringText(*field, record), RecordNumberOf(record),
               RecordIdOf(record));
      continue;
    }
    // The temporary string lives until the call ends, so the view that AddWords receives stays
    // valid.
    AddWords(field->Number, StoredMemoText(*this, *field, record), RecordNumberOf(record),
             RecordIdOf(record));
  }
}

bool TDataCursor::UpdateRecordTextWords(const uint8_t* oldRecord, const uint8_t* newRecord) {
  const TTextFields fields = TextFieldsOf(Index(), Data());
  if (fields.Count == 0) return false;
  TTextIndexSelection selection(*this);
  bool changed = false;
  for (const TFieldDescriptor* field : fields) {
    std::string_view oldText;
    std::string_view newText;
    if (!field->IsMemo()) {
      oldText = StringText(*field, oldRecord);
      newText = StringText(*field, newRecord);
    } else if (const TBlobBuffer* blob = ModifiedBlobOfField(field->Number)) {
      oldText = BytesText(blob->GetOriginalData().data(), blob->GetOriginalData().size());
      newText = BytesText(blob->GetData(), blob->Size());
    } else {
      continue;
    }
    // The call stands left of the ||, so it runs for each field even when an earlier one has
    // already changed something. Swapped, the first change would stop the remaining fields from
    // being updated.
    changed = ReplaceWords(field->Number, newText, RecordNumberOf(oldRecord), RecordIdOf(newRecord),
                           RecordIdOf(oldRecord), oldText) ||
              changed;
  }
  return changed;
}

void TDataCursor::RemoveRecordTextWords(const uint8_t* record) {
  const TTextFields fields = TextFieldsOf(Index(), Data());
  if (fields.Count == 0) return;
  TTextIndexSelection selection(*this);
  for (const TFieldDescriptor* field : fields) {
    std::string_view text;
    if (!field->IsMemo()) {
      text = StringText(*field, record);
    } else if (const TBlobBuffer* blob = ModifiedBlobOfField(field->Number)) {
      // The existing keys were built from the text before the edit, so the original data is needed
      // to rebuild them.
      text = BytesText(blob->GetOriginalData().data(), blob->GetOriginalData().size());
    }
    RemoveWords(field->Number, text, RecordIdOf(record));
  }
}

// Stops at the first field with a missing key. A table without text fields in the index passes.
bool TDataCursor::VerifyRecordTextWords(uint8_t* record) {
  const TTextFields fields = TextFieldsOf(Index(), Data());
  if (fields.Count == 0) return true;
  TTextIndexSelection selection(*this);
  for (const TFieldDescriptor* field : fields) {
    bool found = false;
    if (!field->IsMemo()) {
      found = CheckWords(field->Number, StringText(*field, record), RecordNumberOf(record),
                         RecordIdOf(record));
    } else {
      found = CheckWords(field->Number, StoredMemoText(*this, *field, record),
                         RecordNumberOf(record), RecordIdOf(record));
    }
    if (!found) return false;
  }
  return true;
}

// --- Searches --------------------------------------------------------------------------------

void TDataCursor::SplitSearch(std::string_view search, std::string_view text) {
  // Only the search text keeps its wildcards; SearchWordOccurrences relies on the trailing '*'.
  SplitTextWords(search, true, searchWords_);
  SplitTextWords(text, false, fieldWords_);
}

// Reads the lists left by SplitSearch. The result is the word's count in the text, while matched
// tells whether the word is satisfied; the two differ for stop words. The wildcard test comes
// first, so a word ending in '*' is never treated as a stop word.
uint32_t TDataCursor::SearchWordOccurrences(std::string_view word, bool& matched) const {
  uint32_t occurrences = 0;
  if (!word.empty() && word.back() == '*') {
    const std::string_view prefix = word.substr(0, word.size() - 1);
    // A lone "*" matches any text that has at least one word and counts them all.
    if (prefix.empty()) {
      for (const TLanguageStringItem& field : fieldWords_.Items()) occurrences += field.Number;
      matched = fieldWords_.Count() > 0;
      return occurrences;
    }
    // The words that begin with the prefix stand together in the sorted list.
    matched = false;
    // FindFrom moves i to the next hit, and ++i steps past it. With "bus", "car" (twice) and
    // "cart" in the list, "car*" stops at 1 and 2, then fails from 3, giving 2 + 1 = 3.
    for (std::size_t i = 0; fieldWords_.FindFrom(prefix, i, prefix.size()); ++i) {
      occurrences += fieldWords_[i].Number;
      matched = true;
    }
    return occurrences;
  }
  // The index holds no stop words, so one in the search counts as matched and cannot make
  // TextSearch fail, but it adds no occurrences.
  if (IsStopWord(word)) {
    matched = true;
    return 0;
  }
  std::size_t index = 0;
  matched = fieldWords_.Find(word, index);
  return matched ? fieldWords_[index].Number : 0;
}

// Every search word must match, in any order or position. A search without words is true.
bool TDataCursor::TextSearch(std::string_view search, std::string_view text) {
  SplitSearch(search, text);
  for (const TLanguageStringItem& word : searchWords_.Items()) {
    bool matched = false;
    SearchWordOccurrences(word.Text, matched);
    if (!matched) return false;
  }
  return true;
}

// Sums over the words without requiring all of them: "red bus" in "red red car" gives 2 + 0 = 2,
// although TextSearch returns false there. A word hit by two search words, such as "car" and
// "car*", is counted for both.
uint32_t TDataCursor::TextOccurs(std::string_view search, std::string_view text) {
  SplitSearch(search, text);
  uint32_t occurrences = 0;
  for (const TLanguageStringItem& word : searchWords_.Items()) {
    bool matched = false;
    occurrences += SearchWordOccurrences(word.Text, matched);
  }
  return occurrences;
}

}  // namespace tuvaro::engine
