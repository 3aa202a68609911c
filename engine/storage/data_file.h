#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/files/mapping_cost.h"
#include "engine/files/read_mapping.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/field_descriptor.h"
#include "engine/storage/physical_sort.h"
#include "engine/storage/record.h"
#include "engine/storage/slot_file.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/verify_log.h"

namespace tuvaro::engine {

// How GetRecord reads a slot it does not find cached.
struct TRecordRead {
  bool ReadAhead = false;       // the following slots come in the same physical read
  bool UseCursorCount = false;  // the cursor says how many follow (and batches an index order's)
  bool Forward = true;          // the read-ahead's direction
};
// One slot read alone.
inline constexpr TRecordRead kNoReadAhead{};

// The open data file (.DAT) of one table: its header and field descriptors in memory, a cache of
// physical records (read ahead in large reads, written back in runs of consecutive slots), the
// free-record chain, the record locks and the write semaphore, and the checks made on open.
// Created and owned by its table (TTableFileOwner); used on the table's session thread. Failures
// are EVDBEngineError naming the table and its directory.
class TDataFile : public TSlotFile<TDataFile, TRecord, TRecycleRecord, &TRecord::RecordNumber> {
 public:
  explicit TDataFile(TTableFileOwner& table);
  ~TDataFile() override;

  // Opens the file and reads header and descriptors: more than 1024 fields gives 8961. The full
  // checks are ValidateHeader's.
  void Open() override;
  // Drops the descriptors and the record cache (unwritten records are lost) and closes.
  void Close() override;

  // Builds header and descriptors of a new table, creates the file and writes both. More than
  // 128 BLOB fields gives 9498, a record beyond 65535 bytes 9477.
  void InitNewHeader(uint16_t languageId, uint16_t sortId, std::span<const TFieldDescriptor> fields,
                     uint32_t blobBlockSize, std::string_view description,
                     std::string_view password, bool encrypted, uint16_t userMajorVersion,
                     uint16_t userMinorVersion);

  // Header input and output. WriteHeader writes when `force` or the header changed, raising the
  // change counter; true when it wrote. CheckHeaderChanged rereads the stored header and takes it
  // over when any of its bytes differs from the header last read from the file or written to it;
  // true then. Not its counter alone: a header read while another process wrote it may hold the
  // new counter beside the old slot count and record IDs, and kept over the whole one it would
  // have this process's records go over that process's.
  void ReadHeader();
  bool WriteHeader(bool force);
  void MarkHeaderChanged();
  bool CheckHeaderChanged();
  const std::array<uint8_t, data_file_format::kHeaderSize>& GetHeader() const { return header_; }
  uint32_t GetChangeCount() const;
  // The change counter as last read from the file or written to it; GetChangeCount also counts
  // the marks made in memory since.
  uint32_t StoredChangeCount() const;
  void ReadFieldDefs();
  // Writes the descriptors when they changed; true when it wrote.
  bool WriteFieldDefs();
  // Cuts every record off the file and resets the counters of the header.
  void EmptyFile();

