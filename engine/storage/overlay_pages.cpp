/*
 * Indexes writes by the pages they touch: a hash table leads from file and page to the newest
 * link, and links chain back through older writes. Probing ends at the key or at an empty slot, so
 * the table must keep empty slots.
 */
#include "engine/storage/overlay_pages.h"

#include <algorithm>

namespace tuvaro::engine {

void TOverlayPages::Add(std::size_t file, int64_t offset, uint32_t length) {
  const auto entry = static_cast<uint32_t>(indexed_++);
  if (length == 0) return;
  // The last byte decides the last page: 200 bytes at offset 4000 end at 4199 and cover pages 0
  // and 1.
  const int64_t last = (offset + int64_t{length} - 1) / kOverlayPageSize;
  for (int64_t page = offset / kOverlayPageSize; page <= last; ++page) {
    // Growing must come before SlotOf, whose reference into slots_ it would invalidate.
    if (used_ + 1 > slots_.size() / 2) Grow();
    TSlot& slot = SlotOf(Key(file, page));
    if (slot.key == kEmpty) {
      slot = {.key = Key(file, page), .head = 0};
      ++used_;
    }
    links_.push_back({.entry = entry, .next = slot.head});
    slot.head = static_cast<uint32_t>(links_.size());
  }
}

void TOverlayPages::Forget(std::size_t kept) {
  // Chains are not shortened singly: the whole index goes and numbering restarts at 0, so kept
  // writes must be added again.
  if (kept >= indexed_) return;
  indexed_ = 0;
  links_.clear();
  if (used_ == 0) return;
  std::fill(slots_.begin(), slots_.end(), TSlot{.key = kEmpty, .head = 0});
  used_ = 0;
}

std::size_t TOverlayPages::Home(uint64_t key) {
  const uint64_t mixed = key * 0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(mixed ^ mixed >> 32);
}

uint32_t TOverlayPages::Head(std::size_t file, int64_t page) const {
  if (slots_.empty()) return 0;
  const uint64_t key = Key(file, page);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = Home(key) & mask;; at = (at + 1) & mask) {
    if (slots_[at].key == key) return slots_[at].head;
    if (slots_[at].key == kEmpty) return 0;
  }
}

TOverlayPages::TSlot& TOverlayPages::SlotOf(uint64_t key) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = Home(key) & mask;; at = (at + 1) & mask) {
    if (slots_[at].key == key || slots_[at].key == kEmpty) return slots_[at];
  }
}

void TOverlayPages::Grow() {
  std::vector<TSlot> old(std::max<std::size_t>(slots_.size() * 2, 1024),
                         TSlot{.key = kEmpty, .head = 0});
  old.swap(slots_);
  for (const TSlot& slot : old) {
    if (slot.key != kEmpty) SlotOf(slot.key) = slot;
  }
}

}  // namespace tuvaro::engine
