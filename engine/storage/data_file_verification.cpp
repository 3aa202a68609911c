// Verification and repair of a data file's header and field descriptors (TDataFile::VerifyHeader).

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_languages.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/string_routines.h"
#include "engine/storage/data_file.h"

namespace tuvaro::engine {

using namespace data_file_format;

namespace {

using THeader = std::array<uint8_t, kHeaderSize>;
using TFields = std::vector<TFieldDescriptor>;

// Writes each finding with the texts of the run: a verification reports it, a repair mends it and
// says so, and a repair that cannot proceed reports every finding, naming the unmendable ones.
// Without a log target it only counts (the trial run of a repair).
class TFindingLog {
 public:
  TFindingLog(const TVerifyLog* log, bool verifyOnly, bool mend)
      : log_(log), verifyOnly_(verifyOnly), mend_(mend) {}

  // Logs a finding this step can mend; true when it is to be mended now.
  bool Mendable(std::string line) {
    Log(std::move(line), mend_ ? ", error fixed" : "");
    return mend_;
  }
  void Unmendable(std::string line) {
    ++unmendable_;
    Log(std::move(line), verifyOnly_ ? "" : ", error cannot be fixed");
  }

  bool Found() const { return found_; }
  bool FoundUnmendable() const { return unmendable_ > 0; }

 private:
  void Log(std::string line, std::string_view ending) {
    found_ = true;
    if (log_ == nullptr) return;
    line += ending;
    (*log_)(line);
  }

  const TVerifyLog* log_;
  bool verifyOnly_;
  bool mend_;
  bool found_ = false;
  int unmendable_ = 0;
};

std::string FieldLine(std::string_view what, std::string_view name, std::string_view detail = {}) {
  std::string line = "Invalid ";
  line.append(what).append(" for field ").append(name).append(" in table header").append(detail);
  return line;
}

bool NameTakenByAnother(const TFields& fields, std::size_t self, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != self && SameFieldName(fields[i].Name, name)) return true;
  }
  return false;
}

// `stem` cut so that `suffix` fits in a name, and when another field has that name already, a
// counter after it: a name that no other field of the table has.
std::string UniqueFieldName(const TFields& fields, std::size_t self, std::string_view stem,
                            std::string_view suffix) {
  for (int attempt = 1;; ++attempt) {
    std::string tail(suffix);
    if (attempt > 1) tail += "_" + std::to_string(attempt);
    std::string name(LeftChars(stem, kFieldNameCapacity - tail.size()));
    name += tail;
    if (!NameTakenByAnother(fields, self, name)) return name;
  }
}

// The checks of a header and its descriptors, on copies that a repair takes over at the end.
class THeaderCheck {
 public:
  THeaderCheck(TFields& fields, THeader& header, TFindingLog& findings)
      : fields_(fields), header_(header), findings_(findings) {}

  // A language the system cannot collate keeps the table from opening; byte order always works.
  void CheckLanguage() {
    const uint16_t language = LoadUInt16(&header_[kLanguageId]);
    if (language == 0 || IsValidLocaleId(MakeLocaleId(language, LoadUInt16(&header_[kSortId])))) {
      return;
    }
    if (findings_.Mendable("Invalid language id in table header")) {
      StoreUInt16(&header_[kLanguageId], 0);
      StoreUInt16(&header_[kSortId], 0);
    }
  }

  // The header bytes the open read past: the version, and a field count or encrypted flag that
  // the descriptors corrected in memory (a repair writes what memory holds).
  void CheckStoredLayout(uint16_t storedFieldCount, uint8_t storedEncrypted) {
    if (header_[kVersion] != kCurrentVersion &&
        findings_.Mendable("Invalid version in table header")) {
      header_[kVersion] = kCurrentVersion;
    }
    if (storedFieldCount != fields_.size()) {
      findings_.Mendable("Invalid field count in table header");
    }
    if (storedEncrypted != header_[kEncrypted]) {
      findings_.Mendable("Invalid encrypted flag in table header");
    }
  }

