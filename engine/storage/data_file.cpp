/*
 * Keeps a table's data file: a header, the field descriptors after it and then fixed-size records
 * numbered from 1. Opening reads the header first, because the count and scrambling of the
 * descriptors, and so the place of the records, come from it; validation is a separate step that
 * also completes the loaded fields. The header is changed in memory and flagged, and goes out when
 * the changed header is written; a copy of its last stored bytes shows whether another session
 * wrote since. Records are looked up in the cache first, then taken from the mapped file or read
 * physically, in runs where that saves calls.
 */
#include "engine/storage/data_file.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/base/engine_error.h"
#include "engine/base/engine_languages.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/page_scrambler.h"
#include "engine/base/string_routines.h"
#include "engine/base/value_layout.h"
#include "engine/files/os_file.h"

namespace tuvaro::engine {

using namespace data_file_format;

namespace {

// Bytes a physical read aims at when reading ahead.
constexpr uint32_t kReadAheadBytes = 8192;
// Bytes a physical read of a scan over many records aims at: few system calls per record.
constexpr uint32_t kScanReadBytes = 256 * 1024;
// Bytes a scan takes from the mapping between two checks of the file: its size and other
// sessions' changes.
constexpr uint32_t kMappedRunBytes = 4 * 1024 * 1024;
// Scans of a table before its passes are read through the mapping (BeginScanPass).
constexpr uint32_t kScansBeforeMapping = 2;

int64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

// The local date and time now, as stored in the header: days since 1899-12-30 with the time of
// day as fraction, less the days from 0001-01-01 to 1899-12-31.
double StoredLastUpdateNow() {
  int32_t dayNumber = 0;
  int32_t msOfDay = 0;
  CurrentLocalDateTime(dayNumber, msOfDay);
  // Whole seconds, as the header has always stored them.
  const double secondsOfDay = msOfDay / 1000;
  // The division by 1000 above is between integers and drops the milliseconds: 06:00:00.900 gives
  // 21600900 ms, 21600 seconds and a fraction of 0.25.
  const double dateTime = (dayNumber - kDayNumberOf18991230) + secondsOfDay / 86400.0;
  return dateTime - kLastUpdateBias;
}

}  // namespace

TDataFile::TDataFile(TTableFileOwner& table) : TSlotFile(table, 64, kCacheGrowth) {}

// The base class closes the handle.
TDataFile::~TDataFile() {
  mapping_.Drop();
  ClearRecordCache();
}

// A table already open keeps its state. The order matters: the descriptors need the header's field
// count and encryption flag, and the sizing needs its record size. Most of the header's contents
// are not judged here but by ValidateHeader, which is also what finds an uncommitted tail.
void TDataFile::Open() {
  if (IsOpen()) return;
  readAheadCount_ = 0;
  uncommittedTail_ = false;
  languageReset_ = false;
  fields_.clear();
  TFileHandler::Open();
  ReadHeader();
  ReadStoredFieldDefs();
  counters_ = {};
  // A new drop number makes MappedSlotImage ask for the file's size again instead of relying on
  // the end known before this opening.
  NoteCacheDropped();
  SetRecordSizing();
}

void TDataFile::Close() {
  mapping_.Drop();
  // The scans are counted afresh after the next opening, so MappedRecordImages gives no mapped
  // images again until more than kScansBeforeMapping passes were made.
  scanPasses_ = 0;
  mappingCost_.Reset();
  if (IsOpen()) {
    fields_.clear();
    ClearRecordCache();
    cache_.DropSpares();
  }
  TFileHandler::Close();
}

// The limits on BLOB fields and record size are checked before CreateFile, so that a refused
// definition creates no file, though header_ and fields_ are overwritten by then. The caller's
// descriptors must already carry their DataSize, which is summed here and not worked out.
void TDataFile::InitNewHeader(uint16_t languageId, uint16_t sortId,
                              std::span<const TFieldDescriptor> fields, uint32_t blobBlockSize,
                              std::string_view description, std::string_view password,
                              bool encrypted, uint16_t userMajorVersion,
                              uint16_t userMinorVersion) {
  header_.fill(0);
  StoreUInt16(&header_[kLanguageId], languageId);
  StoreUInt16(&header_[kSortId], sortId);
  StoreUInt16(&header_[kUserMajorVersion], userMajorVersion);
  StoreUInt16(&header_[kUserMinorVersion], userMinorVersion);
  // Set before any text is stored: StoreHeaderText looks at this flag to decide whether it
  // scrambles.
  header_[kEncrypted] = encrypted ? 1 : 0;
  if (encrypted) StoreHeaderText(kPassword, kPasswordCapacity, password);
  StoreHeaderText(kDescription, kDescriptionCapacity, description);
  StoreUInt16(&header_[kFieldCount], static_cast<uint16_t>(fields.size()));
  StoreUInt32(&header_[kBlobBlockSize], blobBlockSize);
  fields_.assign(fields.begin(), fields.end());
  uint16_t blobFields = 0;
  uint32_t recordSize = kRecordFields;
  for (const TFieldDescriptor& field : fields_) {
    if (field.Type == kTypeBlob && ++blobFields > kMaxBlobFieldCount) Fail(VDB_BLOBLIMIT);
    // A stored field takes one byte more than its data: two fields of 4 and 20 bytes add 5 + 21 =
    // 26 to kRecordFields.
    if (field.IsStored()) recordSize += field.DataSize + 1u;
  }
  StoreUInt16(&header_[kBlobFieldCount], blobFields);
  header_[kVersion] = kCurrentVersion;
  StoreUInt32(&header_[kNextRecordNumber], 1);
  // The sum is kept in 32 bits and checked before it is narrowed to the header's 16: a size of
  // 70000 would otherwise be stored as 4464.
  if (recordSize > kMaxRecordSize) Fail(VDB_RECTOOBIG);
  StoreUInt16(&header_[kRecordSize], static_cast<uint16_t>(recordSize));
  // Both flags are raised because WriteHeader(false) and WriteFieldDefs below do nothing without
  // them.
  header_[kHeaderChanged] = 1;
  descriptorsChanged_ = true;
  mapping_.Drop();
  CreateFile();
  WriteHeader(false);
  WriteFieldDefs();
  counters_ = {};
  NoteCacheDropped();
  SetRecordSizing();
}

void TDataFile::ReadHeader() {
  ReadAt(0, header_.data(), kHeaderSize, false);
  // The copy is taken before the changed flag is cleared, since CheckHeaderChanged compares whole
  // headers, that byte included, with what the file holds.
  storedHeader_ = header_;
  header_[kHeaderChanged] = 0;
}

// Writes the header when it was changed or when `force`, and returns whether it did. The flag byte
// goes to the file as it stands in memory, and storedHeader_ takes the same bytes; it is cleared
// in header_ alone afterwards, so the next comparison with the file still matches.
bool TDataFile::WriteHeader(bool force) {
  if (!force && header_[kHeaderChanged] == 0) return false;
  // The slots left past the committed count must go before new records are counted: a header that
  // counts further would take those leftovers for committed records.
  if (uncommittedTail_) CutUncommittedTail();
  // MarkHeaderChanged raises the count too, so one change may raise it more than once. It tells
  // that something changed, not how many changes there were.
  StoreUInt32(&header_[kChangeCount], GetChangeCount() + 1);
  StoreUInt32(&header_[kFixed32100], kFixedValue);
  StoreUInt32(&header_[kFixedZero], 0);
  const double lastUpdate = StoredLastUpdateNow();
  std::memcpy(&header_[kLastUpdate], &lastUpdate, sizeof lastUpdate);
  EnsureCapacity(writeBuffer_, kHeaderSize);
  std::memcpy(writeBuffer_.data(), header_.data(), kHeaderSize);
  storedHeader_ = header_;
  WriteAt(0, writeBuffer_.data(), kHeaderSize);
  table_.MarkFilesWritten();
  header_[kHeaderChanged] = 0;
  return true;
}

// Changes the header in memory only; the file gets it at the next WriteHeader.
void TDataFile::MarkHeaderChanged() {
  StoreUInt32(&header_[kChangeCount], GetChangeCount() + 1);
  header_[kHeaderChanged] = 1;
  table_.MarkFilesWritten();
}

// Compares the file with the header last read or written, not with header_, so this session's own
// unwritten changes do not count as a difference. When the file does differ, its header replaces
// header_ and those unwritten changes are gone. The field descriptors are not read again here.
bool TDataFile::CheckHeaderChanged() {
  std::array<uint8_t, kHeaderSize> stored{};
  ReadAt(0, stored.data(), kHeaderSize, false);
  if (stored == storedHeader_) return false;
  header_ = stored;
  storedHeader_ = stored;
  return true;
}

uint32_t TDataFile::GetChangeCount() const { return LoadUInt32(&header_[kChangeCount]); }
uint32_t TDataFile::StoredChangeCount() const { return LoadUInt32(&storedHeader_[kChangeCount]); }

// The descriptors are read and unscrambled as one block because WriteFieldDefs scrambles them as
// one. The header's field count must be within its limit by now, as it decides how much is read.
void TDataFile::ReadFieldDefs() {
  const uint16_t count = GetFieldCount();
  const std::size_t bytes = static_cast<std::size_t>(kDescriptorSize) * count;
  EnsureCapacity(readBuffer_, bytes);
  ReadAt(kHeaderSize, readBuffer_.data(), static_cast<int64_t>(bytes), false);
  if (IsEncrypted()) UnscrambleBuffer(readBuffer_.data(), bytes, PageScramblerSeeds());
  LoadFieldDefs(count);
}

void TDataFile::LoadFieldDefs(uint16_t count) {
  fields_.assign(count, TFieldDescriptor{});
  for (uint16_t i = 0; i < count; ++i) {
    LoadFieldDescriptor(readBuffer_.data() + i * kDescriptorSize, fields_[i]);
  }
  descriptorsChanged_ = false;
}

namespace {

// The record size that `count` descriptors give.
uint32_t RecordSizeOf(const uint8_t* descriptors, int count) {
  uint32_t size = kRecordFields;
  TFieldDescriptor field;
  for (int i = 0; i < count; ++i) {
    LoadFieldDescriptor(descriptors + static_cast<std::size_t>(i) * kDescriptorSize, field);
    // The data size is worked out from the descriptor, as ValidateField does for the loaded
    // fields, because the record size depends on it.
    SetFieldDataSize(field);
    if (field.IsStored()) size += field.DataSize + 1u;
  }
  return size;
}

}  // namespace

// Loads the descriptors, mending a field count or encryption flag that does not fit them. The
// header's own values are kept aside first, so that StoredLayoutDiffers can tell later that they
// were replaced and ValidateHeader can refuse the table. The replacement is made in memory without
// raising the changed flag.
void TDataFile::ReadStoredFieldDefs() {
  storedFieldCount_ = GetFieldCount();
  storedEncrypted_ = header_[kEncrypted];
  // StoredLayoutHolds has left the descriptors unscrambled in readBuffer_, so they are loaded
  // without a second read.
  if (StoredLayoutHolds()) return LoadFieldDefs(storedFieldCount_);
  uint16_t count = 0;
  bool encrypted = false;
  if (DescriptorsShowLayout(count, encrypted)) {
    StoreUInt16(&header_[kFieldCount], count);
    header_[kEncrypted] = encrypted ? 1 : 0;
  }
  // When no layout was recognised the header's count still stands, and a damaged one can be as
  // high as 65535; it is refused before it sets the size of a read.
  if (GetFieldCount() > kMaxFieldCount) Fail(VDB_HEADERCORRUPT);
  ReadFieldDefs();
}

// Tells whether the header's field count and encryption flag fit the descriptors, by looking at
// the ends of the run instead of at each one. With a count of 5, descriptors 1 and 5 must be in
// their places, and what follows must not be a sixth descriptor, which would show that the count
// is too low.
bool TDataFile::StoredLayoutHolds() {
  const uint16_t count = storedFieldCount_;
  if (count == 0 || count > kMaxFieldCount) return false;
  const int64_t held = GetSize() - kHeaderSize;
  const int64_t bytes = std::min<int64_t>(held, int64_t{kDescriptorSize} * (count + 1));
  if (bytes < int64_t{kDescriptorSize} * count) return false;
  EnsureCapacity(readBuffer_, static_cast<std::size_t>(bytes));
  if (ReadAt(kHeaderSize, readBuffer_.data(), bytes, true) != bytes) return false;
  if (IsEncrypted())
    UnscrambleBuffer(readBuffer_.data(), static_cast<std::size_t>(bytes), PageScramblerSeeds());
  const auto descriptor = [&](int position) {
    return readBuffer_.data() + static_cast<std::size_t>(position - 1) * kDescriptorSize;
  };
  const bool oneMore = bytes > int64_t{kDescriptorSize} * count;
  return IsDescriptorOf(descriptor(1), 1) && IsDescriptorOf(descriptor(count), count) &&
         !(oneMore && IsDescriptorOf(descriptor(count + 1), count + 1));
}

// Finds the field count and the encryption from the descriptors themselves. The header's flag is
// tried first and its opposite second, each time on a fresh copy because unscrambling works in
// place. A run of descriptors is accepted only if whole records fill the rest of the file: with
// records of 50 bytes, 1000 bytes fit and 1010 do not. A table without records passes with a rest
// of 0.
bool TDataFile::DescriptorsShowLayout(uint16_t& fieldCount, bool& encrypted) {
  const int64_t size = GetSize();
  const int64_t bytes =
      std::min<int64_t>(size - kHeaderSize, int64_t{kDescriptorSize} * kMaxFieldCount);
  if (bytes < kDescriptorSize) return false;
  std::vector<uint8_t> stored(static_cast<std::size_t>(bytes));
  if (ReadAt(kHeaderSize, stored.data(), bytes, true) != bytes) return false;
  for (const bool scrambled : {IsEncrypted(), !IsEncrypted()}) {
    std::vector<uint8_t> descriptors = stored;
    if (scrambled) UnscrambleBuffer(descriptors.data(), descriptors.size(), PageScramblerSeeds());
    const int count = DescriptorRun(descriptors.data(), bytes);
    if (count == 0) continue;
    const int64_t recordBytes = size - RecordsOffset(count);
    const uint32_t recordSize = RecordSizeOf(descriptors.data(), count);
    if (recordSize > kMaxRecordSize || recordBytes % recordSize != 0) continue;
    fieldCount = static_cast<uint16_t>(count);
    encrypted = scrambled;
    return true;
  }
  return false;
}

bool TDataFile::StoredLayoutDiffers() const {
  return storedFieldCount_ != GetFieldCount() || storedEncrypted_ != header_[kEncrypted];
}

// The fixed values that WriteHeader stores beside the version serve as witnesses: when they are
// right and the layout needed no mending, the version byte alone is wrong.
bool TDataFile::OnlyVersionDamaged() const {
  return header_[kVersion] != kCurrentVersion && LoadUInt32(&header_[kFixed32100]) == kFixedValue &&
         LoadUInt32(&header_[kFixedZero]) == 0 && !fields_.empty() && !StoredLayoutDiffers();
}

void TDataFile::SetBlobBlockSize(uint16_t size) {
  StoreUInt32(&header_[kBlobBlockSize], size);
  MarkHeaderChanged();
}

// The scrambling is done in the write buffer, so fields_ stays readable. The records begin right
// after this block, so on a file that holds records the number of fields must not change here.
bool TDataFile::WriteFieldDefs() {
  if (!descriptorsChanged_) return false;
  const std::size_t bytes = static_cast<std::size_t>(kDescriptorSize) * fields_.size();
  EnsureCapacity(writeBuffer_, bytes);
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    StoreFieldDescriptor(fields_[i], writeBuffer_.data() + i * kDescriptorSize);
  }
  if (IsEncrypted()) ScrambleBuffer(writeBuffer_.data(), bytes, PageScramblerSeeds());
  WriteAt(kHeaderSize, writeBuffer_.data(), static_cast<int64_t>(bytes));
  table_.MarkFilesWritten();
  FlushIfForced();
  // Cleared last, so that an error thrown by the write or the flush leaves the descriptors marked
  // as still to be written.
  descriptorsChanged_ = false;
  return true;
}

