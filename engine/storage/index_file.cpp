#include "engine/storage/index_file.h"

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "engine/base/field_types.h"
#include "engine/base/page_scrambler.h"
#include "engine/base/string_routines.h"
#include "engine/files/file_list.h"
#include "engine/storage/table_file_locks.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

constexpr std::size_t kCacheGrowth = 4;
// A read from the system's cache takes a few microseconds, one from the disk a hundred or more.
constexpr auto kDiskWait = std::chrono::microseconds(40);
constexpr uint32_t kCacheBytesPerPage = 8192;

// An index name starts with a letter, '_' or a byte 128..254.
bool ValidIndexNameStart(std::string_view name) {
  if (name.empty()) return false;
  const auto first = static_cast<uint8_t>(name.front());
  return platform::IsAsciiLetter(first) || first == '_' || (first >= 128 && first <= 254);
}

}  // namespace

TIndexFile::TIndexFile(TTableFileOwner& table) : table_(table), pool_(this) {
  for (TSlotCache& cache : caches_) cache.capacity = CacheLimit();
  SetFileName(table.TableName());
}

TIndexFile::~TIndexFile() { Close(); }

std::size_t TIndexFile::CacheLimit() const {
  return table_.Session().DataBufferSize() / kCacheBytesPerPage;
}

// --- Lifecycle ------------------------------------------------------------------------------

void TIndexFile::Open() {
  if (IsOpen()) return;
  TFileHandler::Open();
  ReadHeader();
}

void TIndexFile::Close() {
  RemoveTemporaryIndexes();
  ClearPageCache(false);
  rangeMemo_.Clear();
  // A file opened again may be another one, under another descriptor.
  mapping_.Drop();
  mappedFileEnd_ = 0;
  TFileHandler::Close();
}

void TIndexFile::CreateFile() {
  TFileHandler::CreateFile();
  ++fileEdits_;
  InitNewIndexFileHeader(header_.data());
  storedHeader_ = header_;
  header_[kIndexHeaderChangedMarker] = 1;
  table_.MarkFilesWritten();
}

void TIndexFile::EmptyFile() {
  ++fileEdits_;
  WriteAt(kIndexPageSize, nullptr, 0);
  if (table_.Session().ForceBufferFlush()) Flush();
  header_[kIndexHeaderVersion] = kIndexFileVersion;
  StoreUInt32(&header_[kIndexHeaderNextPage], 1);
  StoreUInt32(&header_[kIndexHeaderRecordCount], 0);
  for (uint8_t slot = 0; slot < kIndexSlotCount; ++slot) {
    TIndexDescriptor descriptor = GetIndexDef(slot);
    descriptor.SetRootPage(0);
    descriptor.SetFreeHead(0);
    descriptor.SetDataRootPage(0);
    descriptor.StoreTo(Descriptor(slot));
  }
  MarkHeaderChanged();
}

// --- Header ---------------------------------------------------------------------------------

void TIndexFile::ReadHeader() {
  ++fileEdits_;
  ReadAt(0, header_.data(), kIndexPageSize, false);
  if (Encrypted()) UnscrambleBuffer(header_.data(), kIndexPageSize, PageScramblerSeeds());
  storedHeader_ = header_;
  header_[kIndexHeaderChangedMarker] = 0;
}

// The header as other sessions may see it: temporary descriptors are left out, and the permanent
// ones after them move down so that none falls beyond the stored count. A left-out slot keeps
// its free chain, which holds pages of this file.
void TIndexFile::BuildStoredHeader(uint8_t* image) const {
  std::memcpy(image, header_.data(), kIndexPageSize);
  const uint8_t count = std::min<uint8_t>(GetIndexCount(), kMaxSecondaryIndexes);
  std::vector<uint8_t> permanent;
  std::vector<uint8_t> temporary;
  for (uint8_t slot = 1; slot <= count; ++slot) {
    (IsTemporarySlot(slot) ? temporary : permanent).push_back(slot);
  }
  if (temporary.empty()) return;
  uint8_t target = 1;
  for (uint8_t slot : permanent) {
    std::memcpy(image + IndexDescriptorOffset(target++), Descriptor(slot), TIndexDescriptor::kSize);
  }
  for (uint8_t slot : temporary) {
    TIndexDescriptor left;
    left.SetFreeHead(GetIndexDef(slot).FreeHead());
    left.StoreTo(image + IndexDescriptorOffset(target++));
  }
  image[kIndexHeaderIndexCount] = static_cast<uint8_t>(permanent.size());
}

bool TIndexFile::WriteHeader(bool force) {
  if (!HeaderChanged() && !force) return false;
  StoreUInt32(&header_[kIndexHeaderChangeCounter], GetChangeCount() + 1);
  writeBuffer_.resize(std::max<std::size_t>(writeBuffer_.size(), kIndexPageSize));
  BuildStoredHeader(writeBuffer_.data());
  std::memcpy(storedHeader_.data(), writeBuffer_.data(), kIndexPageSize);
  if (Encrypted()) ScrambleBuffer(writeBuffer_.data(), kIndexPageSize, PageScramblerSeeds());
  WriteAt(0, writeBuffer_.data(), kIndexPageSize);
  table_.MarkFilesWritten();
  header_[kIndexHeaderChangedMarker] = 0;
  return true;
}

void TIndexFile::MarkHeaderChanged() {
  StoreUInt32(&header_[kIndexHeaderChangeCounter], GetChangeCount() + 1);
  header_[kIndexHeaderChangedMarker] = 1;
  table_.MarkFilesWritten();
}

bool TIndexFile::CheckHeaderChanged() {
  ReadAt(0, readBuffer_.data(), kIndexPageSize, false);
  if (Encrypted()) UnscrambleBuffer(readBuffer_.data(), kIndexPageSize, PageScramblerSeeds());
  if (std::memcmp(readBuffer_.data(), storedHeader_.data(), kIndexPageSize) == 0) return false;
  ++fileEdits_;
  TakeOverStoredHeader();
  storedHeader_ = readBuffer_;
  return true;
}

// The stored header (read into the read buffer) lacks this session's temporary indexes, as
// BuildStoredHeader left them out. They go back to the places they held among the permanent
// ones, each with the main file's free chain the stored header kept for it; their pages in the
// temporary file, cached pages and free chains follow them.
void TIndexFile::TakeOverStoredHeader() {
  const uint8_t count = std::min(GetIndexCount(), kMaxSecondaryIndexes);
  std::vector<uint8_t> temporary;
  for (uint8_t slot = 1; slot <= count; ++slot) {
    if (IsTemporarySlot(slot)) temporary.push_back(slot);
  }
  if (temporary.empty()) {
    header_ = readBuffer_;
    return;
  }
  const uint8_t storedCount = std::min(readBuffer_[kIndexHeaderIndexCount], kMaxSecondaryIndexes);
  if (storedCount + temporary.size() > kMaxSecondaryIndexes) table_.Fail(VDB_INDEXLIMIT);
  const auto stored = [&](uint8_t slot) {
    return readBuffer_.data() + IndexDescriptorOffset(slot);
  };
  std::array<uint8_t, kIndexPageSize> merged = readBuffer_;
  std::vector<uint8_t> targets;
  uint8_t target = 1;
  uint8_t permanent = 1;
  for (uint8_t slot = 1; slot <= count; ++slot) {
    uint8_t* to = merged.data() + IndexDescriptorOffset(target);
    if (IsTemporarySlot(slot)) {
      const TIndexDescriptor left = TIndexDescriptor::FromBytes(
          stored(static_cast<uint8_t>(storedCount + 1 + targets.size())));
      TIndexDescriptor kept = GetIndexDef(slot);
      kept.SetFreeHead(left.FreeHead());
      kept.SetRepairMark(left.RepairMark());
      kept.SetDataRootPage(left.DataRootPage());
      kept.StoreTo(to);
      targets.push_back(target);
    } else if (permanent <= storedCount) {
      std::memcpy(to, stored(permanent++), TIndexDescriptor::kSize);
    } else {
      continue;  // a permanent index the other session removed
    }
    ++target;
  }
  while (permanent <= storedCount) {
    std::memcpy(merged.data() + IndexDescriptorOffset(target++), stored(permanent++),
                TIndexDescriptor::kSize);
  }
  merged[kIndexHeaderIndexCount] = static_cast<uint8_t>(target - 1);
  MoveTemporarySlots(temporary, targets, merged);
}

