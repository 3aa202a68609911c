#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/files/file_handler.h"
#include "engine/storage/cache_list.h"
#include "engine/storage/table_file_owner.h"

namespace tuvaro::engine {

// The session rules every slot file obeys, kept out of the template so that its header needs
// no session. Asked before a cache miss reads: true when `cursor` found that another session
// changed the table, and always false under the session's strict change detection.
bool TableChangedBeforeRead(const TTableFileOwner& table, TTableFileCursor* cursor);
// Flushes `file` when the table's session forces buffer flushes.
void FlushIfSessionForces(const TTableFileOwner& table, TFileHandler& file);

// The cache mechanics shared by the table files whose contents are numbered slots of one size
// (a data file's records, a BLOB file's blocks): borrowing cached slots, reading slots ahead in
// one physical read, and writing modified slots back in runs of consecutive numbers. Slot n of
// the file is TEntry number n; TEntry is a TCacheEntry that loads from and stores to a slot image
// (LoadFromBuffer, StoreToBuffer) and is numbered by NumberOf.
//
// TFile derives from it and provides, to this class only:
//   uint32_t SlotSize() const;                             bytes of one slot
//   int64_t SlotOffset(uint32_t n) const;                  where slot n starts
//   void InitCachedEntry(TEntry& entry, uint32_t number);  a fresh, empty slot `number`
//   static constexpr uint16_t kBadSlotError;               the code for a slot the file lacks
//   [[noreturn]] void Fail(uint16_t code) const;           the error naming the table
// Used on the table's session thread, like the file.
template <class TFile, class TEntry, class TRecycle, auto NumberOf>
class TSlotFile : public TFileHandler {
 public:
  // Statistics since open: slots served, read operations, physical reads, run writes.
  struct TCounters {
    uint32_t Requests = 0;
    uint32_t Reads = 0;
    uint32_t PhysicalReads = 0;
    uint32_t RunWrites = 0;
  };
  const TCounters& Counters() const { return counters_; }

 protected:
  TSlotFile(TTableFileOwner& table, std::size_t poolCapacity, std::size_t cacheGrowth)
      : table_(table), cache_(poolCapacity, cacheGrowth) {}

  static void EnsureCapacity(std::vector<uint8_t>& buffer, std::size_t bytes) {
    if (buffer.size() < bytes) buffer.resize((bytes + kBufferStep - 1) / kBufferStep * kBufferStep);
  }

  // The cached slot `n`, borrowed (use count raised) and newest in the MRU list; nullptr when it
  // is not cached.
  TEntry* BorrowCached(uint32_t n) {
    TEntry* cached = cache_.Find(n);
    if (cached == nullptr) return nullptr;
    cache_.Touch(cached);
    ++counters_.Requests;
    cached->IncUseCount();
    return cached;
  }

  // Asked before a cache miss reads: true when the caller must start again
  // (TableChangedBeforeRead).
  bool ChangedByOtherSession(TTableFileCursor* cursor) const {
    return TableChangedBeforeRead(table_, cursor);
  }

  // A new, empty slot `n` in the cache, borrowed; the caller extends the file's count.
  TEntry* BorrowNewSlot(uint32_t n) {
    TEntry* entry = NewCachedEntry(n);
    entry->IncUseCount();
    ++counters_.Requests;
    return entry;
  }

  // Reads `count` slots in one physical read, from `n` on (backwards unless `forward`), caches
  // them and borrows slot `n`, newest in the MRU list. A read that comes back short is an error
  // (9217) unless this session may have written the missing slots itself; kBadSlotError when
  // slot `n` was not among those read.
  TEntry* ReadAndBorrow(uint32_t n, uint32_t count, bool forward) {
    TEntry* read = ReadSlots(n, count, forward);
    if (read == nullptr || Number(read) != n) Self().Fail(TFile::kBadSlotError);
    cache_.Touch(read);
    read->IncUseCount();
    return read;
  }

  // Caches the image of slot `number` read elsewhere (a mapping of the file) as a physical read
  // would.
  void PlaceSlotImage(uint32_t number, const uint8_t* image) { PlaceReadSlot(number, image); }

  // Writes the modified slots that nobody uses, in runs of consecutive slots, leaving out those
  // inside the physical read in progress; true when it wrote any. Only the slots listed as changed
  // are visited; those left out stay listed, and so does what a failed write did not save.
  bool WriteDirtySlots() {
    std::vector<uint32_t>& listed = cache_.ChangedNumbers();
    std::sort(listed.begin(), listed.end());
    listed.erase(std::unique(listed.begin(), listed.end()), listed.end());
    std::vector<TEntry*>& dirty = dirtyList_;
    dirty.clear();
    std::size_t kept = 0;
    for (const uint32_t n : listed) {
      TEntry* entry = cache_.FindByNumber(n);
      if (entry == nullptr || !entry->Modified()) continue;
      if (entry->UseCount() > 0 || InsideReadInFlight(n)) {
        listed[kept++] = n;
      } else {
        dirty.push_back(entry);
      }
    }
    listed.resize(kept);
    try {
      std::size_t runStart = 0;
      for (std::size_t i = 1; i <= dirty.size(); ++i) {
        if (i == dirty.size() || Number(dirty[i]) != Number(dirty[i - 1]) + 1) {
          WriteRun(std::span<TEntry* const>(dirty).subspan(runStart, i - runStart));
          runStart = i;
        }
      }
    } catch (...) {
      // The runs not tried are still modified but no longer listed.
      for (TEntry* entry : dirty) {
        if (entry->Modified()) listed.push_back(Number(entry));
      }
      throw;
    }
    return !dirty.empty();
  }