// Keeps the header and the descriptors and cuts away the records, the free chain and the last
// auto-increment value. The new header is only flagged for WriteHeader, and the record cache is
// left as it is.
void TDataFile::EmptyFile() {
  CutFileTo(RecordsStart());
  StoreUInt32(&header_[kChangeCount], 0);
  StoreUInt32(&header_[kFirstFreeRecord], 0);
  StoreUInt32(&header_[kNextRecordNumber], 1);
  StoreUInt32(&header_[kLastAutoInc], 0);
  header_[kHeaderChanged] = 1;
}

// Raises an error at the first thing that does not fit. It must run before the fields are relied
// on, as it also fills in their data sizes and decimals and notes an uncommitted tail.
void TDataFile::ValidateHeader() {
  CheckVersion();
  if (StoredLayoutDiffers()) Fail(VDB_HEADERCORRUPT);
  const uint16_t language = GetLanguageId();
  if (language != 0 && !IsValidLocaleId(MakeLocaleId(language, GetSortId()))) {
    Fail(VDB_CANNOTLOADLDDRV);
  }
  // The fields are checked in order because each stored one moves this offset on. Where it ends
  // must be the record size in the header.
  uint32_t runningOffset = kRecordFields;
  for (uint16_t position = 1; position <= fields_.size(); ++position) {
    ValidateField(position, runningOffset);
  }
  if (GetRecordSize() != runningOffset) Fail(VDB_HEADERCORRUPT);
  // The table opens its BLOB file by this count: one that misses the BLOB fields would leave
  // every memo without the file that holds it.
  const auto blobFields = std::count_if(fields_.begin(), fields_.end(),
                                        [](const auto& field) { return field.Type == kTypeBlob; });
  if (GetBlobFieldCount() != blobFields) Fail(VDB_HEADERCORRUPT);
  // A block too small for its own block header would make every BLOB operation misbehave.
  const uint16_t blockSize = GetBlobBlockSize();
  if (blockSize < kMinBlobBlockSize) Fail(VDB_HEADERCORRUPT);
  ValidateFileLength();
}