void TIndexFile::MoveTemporarySlots(const std::vector<uint8_t>& from,
                                    const std::vector<uint8_t>& to,
                                    const std::array<uint8_t, kIndexPageSize>& newHeader) {
  std::vector<TSlotCache> caches;
  std::vector<uint32_t> freeHeads;
  for (uint8_t slot : from) {
    caches.push_back(std::exchange(caches_[slot], TSlotCache{}));
    caches_[slot].capacity = CacheLimit();
    freeHeads.push_back(std::exchange(temporaryFreeHead_[slot], 0));
  }
  // After another session's write the pages of the permanent indexes are stale, and the slots
  // they are cached under may now hold other indexes.
  ClearPageCache(false);
  header_ = newHeader;
  for (std::size_t i = 0; i < to.size(); ++i) {
    caches_[to[i]] = std::move(caches[i]);
    temporaryFreeHead_[to[i]] = freeHeads[i];
    RelabelCachedPages(to[i]);
  }
}

void TIndexFile::CheckVersion() const {
  if (header_[kIndexHeaderVersion] != kIndexFileVersion) table_.Fail(VDB_OLDVERSION);
}

void TIndexFile::SetRecordCount(uint32_t count) {
  if (count == GetRecordCount()) return;
  StoreUInt32(&header_[kIndexHeaderRecordCount], count);
  MarkHeaderChanged();
}

void TIndexFile::IncRecordCount() {
  StoreUInt32(&header_[kIndexHeaderRecordCount], GetRecordCount() + 1);
  MarkHeaderChanged();
}

void TIndexFile::DecRecordCount() {
  StoreUInt32(&header_[kIndexHeaderRecordCount], GetRecordCount() - 1);
  MarkHeaderChanged();
}

void TIndexFile::SetInternalPrimaryIndex(bool internal) {
  const bool changed = internal != HasInternalPrimaryIndex();
  header_[kIndexHeaderInternalPrimary] = internal;
  if (internal) {
    TIndexDescriptor primary = GetIndexDef(kPrimaryIndexSlot);
    ClearIndexDef(primary);
    primary.StoreTo(Descriptor(kPrimaryIndexSlot));
  }
  if (changed) MarkHeaderChanged();
}

void TIndexFile::ClearIndexDef(TIndexDescriptor& descriptor) {
  TIndexDescriptor cleared;
  cleared.SetFreeHead(descriptor.FreeHead());
  cleared.SetRepairMark(descriptor.RepairMark());
  cleared.SetDataRootPage(descriptor.DataRootPage());
  descriptor = cleared;
}

// --- Validation -----------------------------------------------------------------------------

bool TIndexFile::ValidPagePointer(uint32_t page) const {
  const uint32_t next = LoadUInt32(&header_[kIndexHeaderNextPage]);
  return page == 0 || (next > 1 && page < next);
}

// User indexes take any field but a BLOB; "Sys Text" takes string and memo fields only.
bool TIndexFile::AcceptsKeyField(uint8_t slot, const std::optional<TKeyFieldInfo>& field) {
  if (!field) return false;
  if (slot == kSysTextSlot) {
    return field->Type == kTypeString ||
           (field->Type == kTypeBlob && field->SubType == kSubTypeMemo);
  }
  return field->Type != kTypeBlob;
}

void TIndexFile::ValidatePagePointers(uint8_t slot) const {
  const TIndexDescriptor descriptor = GetIndexDef(slot);
  for (uint32_t page : {descriptor.RootPage(), descriptor.FreeHead(), descriptor.DataRootPage()}) {
    if (!ValidPagePointer(page)) FailHeader();
  }
}

void TIndexFile::ValidateSlot(uint8_t slot) const {
  const TIndexDescriptor descriptor = GetIndexDef(slot);
  const bool internalPrimary = slot == kPrimaryIndexSlot && HasInternalPrimaryIndex();
  if (slot == kPrimaryIndexSlot) {
    if (!descriptor.Name().empty() || (!descriptor.Unique() && !internalPrimary)) FailHeader();
  } else {
    const std::string name = descriptor.Name();
    const std::string_view trimmed = TrimChar(name, " ");
    if (!ValidIndexNameStart(trimmed)) FailHeader();
    for (uint8_t other = 1; other <= GetIndexCount(); ++other) {
      const std::string otherName = GetIndexDef(other).Name();
      if (other != slot && platform::EqualsNoCase(TrimChar(otherName, " "), trimmed)) FailHeader();
    }
  }
  if (descriptor.FieldCount() > kMaxKeyFields) FailHeader();
  uint32_t keyBytes = 0;
  bool ended = false;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    const uint16_t number = descriptor.FieldNumber(i);
    if (number == 0) {
      ended = true;
      continue;
    }
    if (ended) FailHeader();
    const std::optional<TKeyFieldInfo> field = table_.FieldInfo(number);
    if (!field && internalPrimary) break;
    if (!AcceptsKeyField(slot, field)) FailHeader();
    keyBytes += field->KeySize + 1u;
  }
  if ((keyBytes == 0 && !internalPrimary) || keyBytes > kMaxKeyFieldBytes) FailHeader();
  // Keys are built and searched at the stored size in buffers of the largest key: a size the
  // fields do not give would overrun them.
  const bool suffixed = slot != kPrimaryIndexSlot && !descriptor.Unique();
  if (descriptor.KeySize() != keyBytes + (suffixed ? kRecordIdSuffixSize : 0u)) FailHeader();
  ValidatePagePointers(slot);
}

// The last secondary slot whose index has pages. A removed index gives its pages back and its
// root with them, and a temporary one is never stored with its root: a root in a slot beyond the
// count is an index that a damaged count byte left out.
uint8_t TIndexFile::LastSlotWithPages() const {
  for (uint8_t slot = kMaxSecondaryIndexes; slot >= 1; --slot) {
    if (GetRootPage(slot) != 0) return slot;
  }
  return 0;
}

