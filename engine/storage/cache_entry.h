#pragma once

#include <cstdint>

namespace tuvaro::engine {

// The bookkeeping a TCacheList keeps on each of its items (T: a data file's records, a BLOB
// file's blocks): whether the item holds changes the file lacks, how many callers borrow it, and
// its links in the cache's most-recently-used list. Used by the owning file's thread only.
template <class T>
class TCacheEntry {
 public:
  TCacheEntry() = default;
  TCacheEntry(const TCacheEntry&) = delete;
  TCacheEntry& operator=(const TCacheEntry&) = delete;

  bool Modified() const { return modified_; }
  void SetModified(bool modified) { modified_ = modified; }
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
};

}  // namespace tuvaro::engine