void TDataFile::CheckVersion() const {
  if (header_[kVersion] != kCurrentVersion) Fail(VDB_OLDVERSION);
}

// Checks the field at `position`, counted from 1, against the ones before it and against its place
// in the record. The sizes are set first because the running offset moves on by DataSize. The
// findings are gathered and end in one error.
void TDataFile::ValidateField(uint16_t position, uint32_t& runningOffset) {
  TFieldDescriptor& field = fields_[position - 1];
  SetFieldDataSize(field);
  SetFieldDataDecimals(field);
  const std::string_view name = TrimChar(field.Name, " ");
  const bool badName =
      name.empty() || name.size() > kFieldNameCapacity || !IsValidFieldNameStart(name[0]);
  bool duplicate = false;
  for (uint16_t other = 1; other < position; ++other) {
    const TFieldDescriptor& earlier = fields_[other - 1];
    duplicate |= SameFieldName(earlier.Name, field.Name) || earlier.Number == field.Number;
  }
  const bool badSize = IsSizedFieldType(field.Type) ? field.DeclaredSize > kMaxDeclaredSize
                                                    : field.DeclaredSize != 0;
  const bool badValues = !IsValidFieldValueText(field.MinValue, field.Type) ||
                         !IsValidFieldValueText(field.MaxValue, field.Type) ||
                         !IsValidFieldValueText(field.DefaultValue, field.Type);
  const bool badDecimals = field.DeclaredDecimals != 0 && field.Type != kTypeBCD;
  bool badOffset = false;
  // An auto-increment field is read from the record's own ID and takes no room among the fields,
  // so the running offset stays. A calculated field has no place in the record, and its offset is
  // not checked. Any other field must begin where the one before it ended.
  if (field.IsAutoInc()) {
    badOffset = field.Offset != kRecordId;
  } else if (!field.Calculated) {
    badOffset = field.Offset != runningOffset;
    runningOffset += field.DataSize + 1u;
  }
  if (badName || duplicate || field.Type == 0 || badSize || badValues || badDecimals || badOffset ||
      field.Number != position) {
    Fail(VDB_HEADERCORRUPT);
  }
}

