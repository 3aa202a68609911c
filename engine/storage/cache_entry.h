#pragma once

#include <cstdint>
#include <vector>

namespace tuvaro::engine {

// The bookkeeping a TCacheList keeps on each of its items (T: a data file's records, a BLOB
// file's blocks): whether the item holds changes the file lacks, how many callers borrow it, and
// its links in the cache's most-recently-used list, and the cache's list of changed items it
// joins on becoming modified. Used by the owning file's thread only.
template <class T>
class TCacheEntry {
 public:
  TCacheEntry() = default;
  TCacheEntry(const TCacheEntry&) = delete;
  TCacheEntry& operator=(const TCacheEntry&) = delete;

  bool Modified() const { return modified_; }
  void SetModified(bool modified) {
    if (modified && !modified_ && changes_ != nullptr) changes_->push_back(cacheNumber_);
    modified_ = modified;
  }
  // From now on the item's number in its cache joins `changes` each time the item becomes
  // modified (at once when it is modified already), so that writing the changes need not visit
  // every cached item; nullptr ends that.
  void ListChangesIn(std::vector<uint32_t>* changes, uint32_t number) {
    changes_ = changes;
    cacheNumber_ = number;
    if (modified_ && changes_ != nullptr) changes_->push_back(cacheNumber_);
  }
  uint16_t UseCount() const { return useCount_; }
  void IncUseCount() { ++useCount_; }
  void DecUseCount() {
    if (useCount_ > 0) --useCount_;
  }
  void ResetUseCount() { useCount_ = 0; }

  // Links of the owning file's most-recently-used list.
  T* MruOlder = nullptr;
  T* MruNewer = nullptr;

 protected:
  ~TCacheEntry() = default;

 private:
  bool modified_ = false;
  uint16_t useCount_ = 0;
  uint32_t cacheNumber_ = 0;
  std::vector<uint32_t>* changes_ = nullptr;
};

}  // namespace tuvaro::engine
