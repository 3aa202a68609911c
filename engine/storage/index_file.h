#pragma once

// The open index file (.IDX) of one table: the 4096-byte header held in memory, a page cache per
// index slot with a most-recently-used list, page allocation through per-index free chains, the
// header's change detection, its checks on open, and the editing of index descriptors. Pages of
// temporary indexes live in a separate temporary file and never in this one.
//
// Owned by the table (TTableFileOwner), shared by the table's cursors; used by the thread that
// holds the table's locks. Every failure raises EVDBEngineError naming the table.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/files/file_handler.h"
#include "engine/files/read_mapping.h"
#include "engine/storage/index_file_format.h"
#include "engine/storage/index_page.h"
#include "engine/storage/index_range_memo.h"
#include "engine/storage/page_mru_list.h"
#include "engine/storage/page_table.h"
#include "engine/storage/table_file_owner.h"
#include "engine/storage/verify_log.h"

namespace tuvaro::engine {

class TIndexFile : public TFileHandler, public TIndexPageOwner {
 public:
  explicit TIndexFile(TTableFileOwner& table);
  ~TIndexFile() override;

  // Opens the file and reads the header; more than 32 secondary indexes is VDB_HEADERCORRUPT.
  void Open() override;
  // Drops the temporary indexes and their file, returns every cached page to the pool unwritten.
  void Close() override;
  // Creates the file with a new header (not yet written), marked changed.
  void CreateFile() override;
  // Cuts the file to its header and resets every tree; the caller drops the cached pages.
  void EmptyFile();

  // Header.
  void ReadHeader();
  // Writes the header when changed or forced, without temporary descriptors; true when written.
  bool WriteHeader(bool force);
  void MarkHeaderChanged();
  // Rereads the stored header; true (and taken over) when any of its bytes differs from the
  // header last read from the file or written to it. Not its counter alone: another session's
  // commit whose counter came to the value last seen here still moved the record count and the
  // page pointers, and a header kept over it would write them back. This session's temporary
  // indexes stay, in their slots; the caller drops the cached pages of the permanent indexes,
  // which another session may have changed. VDB_INDEXLIMIT (nothing taken over) when the
  // temporary indexes no longer fit beside the stored ones.
  bool CheckHeaderChanged();
  uint32_t GetChangeCount() const { return LoadUInt32(&header_[kIndexHeaderChangeCounter]); }
  // The change counter as last read from the file or written to it. Marks made in memory (a
  // temporary index's, a change not yet written) raise GetChangeCount without a write, and may
  // reach the very value another process's commit stores next: only this one tells whether the
  // stored header is another's.
  uint32_t StoredChangeCount() const {
    return LoadUInt32(&storedHeader_[kIndexHeaderChangeCounter]);
  }
  bool HeaderChanged() const { return header_[kIndexHeaderChangedMarker] != 0; }
  void CheckVersion() const;
  // The checks on open: VDB_OLDVERSION, else VDB_HEADERCORRUPT for any inconsistency.
  void ValidateHeader() const;
  // The header check of the table verification and repair: one line per finding through `log`;
  // unless `verifyOnly`, the header is repaired in memory and marked changed (the caller then
  // rebuilds the index pages). True when nothing was found.
  bool VerifyHeader(const TVerifyLog& log, bool verifyOnly);
  const uint8_t* Header() const { return header_.data(); }

  // A table of a remote session (table_files_remote.cpp): the header image (one parameter of
  // the header page's size; 15002 otherwise, or for a count of secondary indexes the file could
  // not hold) and the record count (4 bytes), from the owner's reply or a block of answers.
  void ReadHeaderFromReply();
  void ReadRecordCountFromReply();
  void ReadRecordCountFromBlock(TReplyParams& block);

  uint32_t GetRecordCount() const { return LoadUInt32(&header_[kIndexHeaderRecordCount]); }
  void SetRecordCount(uint32_t count);
  void IncRecordCount();
  void DecRecordCount();
  bool HasInternalPrimaryIndex() const { return header_[kIndexHeaderInternalPrimary] != 0; }
  void SetInternalPrimaryIndex(bool internal);
  // The secondary indexes in use. A damaged count byte above 30 reads as 30, so that no walk over
  // the slots leaves the header; the open checks and VerifyHeader judge the stored byte.
  uint8_t GetIndexCount() const { return std::min(StoredIndexCount(), kMaxSecondaryIndexes); }
  uint8_t StoredIndexCount() const { return header_[kIndexHeaderIndexCount]; }
  void SetIndexCount(uint8_t count) { header_[kIndexHeaderIndexCount] = count; }