// Fewer slots than the header counts are lost records. More were written ahead of the header
// (buffered appends of a process that was killed): never committed, and no committed record or
// index refers to them.
void TDataFile::ValidateFileLength() {
  const int64_t slots = StoredSlotCount();
  // Worked out in 64 bits, so that a damaged next record number of 0 gives -1 and is refused,
  // where 32 unsigned bits would give 4294967295.
  const int64_t committed = int64_t{LoadUInt32(&header_[kNextRecordNumber])} - 1;
  if (committed < 0 || committed > slots) Fail(VDB_HEADERCORRUPT);
  // Read as signed, so that a damaged value of 2^31 or more turns negative and is refused. A free
  // slot must also be among the committed ones.
  const auto firstFree = static_cast<int32_t>(LoadUInt32(&header_[kFirstFreeRecord]));
  if (firstFree < 0 || firstFree > committed) Fail(VDB_HEADERCORRUPT);
  // Compared in bytes and not in slots, so that part of a slot counts as a tail too: with 10
  // committed records and 20 bytes more, the slot count still says 10.
  uncommittedTail_ = GetSize() > SlotOffset(static_cast<uint32_t>(committed) + 1);
}

int64_t TDataFile::StoredSlotCount() {
  const int64_t size = GetSize();
  const int64_t start = RecordsStart();
  if (GetRecordSize() == 0 || size <= start) return 0;
  // Rounded down: a slot that the file holds in part is not counted.
  return (size - start) / GetRecordSize();
}

void TDataFile::CutUncommittedTail() {
  // The next record number names the first slot that is not committed: with 11, the cut falls
  // where record 10 ends.
  CutFileTo(SlotOffset(LoadUInt32(&header_[kNextRecordNumber])));
  uncommittedTail_ = false;
}

// Returns the record borrowed, and the caller gives it back with ReleaseRecord. False, with a null
// record, means that another session changed the table and nothing was read. A cached record is
// returned without asking about other sessions.
bool TDataFile::GetRecord(TTableFileCursor* cursor, uint32_t n, TRecordRead read,
                          TRecord*& record) {
  record = nullptr;
  if (n == 0) Fail(VDB_FILECORRUPT);
  // Slots have no place in a file whose header says records take no room (a damaged header that
  // opens only so that it can be verified and repaired).
  if (GetRecordSize() == 0) Fail(VDB_HEADERCORRUPT);
  const uint32_t next = LoadUInt32(&header_[kNextRecordNumber]);
  // The number after the last record asks for a new slot, which is made in the cache without
  // reading the file.
  if (n == next) {
    record = AppendSlot(n);
    return true;
  }
  record = BorrowCached(n);
  if (record != nullptr) return true;
  if (ChangedByOtherSession(cursor)) return false;
  uint32_t count = 1;
  if (read.ReadAhead) {
    if (read.UseCursorCount && cursor != nullptr) {
      count = cursor->ReadAheadCount(n, read.Forward, readAheadCount_);
      // Records that do not follow each other in the file (index order) are read as a batch.
      if (count <= 1 && ReadUpcomingRecords(*cursor, n, read.Forward)) {
        record = BorrowCached(n);
        if (record != nullptr) return true;
      }
    } else {
      // Stops the read at the last counted record: with next 101 and n 98, at most 98, 99 and 100
      // are read.
      count = std::min(readAheadCount_, next > n ? next - n : 1);
    }
    count = std::max<uint32_t>(count, 1);
    // A backward read ends at n and covers the slots before it, of which there are only n with n
    // itself: from record 3 at most 3, 2 and 1.
    if (!read.Forward) count = std::min(count, n);
  }
  record = ReadAndBorrow(n, count, read.Forward);
  return true;
}