  void FlushIfForced() { FlushIfSessionForces(table_, *this); }

  // Only a session that may have appended slots not yet on disk may find fewer than it asked for.
  bool ShortReadAllowed() const {
    return table_.FilesWritten() && (Exclusive() || table_.HoldsTransactionLock());
  }

  TTableFileOwner& table_;
  std::vector<uint8_t> readBuffer_;
  std::vector<uint8_t> writeBuffer_;
  TCacheList<TEntry, TRecycle, NumberOf> cache_;
  TCounters counters_;

 private:
  // Read and write buffers grow in these steps.
  static constexpr std::size_t kBufferStep = 4096;

  static uint32_t Number(const TEntry* entry) { return (entry->*NumberOf)(); }
  TFile& Self() { return static_cast<TFile&>(*this); }

  bool InsideReadInFlight(uint32_t n) {
    const int64_t offset = Self().SlotOffset(n);
    return readInFlightBytes_ > 0 && offset < readInFlightOffset_ + readInFlightBytes_ &&
           offset + Self().SlotSize() > readInFlightOffset_;
  }

  TEntry* ReadSlots(uint32_t n, uint32_t count, bool forward) {
    ++counters_.Reads;
    const uint32_t slotSize = Self().SlotSize();
    const uint32_t first = forward ? n : n - count + 1;
    const int64_t bytes = static_cast<int64_t>(count) * slotSize;
    EnsureCapacity(readBuffer_, static_cast<std::size_t>(bytes));
    readInFlightBytes_ = bytes;
    readInFlightOffset_ = Self().SlotOffset(first);
    struct TInFlightReset {
      TSlotFile& file;
      ~TInFlightReset() {
        file.readInFlightBytes_ = 0;
        file.readInFlightOffset_ = 0;
      }
    } reset{*this};
    int64_t got = 0;
    got = ReadAt(readInFlightOffset_, readBuffer_.data(), bytes, true);
    if (got < bytes && !ShortReadAllowed()) Self().Fail(VDB_READERR);
    ++counters_.PhysicalReads;
    const auto complete = static_cast<uint32_t>(got / slotSize);
    // From the slot farthest from n towards n, so that n is the newest of them.
    for (uint32_t i = 0; i < complete; ++i) {
      const uint32_t index = forward ? complete - 1 - i : i;
      PlaceReadSlot(first + index, readBuffer_.data() + static_cast<std::size_t>(index) * slotSize);
    }
    return cache_.FindByNumber(n);
  }

  // Caches a slot image just read; a cached slot that is modified or in use keeps its contents.
  void PlaceReadSlot(uint32_t number, const uint8_t* image) {
    TEntry* cached = cache_.FindByNumber(number);
    if (cached == nullptr) {
      NewCachedEntry(number)->LoadFromBuffer(image);
      return;
    }
    if (!cached->Modified() && cached->UseCount() == 0) cached->LoadFromBuffer(image);
  }

  // An entry for `number`, cached and newest in the MRU list. Modified entries are written to make
  // room, unless the table keeps its changes in the cache until they are committed.
  TEntry* NewCachedEntry(uint32_t number) {
    TEntry* entry = cache_.Add(number, [this] {
      if (!table_.KeepsChangesInCache()) WriteDirtySlots();
    });
    if (entry == nullptr) Self().Fail(TFile::kBadSlotError);
    Self().InitCachedEntry(*entry, number);
    return entry;
  }

  void WriteRun(std::span<TEntry* const> run) {
    const uint32_t slotSize = Self().SlotSize();
    const std::size_t bytes = run.size() * slotSize;
    EnsureCapacity(writeBuffer_, bytes);
    for (std::size_t i = 0; i < run.size(); ++i) {
      run[i]->StoreToBuffer(writeBuffer_.data() + i * slotSize);
    }
    try {
      WriteAt(Self().SlotOffset(Number(run.front())), writeBuffer_.data(),
              static_cast<int64_t>(bytes));
    } catch (...) {
      // What failed to reach the file is still only in the cache; keep it due for writing.
      for (TEntry* entry : run) entry->SetModified(true);
      throw;
    }
    table_.MarkFilesWritten();
    ++counters_.RunWrites;
  }

  // The physical read in progress (0 bytes when none): dirty slots inside it are not written.
  int64_t readInFlightBytes_ = 0;
  int64_t readInFlightOffset_ = 0;
  // Work list of WriteDirtySlots, kept to reuse its room.
  std::vector<TEntry*> dirtyList_;
};

}  // namespace tuvaro::engine