void TIndexFile::ValidateHeader() const {
  CheckVersion();
  if (StoredIndexCount() > kMaxSecondaryIndexes || LastSlotWithPages() > StoredIndexCount()) {
    FailHeader();
  }
  for (uint8_t slot = 0; slot <= GetIndexCount(); ++slot) ValidateSlot(slot);
  // The system indexes' keys have fixed sizes, which key building relies on.
  if (GetIndexDef(kSysDeletedSlot).KeySize() != kSysDeletedKeySize) FailHeader();
  const TIndexDescriptor text = GetIndexDef(kSysTextSlot);
  if (text.KeySize() != kSysTextKeySize || text.FieldCount() > kMaxKeyFields) FailHeader();
  bool ended = false;
  for (int i = 0; i < kMaxKeyFields; ++i) {
    const uint16_t number = text.FieldNumber(i);
    if (number == 0) {
      ended = true;
      continue;
    }
    if (ended || !AcceptsKeyField(kSysTextSlot, table_.FieldInfo(number))) FailHeader();
  }
  ValidatePagePointers(kSysTextSlot);
}

// --- Verification and repair ----------------------------------------------------------------

struct TIndexFile::TVerifyRun {
  const TVerifyLog& log;
  bool verifyOnly;
  int findings = 0;

  bool Repairing() const { return !verifyOnly; }
  bool Clean() const { return findings == 0; }
  void Found() { ++findings; }
  // Logs a finding; a repair adds what it did.
  void Report(std::string finding, std::string_view repaired = ", error fixed") {
    Found();
    if (Repairing()) finding += repaired;
    if (log) log(finding);
  }
};

namespace {

bool HasFieldAfter(const TIndexDescriptor& descriptor, int position) {
  for (int i = position + 1; i < kMaxKeyFields; ++i) {
    if (descriptor.FieldNumber(i) != 0) return true;
  }
  return false;
}

// Drops key field `position`: the later fields, with their descending flags, move up one place.
void RemoveKeyField(TIndexDescriptor& descriptor, int position) {
  for (int i = position; i + 1 < kMaxKeyFields; ++i) {
    descriptor.SetFieldNumber(i, descriptor.FieldNumber(i + 1));
    descriptor.SetFieldDescending(i, descriptor.FieldDescending(i + 1));
  }
  descriptor.SetFieldNumber(kMaxKeyFields - 1, 0);
  descriptor.SetFieldDescending(kMaxKeyFields - 1, false);
}

}  // namespace

bool TIndexFile::VerifyHeader(const TVerifyLog& log, bool verifyOnly) {
  TVerifyRun run{log, verifyOnly};
  // A version the open refused is only reported here; the repair's end sets it.
  if (header_[kIndexHeaderVersion] != kIndexFileVersion)
    run.Report("Invalid version in index header");
  VerifyNextPageNumber(run);
  const uint8_t count = VerifyIndexCount(run);
  // The header on disk never holds a temporary index (those are this session's, in its own file,
  // and left out when the header is written): a flag read from it is damage, and would send the
  // index's pages to a file that does not exist. The system slots are checked too.
  for (uint8_t slot = 0; slot < kIndexSlotCount; ++slot) {
    if ((slot <= count || slot >= kSysDeletedSlot) && IsTemporarySlot(slot)) {
      run.Report("Invalid temporary index flag for index " + GetIndexDef(slot).Name());
      if (run.Repairing()) Descriptor(slot)[TIndexDescriptor::kTemporary] = 0;
    }
  }
  uniquenessInDoubt_.fill(false);
  for (uint8_t slot = 0; slot <= count; ++slot) {
    if (slot != kPrimaryIndexSlot) VerifyIndexName(run, slot);
    const int before = run.findings;
    const TKeyFieldScan scan = VerifyFieldNumbers(run, slot);
    if (slot == kPrimaryIndexSlot) VerifyPrimarySlot(run, scan.validFields);
    VerifyKeySize(run, slot, scan);
    // A mended definition may read unique where the index was not; the rebuild lets the data
    // tell before it drops a record for a repeated key.
    uniquenessInDoubt_[slot] = run.Repairing() && run.findings != before;
    VerifyPagePointers(run, slot);
  }
  const TKeyFieldScan text = VerifyFieldNumbers(run, kSysTextSlot);
  VerifyFieldCount(run, kSysTextSlot, text.validFields);
  VerifyPagePointers(run, kSysTextSlot);
  if (run.Repairing()) FinishHeaderRepair();
  return run.Clean();
}

// Pages are numbered in the order the file grew; the file holds every page the header counts
// (pages written ahead of it by a process that died may follow). A count beyond the file would
// place new pages far past its end. The rebuild that follows a finding numbers the pages anew.
void TIndexFile::VerifyNextPageNumber(TVerifyRun& run) {
  const uint32_t next = LoadUInt32(&header_[kIndexHeaderNextPage]);
  const auto pagesInFile =
      static_cast<uint64_t>(std::max<int64_t>(GetSize(), kIndexPageSize) / kIndexPageSize) - 1;
  if (next != 0 && next - 1 <= pagesInFile) return;
  run.Report("Invalid next page number in index header");
  if (run.Repairing()) {
    StoreUInt32(&header_[kIndexHeaderNextPage], static_cast<uint32_t>(pagesInFile + 1));
  }
}

// Slots 31 and 32 are never secondary indexes, whatever the count byte says. A count that leaves
// out an index with pages (a damaged byte) is raised to take it in again. One above 30 is taken
// as the indexes with pages show it, so that the definitions stay where the header still holds
// them; with none, and no records that a resurrected unique index could drop as duplicates, the
// run of sound descriptors from slot 1 counts.
uint8_t TIndexFile::VerifyIndexCount(TVerifyRun& run) {
  const uint8_t count = StoredIndexCount();
  const uint8_t withPages = LastSlotWithPages();
  if (count <= kMaxSecondaryIndexes && count >= withPages) return count;
  run.Report("Invalid index count of " + std::to_string(count) + " in header");
  uint8_t mended = std::max(count, withPages);
  if (count > kMaxSecondaryIndexes) {
    mended = withPages != 0 || GetRecordCount() != 0 ? withPages : SoundSlotsFromFirst();
  }
  if (run.Repairing()) SetIndexCount(mended);
  return mended;
}

uint8_t TIndexFile::SoundSlotsFromFirst() const {
  uint8_t slot = 0;
  while (slot < kMaxSecondaryIndexes) {
    const TIndexDescriptor descriptor = GetIndexDef(slot + 1);
    const std::string name = descriptor.Name();
    if (!ValidIndexNameStart(TrimChar(name, " ")) || descriptor.KeySize() == 0 ||
        descriptor.FieldCount() == 0 || descriptor.FieldCount() > kMaxKeyFields) {
      break;
    }
    ++slot;
  }
  return slot;
}

void TIndexFile::VerifyIndexName(TVerifyRun& run, uint8_t slot) {
  TIndexDescriptor descriptor = GetIndexDef(slot);
  const auto rename = [&] {
    if (!run.Repairing()) return;
    descriptor.SetName("_" + descriptor.Name());
    descriptor.StoreTo(Descriptor(slot));
  };
  if (!ValidIndexNameStart(TrimChar(descriptor.Name(), " "))) {
    run.Report("Invalid index name for index " + descriptor.Name());
    rename();
  }
  const std::string name = descriptor.Name();
  for (uint8_t other = 1; other <= std::min(GetIndexCount(), kMaxSecondaryIndexes); ++other) {
    const std::string otherName = GetIndexDef(other).Name();
    if (other != slot && platform::EqualsNoCase(TrimChar(otherName, " "), TrimChar(name, " "))) {
      run.Report("Duplicate index name for index " + name);
      rename();
      return;
    }
  }
}