// Copies the images of `count` records from n on into the caller's buffer without adding them to
// the cache. False means that another session changed the table and the images are not to be used.
bool TDataFile::ReadRecordImages(TTableFileCursor* cursor, uint32_t n, uint32_t count,
                                 std::span<uint8_t> images) {
  const uint16_t size = GetRecordSize();
  if (n == 0) Fail(VDB_FILECORRUPT);
  if (size == 0) Fail(VDB_HEADERCORRUPT);
  // Added in 64 bits, so that a large count cannot wrap round past the check.
  if (n + uint64_t{count} > LoadUInt32(&header_[kNextRecordNumber])) Fail(kBadSlotError);
  if (images.size() < std::size_t{count} * size) Fail(VDB_FILECORRUPT);
  const auto cached = [this](uint32_t slot) { return cache_.FindByNumber(slot); };
  int64_t got = 0;
  bool allCached = true;
  // One record missing from the cache has the whole run read with one call; the loop below then
  // puts the cached images over the stored ones. When all are cached, the file is not touched.
  for (uint32_t i = 0; i < count && allCached; ++i) allCached = cached(n + i) != nullptr;
  if (!allCached) {
    if (ChangedByOtherSession(cursor)) return false;
    ++counters_.Reads;
    ++counters_.PhysicalReads;
    const auto started = std::chrono::steady_clock::now();
    got = ReadAt(SlotOffset(n), images.data(), int64_t{count} * size, true);
    mappingCost_.NoteRead(got, NanosecondsSince(started));
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* image = images.data() + std::size_t{i} * size;
    // The cache holds what this session changed and has not written yet.
    if (const TRecord* record = cached(n + i)) {
      std::memcpy(image, record->GetBuffer(), size);
    } else if (int64_t{i + 1} * size <= got) {
      TRecord::ReadyStoredImage(image, size, n + i, IsEncrypted());
    } else {
      Fail(ShortReadAllowed() ? kBadSlotError : VDB_READERR);
    }
  }
  return true;
}

// Brings the records the cursor will visit next into the cache, n among them. False when there is
// nothing to gain or n cannot be part of the batch; GetRecord then reads n by itself. The numbers
// are gathered in a member so that its memory serves again.
bool TDataFile::ReadUpcomingRecords(TTableFileCursor& cursor, uint32_t n, bool forward) {
  std::vector<uint32_t>& numbers = batchNumbers_;
  // Half the cache at most, so that the batch does not push its own records out.
  const uint32_t limit = std::min(ScanReadCount(), std::max<uint32_t>(CacheLimit() / 2, 1));
  cursor.UpcomingRecords(n, forward, limit, numbers);
  if (numbers.size() < 2) return false;
  // Cached records are current already; a slot the file does not hold whole is left to the read
  // of that record alone, which reports it.
  const uint32_t next = LoadUInt32(&header_[kNextRecordNumber]);
  const int64_t fileSize = GetSize();
  const uint16_t size = GetRecordSize();
  std::erase_if(numbers, [&](uint32_t k) {
    return k == 0 || k >= next || SlotOffset(k) + size > fileSize ||
           cache_.FindByNumber(k) != nullptr;
  });
  if (std::find(numbers.begin(), numbers.end(), n) == numbers.end()) return false;
  // Sorting puts neighbours side by side for ReadRecordRuns and the highest number last, where
  // CacheMappedRecords looks for the end it must map. {7, 3, 8, 3} becomes {3, 7, 8}.
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  if (!CacheMappedRecords(numbers, fileSize)) ReadRecordRuns(numbers);
  return true;
}

// Needs `numbers` sorted and not empty. False leaves the records to physical reads, with none of
// them placed yet.
bool TDataFile::CacheMappedRecords(std::span<const uint32_t> numbers, int64_t fileSize) {
  if (!StoredImagesShowTheTable()) return false;
  if (!MapAtLeast(SlotOffset(numbers.back()) + GetRecordSize(), fileSize)) return false;
  ++counters_.Reads;
  for (const uint32_t k : numbers) PlaceSlotImage(k, mapping_.Start() + SlotOffset(k));
  return true;
}

void TDataFile::ReadRecordRuns(std::span<const uint32_t> numbers) {
  std::size_t start = 0;
  // Runs one step past the last number to close the last run: {3, 7, 8} gives a read of 1 record
  // at 3 and one of 2 records at 7.
  for (std::size_t i = 1; i <= numbers.size(); ++i) {
    if (i < numbers.size() && numbers[i] == numbers[i - 1] + 1) continue;
    const auto count = static_cast<uint32_t>(i - start);
    // The records are wanted in the cache only, so the one that comes back borrowed is released at
    // once.
    ReleaseRecord(ReadAndBorrow(numbers[start], count, true));
    start = i;
  }
}

uint32_t TDataFile::ScanReadCount() const {
  const uint16_t recordSize = GetRecordSize();
  // With records of 200 bytes this is 262144 / 200 = 1310; a record larger than the aim is still
  // read, one at a time.
  return recordSize == 0 ? 1 : std::max<uint32_t>(1, kScanReadBytes / recordSize);
}

// Has three outcomes: true with `images` set points into the mapping; true with null tells the
// caller to read the records another way; false means that another session changed the table.
bool TDataFile::MappedRecordImages(TTableFileCursor* cursor, uint32_t n, uint32_t count,
                                   const uint8_t*& images) {
  images = nullptr;
  const uint16_t size = GetRecordSize();
  if (n == 0) Fail(VDB_FILECORRUPT);
  if (size == 0) Fail(VDB_HEADERCORRUPT);
  if (n + uint64_t{count} > LoadUInt32(&header_[kNextRecordNumber])) Fail(kBadSlotError);
  if (scanPasses_ <= kScansBeforeMapping || !mappingCost_.MappingPays() ||
      !StoredImagesShowTheTable()) {
    return true;
  }
  if (ChangedByOtherSession(cursor)) {
    mapping_.Drop();
    return false;
  }
  // A record changed in the cache is newer than its stored image, so one such record keeps the
  // whole run from being taken from the mapping.
  if (SlotsChangedInCache(n, count)) return true;
  // Reading mapped bytes the file no longer holds would kill the process; a file cut short under
  // the table is left to the physical read, which reports it.
  const int64_t end = SlotOffset(n) + int64_t{count} * size;
  const int64_t fileSize = GetSize();
  if (fileSize < end || !MapAtLeast(end, fileSize)) return true;
  ++counters_.Reads;
  images = mapping_.Start() + SlotOffset(n);
  if (mappingCost_.Judging()) TimeFirstTouch(SlotOffset(n), end);
  return true;
}

// Times how long the system takes to bring mapped pages in, by reading one byte of each page.
// Pages touched before would seem to cost nothing, so only the part past touchedUpTo_ is timed:
// with 8192 touched, the range from 4096 to 20480 is timed from 8192 on, in three touches. A new
// mapping starts again from 0.
void TDataFile::TimeFirstTouch(int64_t from, int64_t end) {
  if (touchedMapping_ != mapping_.Maps()) {
    touchedMapping_ = mapping_.Maps();
    touchedUpTo_ = 0;
  }
  from = std::max(from, touchedUpTo_);
  if (from >= end) return;
  constexpr int64_t kPageBytes = 4096;
  const auto started = std::chrono::steady_clock::now();
  for (int64_t at = from; at < end; at += kPageBytes) {
    // The volatile read keeps the compiler from dropping a load whose value is not used.
    static_cast<void>(*static_cast<const volatile uint8_t*>(mapping_.Start() + at));
  }
  mappingCost_.NoteFirstTouch(end - from, NanosecondsSince(started));
  touchedUpTo_ = end;
}