  // The checks made on open: 12035 for another version, 15878 for a language the system cannot
  // collate, 8961 for any inconsistency of descriptors, record size, BLOB block size, file length,
  // record count or free-chain head. Whole or part slots after the header's count were written
  // ahead of a header that never followed (a killed process): they are ignored, and the next
  // header write cuts them off.
  void ValidateHeader();
  void CheckVersion() const;
  // The open took the field count or the encrypted flag from the descriptors (each carries its
  // position and type), the header's stored values laying them out in no way the file holds: one
  // damaged header byte. ValidateHeader fails on it; VerifyHeader reports and mends it.
  bool StoredLayoutDiffers() const;
  // Only the version byte is wrong: the fixed values are in place and the descriptors were read.
  // Verification reports it (and repair mends it) where an open raises 12035.
  bool OnlyVersionDamaged() const;
  // Sets the BLOB block size (a repair that measured it on the BLOB file); marks the header
  // changed.
  void SetBlobBlockSize(uint16_t size);
  // Checks header and descriptors against each other and the file's length, one line per finding
  // to `log`; true when nothing was found. Meant for a file just opened (its cache empty). Unless
  // `verifyOnly`, mends every finding and marks header and descriptors for the caller to write;
  // the only change made to the file itself is cutting off an incomplete last record. A repair
  // that meets a finding it cannot mend (a field of type 0, a sized field of size 0, records
  // beyond 65535 bytes, a record size whose change would lay the stored records out anew) logs
  // every finding, changes nothing and raises 8961, so that no intact record is lost. Otherwise
  // never raises for a finding; failed reads and writes raise. A verification sets the data
  // sizes of the descriptors in memory from their types, as the open's checks do.
  bool VerifyHeader(const TVerifyLog& log, bool verifyOnly);
  // Every slot of the free-record chain is a deleted record and the chain ends; failed reads count
  // as unsound.
  bool FreeChainSound();
  // True after VerifyHeader's repair set a language the system cannot collate to byte order:
  // every index key was built under the old language, so the repair must rebuild the indexes.
  bool LanguageReset() const { return languageReset_; }
  // False after VerifyHeader found a descriptor or the record size placing values elsewhere than
  // the records hold them (an offset, type or length, the record length): such descriptors must
  // not be used to read records, or reads land outside them. A repair's mended layout is sound.
  bool RecordLayoutSound() const { return recordLayoutSound_; }