  // Descriptors.
  TIndexDescriptor GetIndexDef(uint8_t slot) const;
  std::array<uint16_t, kMaxKeyFields> GetIndexFields(uint8_t slot) const;
  void SetIndexDef(uint8_t slot, const TIndexDescriptor& definition);
  void SetIndexNameAndFields(uint8_t slot, const TIndexDescriptor& definition);
  // Raises VDB_PRIMARYKEYREDEFINE, VDB_INDEXLIMIT or VDB_SEARCHCOLREQD, changing nothing.
  void SetPrimaryIndexDef(const TIndexDescriptor& definition);
  // Adds a secondary index in the next slot (key size computed by the caller); raises
  // VDB_INDEXLIMIT, VDB_INDEXNAMEREQUIRED, VDB_INVALIDINDEXNAME, VDB_INDEXEXISTS or
  // VDB_SEARCHCOLREQD, changing nothing. Returns the slot.
  uint8_t AddSecondaryIndexDef(const TIndexDescriptor& definition);
  void DeleteIndexDef(uint8_t slot, bool remove);
  // After a header repair: the slot's definition was mended, so whether it is unique is the
  // mended header's reading, which keys repeating in the data can prove wrong.
  bool UniquenessInDoubt(uint8_t slot) const { return uniquenessInDoubt_[slot]; }
  // A definition the header could not show wrong, but the index's own keys do.
  void DoubtUniqueness(uint8_t slot) { uniquenessInDoubt_[slot] = true; }
  // The answer to keys that repeat under a doubted unique definition: the index was not unique
  // (its keys get the record-ID suffix again), and a primary index gives way to the internal one.
  void TakeAsNotUnique(uint8_t slot);
  void RemoveTemporaryIndexes();
  // Zeroes a descriptor except its free-chain head, repair mark and data root.
  static void ClearIndexDef(TIndexDescriptor& descriptor);
  // True when a slot 0..count carries `name`, ignoring case.
  bool IndexNameExists(std::string_view name) const;
  bool IsTemporarySlot(uint8_t slot) const;

  // Page pointers of a slot.
  uint32_t GetRootPage(uint8_t slot) const;
  void SetRootPage(uint8_t slot, uint32_t page) override;
  uint32_t GetDataRootPage(uint8_t slot) const;
  void SetDataRootPage(uint8_t slot, uint32_t page);
  // The head of the slot's free chain, or its next page number when the chain is empty.
  uint32_t GetFreeHead(uint8_t slot) const;
  void SetFreeHead(uint8_t slot, uint32_t page);
  uint32_t GetNextPageNumber(uint8_t slot) const;
  void SetNextPageNumber(uint8_t slot, uint32_t page);
  uint32_t GetLastPageNumber() const { return LoadUInt32(&header_[kIndexHeaderNextPage]) - 1; }

  // Page `number` of the context's active index, held; false (no page) when other sessions
  // changed the table and the caller must restart from the root.
  bool GetPage(TIndexContext& context, uint32_t number, TPage*& page, bool headerOnly = false);
  TPage* RequirePage(TIndexContext& context, uint32_t number) override;
  void ReleasePage(TPage* page) override;
  TPage* AllocPage(TIndexContext& context) override;
  void FreePage(TIndexContext& context, TPage* page) override;
  void ReservePages(TIndexContext& context, uint32_t count) override;
  void PageChanged(TPage& page) override;
  bool Encrypted() const override { return table_.Encrypted(); }
  [[noreturn]] void Fail(uint16_t code) const override { table_.Fail(code); }
  // The root (or data root) page of the active index, held; false with no page when the index
  // has none or when `restart` was set by GetPage.
  bool LoadRootPage(TIndexContext& context, TPage*& page, bool& restart);
  bool LoadDataRootPage(TIndexContext& context, TPage*& page, bool& restart);

