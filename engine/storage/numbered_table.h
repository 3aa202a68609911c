#pragma once

// Numbered items (index pages, records, BLOB blocks) by number: an open-addressing table (linear
// probing, at most half full) whose lookups, insertions and removals take the same few steps
// however many items are held, each touching one or two neighbouring slots. Numbers start at 1.
// Runs of consecutive numbers (records appended in order) share neighbouring slots, so that
// filling the table in order touches each cache line a few times rather than once per item.
// Owns the items. Used by its file's thread only.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace tuvaro::engine {

template <class T>
class TNumberedTable {
 public:
  T* Find(uint32_t number) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = Home(number);; at = Next(at)) {
      if (slots_[at].number == number) return slots_[at].item.get();
      if (slots_[at].number == kEmpty) return nullptr;
    }
  }

  // Takes `item` in under `number` (not 0); false, leaving `item` with the caller, when an item
  // of that number is there already.
  bool Insert(uint32_t number, std::unique_ptr<T>& item) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    std::size_t at = Home(number);
    for (; slots_[at].number != kEmpty; at = Next(at)) {
      if (slots_[at].number == number) return false;
    }
    slots_[at] = {number, std::move(item)};
    ++count_;
    return true;
  }

  // Removes the item numbered `number` and hands it over; nullptr when there is none.
  std::unique_ptr<T> Take(uint32_t number) {
    if (slots_.empty()) return nullptr;
    std::size_t hole = Home(number);
    while (slots_[hole].number != number) {
      if (slots_[hole].number == kEmpty) return nullptr;
      hole = Next(hole);
    }
    std::unique_ptr<T> taken = std::move(slots_[hole].item);
    slots_[hole].number = kEmpty;
    --count_;
    CloseHole(hole);
    return taken;
  }

  std::size_t size() const { return count_; }

  // Calls `visit` with every item, in no particular order.
  template <class Visit>
  void ForEach(Visit&& visit) const {
    for (const TSlot& slot : slots_) {
      if (slot.number != kEmpty) visit(*slot.item);
    }
  }

  // Hands every item to `release` and empties the table.
  template <class Release>
  void Clear(Release&& release) {
    for (TSlot& slot : slots_) {
      if (slot.number != kEmpty) release(std::move(slot.item));
      slot.number = kEmpty;
    }
    count_ = 0;
  }

 private:
  static constexpr uint32_t kEmpty = 0;  // numbers start at 1
  static constexpr std::size_t kFirstSize = 16;
  // Numbers that differ only in their low kRunBits bits have neighbouring home slots.
  static constexpr int kRunBits = 3;
  static constexpr uint32_t kRunMask = (1u << kRunBits) - 1;

  struct TSlot {
    uint32_t number = kEmpty;
    std::unique_ptr<T> item;
  };

  // Fibonacci hashing spreads runs of 2^kRunBits numbers over the table's power-of-two size; a
  // number's low bits pick its slot within its run's block.
  std::size_t Home(uint32_t number) const {
    const uint64_t run = uint64_t{number >> kRunBits} * 0x9E3779B97F4A7C15u;
    return (static_cast<std::size_t>(run >> (shift_ + kRunBits)) << kRunBits) | (number & kRunMask);
  }
  std::size_t Next(std::size_t at) const { return (at + 1) & (slots_.size() - 1); }

  // Moves back the entries after a freed slot that could not sit in their home slot, so that no
  // lookup stops early at the hole.
  void CloseHole(std::size_t hole) {
    for (std::size_t at = Next(hole); slots_[at].number != kEmpty; at = Next(at)) {
      const std::size_t home = Home(slots_[at].number);
      // The entry may move to the hole unless its home lies cyclically in (hole, at].
      const bool homeAfterHole =
          hole <= at ? (hole < home && home <= at) : (hole < home || home <= at);
      if (homeAfterHole) continue;
      slots_[hole] = std::move(slots_[at]);
      slots_[at].number = kEmpty;
      hole = at;
    }
  }

  void Grow() {
    const std::size_t size = std::max(kFirstSize, 2 * slots_.size());
    std::vector<TSlot> old = std::exchange(slots_, std::vector<TSlot>(size));
    shift_ = 64 - std::countr_zero(size);
    count_ = 0;
    for (TSlot& slot : old) {
      if (slot.number != kEmpty) Insert(slot.number, slot.item);
    }
  }

  std::vector<TSlot> slots_;
  std::size_t count_ = 0;
  int shift_ = 64;
};

}  // namespace tuvaro::engine