  // Borrows physical record `n` (use count raised; give it back with ReleaseRecord). n equal to
  // the next record number appends a new, empty slot (9479 past 200,000,000 records or
  // 4,000,000,000 bytes). False, with no record, when a cache miss found that another session
  // changed the table: the caller starts again. 8962 for n = 0 or a slot the file lacks.
  bool GetRecord(TTableFileCursor* cursor, uint32_t n, TRecordRead read, TRecord*& record);
  // For a pass that only looks at records: copies the images of the `count` slots from `n` on
  // (all below the next record number) into `images`, each as a borrowed record would hold it,
  // reading those not cached in one physical read and leaving the cache as it was. False, as for
  // GetRecord, when the read would meet another session's change.
  bool ReadRecordImages(TTableFileCursor* cursor, uint32_t n, uint32_t count,
                        std::span<uint8_t> images);
  // Slots a scan read takes at most.
  uint32_t ScanReadCount() const;
  // Changes whenever images read earlier may differ from what the file holds for slots the cache
  // does not hold: records were written to the file, or the cache was dropped (another process's
  // change, a sort, a rollback).
  uint64_t StoredImagesGeneration() const { return (cacheDrop_ << 32) + counters_.RunWrites; }
  // Whether slot `n` is cached: its image there is newer than, or the same as, the file's.
  bool RecordCached(uint32_t n) const { return cache_.FindByNumber(n) != nullptr; }
  // For a pass that only reads fields of records: points `images` at the stored images of the
  // `count` slots from `n` on (all below the next record number) in a read-only mapping of the
  // file, with nothing read or copied. Status byte, record ID and fields are as stored; bytes 1..4
  // of a record in use are not its number. Null when the slots must be read with
  // ReadRecordImages instead: the table was scanned fewer than three times before since it was
  // opened, the first touch of its mapped pages was found dear against plain reads (TMappingCost),
  // is not open exclusively (another process could cut the file under the mapping), is
  // encrypted or in memory, its writes are being gathered for a commit, this session holds one of
  // the slots changed in its cache, or the file does not reach that far. False, as for
  // ReadRecordImages, when another session changed the table; the mapping is dropped then.
  bool MappedRecordImages(TTableFileCursor* cursor, uint32_t n, uint32_t count,
                          const uint8_t*& images);
  // Slots a pass over the mapping takes at a time.
  uint32_t MappedRunCount() const;
  // Called after reading images the mapping gave: raises VDB_READERR (the mapping is dropped) when
  // the file was cut short under them, which made the bytes read past its end zeros.
  void CheckMappedReads();
  // For a cursor's step in key order: points `image` at the stored image of slot `n` (below the
  // next record number) in the read-only mapping, nothing read, copied or cached; ready it with
  // TRecord::ReadyStoredImage. Null when the slot must be read through the cache: it is cached
  // (changed by this session, or read before), the file does not hold it whole, or the table may
  // not be read through the mapping (as for the batches of ReadUpcomingRecords). False, as for
  // GetRecord, when another session changed the table.
  bool MappedSlotImage(TTableFileCursor* cursor, uint32_t n, const uint8_t*& image);
  // For a pass that reads runs of slots on other threads before it looks at them: whether the
  // table may be read with ReadStoredImagesDirectly, as through the mapping
  // (StoredImagesShowTheTable), from the first pass on.
  bool StoredImagesDirectlyReadable() const;
  // Safe on any thread while the table's own thread only looks at images: reads the stored images
  // of `count` slots from `n` on into `images` with plain system reads, nothing cached, counted or
  // locked; the images are as ReadRecordImages gives them. False when a read failed or the file
  // does not hold them all: the run is read with ReadRecordImages then, which reports it.
  bool ReadStoredImagesDirectly(uint32_t n, uint32_t count, uint8_t* images) const;
  // On the table's thread, before images read with ReadStoredImagesDirectly are looked at: counts
  // the read, which took `nanoseconds`, and times it against the mapping's first touch as a read
  // of ReadRecordImages is; false when they may not show what this session sees (it changed one
  // of the slots in its cache, or another session changed the table): the run is read with
  // ReadRecordImages.
  bool AcceptDirectImages(TTableFileCursor* cursor, uint32_t n, uint32_t count,
                          int64_t nanoseconds);
  // A pass that looks at many records begins. The first touch of a table's pages through the
  // mapping costs several reads of the table (on a virtual machine above all), and mapped pages
  // are read little faster than copied: only a table scanned again and again is worth mapping.
  void BeginScanPass() { ++scanPasses_; }
  void ReleaseRecord(TRecord* record);
  // Borrows the slot for an insert (the free-chain head) and unlinks it from the chain. False as
  // for GetRecord; 8962 when the chain leads to a record in use.
  bool AllocRecordSlot(TTableFileCursor* cursor, TRecord*& record);
  // Puts a borrowed record at the head of the free chain.
  void FreeRecordSlot(TRecord* record);
  // The slot the next insert takes: the first free slot, or the next record number when there is
  // none or the table never reuses slots.
  uint32_t GetFreeRecordHead() const;
  // Writes the modified records that nobody uses, in runs; true when it wrote any.
  bool WriteDirtyRecords();
  void ClearRecordCache();
  // Evicts unused records down to the cache limit.
  void TrimRecordCache();

  // Rewrites the file in the order of the request's fields (TPhysicalSort); the record cache is
  // empty afterwards. Read, write and callback errors raise and leave the file partly rewritten.
  void SortRecords(const TSortRequest& request);

  // One attempt each; true when granted.
  bool LockRecord(uint32_t n);
  bool UnlockRecord(uint32_t n);
  // Up to 32767 attempts, 3 ms apart.
  bool LockWriteSemaphore();
  // One attempt, no wait: false while another writer holds the semaphore.
  bool TryLockWriteSemaphore();
  bool UnlockWriteSemaphore();