  // Writes the changed, unused pages of normal (or temporary) indexes in page order, runs of
  // consecutive pages in one write; true when something was written.
  bool WriteDirtyPages(bool temporary);
  // Returns the cached pages of normal (or temporary) indexes to the pool unwritten.
  void ClearPageCache(bool temporary);
  void TrimPageCache();

  // Byte-range locks; false after 32767 refused attempts (the write range: after one without
  // `wait`).
  bool LockRead(uint16_t& slot);
  bool UnlockRead(uint16_t slot);
  bool LockWrite(bool wait = true);
  bool UnlockWrite();

  // The path of the latest lookup in an index that did not find its key (kept by the tree
  // operations), so that inserting that key next need not descend again. It holds while the
  // index's edit count stays what it was when the path was taken.
  struct TRememberedPath {
    uint64_t edits = 0;
    uint8_t level = 0;  // 0: nothing remembered
    uint32_t leaf = 0;
    uint16_t leafPosition = 0;  // where the key goes in the leaf (0: in front)
    std::array<uint32_t, kMaxTreeDepth + 1> parentPage{};
    std::array<uint16_t, kMaxTreeDepth + 1> position{};
    std::array<uint8_t, kMaxKeySize> key{};
  };
  TRememberedPath& RememberedPath(uint8_t slot);
  // Moves on with every change of the index's pages, descriptor or cache, and of the header.
  uint64_t IndexEdits(uint8_t slot) const { return slotEdits_[slot] + fileEdits_; }
  void NoteIndexEdit(uint8_t slot) { ++slotEdits_[slot]; }

  // Page reads so far that waited for the disk: each took longer than the system's cache takes.
  uint64_t WaitedReads() const { return waitedReads_; }
  // Asks the system to read pages `numbers` of the slot's file ahead of the reads to come, so that
  // a walk over pages that lie apart waits for the disk once for many of them. Pages cached here
  // and numbers the file does not hold are passed over.
  void ReadAhead(uint8_t slot, std::span<const uint32_t> numbers);

  // The records of key ranges walked lately, for the tables that may take them from there.
  TIndexRangeMemo& RangeMemo() { return rangeMemo_; }

  std::size_t CachedPageCount(uint8_t slot) const { return caches_[slot].pages.size(); }
  std::size_t PooledPageCount() const { return pool_.Count(); }

 private:
  struct TSlotCache {
    TPageTable pages;
    TPageMruList used;
    std::size_t capacity = 0;
    // Every page of `pages` that changed since it was last written, each at least once; a page
    // cleared since may still stand here until the next write collects the list.
    std::vector<TPage*> changed;
  };