  void CheckFields() {
    for (std::size_t i = 0; i < fields_.size(); ++i) CheckField(i);
  }

  void CheckRecordSize(int64_t fileSize) {
    if (LoadUInt16(&header_[kRecordSize]) == runningOffset_) return;
    layoutFound_ = true;
    const std::string line = "Invalid physical record length in table header";
    if (runningOffset_ > kMaxRecordSize || !MayChangeRecordSize(fileSize)) {
      findings_.Unmendable(line);
    } else if (findings_.Mendable(line)) {
      StoreUInt16(&header_[kRecordSize], static_cast<uint16_t>(runningOffset_));
    }
  }

  // Another record size reads every stored record in another layout. That keeps them only when
  // the header's size alone was damaged: the descriptors' size lays the file out in exactly the
  // header's count of slots and the stored size does not. Where the stored size does, the records
  // are sound and the descriptors are what was damaged (a field count, a calculated flag), which
  // no mend of the size can put right.
  bool MayChangeRecordSize(int64_t fileSize) const {
    const int64_t recordBytes = fileSize - RecordsOffset(static_cast<int>(fields_.size()));
    if (recordBytes <= 0) return true;
    return !SlotsFit(LoadUInt16(&header_[kRecordSize]), recordBytes) &&
           SlotsFit(runningOffset_, recordBytes);
  }

  bool SlotsFit(int64_t recordSize, int64_t recordBytes) const {
    return recordSize > 0 && recordBytes % recordSize == 0 &&
           LoadUInt32(&header_[kNextRecordNumber]) == recordBytes / recordSize + 1;
  }

  // The length checks on a file of `fileSize` bytes; returns the size it is to be cut to.
  int64_t CheckFileLength(int64_t fileSize) {
    const int64_t start = RecordsOffset(static_cast<int>(fields_.size()));
    // A stored size of 0 (only left so when verifying) cannot measure records; the descriptors'
    // size can.
    const uint16_t storedSize = LoadUInt16(&header_[kRecordSize]);
    const int64_t recordSize = storedSize != 0 ? storedSize : runningOffset_;
    int64_t size = fileSize;
    const int64_t remainder = std::max<int64_t>(size - start, 0) % recordSize;
    if (size > start && remainder != 0 &&
        findings_.Mendable("Physical records not aligned on even record size boundaries")) {
      size -= remainder;
    }
    const int64_t slots = std::max<int64_t>(size - start, 0) / recordSize;
    if (LoadUInt32(&header_[kNextRecordNumber]) != slots + 1 &&
        findings_.Mendable("Physical record count not correct")) {
      StoreUInt32(&header_[kNextRecordNumber], static_cast<uint32_t>(slots + 1));
    }
    const auto firstFree = static_cast<int32_t>(LoadUInt32(&header_[kFirstFreeRecord]));
    if ((firstFree < 0 || firstFree > slots) &&
        findings_.Mendable("Invalid next free record pointer")) {
      StoreUInt32(&header_[kFirstFreeRecord], 0);
    }
    return size;
  }

  // Whether a finding concerned where values lie in a record: an offset, a type or length, the
  // record length.
  bool LayoutFound() const { return layoutFound_; }

  void CheckBlobFieldCount() {
    const auto blobFields = static_cast<uint16_t>(std::count_if(
        fields_.begin(), fields_.end(), [](const auto& field) { return field.Type == kTypeBlob; }));
    if (LoadUInt16(&header_[kBlobFieldCount]) != blobFields &&
        findings_.Mendable("Invalid BLOB field count in table header")) {
      StoreUInt16(&header_[kBlobFieldCount], blobFields);
    }
  }

 private:
  void CheckField(std::size_t index) {
    TFieldDescriptor& field = fields_[index];
    SetFieldDataSize(field);
    SetFieldDataDecimals(field);
    CheckName(index);
    CheckTypeAndSize(field);
    CheckValueTexts(field);
    if (field.DeclaredDecimals != 0 && field.Type != kTypeBCD &&
        findings_.Mendable(FieldLine("field decimals", field.Name))) {
      field.DeclaredDecimals = 0;
      SetFieldDataDecimals(field);
    }
    CheckOffset(field);
    const auto position = static_cast<uint16_t>(index + 1);
    if (field.Number != position && findings_.Mendable(FieldLine("field number", field.Name))) {
      field.Number = position;
    }
  }