  uint16_t GetFieldCount() const;
  uint16_t GetBlobFieldCount() const;
  uint16_t GetRecordSize() const;
  uint16_t GetLanguageId() const;
  uint16_t GetSortId() const;
  uint16_t GetUserMajorVersion() const;
  uint16_t GetUserMinorVersion() const;
  uint32_t GetLastAutoIncValue() const;
  // 512 when the stored size is 0.
  uint16_t GetBlobBlockSize() const;
  uint32_t GetPhysicalRecordCount() const;
  // The whole record slots the file's length holds, whatever the header counts (0 while the
  // header gives records no size).
  int64_t StoredSlotCount();
  // The next record ID; 9479 once 0x7FFFFFFF has been handed out, since IDs must stay unique.
  uint32_t NextAutoIncValue();
  void SetLastAutoIncValue(uint32_t value);
  // The next BLOB identifier; 0x7FFFFFFF is followed by 1.
  uint32_t NextBlobChangeNumber();
  bool IsEncrypted() const;
  std::string GetDescription() const;
  std::string GetPassword() const;
  void SetTableInfo(std::string_view password, std::string_view description,
                    uint32_t lastAutoIncValue, uint16_t userMajorVersion,
                    uint16_t userMinorVersion);

  // The descriptor at a 1-based position; nullptr outside 1..field count.
  const TFieldDescriptor* GetFieldDef(uint16_t position) const;
  // Copies with Position filled; nothing when no field matches. Names match without regard to
  // case.
  std::optional<TFieldDescriptor> FindFieldDef(uint16_t fieldNumber) const;
  std::optional<TFieldDescriptor> FindFieldDefByName(std::string_view name) const;
  // 1-based; 0 when no field has the name.
  uint16_t FieldPositionOf(std::string_view name) const;
  // Takes number, name, subtype, description, required flag, minimum, maximum and default.
  void UpdateFieldDef(uint16_t position, const TFieldDescriptor& field);

  // --- A table of a remote session: no file is opened, header and descriptors come from the
  // server (table_files_remote.cpp). A parameter of the wrong size, a field count beyond 1024 or
  // a broken descriptor signals 15002 and leaves the header as it was.

  // The header field by field in header order (change counter, BLOB block size, version, first
  // free record, next record number, last auto-increment value, record size, field count, BLOB
  // field count, last update as a date-time, description, encrypted, password, language id, sort
  // id, user major and minor version, BLOB change number), then one 768-byte descriptor per
  // field; from the owner's reply.
  void ReadHeaderFromReply();
  // The counters every write changes: change counter, first free record, next record number,
  // last auto-increment value, BLOB change number and last update; from the owner's reply or a
  // block of answers.
  void ReadCountersFromReply();
  void ReadCountersFromBlock(TReplyParams& block);

  std::size_t CachedRecordCount() const { return cache_.Size(); }
  std::size_t CacheCapacity() const { return cache_.Capacity(); }
  uint32_t ReadAheadCount() const { return readAheadCount_; }

 private:
  friend class TPhysicalSort;
  friend TSlotFile;

  static constexpr uint16_t kBadSlotError = VDB_FILECORRUPT;
  // Growth of the cache when every cached record is in use or must stay unwritten.
  static constexpr std::size_t kCacheGrowth = 64;

  // Signals `code` with the table's and directory's names.
  [[noreturn]] void Fail(uint16_t code) const;
  int64_t RecordsStart() const;
  int64_t SlotOffset(uint32_t n) const;
  uint32_t CacheLimit() const;
  uint32_t SlotSize() const { return GetRecordSize(); }
  // Readies a cached record object as the empty slot `number`.
  void InitCachedEntry(TRecord& record, uint32_t number);
  TRecord* AppendSlot(uint32_t n);
  void ValidateField(uint16_t position, uint32_t& runningOffset);
  // Reads the descriptors at open. Where the header's field count or encrypted flag lays them out
  // in no way the file holds, the descriptors tell: the header in memory takes their count and
  // flag, the stored ones are kept for the checks.
  void ReadStoredFieldDefs();
  // Reads the descriptors the stored count and flag give, and one more where the file holds it,
  // into the read buffer, unscrambled: true when the first and last are descriptors of their
  // positions and the one after is not.
  bool StoredLayoutHolds();
  // The count and flag under which a run of descriptors from the first lays out the records the
  // file holds in whole slots; false when none does.
  bool DescriptorsShowLayout(uint16_t& fieldCount, bool& encrypted);
  // Loads `count` descriptors from the read buffer.
  void LoadFieldDefs(uint16_t count);
  void ValidateFileLength();
  // Cuts the slots after the header's count off the file.
  void CutUncommittedTail();
  // Read-ahead count and cache capacity for the current record size.
  void SetRecordSizing();
  // Cuts the file to `size` bytes; flushes when the session forces flushes.
  void CutFileTo(int64_t size);
  std::string HeaderText(int offset, int capacity) const;
  void StoreHeaderText(int offset, int capacity, std::string_view text);

