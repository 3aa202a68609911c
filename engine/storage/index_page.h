#pragma once

// One page of an index tree held in memory (TPage) and a small pool of spare pages
// (TPageStack). A page decodes the 4096-byte image of the index file into fixed-size entries,
// searches and edits them, keeps the tree balanced (split, borrow, merge, root growth and
// collapse) and encodes the image again, compressed when its index asks for it.
//
// Pages belong to their index file's page cache; a page is used only by the thread that holds
// the table's locks. Positions count from 1.

#include <array>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <vector>

#include "engine/base/records_bitmap.h"
#include "engine/storage/index_context.h"
#include "engine/storage/index_file_format.h"

namespace tuvaro::engine {

class TPage;

// What the tree operations of a page need from the file that holds the pages (TIndexFile).
// Pages returned by GetPage and AllocPage are held (use count raised) until ReleasePage.
class TIndexPageOwner {
 public:
  virtual ~TIndexPageOwner() = default;
  // Page `number` of the context's active index, held. Raises VDB_INDEXCORRUPT when the page
  // cannot be had without restarting (a tree change never restarts half-way).
  virtual TPage* RequirePage(TIndexContext& context, uint32_t number) = 0;
  virtual void ReleasePage(TPage* page) = 0;
  // A cleared page of the active index, from its free chain or new; held.
  virtual TPage* AllocPage(TIndexContext& context) = 0;
  virtual void FreePage(TIndexContext& context, TPage* page) = 0;
  // Raises VDB_TABLEFULL, changing nothing, unless `count` pages can be allocated for the
  // active index.
  virtual void ReservePages(TIndexContext& context, uint32_t count) = 0;
  virtual void SetRootPage(uint8_t slot, uint32_t page) = 0;
  // Told once each time `page` comes to differ from its stored image, so that a commit need not
  // search the cache for the pages to write.
  virtual void PageChanged(TPage& page) = 0;
  virtual bool Encrypted() const = 0;
  // Raises engine error `code` naming the table.
  [[noreturn]] virtual void Fail(uint16_t code) const = 0;
};

// The bytes of a page's decoded entries, taken from a memory resource; grows keeping its bytes,
// the new ones zero.
class TEntryBytes {
 public:
  explicit TEntryBytes(std::pmr::memory_resource* memory) : memory_(memory) {}
  ~TEntryBytes() { Release(); }
  TEntryBytes(const TEntryBytes&) = delete;
  TEntryBytes& operator=(const TEntryBytes& other);

  uint8_t* data() { return bytes_; }
  const uint8_t* data() const { return bytes_; }
  std::size_t size() const { return size_; }
  uint8_t* begin() { return bytes_; }
  uint8_t* end() { return bytes_ + size_; }
  void resize(std::size_t size);

 private:
  void Release();