  void CheckName(std::size_t index) {
    TFieldDescriptor& field = fields_[index];
    const std::string number = std::to_string(field.Number);
    if (TrimChar(field.Name, " ").empty()) {
      if (findings_.Mendable("Invalid field name (blank) for field # " + number +
                             " in table header")) {
        field.Name = UniqueFieldName(fields_, index, "Repaired_Fld" + number, {});
      }
      return;
    }
    if (!IsValidFieldNameStart(TrimChar(field.Name, " ")[0]) &&
        findings_.Mendable(FieldLine("field name (first character)", field.Name))) {
      field.Name =
          std::string(LeftChars("_" + std::string(TrimChar(field.Name, " ")), kFieldNameCapacity));
    }
    if (TrimChar(field.Name, " ").size() > kFieldNameCapacity &&
        findings_.Mendable(FieldLine("field name (too long)", field.Name))) {
      field.Name = std::string(LeftChars(TrimChar(field.Name, " "), kFieldNameCapacity));
    }
    // Compared with the other fields' names as they stand now, so that of two equal names only
    // the earlier field is renamed.
    for (std::size_t other = 0; other < fields_.size(); ++other) {
      if (other == index || !SameFieldName(fields_[other].Name, field.Name)) continue;
      if (findings_.Mendable(FieldLine("field name (duplicate)", field.Name))) {
        field.Name = UniqueFieldName(fields_, index, TrimChar(field.Name, " "), "_" + number);
      }
    }
  }

  void CheckTypeAndSize(TFieldDescriptor& field) {
    if (field.Type == 0) {
      layoutFound_ = true;
      findings_.Unmendable(FieldLine("field data type (Unknown)", field.Name));
    }
    const std::string size = " (" + std::to_string(field.DeclaredSize) + ")";
    if (!IsSizedFieldType(field.Type)) {
      if (field.DeclaredSize != 0 && findings_.Mendable(FieldLine("field length", field.Name))) {
        field.DeclaredSize = 0;
      }
    } else if (field.DeclaredSize > kMaxDeclaredSize) {
      layoutFound_ = true;
      if (findings_.Mendable(FieldLine("field length", field.Name, size))) {
        field.DeclaredSize = kMaxDeclaredSize;
      }
    } else if (field.DeclaredSize == 0) {
      layoutFound_ = true;
      findings_.Unmendable(FieldLine("field length", field.Name, size));
    }
    SetFieldDataSize(field);
  }

  void CheckValueTexts(TFieldDescriptor& field) {
    const struct {
      std::string TFieldDescriptor::*text;
      std::string_view what;
    } texts[] = {{&TFieldDescriptor::DefaultValue, "default value"},
                 {&TFieldDescriptor::MinValue, "minimum value"},
                 {&TFieldDescriptor::MaxValue, "maximum value"}};
    for (const auto& [text, what] : texts) {
      if (!IsValidFieldValueText(field.*text, field.Type) &&
          findings_.Mendable(FieldLine(what, field.Name))) {
        (field.*text).clear();
      }
    }
  }

  void CheckOffset(TFieldDescriptor& field) {
    const uint32_t offset = field.IsAutoInc() ? kRecordId : runningOffset_;
    // A calculated field takes no room in the record.
    if (field.Calculated && !field.IsAutoInc()) return;
    if (field.Offset != offset) {
      layoutFound_ = true;
      if (findings_.Mendable(FieldLine("field offset", field.Name))) {
        field.Offset = static_cast<uint16_t>(offset);
      }
    }
    if (!field.IsAutoInc()) runningOffset_ += field.DataSize + 1u;
  }

  TFields& fields_;
  THeader& header_;
  TFindingLog& findings_;
  uint32_t runningOffset_ = kRecordFields;
  bool layoutFound_ = false;
};