  // Writable access counts as an edit of the slot's index.
  uint8_t* Descriptor(uint8_t slot) {
    NoteIndexEdit(slot);
    return &header_[IndexDescriptorOffset(slot)];
  }
  const uint8_t* Descriptor(uint8_t slot) const { return &header_[IndexDescriptorOffset(slot)]; }
  std::size_t CacheLimit() const;
  TFileHandler& PageFile(uint8_t slot);
  void ReadPageImage(uint8_t slot, uint32_t number);
  // Copies the stored image of page `number` into readBuffer_ from the file's mapping instead of
  // taking the lock and reading it, when the table says misses may be and confirms the copy;
  // false when the page is to be read, as pages of temporary indexes and pages the file does not
  // hold whole always are.
  bool CopyMappedPage(uint8_t slot, uint32_t number);
  TPage* FindCached(uint8_t slot, uint32_t number);
  // A page evicted for the entry keeps its old contents: the caller loads or clears it.
  TPage* ObtainCacheEntry(uint8_t slot, uint32_t number);
  // Changed pages of `slot` may be written to make room in its cache.
  bool MayWriteToMakeRoom(uint8_t slot) const;
  TPage* EvictablePage(TSlotCache& cache) const;
  std::unique_ptr<TPage> TakeFromCache(TSlotCache& cache, TPage* page);
  void ClearSlotCache(uint8_t slot);
  void RelabelCachedPages(uint8_t slot);
  void WriteSlotPages(uint8_t slot);
  // A page due for writing with its number beside it, so that sorting the list by page number
  // reads no page.
  struct TDuePage {
    uint32_t number;
    TPage* page;
  };
  void CollectDirtyPages(uint8_t slot, std::vector<TDuePage>& dirty);
  void WritePages(std::vector<TDuePage>& pages, TFileHandler& file);
  // Walks up to `limit` pages of the active index's free chain, each of which must be a free
  // page (VDB_INDEXCORRUPT otherwise); returns how many there were.
  uint32_t CheckFreeChain(TIndexContext& context, uint32_t limit);
  // Not in any tree: no entries, held by nobody but the caller, and not the root or data root
  // of `slot`.
  bool IsFreePage(uint8_t slot, const TPage& page) const;
  TPage* BorrowFreePage(TIndexContext& context);
  bool DropCachedCopies(uint32_t number);
  TPage* TakeFreeHead(TIndexContext& context, uint8_t owner, uint32_t number);
  void KeepDueForWriting(const std::vector<TDuePage>& pages, std::size_t first);
  void CheckNewPageNumber(uint32_t number) const;
  void CheckSecondaryDefinition(const TIndexDescriptor& definition) const;
  void CheckKeyFields(const TIndexDescriptor& definition, const std::string& indexName) const;
  bool ValidPagePointer(uint32_t page) const;
  static bool AcceptsKeyField(uint8_t slot, const std::optional<TKeyFieldInfo>& field);
  void ValidateSlot(uint8_t slot) const;
  void ValidatePagePointers(uint8_t slot) const;
  struct TVerifyRun;
  struct TKeyFieldScan {
    uint8_t validFields = 0;
    uint32_t keyBytes = 0;
  };
  uint8_t LastSlotWithPages() const;
  uint8_t SoundSlotsFromFirst() const;
  void VerifyNextPageNumber(TVerifyRun& run);
  uint8_t VerifyIndexCount(TVerifyRun& run);
  void VerifyIndexName(TVerifyRun& run, uint8_t slot);
  TKeyFieldScan VerifyFieldNumbers(TVerifyRun& run, uint8_t slot);
  void VerifyPrimarySlot(TVerifyRun& run, uint8_t validFields);
  void VerifyKeySize(TVerifyRun& run, uint8_t slot, const TKeyFieldScan& scan);
  void VerifyFieldCount(TVerifyRun& run, uint8_t slot, uint8_t validFields);
  void VerifyPagePointers(TVerifyRun& run, uint8_t slot);
  void FinishHeaderRepair();
  void CreateTemporaryFile();
  void BuildStoredHeader(uint8_t* image) const;
  void TakeOverStoredHeader();
  void MoveTemporarySlots(const std::vector<uint8_t>& from, const std::vector<uint8_t>& to,
                          const std::array<uint8_t, kIndexPageSize>& newHeader);
  [[noreturn]] void FailHeader() const { table_.Fail(VDB_HEADERCORRUPT); }

  TTableFileOwner& table_;
  std::array<uint8_t, kIndexPageSize> readBuffer_{};
  std::vector<uint8_t> writeBuffer_;
  // The pages one write collects, kept to reuse its room.
  std::vector<TDuePage> writeList_;
  std::array<uint8_t, kIndexPageSize> header_{};
  // Holds the memory of the cached pages' entries: declared before the caches, it outlives them.
  TPageStack pool_;
  std::array<TSlotCache, kIndexSlotCount> caches_;
  std::unique_ptr<TFileHandler> temporaryFile_;
  TReadMapping mapping_;
  // The file held this many bytes when last asked: pages below may be copied from the mapping
  // without asking its size again (one cut since shows as a fault of the mapping).
  int64_t mappedFileEnd_ = 0;
  uint32_t temporaryNextPage_ = 1;
  // Free chains of temporary indexes live in the temporary file; a temporary index leaves the
  // main file's chain of its slot untouched.
  std::array<uint32_t, kIndexSlotCount> temporaryFreeHead_{};
  std::array<bool, kIndexSlotCount> uniquenessInDoubt_{};
  std::array<uint64_t, kIndexSlotCount> slotEdits_{};
  uint64_t fileEdits_ = 0;
  // The header as last read from the file or written to it, as stored (unscrambled).
  std::array<uint8_t, kIndexPageSize> storedHeader_{};
  std::array<std::unique_ptr<TRememberedPath>, kIndexSlotCount> rememberedPaths_;
  TIndexRangeMemo rangeMemo_;
  uint64_t waitedReads_ = 0;
};

}  // namespace tuvaro::engine