// A field number is invalid when it names no field the slot accepts, or when it is a 0 with
// fields after it. Verifying reports each invalid number once; repairing removes it.
TIndexFile::TKeyFieldScan TIndexFile::VerifyFieldNumbers(TVerifyRun& run, uint8_t slot) {
  TIndexDescriptor descriptor = GetIndexDef(slot);
  const std::string name = descriptor.Name();
  TKeyFieldScan scan;
  int i = 0;
  while (i < kMaxKeyFields) {
    const uint16_t number = descriptor.FieldNumber(i);
    const std::optional<TKeyFieldInfo> field =
        number != 0 ? table_.FieldInfo(number) : std::nullopt;
    const bool valid = number == 0 ? !HasFieldAfter(descriptor, i) : AcceptsKeyField(slot, field);
    if (valid) {
      if (field) {
        ++scan.validFields;
        scan.keyBytes += field->KeySize + 1u;
      }
      ++i;
      continue;
    }
    run.Report("Invalid field number " + std::to_string(number) + " in index " + name,
               ", error fixed and field removed from index");
    if (run.Repairing()) {
      RemoveKeyField(descriptor, i);
    } else {
      ++i;
    }
  }
  if (run.Repairing()) descriptor.StoreTo(Descriptor(slot));
  return scan;
}

// The internal-primary flag is set exactly when slot 0 has no valid fields; slot 0 carries no
// name and, as a user-defined primary index, is unique.
void TIndexFile::VerifyPrimarySlot(TVerifyRun& run, uint8_t validFields) {
  const bool internal = validFields == 0;
  if (internal != HasInternalPrimaryIndex()) {
    run.Report("Invalid internal primary index flag in header");
    if (run.Repairing()) SetInternalPrimaryIndex(internal);
  }
  TIndexDescriptor primary = GetIndexDef(kPrimaryIndexSlot);
  if (primary.Name().empty() && (primary.Unique() || internal)) return;
  run.Found();
  if (!run.Repairing()) return;
  primary.SetName("");
  primary.SetUnique(true);
  primary.StoreTo(Descriptor(kPrimaryIndexSlot));
}

void TIndexFile::VerifyKeySize(TVerifyRun& run, uint8_t slot, const TKeyFieldScan& scan) {
  TIndexDescriptor descriptor = GetIndexDef(slot);
  const std::string name = descriptor.Name();
  if (scan.keyBytes > kMaxKeyFieldBytes || (scan.keyBytes == 0 && slot != kPrimaryIndexSlot)) {
    run.Report("Invalid key size of " + std::to_string(scan.keyBytes) + " for index " + name,
               ", error fixed and index removed");
    if (run.Repairing()) Descriptor(slot)[TIndexDescriptor::kRepairMark] = 1;
    return;
  }
  // Keys of a non-unique index end in the record ID; the primary index is always unique. Where
  // the stored size and the unique flag disagree, the size is the index's own reading, kept by
  // every key in its pages: taken from one damaged flag instead, a repair would drop every record
  // whose key repeats.
  const bool primary = slot == kPrimaryIndexSlot;
  const auto unsuffixed = static_cast<uint16_t>(scan.keyBytes);
  const auto suffixed = static_cast<uint16_t>(scan.keyBytes + kRecordIdSuffixSize);
  const uint16_t stored = descriptor.KeySize();
  if (stored != (primary || descriptor.Unique() ? unsuffixed : suffixed)) {
    run.Report("Invalid key size of " + std::to_string(stored) + " for index " + name);
    if (run.Repairing()) {
      if (!primary && (stored == unsuffixed || stored == suffixed)) {
        descriptor.SetUnique(stored == unsuffixed);
      } else {
        descriptor.SetKeySize(primary || descriptor.Unique() ? unsuffixed : suffixed);
      }
      descriptor.StoreTo(Descriptor(slot));
    }
  }
  VerifyFieldCount(run, slot, scan.validFields);
}

void TIndexFile::VerifyFieldCount(TVerifyRun& run, uint8_t slot, uint8_t validFields) {
  const TIndexDescriptor descriptor = GetIndexDef(slot);
  if (descriptor.FieldCount() == validFields) return;
  run.Report("Invalid key field count of " + std::to_string(descriptor.FieldCount()) +
             " for index " + descriptor.Name());
  if (run.Repairing()) Descriptor(slot)[TIndexDescriptor::kFieldCount] = validFields;
}

// Bad pointers need no fix here: a header with findings makes the repair rebuild every index
// from an emptied file.
void TIndexFile::VerifyPagePointers(TVerifyRun& run, uint8_t slot) {
  const TIndexDescriptor descriptor = GetIndexDef(slot);
  const std::string name = descriptor.Name();
  if (!ValidPagePointer(descriptor.RootPage())) {
    run.Report("Invalid root page pointer for index " + name);
  }
  if (!ValidPagePointer(descriptor.FreeHead())) {
    run.Report("Invalid free page pointer for index " + name);
  }
  if (!ValidPagePointer(descriptor.DataRootPage())) {
    run.Report("Invalid data root page pointer for index " + name);
  }
}

void TIndexFile::FinishHeaderRepair() {
  for (int slot = GetIndexCount(); slot >= 0; --slot) {
    if (Descriptor(static_cast<uint8_t>(slot))[TIndexDescriptor::kRepairMark] != 0) {
      DeleteIndexDef(static_cast<uint8_t>(slot), true);
    }
  }
  // The removals are done; the marks have no further meaning.
  for (uint8_t slot = 0; slot < kIndexSlotCount; ++slot) {
    Descriptor(slot)[TIndexDescriptor::kRepairMark] = 0;
  }
  ResetSystemIndexDescriptor(header_.data(), kSysDeletedSlot);
  ResetSystemIndexDescriptor(header_.data(), kSysTextSlot);
  header_[kIndexHeaderVersion] = kIndexFileVersion;
  MarkHeaderChanged();
}

// --- Descriptors ----------------------------------------------------------------------------

TIndexDescriptor TIndexFile::GetIndexDef(uint8_t slot) const {
  return TIndexDescriptor::FromBytes(Descriptor(slot));
}

std::array<uint16_t, kMaxKeyFields> TIndexFile::GetIndexFields(uint8_t slot) const {
  const TIndexDescriptor descriptor = GetIndexDef(slot);
  std::array<uint16_t, kMaxKeyFields> fields{};
  for (int i = 0; i < kMaxKeyFields; ++i) fields[i] = descriptor.FieldNumber(i);
  return fields;
}

bool TIndexFile::IsTemporarySlot(uint8_t slot) const {
  return slot < kIndexSlotCount && Descriptor(slot)[TIndexDescriptor::kTemporary] != 0;
}

void TIndexFile::SetIndexDef(uint8_t slot, const TIndexDescriptor& definition) {
  TIndexDescriptor stored = GetIndexDef(slot);
  const uint8_t* from = definition.Bytes();
  uint8_t* to = stored.Bytes();
  std::memcpy(to, from, TIndexDescriptor::kKeySize + 2);  // name and key size
  std::memcpy(to + TIndexDescriptor::kDescending, from + TIndexDescriptor::kDescending, 5);
  std::memcpy(to + TIndexDescriptor::kFieldDescending, from + TIndexDescriptor::kFieldDescending,
              kMaxKeyFields + 2 * kMaxKeyFields);
  stored.SetNoKeyCounts(definition.NoKeyCounts());
  stored.SetTemporary(definition.Temporary());
  stored.SetRootPage(0);
  to[TIndexDescriptor::kReserved94] = 0;
  std::memset(to + TIndexDescriptor::kReservedTail, 0, TIndexDescriptor::kSize - 102);
  stored.StoreTo(Descriptor(slot));
}