  std::pmr::memory_resource* memory_;
  uint8_t* bytes_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

class TPage {
 public:
  // The entries live in `memory`, which must outlive the page.
  explicit TPage(TIndexPageOwner* owner,
                 std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : owner_(owner), entries_(memory) {}
  TPage(const TPage&) = delete;
  TPage& operator=(const TPage&) = delete;

  // Takes key size, flags and compression from `descriptor` for `slot`.
  void SetIndex(uint8_t slot, const TIndexDescriptor& descriptor);
  void SetPageNumber(uint32_t number) { pageNumber_ = number; }

  // Zeroes entries, kind, packed size, count, links, the free and the changed flag.
  void Clear();
  // Copies number, kind, sizes, links, flags, index settings, header image and entries.
  void Assign(const TPage& other);
  // True when `other` is a copy of this page as it stands: same index, kind, links and entries.
  bool SameEntries(const TPage& other) const;

  // Decodes a 4096-byte image (unscrambled in place on an encrypted table). With headerOnly the
  // entries are cleared. Raises VDB_INDEXCORRUPT for an image that cannot be decoded.
  void LoadFromBuffer(uint8_t* image, bool headerOnly);
  // Encodes the page into a 4096-byte image. Raises VDB_INDEXCORRUPT for a compressed leaf whose
  // entries do not pack into 4083 bytes.
  void SaveToBuffer(uint8_t* image);
  void AllocRawBuffer();

  uint16_t GetCapacity() const;
  bool IsFull() const;
  void CalcCompression();

  uint32_t PageNumber() const { return pageNumber_; }
  uint8_t Slot() const { return slot_; }
  uint16_t KeySize() const { return keySize_; }
  uint16_t EntryCount() const { return entryCount_; }
  uint16_t PackedSize() const { return packedSize_; }
  uint8_t Kind() const { return kind_; }
  bool IsLeaf() const { return kind_ == kPageLeaf || kind_ == kPageRootLeaf; }
  bool IsRoot() const { return kind_ == kPageRootBranch || kind_ == kPageRootLeaf; }
  // Branch pages of an index other than "Sys Text" carry key counts unless the index says not.
  bool IsCounted() const {
    return (kind_ == kPageRootBranch || kind_ == kPageBranch) && slot_ != kSysTextSlot &&
           !noKeyCounts_;
  }
  bool IsCompressedLeaf() const { return compression_ != 0 && IsLeaf(); }
  bool Unique() const { return unique_; }
  bool Free() const { return free_; }
  void SetFree(bool free);
  bool Changed() const { return changed_; }
  void MarkChanged() {
    if (changed_) return;
    changed_ = true;
    owner_->PageChanged(*this);
  }
  uint32_t PriorPage() const { return priorPage_; }
  uint32_t NextPage() const { return nextPage_; }
  void SetEntryCount(uint16_t n);
  void SetPriorPage(uint32_t page);
  void SetNextPage(uint32_t page);
  void SetPageKind(uint8_t kind);

  uint8_t* GetEntry(uint16_t i) { return entries_.data() + EntryOffset(i); }
  const uint8_t* GetEntry(uint16_t i) const { return entries_.data() + EntryOffset(i); }
  const uint8_t* GetKey(uint16_t i) const { return GetEntry(i); }
  uint8_t* GetBuffer() { return entries_.data(); }
  uint32_t GetEntryLink(uint16_t i) const;
  void SetEntryLink(uint16_t i, uint32_t link);
  uint32_t GetEntryKeyCount(uint16_t i) const;
  void SetEntryKeyCount(uint16_t i, uint32_t count);
  void SetEntryKey(const uint8_t* key, uint16_t i);
  uint32_t GetTotalKeyCount() const;
  uint32_t GetKeyCountBefore(uint16_t i) const;

  // Opens a slot after entry pos (0 = in front), copies the key; pos becomes the new position.
  void InsertKeyAt(const uint8_t* key, uint16_t& pos);
  // Removes entry pos; pos is clipped to the new count.
  void RemoveEntryAt(uint16_t& pos);

  // Tree edits at the context's path position, rebalancing upwards. InsertEntry first makes
  // sure that every page a split chain may need can be allocated, so a full file changes nothing.
  void InsertEntry(TIndexContext& context, const uint8_t* key, uint32_t keyCount, uint32_t link);
  // Raises VDB_TABLEFULL, changing nothing, unless the file has room for every page that
  // inserting one entry at the path position may split off. Callers that change the path's key
  // counts before InsertEntry call it first.
  void ReserveForInsert(TIndexContext& context);
  void DeleteEntry(TIndexContext& context);
  void UpdateParentKeys(TIndexContext& context);

  // Searches (see the index file's tree rules); each compares whole keys with the context.
  bool FindKey(const TIndexContext& context, const uint8_t* key, uint16_t& pos) const;
  void FindInsertPosition(const TIndexContext& context, const uint8_t* key, uint16_t& pos) const;
  void FindEntryPosition(const TIndexContext& context, const uint8_t* key, uint16_t& pos) const;
  bool FindKeyCounted(const TIndexContext& context, const uint8_t* key, bool forward, uint16_t& pos,
                      uint32_t& running) const;
  void FindRangeStart(const TIndexContext& context, uint32_t& running, const uint8_t* key,
                      uint16_t& pos) const;
  void FindRangeEnd(const TIndexContext& context, uint32_t& running, const uint8_t* key,
                    uint16_t& pos) const;
  void FindRangeStartPosition(const TIndexContext& context, uint32_t& running, const uint8_t* key,
                              uint16_t& pos) const {
    FindRangeStart(context, running, key, pos);
  }
  void FindRangeEndPosition(const TIndexContext& context, uint32_t& running, const uint8_t* key,
                            uint16_t& pos) const {
    FindRangeEnd(context, running, key, pos);
  }
  bool ScanToKey(const TIndexContext& context, const uint8_t* startKey, bool stopAtGreater,
                 uint16_t& pos, uint32_t& running, const uint8_t* limitKey) const;
  void FirstPosition(uint16_t& pos, uint32_t& running) const;
  void LastPosition(uint32_t& running, uint16_t& pos) const;

  // Walks over a leaf with a bitmap of record numbers.
  bool NextInBitmap(int32_t& skipped, uint16_t& pos, const TRecordsBitmap& bitmap) const;
  bool PriorInBitmap(int32_t& skipped, uint16_t& pos, const TRecordsBitmap& bitmap) const;
  bool NextInBitmapUpTo(const TIndexContext& context, int32_t& running,
                        const TRecordsBitmap& bitmap, const uint8_t* limitKey, uint16_t& pos) const;
  bool PriorInBitmapDownTo(const TIndexContext& context, int32_t& running,
                           const TRecordsBitmap& bitmap, const uint8_t* limitKey,
                           uint16_t& pos) const;
  bool MarkRecordsUpTo(const TIndexContext& context, const uint8_t* key, uint16_t& pos,
                       TRecordsBitmap& bitmap) const;
  uint16_t CountConsecutiveRecords(uint16_t max, bool forward, uint16_t pos) const;

  int16_t UseCount() const { return useCount_; }
  void AddUse() { ++useCount_; }
  void ReleaseUse() {
    if (useCount_ > 0) --useCount_;
  }
  void ResetUse() { useCount_ = 0; }

  // The page's place in its cache's most-recently-used list (TPageMruList).
  static constexpr uint32_t kNotListed = UINT32_MAX;
  uint32_t mruPlace = kNotListed;

 private:
  uint32_t EntrySize() const { return EntryMemorySize(keySize_); }
  std::size_t EntryOffset(uint16_t i) const { return std::size_t(i - 1) * EntrySize(); }
  uint8_t& EntryPrefix(uint16_t i) { return GetEntry(i)[EntryPrefixOffset(keySize_)]; }
  uint8_t& EntryZeros(uint16_t i) { return GetEntry(i)[EntryZerosOffset(keySize_)]; }
  uint8_t EntryPrefix(uint16_t i) const { return GetEntry(i)[EntryPrefixOffset(keySize_)]; }
  uint8_t EntryZeros(uint16_t i) const { return GetEntry(i)[EntryZerosOffset(keySize_)]; }
  void EnsureEntryCapacity(uint16_t n);
  bool HasSuffixSplit(uint8_t prefix) const;
  uint32_t CompressedEntryCost(uint16_t i) const;
  int BinarySearch(const TIndexContext& context, const uint8_t* key, uint16_t& pos) const;
  void RequireEntries(const TIndexContext& context) const;
  bool FitsEntryArea() const;
  // Encode the entries into the entry area of an image; return the bytes written.
  std::size_t PackEntries(uint8_t* area) const;
  std::size_t PackPlainEntries(uint8_t* area) const;
  std::size_t PackCompressedEntries(uint8_t* area) const;
  void UnpackEntries(const uint8_t* area, uint16_t count);
  uint16_t SplitChainLength(TIndexContext& context);
  // Entries the page keeps when it splits with its new entry at `newEntry`.
  uint16_t EntriesKeptBySplit(uint16_t newEntry) const;
  // Moves the entries after the first `kept` to `sibling`, linked in after the page.
  void Split(TIndexContext& context, TPage& sibling, uint16_t kept);
  void BalanceCompressedSplit(TIndexContext& context, TPage& sibling);
  void GrowRoot(TIndexContext& context, TPage& sibling);
  void InsertIntoParent(TIndexContext& context, TPage& sibling);
  void CollapseRoot(TIndexContext& context);
  void Rebalance(TIndexContext& context);
  void MergeIntoPrior(TIndexContext& context, TPage& parent, TPage& prior, uint16_t q);
  void ShareWithPrior(TPage& parent, TPage& prior, uint16_t q);
  void MergeIntoNext(TIndexContext& context, TPage& parent, TPage& next, uint16_t q);
  void ShareWithNext(TPage& parent, TPage& next, uint16_t q);
  void UnlinkFromSiblings(TIndexContext& context);
  void MoveEntries(TPage& from, uint16_t first, uint16_t count, TPage& to, uint16_t after);

  TIndexPageOwner* owner_;
  bool changed_ = false;
  int16_t useCount_ = 0;
  uint32_t pageNumber_ = 0;
  uint16_t packedSize_ = 0;
  uint16_t entryCount_ = 0;
  uint16_t keySize_ = 0;
  uint8_t slot_ = 0;
  bool descending_ = false;
  bool unique_ = false;
  bool noKeyCounts_ = false;
  uint8_t compression_ = 0;
  std::array<uint8_t, kPageHeaderSize> headerImage_{};
  TEntryBytes entries_;
  uint32_t priorPage_ = 0;
  uint32_t nextPage_ = 0;
  uint8_t kind_ = 0;
  bool free_ = false;
};

// The entry bytes of one index file's pages: buffers carved from blocks of 64 KB to 2 MB, and a
// free list per buffer size that the buffers of destroyed pages join and new pages take first. A
// cache that grows by a page at each split so makes no heap allocation per split, whose search for
// a block of 4 KB and more is slow on a heap that has seen much use.
class TEntryMemory final : public std::pmr::memory_resource {
 public:
  TEntryMemory() = default;
  TEntryMemory(const TEntryMemory&) = delete;
  TEntryMemory& operator=(const TEntryMemory&) = delete;
  ~TEntryMemory() override;