// The header's field count and encrypted flag as the file stores them.
struct TStoredLayout {
  uint16_t fieldCount = 0;
  uint8_t encrypted = 0;
};

// What the checks of a header found beyond their lines.
struct THeaderVerdict {
  int64_t fileSize = 0;      // the size the file is to be cut to
  bool layoutFound = false;  // see THeaderCheck::LayoutFound
};

// Runs every check on the given copies.
THeaderVerdict CheckHeader(TFields& fields, THeader& header, int64_t fileSize, TStoredLayout stored,
                           TFindingLog& findings) {
  THeaderCheck check(fields, header, findings);
  check.CheckStoredLayout(stored.fieldCount, stored.encrypted);
  check.CheckLanguage();
  check.CheckFields();
  check.CheckRecordSize(fileSize);
  const int64_t size = check.CheckFileLength(fileSize);
  check.CheckBlobFieldCount();
  return {size, check.LayoutFound()};
}

}  // namespace

// Every slot of the free-record chain is a deleted record, and the chain ends: an insert takes
// its slot from the head, and a live record there would be overwritten.
bool TDataFile::FreeChainSound() {
  const int64_t slots = StoredSlotCount();
  uint32_t next = LoadUInt32(&header_[kFirstFreeRecord]);
  uint8_t slot[kRecordLink + 4];
  for (int64_t walked = 0; next != 0; ++walked) {
    if (next > slots || walked >= slots) return false;
    if (ReadAt(SlotOffset(next), slot, sizeof slot, true) != static_cast<int64_t>(sizeof slot) ||
        slot[kRecordStatus] != 1) {
      return false;
    }
    next = LoadUInt32(slot + kRecordLink);
  }
  return true;
}

bool TDataFile::VerifyHeader(const TVerifyLog& log, bool verifyOnly) {
  const int64_t fileSize = GetSize();
  const TStoredLayout stored{storedFieldCount_, storedEncrypted_};
  bool mend = false;
  if (!verifyOnly) {
    // A trial run first: a repair either mends everything or changes nothing.
    TFields fields = fields_;
    THeader header = header_;
    TFindingLog trial(nullptr, false, true);
    CheckHeader(fields, header, fileSize, stored, trial);
    mend = !trial.FoundUnmendable();
  }
  TFields fields = fields_;
  THeader header = header_;
  TFindingLog findings(&log, verifyOnly, mend);
  const THeaderVerdict verdict = CheckHeader(fields, header, fileSize, stored, findings);
  // A repair starts the chain anew from the deleted records it finds.
  if (verifyOnly && !findings.Found() && !FreeChainSound()) {
    findings.Mendable("Invalid next free record pointer");
  }
  if (!verifyOnly && !mend) Fail(VDB_HEADERCORRUPT);
  if (!mend) {
    recordLayoutSound_ = !verdict.layoutFound;
    // The sizes follow from type and declared size, as the open's checks (which a verifying open
    // skips) set them: a damaged stored size must not measure values either.
    for (TFieldDescriptor& field : fields_) {
      SetFieldDataSize(field);
      SetFieldDataDecimals(field);
    }
    return !findings.Found();
  }
  const int64_t size = verdict.fileSize;
  if (size != fileSize) CutFileTo(size);
  const bool recordSizeChanged = LoadUInt16(&header[kRecordSize]) != GetRecordSize();
  languageReset_ = LoadUInt16(&header[kLanguageId]) != GetLanguageId();
  fields_ = std::move(fields);
  header_ = header;
  header_[kVersion] = kCurrentVersion;
  StoreUInt32(&header_[kFirstFreeRecord], 0);
  storedFieldCount_ = GetFieldCount();
  storedEncrypted_ = header_[kEncrypted];
  recordLayoutSound_ = true;
  MarkHeaderChanged();
  descriptorsChanged_ = true;
  if (recordSizeChanged) {
    ClearRecordCache();
    SetRecordSizing();
  }
  return !findings.Found();
}

}  // namespace tuvaro::engine