void TIndexFile::SetIndexNameAndFields(uint8_t slot, const TIndexDescriptor& definition) {
  TIndexDescriptor stored = GetIndexDef(slot);
  stored.SetName(definition.Name());
  for (int i = 0; i < kMaxKeyFields; ++i) stored.SetFieldNumber(i, definition.FieldNumber(i));
  stored.StoreTo(Descriptor(slot));
}

void TIndexFile::CheckKeyFields(const TIndexDescriptor& definition,
                                const std::string& indexName) const {
  for (int i = 0; i < definition.FieldCount() && i < kMaxKeyFields; ++i) {
    const std::optional<TKeyFieldInfo> field = table_.FieldInfo(definition.FieldNumber(i));
    if (field && field->Type == kTypeBlob) table_.Fail(VDB_SEARCHCOLREQD, indexName, field->Name);
  }
}

void TIndexFile::SetPrimaryIndexDef(const TIndexDescriptor& definition) {
  if (GetIndexDef(kPrimaryIndexSlot).KeySize() != 0) table_.Fail(VDB_PRIMARYKEYREDEFINE, "Primary");
  if (definition.FieldCount() > kMaxKeyFields) table_.Fail(VDB_INDEXLIMIT, "Primary");
  if (definition.FieldCount() == 0) {
    SetInternalPrimaryIndex(true);
    MarkHeaderChanged();
    return;
  }
  CheckKeyFields(definition, "Primary");
  header_[kIndexHeaderInternalPrimary] = 0;
  TIndexDescriptor stored = GetIndexDef(kPrimaryIndexSlot);
  stored.SetName("");
  stored.SetKeySize(definition.KeySize());
  stored.SetDescending(definition.Descending());
  stored.SetCaseInsensitive(definition.CaseInsensitive());
  stored.SetUnique(true);
  stored.SetNoKeyCounts(definition.NoKeyCounts());
  stored.SetCompression(definition.Compression());
  stored.SetFieldCount(definition.FieldCount());
  for (int i = 0; i < kMaxKeyFields; ++i) {
    stored.SetFieldDescending(i, definition.FieldDescending(i));
    stored.SetFieldNumber(i, definition.FieldNumber(i));
  }
  stored.StoreTo(Descriptor(kPrimaryIndexSlot));
  MarkHeaderChanged();
}

void TIndexFile::CheckSecondaryDefinition(const TIndexDescriptor& definition) const {
  const std::string name = definition.Name();
  if (GetIndexCount() >= kMaxSecondaryIndexes || definition.FieldCount() > kMaxKeyFields) {
    table_.Fail(VDB_INDEXLIMIT, name);
  }
  if (name.empty()) table_.Fail(VDB_INDEXNAMEREQUIRED, name);
  if (!ValidIndexNameStart(name)) table_.Fail(VDB_INVALIDINDEXNAME, name);
  for (uint8_t slot = 1; slot <= GetIndexCount(); ++slot) {
    const std::string other = GetIndexDef(slot).Name();
    if (platform::EqualsNoCase(TrimChar(other, " "), TrimChar(name, " "))) {
      table_.Fail(VDB_INDEXEXISTS, name);
    }
  }
  CheckKeyFields(definition, name);
}

uint8_t TIndexFile::AddSecondaryIndexDef(const TIndexDescriptor& definition) {
  CheckSecondaryDefinition(definition);
  if (definition.Temporary() && !temporaryFile_) CreateTemporaryFile();
  const auto slot = static_cast<uint8_t>(GetIndexCount() + 1);
  SetIndexCount(slot);
  TIndexDescriptor stored = GetIndexDef(slot);
  stored.SetName(definition.Name());
  stored.SetKeySize(definition.KeySize());
  stored.SetDescending(definition.Descending());
  stored.SetCaseInsensitive(definition.CaseInsensitive());
  stored.SetUnique(definition.Unique());
  stored.SetNoKeyCounts(definition.NoKeyCounts());
  stored.SetCompression(definition.Compression());
  stored.SetFieldCount(definition.FieldCount());
  for (int i = 0; i < kMaxKeyFields; ++i) {
    stored.SetFieldNumber(i, definition.FieldNumber(i));
    stored.SetFieldDescending(i, definition.FieldDescending(i));
  }
  stored.SetRootPage(0);
  stored.SetTemporary(definition.Temporary());
  // Pages cached for the slot's previous index belong to the main file; they must not be taken
  // for pages of a temporary index.
  if (definition.Temporary()) {
    WriteSlotPages(slot);
    ClearSlotCache(slot);
  }
  stored.StoreTo(Descriptor(slot));
  temporaryFreeHead_[slot] = 0;
  MarkHeaderChanged();
  return slot;
}

void TIndexFile::CreateTemporaryFile() {
  auto file = std::make_unique<TFileHandler>();
  file->SetInMemory(InMemory());
  file->SetTemporary(true);
  file->SetFileName(MakeUniqueFileName(table_.Session().GetPrivateDirectory(), ".IDX", InMemory()));
  file->CreateFile();
  temporaryFile_ = std::move(file);
  temporaryNextPage_ = 1;
}

void TIndexFile::DeleteIndexDef(uint8_t slot, bool remove) {
  if (slot == kPrimaryIndexSlot) {
    SetInternalPrimaryIndex(true);
  } else if (remove && slot <= GetIndexCount()) {
    // A temporary index's pages lie in the temporary file; kept in the cache, they would be
    // taken for (and written over) main-file pages once a permanent index gets the slot.
    if (IsTemporarySlot(slot)) ClearSlotCache(slot);
    const uint8_t last = GetIndexCount();
    std::array<uint8_t, TIndexDescriptor::kSize> saved;
    std::memcpy(saved.data(), Descriptor(slot), saved.size());
    const uint32_t savedTemporaryHead = temporaryFreeHead_[slot];
    for (uint8_t s = slot; s < last; ++s) {
      std::memcpy(Descriptor(s), Descriptor(s + 1), TIndexDescriptor::kSize);
      temporaryFreeHead_[s] = temporaryFreeHead_[s + 1];
      uniquenessInDoubt_[s] = uniquenessInDoubt_[s + 1];
      std::swap(caches_[s], caches_[s + 1]);
    }
    std::memcpy(Descriptor(last), saved.data(), saved.size());
    temporaryFreeHead_[last] = savedTemporaryHead;
    uniquenessInDoubt_[last] = false;
    for (uint8_t s = slot; s <= last; ++s) RelabelCachedPages(s);
    SetIndexCount(last - 1);
  }
  MarkHeaderChanged();
}

void TIndexFile::TakeAsNotUnique(uint8_t slot) {
  uniquenessInDoubt_[slot] = false;
  if (slot == kPrimaryIndexSlot) {
    SetInternalPrimaryIndex(true);
    return;
  }
  TIndexDescriptor descriptor = GetIndexDef(slot);
  if (!descriptor.Unique()) return;
  descriptor.SetUnique(false);
  descriptor.SetKeySize(static_cast<uint16_t>(descriptor.KeySize() + kRecordIdSuffixSize));
  descriptor.StoreTo(Descriptor(slot));
  MarkHeaderChanged();
}

