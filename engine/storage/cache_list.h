#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/base/object_pool.h"

namespace tuvaro::engine {

// The cache of numbered items (records, BLOB blocks) of one table file: the items sorted by
// number for binary search, a most-recently-used list whose newest few are probed first, and a
// pool of idle items. An item in use (use count above 0) or modified is never evicted. The cache
// owns its items; callers borrow them. Used by its file's thread only.
//
// T provides UseCount(), Modified(), and the links T* MruOlder and T* MruNewer; NumberOf is the
// member function that gives an item's number.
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
    return FindSorted(n);
  }
  T* FindSorted(uint32_t n) const {
    const auto position = Position(n);
    return position != items_.end() && Number(position->get()) == n ? position->get() : nullptr;
  }
  // Makes `item` the newest of the MRU list.
  void Touch(T* item) {
    Unlink(item);
    PushFront(item);
  }

  // An item for `number` (the caller gives it that number at once), recycled, at its sorted place
  // and newest in the MRU list. A full cache
  // reuses its oldest evictable item; when none qualifies `makeEvictable` runs once (it may write
  // dirty items), and the capacity grows when still none qualifies. Returns nullptr when the item
  // to evict is missing from its sorted place: the cache is corrupt.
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
        const auto position = Position(Number(victim));
        if (position == items_.end() || position->get() != victim) return nullptr;
        Unlink(victim);
        item = std::move(*position);
        items_.erase(position);
        Recycle()(*item);
      } else {
        capacity_ += growth_;
      }
    }
    if (!item) item = pool_.Get();
    T* placed = item.get();
    items_.insert(Position(number), std::move(item));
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
      const auto position = Position(Number(victim));
      pool_.Release(std::move(*position));
      items_.erase(position);
    }
    capacity_ = std::max(items_.size(), limit);
  }

  // Every item back to the pool.
  void Clear() {
    for (TEntry& item : items_) pool_.Release(std::move(item));
    items_.clear();
    mruNewest_ = nullptr;
    mruOldest_ = nullptr;
  }

  // The cached items in number order.
  std::span<const TEntry> Items() const { return items_; }
  std::size_t Size() const { return items_.size(); }
  std::size_t Capacity() const { return capacity_; }
  void SetCapacity(std::size_t capacity) { capacity_ = capacity; }
  // A recycled item from the pool for work outside the cache, and its return.
  TEntry Borrow() { return pool_.Get(); }
  void GiveBack(TEntry item) { pool_.Release(std::move(item)); }

 private:
  // The newest items of the MRU list are checked before the sorted list is searched.
  static constexpr int kMruProbeCount = 4;

  static uint32_t Number(const T* item) { return (item->*NumberOf)(); }

  // The first place whose item is not below `n`, in a list of either constness.
  template <class Items>
  static auto LowerBound(Items& items, uint32_t n) {
    return std::lower_bound(items.begin(), items.end(), n, [](const TEntry& item, uint32_t number) {
      return CompareCacheNumbers(static_cast<int32_t>(Number(item.get())),
                                 static_cast<int32_t>(number)) < 0;
    });
  }
  typename std::vector<TEntry>::iterator Position(uint32_t n) { return LowerBound(items_, n); }
  typename std::vector<TEntry>::const_iterator Position(uint32_t n) const {
    return LowerBound(items_, n);
  }

  T* OldestEvictable() const {
    for (T* item = mruOldest_; item != nullptr; item = item->MruNewer) {
      if (!item->Modified() && item->UseCount() == 0) return item;
    }
    return nullptr;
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

  TObjectPool<T, Recycle> pool_;
  const std::size_t growth_;
  std::vector<TEntry> items_;  // sorted by number
  std::size_t capacity_ = 0;
  T* mruNewest_ = nullptr;
  T* mruOldest_ = nullptr;
};

}  // namespace tuvaro::engine