// The counterpart of MappedRecordImages for one record, without waiting for scan passes. True with
// a null image sends the caller to another way of reading; false reports another session's change.
bool TDataFile::MappedSlotImage(TTableFileCursor* cursor, uint32_t n, const uint8_t*& image) {
  image = nullptr;
  if (!StoredImagesShowTheTable()) return true;
  if (n == 0 || n >= LoadUInt32(&header_[kNextRecordNumber]) || RecordCached(n)) return true;
  if (ChangedByOtherSession(cursor)) return false;
  // Asking the file's size costs a system call; it is asked again only past the end known.
  const int64_t end = SlotOffset(n) + GetRecordSize();
  // The known end holds until the cache is dropped or CutFileTo sets it to 0. A file that has
  // grown is asked again as soon as a slot lies past the old end.
  if (knownFileEndDrop_ != cacheDrop_ || end > knownFileEnd_) {
    knownFileEnd_ = GetSize();
    knownFileEndDrop_ = cacheDrop_;
    if (end > knownFileEnd_) return true;
  }
  if (!MapAtLeast(end, knownFileEnd_)) return true;
  image = mapping_.Start() + SlotOffset(n);
  return true;
}

bool TDataFile::StoredImagesDirectlyReadable() const {
  return StoredImagesShowTheTable() && OsDescriptor() >= 0;
}

bool TDataFile::StoredImagesShowTheTable() const {
  // Each condition keeps the file's bytes equal to the table's: no other session writes them,
  // there is a file at all, its images are not scrambled, and no gathered writes are still waiting
  // outside it.
  return Exclusive() && !InMemory() && !IsEncrypted() && !CapturingWrites();
}

// Reads without touching the cache, the counters or the cost figures, and without checking the
// range. AcceptDirectImages must be asked before the images are used.
bool TDataFile::ReadStoredImagesDirectly(uint32_t n, uint32_t count, uint8_t* images) const {
  const uint16_t size = GetRecordSize();
  const int64_t bytes = int64_t{count} * size;
  if (ReadFullyAt(OsDescriptor(), images, bytes, SlotOffset(n)) != bytes) return false;
  // Readied here, on the thread whose cache holds them now, rather than on the visit's.
  for (uint32_t i = 0; i < count; ++i) {
    TRecord::ReadyStoredImage(images + std::size_t{i} * size, size, n + i, IsEncrypted());
  }
  return true;
}

// Settles a read made by ReadStoredImagesDirectly: if the table or one of these records changed
// meanwhile, the images are stale and false is returned. Otherwise the read is counted, with the
// time it took.
bool TDataFile::AcceptDirectImages(TTableFileCursor* cursor, uint32_t n, uint32_t count,
                                   int64_t nanoseconds) {
  if (ChangedByOtherSession(cursor) || SlotsChangedInCache(n, count)) return false;
  ++counters_.Reads;
  ++counters_.PhysicalReads;
  mappingCost_.NoteRead(int64_t{count} * GetRecordSize(), nanoseconds);
  return true;
}

uint32_t TDataFile::MappedRunCount() const {
  const uint16_t recordSize = GetRecordSize();
  return recordSize == 0 ? 1 : std::max<uint32_t>(1, kMappedRunBytes / recordSize);
}

bool TDataFile::MapAtLeast(int64_t end, int64_t fileSize) {
  return mapping_.MapAtLeast(OsDescriptor(), end, fileSize);
}

// A load from mapped memory cannot return an error, so a page that could not be read in shows only
// here. Call it after mapped images were used and before their results are relied on.
void TDataFile::CheckMappedReads() {
  if (!mapping_.Faulted()) return;
  mapping_.Drop();
  Fail(VDB_READERR);
}

bool TDataFile::SlotsChangedInCache(uint32_t n, uint32_t count) {
  const std::vector<uint32_t>& changed = cache_.ChangedNumbers();
  // Testing number >= n first keeps the subtraction from wrapping, and subtracting avoids an
  // overflow of n + count. For 5 records from 10 on, 14 gives 4 and is inside, 15 gives 5 and is
  // not.
  return std::any_of(changed.begin(), changed.end(),
                     [n, count](uint32_t number) { return number >= n && number - n < count; });
}

void TDataFile::ReleaseRecord(TRecord* record) {
  if (record != nullptr) record->DecUseCount();
}

// Takes the head of the free chain, or a new slot at the end. On success the record stays borrowed
// for the caller; false comes from GetRecord when another session changed the table.
bool TDataFile::AllocRecordSlot(TTableFileCursor* cursor, TRecord*& record) {
  const uint32_t slot = GetFreeRecordHead();
  // Noted before GetRecord, which raises the next record number when it appends; afterwards the
  // comparison would fail for a new slot.
  const bool fresh = slot == LoadUInt32(&header_[kNextRecordNumber]);
  if (!GetRecord(cursor, slot, kNoReadAhead, record)) return false;
  // A chain that leads to a record in use (say, a header that was not written after its slot was
  // taken) would have the insert overwrite that record.
  if (!fresh && !record->IsDeleted()) {
    ReleaseRecord(record);
    record = nullptr;
    Fail(VDB_FILECORRUPT);
  }
  const uint32_t nextFree = record->GetNextFree();
  // The chain now starts at the slot after the one taken: with 7 leading to 3, taking 7 leaves 3
  // as the first free.
  if (nextFree != LoadUInt32(&header_[kFirstFreeRecord])) {
    StoreUInt32(&header_[kFirstFreeRecord], nextFree);
    header_[kHeaderChanged] = 1;
  }
  return true;
}