void TIndexFile::RemoveTemporaryIndexes() {
  // Temporary indexes are this session's and keep their pages in its temporary file; without
  // one, a temporary byte can only come from a damaged header, which is no index to remove.
  if (!temporaryFile_) return;
  for (int slot = GetIndexCount(); slot >= 1; --slot) {
    if (!IsTemporarySlot(static_cast<uint8_t>(slot))) continue;
    // The slot leaves the used range as a deletion does, so later permanent indexes stay in it;
    // it keeps the main file's free chain it held before.
    const uint32_t freeHead = GetIndexDef(static_cast<uint8_t>(slot)).FreeHead();
    DeleteIndexDef(static_cast<uint8_t>(slot), true);
    TIndexDescriptor left;
    left.SetFreeHead(freeHead);
    left.StoreTo(Descriptor(static_cast<uint8_t>(GetIndexCount() + 1)));
  }
  if (temporaryFile_) {
    temporaryFile_->Close();
    if (temporaryFile_->Exists()) temporaryFile_->DeleteFile();
    temporaryFile_.reset();
  }
  temporaryNextPage_ = 1;
  temporaryFreeHead_.fill(0);
}

bool TIndexFile::IndexNameExists(std::string_view name) const {
  for (uint8_t slot = 0; slot <= GetIndexCount(); ++slot) {
    if (platform::EqualsNoCase(GetIndexDef(slot).Name(), name)) return true;
  }
  return false;
}

// --- Page pointers --------------------------------------------------------------------------

uint32_t TIndexFile::GetRootPage(uint8_t slot) const { return GetIndexDef(slot).RootPage(); }

void TIndexFile::SetRootPage(uint8_t slot, uint32_t page) {
  if (GetRootPage(slot) == page) return;
  StoreUInt32(Descriptor(slot) + TIndexDescriptor::kRootPage, page);
  MarkHeaderChanged();
}

uint32_t TIndexFile::GetDataRootPage(uint8_t slot) const {
  return GetIndexDef(slot).DataRootPage();
}

void TIndexFile::SetDataRootPage(uint8_t slot, uint32_t page) {
  if (GetDataRootPage(slot) == page) return;
  StoreUInt32(Descriptor(slot) + TIndexDescriptor::kDataRootPage, page);
  MarkHeaderChanged();
}

uint32_t TIndexFile::GetFreeHead(uint8_t slot) const {
  const uint32_t head =
      IsTemporarySlot(slot) ? temporaryFreeHead_[slot] : GetIndexDef(slot).FreeHead();
  return head != 0 ? head : GetNextPageNumber(slot);
}

void TIndexFile::SetFreeHead(uint8_t slot, uint32_t page) {
  if (IsTemporarySlot(slot)) {
    temporaryFreeHead_[slot] = page;
    return;
  }
  if (GetIndexDef(slot).FreeHead() == page) return;
  StoreUInt32(Descriptor(slot) + TIndexDescriptor::kFreeHead, page);
  MarkHeaderChanged();
}

uint32_t TIndexFile::GetNextPageNumber(uint8_t slot) const {
  return IsTemporarySlot(slot) ? temporaryNextPage_ : LoadUInt32(&header_[kIndexHeaderNextPage]);
}

void TIndexFile::SetNextPageNumber(uint8_t slot, uint32_t page) {
  if (IsTemporarySlot(slot)) {
    temporaryNextPage_ = page;
    return;
  }
  StoreUInt32(&header_[kIndexHeaderNextPage], page);
  MarkHeaderChanged();
}

// --- Page cache -----------------------------------------------------------------------------

TFileHandler& TIndexFile::PageFile(uint8_t slot) {
  if (IsTemporarySlot(slot)) {
    if (!temporaryFile_) table_.Fail(VDB_INDEXCORRUPT);
    return *temporaryFile_;
  }
  return *this;
}

void TIndexFile::CheckNewPageNumber(uint32_t number) const {
  if (number > kMaxIndexPageNumber) table_.Fail(VDB_TABLEFULL);
}

TPage* TIndexFile::FindCached(uint8_t slot, uint32_t number) {
  TSlotCache& cache = caches_[slot];
  TPage* hit = cache.used.Newest();
  if (hit && hit->PageNumber() == number) return hit;
  hit = cache.used.SecondNewest();
  if (!hit || hit->PageNumber() != number) {
    hit = cache.pages.Find(number);
    if (!hit) return nullptr;
  }
  cache.used.MoveToNewest(*hit);
  return hit;
}

TPage* TIndexFile::EvictablePage(TSlotCache& cache) const {
  return cache.used.OldestWhere(
      [](const TPage& page) { return !page.Changed() && page.UseCount() == 0; });
}

std::unique_ptr<TPage> TIndexFile::TakeFromCache(TSlotCache& cache, TPage* page) {
  if (cache.pages.Find(page->PageNumber()) != page) table_.Fail(VDB_INDEXCORRUPT);
  std::unique_ptr<TPage> taken = cache.pages.Take(page->PageNumber());
  cache.used.Remove(*page);
  std::erase(cache.changed, page);
  return taken;
}

// A temporary index lives in a file of its own that no commit covers.
bool TIndexFile::MayWriteToMakeRoom(uint8_t slot) const {
  return IsTemporarySlot(slot) || !table_.KeepsChangesInCache();
}

TPage* TIndexFile::ObtainCacheEntry(uint8_t slot, uint32_t number) {
  const TIndexDescriptor descriptor = GetIndexDef(slot);
  // Pages copy keys into buffers of the largest key; a larger size is a damaged header that the
  // open checks did not see (a verifying open, or another process's header).
  if (descriptor.KeySize() > kMaxKeySize) table_.Fail(VDB_INDEXCORRUPT);
  TSlotCache& cache = caches_[slot];
  std::unique_ptr<TPage> page;
  if (cache.pages.size() < cache.capacity) {
    page = pool_.Get();
  } else {
    TPage* victim = EvictablePage(cache);
    if (!victim && MayWriteToMakeRoom(slot)) {
      WriteDirtyPages(IsTemporarySlot(slot));
      victim = EvictablePage(cache);
    }
    if (victim) {
      page = TakeFromCache(cache, victim);
    } else {
      cache.capacity += kCacheGrowth;
      page = pool_.Get();
    }
  }
  page->SetPageNumber(number);
  page->SetIndex(slot, descriptor);
  TPage* raw = page.get();
  // A page of this number in the cache already means a next-page number below a page in use.
  if (!cache.pages.Insert(number, page)) {
    pool_.Put(std::move(page));
    table_.Fail(VDB_INDEXCORRUPT);
  }
  cache.used.AddNewest(raw);
  return raw;
}

void TIndexFile::ReadPageImage(uint8_t slot, uint32_t number) {
  TFileHandler& file = PageFile(slot);
  const bool allowShort =
      table_.FilesWritten() && (IsTemporarySlot(slot) || table_.HoldsTransactionLock());
  const auto start = std::chrono::steady_clock::now();
  const int64_t read =
      file.ReadAt(int64_t(number) * kIndexPageSize, readBuffer_.data(), kIndexPageSize, allowShort);
  if (std::chrono::steady_clock::now() - start > kDiskWait) ++waitedReads_;
  std::fill(readBuffer_.begin() + read, readBuffer_.end(), 0);
}

