#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/object_pool.h"
#include "engine/storage/numbered_table.h"

namespace tuvaro::engine {

// The cache of numbered items (records, BLOB blocks) of one table file: the items in a table by
// number, a most-recently-used list whose newest few are probed first, and a pool of idle items. An
// item in use (use count above 0) or modified is never evicted. The cache owns its items; callers
// borrow them. Used by its file's thread only.
//
// T provides UseCount(), Modified(), ListChangesIn() and the links T* MruOlder and T* MruNewer
// (a TCacheEntry); NumberOf is the member function that gives an item's number. An item lists its
// number in ChangedNumbers() while it is cached and becomes modified; an item that leaves the cache
// leaves that list behind.
template <class T, class Recycle, auto NumberOf>
class TCacheList {
 public:
  using TEntry = std::unique_ptr<T>;

  TCacheList(std::size_t poolCapacity, std::size_t growth) : pool_(poolCapacity), growth_(growth) {}
  ~TCacheList() { Clear(); }
  TCacheList(const TCacheList&) = delete;
  TCacheList& operator=(const TCacheList&) = delete;

  // The cached item numbered `n`, or nullptr.
  T* Find(uint32_t n) const {
    T* probe = mruNewest_;
    for (int i = 0; i < kMruProbeCount && probe != nullptr; ++i, probe = probe->MruOlder) {
      if (Number(probe) == n) return probe;
    }
    return items_.Find(n);
  }
  // The cached item numbered `n` without the MRU probes, or nullptr.
  T* FindByNumber(uint32_t n) const { return items_.Find(n); }
  // Makes `item` the newest of the MRU list.
  void Touch(T* item) {
    Unlink(item);
    PushFront(item);
  }

  // An item for `number` (not cached yet; the caller gives it that number at once), recycled and
  // newest in the MRU list. A full cache reuses its oldest evictable item; when none qualifies
  // `makeEvictable` runs once (it may write dirty items), and the capacity grows when still none
  // qualifies. Returns nullptr when the item to evict is missing from the table or `number` is
  // there already: the cache is corrupt.
  template <class MakeEvictable>
  T* Add(uint32_t number, MakeEvictable&& makeEvictable) {
    TEntry item;
    if (items_.size() >= capacity_) {
      T* victim = OldestEvictable();
      if (victim == nullptr) {
        makeEvictable();
        victim = OldestEvictable();
      }
      if (victim != nullptr) {
        Unlink(victim);
        item = items_.Take(Number(victim));
        if (item.get() != victim) return nullptr;
        item->ListChangesIn(nullptr, 0);
        Recycle()(*item);
      } else {
        capacity_ += growth_;
      }
    }
    if (!item) item = TakeSpare();
    T* placed = item.get();
    if (!items_.Insert(number, item)) {
      pool_.Release(std::move(item));
      return nullptr;
    }
    placed->ListChangesIn(&changed_, number);
    PushFront(placed);
    return placed;
  }

  // Evicts unused items down to `limit`, running `writeDirty` once when only modified ones are
  // left; the capacity becomes the larger of the count and the limit.
  template <class WriteDirty>
  void Trim(std::size_t limit, WriteDirty&& writeDirty) {
    bool wrote = false;
    while (items_.size() > limit) {
      T* victim = OldestEvictable();
      if (victim == nullptr) {
        if (wrote) break;
        writeDirty();
        wrote = true;
        continue;
      }
      Unlink(victim);
      if (TEntry item = items_.Take(Number(victim))) ToPool(std::move(item));
    }
    capacity_ = std::max(items_.size(), limit);
    if (items_.size() + spares_.size() > capacity_) spares_.resize(capacity_ - items_.size());
  }

  // Every item out of the cache, its changes dropped. An emptied cache is mostly filled again
  // (a result table emptied for the next run of its query): up to the capacity, the items stay
  // as spares for the items added next, so that refilling makes no items anew. The oldest item
  // of the MRU list is the first spare taken, so that items added in order meet their memory in
  // the order they met it before (in address order for items first made in order), not in the
  // order of the table's slots.
  void Clear() {
    // Every cached item is on the MRU list: the table gives up its ownership, the list hands it on.
    items_.Clear([](TEntry item) { static_cast<void>(item.release()); });
    for (T* item = mruNewest_; item != nullptr;) {
      TEntry owned(item);
      item = item->MruOlder;
      owned->ListChangesIn(nullptr, 0);
      if (spares_.size() < capacity_) {
        spares_.push_back(std::move(owned));
      } else {
        pool_.Release(std::move(owned));
      }
    }
    changed_.clear();
    mruNewest_ = nullptr;
    mruOldest_ = nullptr;
  }
  // Destroys the spares Clear kept, as for a file that closes.
  void DropSpares() { spares_.clear(); }

  // Calls `visit` with every cached item, in no particular order.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    items_.ForEach(visit);
  }
  // Numbers of the items that became modified while cached, since the owner last took them out:
  // a number may be there twice, or stand for an item no longer modified or no longer cached,
  // but every cached, modified item's number is there.
  std::vector<uint32_t>& ChangedNumbers() { return changed_; }
  std::size_t Size() const { return items_.size(); }
  std::size_t Capacity() const { return capacity_; }
  void SetCapacity(std::size_t capacity) { capacity_ = capacity; }
  // A recycled item from the pool for work outside the cache, and its return.
  TEntry Borrow() { return pool_.Get(); }
  void GiveBack(TEntry item) { ToPool(std::move(item)); }

 private:
  // The newest items of the MRU list are checked before the sorted list is searched.
  static constexpr int kMruProbeCount = 4;

  static uint32_t Number(const T* item) { return (item->*NumberOf)(); }

  T* OldestEvictable() const {
    for (T* item = mruOldest_; item != nullptr; item = item->MruNewer) {
      if (!item->Modified() && item->UseCount() == 0) return item;
    }
    return nullptr;
  }

  // A spare kept by Clear, recycled, or else one from the pool.
  TEntry TakeSpare() {
    if (spares_.empty()) return pool_.Get();
    TEntry item = std::move(spares_.back());
    spares_.pop_back();
    Recycle()(*item);
    return item;
  }

  // An item out of the cache no longer lists its changes in it.
  void ToPool(TEntry item) {
    item->ListChangesIn(nullptr, 0);
    pool_.Release(std::move(item));
  }

  void Unlink(T* item) {
    if (item->MruNewer != nullptr) item->MruNewer->MruOlder = item->MruOlder;
    if (item->MruOlder != nullptr) item->MruOlder->MruNewer = item->MruNewer;
    if (mruNewest_ == item) mruNewest_ = item->MruOlder;
    if (mruOldest_ == item) mruOldest_ = item->MruNewer;
    item->MruNewer = nullptr;
    item->MruOlder = nullptr;
  }

  void PushFront(T* item) {
    item->MruOlder = mruNewest_;
    item->MruNewer = nullptr;
    if (mruNewest_ != nullptr) mruNewest_->MruNewer = item;
    mruNewest_ = item;
    if (mruOldest_ == nullptr) mruOldest_ = item;
  }

  std::vector<uint32_t> changed_;
  TObjectPool<T, Recycle> pool_;
  std::vector<TEntry> spares_;
  const std::size_t growth_;
  TNumberedTable<T> items_;
  std::size_t capacity_ = 0;
  T* mruNewest_ = nullptr;
  T* mruOldest_ = nullptr;
};

}  // namespace tuvaro::engine