// Puts the slot at the front of the free chain: with 3 as the first free, freeing 7 makes 7 lead
// to 3 and the header name 7. Both changes stay in memory until the record and the header are
// written.
void TDataFile::FreeRecordSlot(TRecord* record) {
  const uint32_t head = GetFreeRecordHead();
  const uint32_t next = LoadUInt32(&header_[kNextRecordNumber]);
  record->SetDeleted();
  // A head equal to the next record number stands for appending and is no freed slot, so the chain
  // ends here with 0.
  record->SetNextFree(head == next ? 0 : head);
  if (LoadUInt32(&header_[kFirstFreeRecord]) != record->RecordNumber()) {
    StoreUInt32(&header_[kFirstFreeRecord], record->RecordNumber());
    header_[kHeaderChanged] = 1;
  }
}

uint32_t TDataFile::GetFreeRecordHead() const {
  const uint32_t firstFree = LoadUInt32(&header_[kFirstFreeRecord]);
  // With an internal primary index freed slots are passed over, and an insert gets a new number.
  if (firstFree == 0 || table_.UsesInternalPrimaryIndex()) {
    return LoadUInt32(&header_[kNextRecordNumber]);
  }
  return firstFree;
}

bool TDataFile::WriteDirtyRecords() { return WriteDirtySlots(); }

void TDataFile::ClearRecordCache() {
  cache_.Clear();
  NoteCacheDropped();
}

void TDataFile::NoteCacheDropped() {
  // Shared by the data files of the process, so that no two drops get the same number and one
  // noted earlier cannot match a later state by chance.
  static std::atomic<uint64_t> drops{0};
  cacheDrop_ = ++drops;
}

void TDataFile::TrimRecordCache() {
  cache_.Trim(CacheLimit(), [this] {
    if (!table_.KeepsChangesInCache()) WriteDirtyRecords();
  });
}

void TDataFile::SortRecords(const TSortRequest& request) { TPhysicalSort(*this, request).Run(); }

// Locks one byte for the record, counted down from kRecordLockBase, so that different records lock
// different bytes.
bool TDataFile::LockRecord(uint32_t n) { return LockRange(true, kRecordLockBase - n, 1); }

bool TDataFile::UnlockRecord(uint32_t n) { return LockRange(false, kRecordLockBase - n, 1); }

bool TDataFile::LockWriteSemaphore() {
  for (int attempt = 1; attempt <= kSemaphoreAttempts; ++attempt) {
    if (TryLockWriteSemaphore()) return true;
    // No wait follows the last attempt, as nothing would be tried after it.
    if (attempt < kSemaphoreAttempts) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSemaphoreWaitMs));
    }
  }
  return false;
}

bool TDataFile::TryLockWriteSemaphore() { return LockRange(true, kWriteSemaphoreOffset, 1); }

bool TDataFile::UnlockWriteSemaphore() { return LockRange(false, kWriteSemaphoreOffset, 1); }

uint16_t TDataFile::GetFieldCount() const { return LoadUInt16(&header_[kFieldCount]); }
uint16_t TDataFile::GetBlobFieldCount() const { return LoadUInt16(&header_[kBlobFieldCount]); }
uint16_t TDataFile::GetRecordSize() const { return LoadUInt16(&header_[kRecordSize]); }
uint16_t TDataFile::GetLanguageId() const { return LoadUInt16(&header_[kLanguageId]); }
uint16_t TDataFile::GetSortId() const { return LoadUInt16(&header_[kSortId]); }
uint16_t TDataFile::GetUserMajorVersion() const { return LoadUInt16(&header_[kUserMajorVersion]); }
uint16_t TDataFile::GetUserMinorVersion() const { return LoadUInt16(&header_[kUserMinorVersion]); }
uint32_t TDataFile::GetLastAutoIncValue() const { return LoadUInt32(&header_[kLastAutoInc]); }

uint16_t TDataFile::GetBlobBlockSize() const {
  // The header field has 32 bits, of which the low 16 are read. A stored 0 stands for the default
  // size.
  const uint16_t size = LoadUInt16(&header_[kBlobBlockSize]);
  return size == 0 ? kDefaultBlobBlockSize : size;
}

uint32_t TDataFile::GetPhysicalRecordCount() const {
  return LoadUInt32(&header_[kNextRecordNumber]) - 1;
}

uint32_t TDataFile::NextAutoIncValue() {
  const uint32_t last = GetLastAutoIncValue();
  // Starting again at 1 would hand out IDs that records still carry.
  if (last >= kMaxAutoIncValue) Fail(VDB_TABLEFULL);
  StoreUInt32(&header_[kLastAutoInc], last + 1);
  header_[kHeaderChanged] = 1;
  return last + 1;
}

void TDataFile::SetLastAutoIncValue(uint32_t value) {
  if (value == GetLastAutoIncValue()) return;
  StoreUInt32(&header_[kLastAutoInc], value);
  header_[kHeaderChanged] = 1;
}

uint32_t TDataFile::NextBlobChangeNumber() {
  const uint32_t last = LoadUInt32(&header_[kBlobChangeNumber]);
  // Unlike the auto-increment value this one starts again at 1, so numbers can repeat after a very
  // long time; 0 is not handed out.
  const uint32_t next = last >= kMaxAutoIncValue ? 1 : last + 1;
  StoreUInt32(&header_[kBlobChangeNumber], next);
  header_[kHeaderChanged] = 1;
  return next;
}

bool TDataFile::IsEncrypted() const { return header_[kEncrypted] != 0; }

std::string TDataFile::GetDescription() const {
  return HeaderText(kDescription, kDescriptionCapacity);
}

std::string TDataFile::GetPassword() const {
  return IsEncrypted() ? HeaderText(kPassword, kPasswordCapacity) : std::string();
}

void TDataFile::SetTableInfo(std::string_view password, std::string_view description,
                             uint32_t lastAutoIncValue, uint16_t userMajorVersion,
                             uint16_t userMinorVersion) {
  // A table that is not encrypted stores an empty password, whatever the caller passed.
  StoreHeaderText(kPassword, kPasswordCapacity, IsEncrypted() ? password : std::string_view());
  StoreHeaderText(kDescription, kDescriptionCapacity, description);
  StoreUInt32(&header_[kLastAutoInc], lastAutoIncValue);
  StoreUInt16(&header_[kUserMajorVersion], userMajorVersion);
  StoreUInt16(&header_[kUserMinorVersion], userMinorVersion);
  header_[kHeaderChanged] = 1;
}