void TIndexFile::ReadAhead(uint8_t slot, std::span<const uint32_t> numbers) {
  TFileHandler& file = PageFile(slot);
  const int descriptor = file.OsDescriptor();
  if (descriptor < 0 || file.InMemory()) return;
  const uint32_t next = GetNextPageNumber(slot);
  for (const uint32_t number : numbers) {
    if (number == 0 || number >= next || caches_[slot].pages.Find(number) != nullptr) continue;
    // Only a hint: a refusal changes nothing the reads find.
    posix_fadvise(descriptor, int64_t{number} * kIndexPageSize, kIndexPageSize,
                  POSIX_FADV_WILLNEED);
  }
}

bool TIndexFile::CopyMappedPage(uint8_t slot, uint32_t number) {
  if (IsTemporarySlot(slot) || InMemory() || CapturingWrites() ||
      !table_.MissesCopiedFromMapping()) {
    return false;
  }
  const int64_t offset = int64_t{number} * kIndexPageSize;
  const int64_t end = offset + kIndexPageSize;
  // Asking the file's size costs a system call; it is asked again only past the end known.
  if (end > mappedFileEnd_) {
    mappedFileEnd_ = GetSize();
    if (end > mappedFileEnd_) return false;
  }
  if (!mapping_.MapAtLeast(OsDescriptor(), end, mappedFileEnd_)) return false;
  std::memcpy(readBuffer_.data(), mapping_.Start() + offset, kIndexPageSize);
  if (mapping_.Faulted()) {
    mapping_.Drop();
    mappedFileEnd_ = 0;
    return false;
  }
  return table_.MappedCopyConfirmed();
}

bool TIndexFile::GetPage(TIndexContext& context, uint32_t number, TPage*& page, bool headerOnly) {
  page = nullptr;
  if (number == 0) context.Fail(VDB_INDEXCORRUPT);
  const uint8_t slot = context.ActiveIndex;
  if (number == GetNextPageNumber(slot)) {
    CheckNewPageNumber(number);
    page = ObtainCacheEntry(slot, number);
    page->Clear();
    SetNextPageNumber(slot, number + 1);
    page->AddUse();
    return true;
  }
  page = FindCached(slot, number);
  if (!page) {
    if (!CopyMappedPage(slot, number)) {
      if (!table_.Session().StrictChangeDetection() && context.CheckForChanges()) return false;
      ReadPageImage(slot, number);
    }
    page = ObtainCacheEntry(slot, number);
    page->LoadFromBuffer(readBuffer_.data(), headerOnly);
  }
  if (page->PageNumber() != number) context.Fail(VDB_INDEXCORRUPT);
  page->AddUse();
  return true;
}

TPage* TIndexFile::RequirePage(TIndexContext& context, uint32_t number) {
  TPage* page = nullptr;
  if (!GetPage(context, number, page)) context.Fail(VDB_INDEXCORRUPT);
  return page;
}

void TIndexFile::ReleasePage(TPage* page) {
  if (page) page->ReleaseUse();
}

TPage* TIndexFile::AllocPage(TIndexContext& context) {
  const uint8_t slot = context.ActiveIndex;
  NoteIndexEdit(slot);
  const uint32_t number = GetFreeHead(slot);
  const bool fromChain = number != GetNextPageNumber(slot);
  if (!fromChain) {
    if (TPage* borrowed = BorrowFreePage(context)) return borrowed;
  }
  return TakeFreeHead(context, slot, fromChain ? number : 0);
}

// The free chains are kept per index: an index that grows while others shrank would extend the
// file and leave their freed pages unused for good. A slot whose own chain is empty takes the
// head of another permanent index's chain first (slots beyond the index count included, which
// keep the chains of deleted indexes).
TPage* TIndexFile::BorrowFreePage(TIndexContext& context) {
  const uint8_t slot = context.ActiveIndex;
  if (IsTemporarySlot(slot)) return nullptr;
  for (uint8_t lender = 0; lender < kIndexSlotCount; ++lender) {
    if (lender == slot || IsTemporarySlot(lender)) continue;
    const uint32_t number = GetIndexDef(lender).FreeHead();
    if (number != 0 && ValidPagePointer(number) && DropCachedCopies(number)) {
      return TakeFreeHead(context, lender, number);
    }
  }
  return nullptr;
}

// A page changes its index only as read from the file: a copy cached for another slot would
// stand for it there. False when a copy is in use or holds changes not yet written.
bool TIndexFile::DropCachedCopies(uint32_t number) {
  for (TSlotCache& cache : caches_) {
    const TPage* cached = cache.pages.Find(number);
    if (cached != nullptr && (cached->UseCount() > 0 || cached->Changed())) return false;
  }
  for (TSlotCache& cache : caches_) {
    if (TPage* cached = cache.pages.Find(number)) pool_.Put(TakeFromCache(cache, cached));
  }
  return true;
}

// The page `number` for the active slot: the head of `owner`'s free chain, which moves on, or a
// new page at the end of the file when `number` is 0.
TPage* TIndexFile::TakeFreeHead(TIndexContext& context, uint8_t owner, uint32_t number) {
  const uint8_t slot = context.ActiveIndex;
  TPage* page = RequirePage(context, number != 0 ? number : GetNextPageNumber(slot));
  if (number != 0 && !IsFreePage(owner, *page)) {
    ReleasePage(page);
    context.Fail(VDB_INDEXCORRUPT);
  }
  SetFreeHead(owner, number != 0 ? page->NextPage() : 0);
  page->SetIndex(slot, GetIndexDef(slot));
  page->Clear();
  page->MarkChanged();
  return page;
}

void TIndexFile::FreePage(TIndexContext& context, TPage* page) {
  const uint8_t slot = context.ActiveIndex;
  NoteIndexEdit(slot);
  const uint32_t head =
      IsTemporarySlot(slot) ? temporaryFreeHead_[slot] : GetIndexDef(slot).FreeHead();
  page->SetEntryCount(0);
  page->SetNextPage(head);
  page->SetPriorPage(0);
  page->SetFree(true);
  SetFreeHead(slot, page->PageNumber());
}

bool TIndexFile::IsFreePage(uint8_t slot, const TPage& page) const {
  return page.EntryCount() == 0 && page.UseCount() == 1 && page.PageNumber() != GetRootPage(slot) &&
         page.PageNumber() != GetDataRootPage(slot);
}

// The pages are read whole: a header-only image of a page that turned out to be in use would
// stand in the cache for the page with its entries.
uint32_t TIndexFile::CheckFreeChain(TIndexContext& context, uint32_t limit) {
  const uint8_t slot = context.ActiveIndex;
  std::vector<uint32_t> walked;
  uint32_t number = IsTemporarySlot(slot) ? temporaryFreeHead_[slot] : GetIndexDef(slot).FreeHead();
  while (number != 0 && walked.size() < limit) {
    // A chain that comes back to a page would hand it out twice.
    if (std::find(walked.begin(), walked.end(), number) != walked.end()) {
      context.Fail(VDB_INDEXCORRUPT);
    }
    TPage* page = RequirePage(context, number);
    const bool free = IsFreePage(slot, *page);
    const uint32_t next = page->NextPage();
    ReleasePage(page);
    if (!free) context.Fail(VDB_INDEXCORRUPT);
    walked.push_back(number);
    number = next;
  }
  return static_cast<uint32_t>(walked.size());
}