  void NoteCacheDropped();
  // Maps the file afresh when the mapping ends before `end`; false when it cannot be mapped.
  bool MapAtLeast(int64_t end, int64_t fileSize);
  // The file's stored images are what this session sees of the table, to be read where they lie
  // (mapped, or by plain reads): held exclusively, on disk, not encrypted, its writes not being
  // gathered for a commit.
  bool StoredImagesShowTheTable() const;
  bool SlotsChangedInCache(uint32_t n, uint32_t count);
  // On a cache miss of `n` in a cursor's read: reads the records the cursor reads next as well
  // (TTableFileCursor::UpcomingRecords), in order of their place in the file, and caches them;
  // false when it read nothing, as when the cursor names no record besides `n`.
  bool ReadUpcomingRecords(TTableFileCursor& cursor, uint32_t n, bool forward);
  // Caches the records `numbers` (ascending, none cached, all in the file's `fileSize` bytes)
  // from the read-only mapping; false when the table may not be read through it (another process
  // could cut the file under it) or it cannot be mapped.
  bool CacheMappedRecords(std::span<const uint32_t> numbers, int64_t fileSize);
  // While the mapping's cost is judged: touches the pages of mapped bytes [from, end) not touched
  // before in this mapping, one byte a page, and times it.
  void TimeFirstTouch(int64_t from, int64_t end);
  // Caches the records `numbers` (ascending, none cached) with one physical read per run of
  // neighbouring slots.
  void ReadRecordRuns(std::span<const uint32_t> numbers);

  uint32_t readAheadCount_ = 0;
  // Work list of ReadUpcomingRecords, kept to reuse its room.
  std::vector<uint32_t> batchNumbers_;
  TReadMapping mapping_;
  // Scan passes since the file was opened.
  uint32_t scanPasses_ = 0;
  // Plain reads of records and first touches of mapped pages since the file was opened; the
  // pages of mapping touchedMapping_ (TReadMapping::Maps) below touchedUpTo_ have been touched.
  TMappingCost mappingCost_;
  uint64_t touchedMapping_ = 0;
  int64_t touchedUpTo_ = 0;
  // The file held at least knownFileEnd_ bytes when the record cache was last emptied at
  // knownFileEndDrop_ (cacheDrop_), and it has not been cut since: slots below it can be read
  // through the mapping without asking the file's size again.
  int64_t knownFileEnd_ = 0;
  uint64_t knownFileEndDrop_ = 0;
  // The serial of the last emptying of the record cache or open of the file, unique among all
  // data files of the process (StoredImagesGeneration).
  uint64_t cacheDrop_ = 0;
  std::array<uint8_t, data_file_format::kHeaderSize> header_{};
  // The header as last read from the file or written to it.
  std::array<uint8_t, data_file_format::kHeaderSize> storedHeader_{};
  bool descriptorsChanged_ = false;
  // The open found slots after the header's count, still to be cut.
  bool uncommittedTail_ = false;
  bool languageReset_ = false;
  bool recordLayoutSound_ = true;
  // The header's field count and encrypted flag as the file stores them (ReadStoredFieldDefs).
  uint16_t storedFieldCount_ = 0;
  uint8_t storedEncrypted_ = 0;
  std::vector<TFieldDescriptor> fields_;
};

// A text of a data header image (description or password), unscrambled when the header marks
// the table encrypted.
std::string DataHeaderText(const uint8_t* header, int offset, int capacity);

}  // namespace tuvaro::engine