// The pointer leads into fields_ and is good only until the fields are loaded again or the file is
// closed.
const TFieldDescriptor* TDataFile::GetFieldDef(uint16_t position) const {
  if (position == 0 || position > fields_.size()) return nullptr;
  return &fields_[position - 1];
}

std::optional<TFieldDescriptor> TDataFile::FindFieldDef(uint16_t fieldNumber) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].Number != fieldNumber) continue;
    TFieldDescriptor copy = fields_[i];
    // The position is set in the copy from its place in the list, counted from 1, so callers need
    // not rely on what the kept descriptor holds.
    copy.Position = static_cast<uint16_t>(i + 1);
    return copy;
  }
  return std::nullopt;
}

std::optional<TFieldDescriptor> TDataFile::FindFieldDefByName(std::string_view name) const {
  const uint16_t position = FieldPositionOf(name);
  if (position == 0) return std::nullopt;
  TFieldDescriptor copy = fields_[position - 1];
  copy.Position = position;
  return copy;
}

uint16_t TDataFile::FieldPositionOf(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (SameFieldName(fields_[i].Name, name)) return static_cast<uint16_t>(i + 1);
  }
  return 0;
}

// Takes over only what leaves the record's layout alone. Type, sizes and offset stay, because the
// stored records are laid out by them. A position out of range is ignored.
void TDataFile::UpdateFieldDef(uint16_t position, const TFieldDescriptor& field) {
  if (position == 0 || position > fields_.size()) return;
  TFieldDescriptor& target = fields_[position - 1];
  target.Number = field.Number;
  target.Name = field.Name;
  target.SubType = field.SubType;
  target.Description = field.Description;
  target.Required = field.Required;
  target.MinValue = field.MinValue;
  target.MaxValue = field.MaxValue;
  target.DefaultValue = field.DefaultValue;
  descriptorsChanged_ = true;
}

void TDataFile::Fail(uint16_t code) const {
  // The errors raised here come from what the data says and not from a failed system call, so an
  // errno left by an earlier call is cleared.
  errno = 0;
  SignalEngineError(code, {.Database = table_.DirectoryName(), .Table = table_.TableName()});
}

int64_t TDataFile::RecordsStart() const { return data_file_format::RecordsOffset(GetFieldCount()); }

int64_t TDataFile::SlotOffset(uint32_t n) const {
  // n must be at least 1, as n - 1 is unsigned. With records of 200 bytes, record 3 begins 400
  // bytes after the first.
  return RecordsStart() + static_cast<int64_t>(n - 1) * GetRecordSize();
}

uint32_t TDataFile::CacheLimit() const {
  const TTableFileSettings& session = table_.Session();
  const uint16_t recordSize = GetRecordSize();
  if (recordSize == 0) return session.DataBufferCount();
  // The smaller of two limits, the bytes and the count: 1000000 bytes hold 5000 records of 200,
  // but a count of 1024 wins. It is 0 when a single record is larger than the buffer.
  return std::min(session.DataBufferSize() / recordSize, session.DataBufferCount());
}

// The file does not grow here: the slot exists in the cache, and the header counts it in memory.
// The limits are checked first and the count is raised last, so a failure on the way leaves the
// header as it was.
TRecord* TDataFile::AppendSlot(uint32_t n) {
  const uint64_t end =
      static_cast<uint64_t>(RecordsStart()) + static_cast<uint64_t>(n) * GetRecordSize();
  if (n > kMaxRecordCount || end > kMaxFileSize) Fail(VDB_TABLEFULL);
  TRecord* record = BorrowNewSlot(n);
  StoreUInt32(&header_[kNextRecordNumber], n + 1);
  MarkHeaderChanged();
  return record;
}

void TDataFile::InitCachedEntry(TRecord& record, uint32_t number) {
  record.SetOwner(this);
  record.SetRecordSize(GetRecordSize());
  record.ResetUseCount();
  record.SetRecordNumber(number);
  record.Clear(false);
}

// Must follow any change of the record size, since the read-ahead and the cache's capacity derive
// from it: records of 200 bytes give a read-ahead of 8192 / 200 = 40.
void TDataFile::SetRecordSizing() {
  const uint16_t recordSize = GetRecordSize();
  readAheadCount_ = recordSize == 0 ? 1 : std::max<uint32_t>(1, kReadAheadBytes / recordSize);
  cache_.SetCapacity(CacheLimit());
}

void TDataFile::CutFileTo(int64_t size) {
  knownFileEnd_ = 0;
  // A write of no bytes cuts the file at the offset. The known end was reset before it, as
  // MappedSlotImage could otherwise hand out mapped bytes past the new end.
  WriteAt(size, nullptr, 0);
  FlushIfForced();
}

std::string TDataFile::HeaderText(int offset, int capacity) const {
  return DataHeaderText(header_.data(), offset, capacity);
}

std::string DataHeaderText(const uint8_t* header, int offset, int capacity) {
  // The text is stored as a length byte and its characters. A damaged length is held to the
  // capacity, so that the copy stays within the field: 200 in a field of 50 reads 50.
  const int length = std::min<int>(header[offset], capacity);
  std::string text(reinterpret_cast<const char*>(&header[offset + 1]),
                   static_cast<std::size_t>(length));
  if (header[data_file_format::kEncrypted] != 0) {
    UnscrambleBuffer(reinterpret_cast<uint8_t*>(text.data()), text.size(), TextScramblerSeeds());
  }
  return text;
}

void TDataFile::StoreHeaderText(int offset, int capacity, std::string_view text) {
  const std::string_view kept = LeftChars(text, static_cast<std::size_t>(capacity));
  // Clears the whole field with its length byte, so that nothing of a longer earlier text stays
  // behind a shorter one.
  std::memset(&header_[offset], 0, static_cast<std::size_t>(capacity) + 1);
  header_[offset] = static_cast<uint8_t>(kept.size());
  // An empty view may carry no address at all, which memcpy must not be given.
  if (!kept.empty()) std::memcpy(&header_[offset + 1], kept.data(), kept.size());
  // Scrambles just the characters kept, the same number that DataHeaderText unscrambles; the
  // length byte stays plain because it is needed first.
  if (IsEncrypted()) ScrambleBuffer(&header_[offset + 1], kept.size(), TextScramblerSeeds());
}

}  // namespace tuvaro::engine