// The free chain is walked even when the file has room: an insert takes its pages from the chain
// first, and a chain that leads into a tree must stop it before it changes anything.
void TIndexFile::ReservePages(TIndexContext& context, uint32_t count) {
  const uint32_t fromChain = CheckFreeChain(context, count);
  const uint32_t next = GetNextPageNumber(context.ActiveIndex);
  const uint32_t unused = next > kMaxIndexPageNumber ? 0 : kMaxIndexPageNumber - next + 1;
  if (unused + fromChain < count) context.Fail(VDB_TABLEFULL);
}

bool TIndexFile::LoadRootPage(TIndexContext& context, TPage*& page, bool& restart) {
  page = nullptr;
  restart = false;
  const uint32_t root = GetRootPage(context.ActiveIndex);
  if (root == 0) return false;
  restart = !GetPage(context, root, page);
  return !restart;
}

bool TIndexFile::LoadDataRootPage(TIndexContext& context, TPage*& page, bool& restart) {
  page = nullptr;
  restart = false;
  const uint32_t root = GetDataRootPage(context.ActiveIndex);
  if (root == 0) return false;
  restart = !GetPage(context, root, page);
  return !restart;
}

bool TIndexFile::WriteDirtyPages(bool temporary) {
  if (StoredIndexCount() > 32) return false;
  writeList_.clear();
  for (uint8_t slot = 0; slot < kIndexSlotCount; ++slot) {
    const bool systemSlot = slot == kSysDeletedSlot || slot == kSysTextSlot;
    if (systemSlot ? temporary : IsTemporarySlot(slot) != temporary) continue;
    CollectDirtyPages(slot, writeList_);
  }
  if (writeList_.empty()) return false;
  WritePages(writeList_, temporary ? *temporaryFile_ : static_cast<TFileHandler&>(*this));
  return true;
}

void TIndexFile::WriteSlotPages(uint8_t slot) {
  writeList_.clear();
  CollectDirtyPages(slot, writeList_);
  if (!writeList_.empty()) WritePages(writeList_, PageFile(slot));
}

TIndexFile::TRememberedPath& TIndexFile::RememberedPath(uint8_t slot) {
  std::unique_ptr<TRememberedPath>& path = rememberedPaths_[slot];
  if (!path) path = std::make_unique<TRememberedPath>();
  return *path;
}

void TIndexFile::PageChanged(TPage& page) {
  // Only pages held in the cache are written; a cursor's copy of a page is not one of them.
  TSlotCache& cache = caches_[page.Slot()];
  if (cache.pages.Find(page.PageNumber()) == &page) cache.changed.push_back(&page);
}

// Moves the slot's changed pages that nobody uses to `dirty`; those in use stay listed.
void TIndexFile::CollectDirtyPages(uint8_t slot, std::vector<TDuePage>& dirty) {
  std::vector<TPage*>& changed = caches_[slot].changed;
  std::erase_if(changed, [&dirty](TPage* page) {
    if (!page->Changed()) return true;
    if (page->UseCount() > 0) return false;
    dirty.push_back({page->PageNumber(), page});
    return true;
  });
}

// Writes the pages in page order, each run of consecutive numbers with one write. Pages whose
// run fails to reach the file stay due for writing.
void TIndexFile::WritePages(std::vector<TDuePage>& pages, TFileHandler& file) {
  std::sort(pages.begin(), pages.end(),
            [](const TDuePage& a, const TDuePage& b) { return a.number < b.number; });
  // A page listed twice as changed is written once.
  pages.erase(std::unique(pages.begin(), pages.end(),
                          [](const TDuePage& a, const TDuePage& b) { return a.page == b.page; }),
              pages.end());
  std::size_t first = 0;
  while (first < pages.size()) {
    std::size_t last = first;
    while (last + 1 < pages.size() && pages[last + 1].number == pages[last].number + 1) ++last;
    const std::size_t bytes = (last - first + 1) * kIndexPageSize;
    const int64_t offset = int64_t(pages[first].number) * kIndexPageSize;
    try {
      // A commit that gathers the writes takes the run's images where they are packed.
      uint8_t* const captured = file.CapturedWriteAt(offset, static_cast<int64_t>(bytes));
      if (captured == nullptr && writeBuffer_.size() < bytes) writeBuffer_.resize(bytes);
      uint8_t* const run = captured != nullptr ? captured : writeBuffer_.data();
      for (std::size_t i = first; i <= last; ++i) {
        pages[i].page->SaveToBuffer(run + (i - first) * kIndexPageSize);
      }
      if (captured == nullptr) file.WriteAt(offset, run, static_cast<int64_t>(bytes));
    } catch (...) {
      KeepDueForWriting(pages, first);
      throw;
    }
    first = last + 1;
  }
  table_.MarkFilesWritten();
}

// After a failed write the pages from `first` on may not have reached the file: they are marked
// changed and listed again.
void TIndexFile::KeepDueForWriting(const std::vector<TDuePage>& pages, std::size_t first) {
  for (std::size_t i = first; i < pages.size(); ++i) {
    TPage* page = pages[i].page;
    if (page->Changed()) caches_[page->Slot()].changed.push_back(page);
    page->MarkChanged();
  }
}

// Pages name their slot when they change the root; after a cache moved to another slot they must
// name the new one.
void TIndexFile::RelabelCachedPages(uint8_t slot) {
  const TIndexDescriptor descriptor = GetIndexDef(slot);
  caches_[slot].pages.ForEach([&](TPage& page) { page.SetIndex(slot, descriptor); });
}

void TIndexFile::ClearSlotCache(uint8_t slot) {
  ++fileEdits_;
  TSlotCache& cache = caches_[slot];
  cache.used.Clear();
  cache.pages.Clear([this](std::unique_ptr<TPage> page) { pool_.Put(std::move(page)); });
  cache.changed.clear();
}

void TIndexFile::ClearPageCache(bool temporary) {
  for (uint8_t slot = 0; slot < kIndexSlotCount; ++slot) {
    const bool systemSlot = slot == kSysDeletedSlot || slot == kSysTextSlot;
    if (systemSlot ? !temporary : IsTemporarySlot(slot) == temporary) ClearSlotCache(slot);
  }
}

void TIndexFile::TrimPageCache() {
  const std::size_t limit = CacheLimit();
  for (uint8_t slot = 0; slot < kIndexSlotCount; ++slot) {
    TSlotCache& cache = caches_[slot];
    while (cache.pages.size() > limit) {
      TPage* victim = EvictablePage(cache);
      if (!victim && MayWriteToMakeRoom(slot)) {
        WriteDirtyPages(IsTemporarySlot(slot));
        victim = EvictablePage(cache);
      }
      if (!victim) break;
      pool_.Put(TakeFromCache(cache, victim));
    }
    cache.capacity = std::max(cache.pages.size(), limit);
  }
}

// --- Locks ----------------------------------------------------------------------------------

bool TIndexFile::LockRead(uint16_t& slot) { return LockReadSlot(*this, slot); }

bool TIndexFile::UnlockRead(uint16_t slot) { return UnlockReadSlot(*this, slot); }

bool TIndexFile::LockWrite(bool wait) { return LockWriteRange(*this, wait); }

bool TIndexFile::UnlockWrite() { return UnlockWriteRange(*this); }

}  // namespace tuvaro::engine