 private:
  void* do_allocate(std::size_t bytes, std::size_t alignment) override;
  void do_deallocate(void* buffer, std::size_t bytes, std::size_t alignment) override;
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override {
    return this == &other;
  }

  void AddBlock();

  struct TFreeList {
    std::size_t bytes;
    std::vector<void*> buffers;
  };
  struct TBlock {
    std::byte* bytes;
    std::size_t size;
  };
  std::vector<TFreeList> freeLists_;
  std::vector<TBlock> blocks_;
  std::size_t blockUsed_ = 0;
};

// Spare pages of one index file, at most 4. Get hands out the most recently put page cleared,
// or a new one; Put keeps a page while fewer than 4 are pooled and destroys it otherwise. The
// pages it makes take their entry bytes from its TEntryMemory.
class TPageStack {
 public:
  static constexpr std::size_t kCapacity = 4;
  explicit TPageStack(TIndexPageOwner* owner) : owner_(owner) {}
  std::unique_ptr<TPage> Get();
  void Put(std::unique_ptr<TPage> page);
  void Clear() { spare_.clear(); }
  std::size_t Count() const { return spare_.size(); }

 private:
  TIndexPageOwner* owner_;
  // Declared before the pages so that it outlives them.
  TEntryMemory entryMemory_;
  std::vector<std::unique_ptr<TPage>> spare_;
};

}  // namespace tuvaro::engine
