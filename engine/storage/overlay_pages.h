#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tuvaro::engine {

// The pages by which a commit's gathered writes are looked up and written out.
inline constexpr int64_t kOverlayPageSize = 4096;

// A commit's gathered writes by the pages of the table files they cover, so that a read looks
// only at the writes over its own pages: deferred commits gather thousands of writes, and every
// read of a table file that the caches miss looks through them. Writes are numbered from 0 in the
// order they are added; a page's chain runs from its newest write back. Owned by its commit
// journal and used on the journal's thread.
class TOverlayPages {
 public:
  struct TLink {
    uint32_t entry;  // the write's number
    uint32_t next;   // the link of the page's write before it, 0 at the first
  };

  // The number of writes added so far.
  std::size_t Indexed() const { return indexed_; }
  // Adds the next write: `length` bytes at `offset` of table file `file`. A write of no bytes (a
  // cut) takes a number but covers no page.
  void Add(std::size_t file, int64_t offset, uint32_t length);
  // Drops the index unless it holds only writes among the first `kept`.
  void Forget(std::size_t kept);
  // The link of the newest write over `page` of file `file`, 0 when none.
  uint32_t Head(std::size_t file, int64_t page) const;
  const TLink& Link(uint32_t link) const { return links_[link - 1]; }

 private:
  struct TSlot {
    uint64_t key;
    uint32_t head;
  };
  static constexpr uint64_t kEmpty = ~uint64_t{0};
  static uint64_t Key(std::size_t file, int64_t page) {
    return uint64_t{file} << 56 | static_cast<uint64_t>(page);
  }
  static std::size_t Home(uint64_t key);
  TSlot& SlotOf(uint64_t key);
  void Grow();

  std::size_t indexed_ = 0;
  std::vector<TLink> links_;
  // Open addressing over a power of two of slots, at most half of them used.
  std::vector<TSlot> slots_;
  std::size_t used_ = 0;
};

}  // namespace tuvaro::engine
