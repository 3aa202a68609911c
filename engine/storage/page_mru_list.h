#pragma once

// The order of use of one index cache's pages, kept as a clock: each page has a place on a ring,
// and a use only counts up the page's own mark (to kMostUses), so that a hit costs nothing beyond
// the page it has already read. The page to evict is sought by a hand that goes round the ring
// from where it stopped: a marked page loses one use and is passed over, the first page without
// one that is accepted is the one. A page used more often than the hand comes by (a tree's root
// and upper levels, met on every search) thus stays, and the others leave about in the order of
// their last use; a linked list in order of use moved a page at each hit, touching the links of
// two neighbours anywhere in memory, a cache miss each on every leaf of a large tree. The two
// pages used last are kept for the cache's first probes. Does not own the pages. Used by its
// index file's thread only.

#include <cstdint>
#include <vector>

#include "engine/storage/index_page.h"

namespace tuvaro::engine {

class TPageMruList {
 public:
  TPage* Newest() const { return newest_; }
  // The page used just before the newest one, or nullptr.
  TPage* SecondNewest() const { return secondNewest_; }

  // Lists `page`, which must not be listed yet, as the newest.
  void AddNewest(TPage* page) {
    uint32_t place;
    if (free_.empty()) {
      place = static_cast<uint32_t>(pages_.size());
      pages_.push_back(page);
    } else {
      place = free_.back();
      free_.pop_back();
      pages_[place] = page;
    }
    page->mruPlace = place;
    MoveToNewest(*page);
  }

  void MoveToNewest(TPage& page) {
    if (page.mruUses < kMostUses) ++page.mruUses;
    if (&page == newest_) return;
    secondNewest_ = newest_;
    newest_ = &page;
  }

  void Remove(TPage& page) {
    pages_[page.mruPlace] = nullptr;
    free_.push_back(page.mruPlace);
    page.mruPlace = TPage::kNotListed;
    page.mruUses = 0;
    if (newest_ == &page) {
      newest_ = secondNewest_;
      secondNewest_ = nullptr;
    } else if (secondNewest_ == &page) {
      secondNewest_ = nullptr;
    }
  }

  // The page the hand comes to first without a use left and accepted by `accept` (see above), or
  // nullptr. The hand goes round the ring once more than a page can hold uses at most.
  template <class Accept>
  TPage* OldestWhere(Accept&& accept) {
    const std::size_t places = pages_.size();
    for (std::size_t step = 0; step < (kMostUses + 1u) * places; ++step) {
      if (hand_ >= places) hand_ = 0;
      TPage* page = pages_[hand_++];
      if (page == nullptr) continue;
      if (page->mruUses > 0) {
        --page->mruUses;
        continue;
      }
      if (accept(*page)) return page;
    }
    return nullptr;
  }

  // Unlists every page.
  void Clear() {
    for (TPage* page : pages_) {
      if (page == nullptr) continue;
      page->mruPlace = TPage::kNotListed;
      page->mruUses = 0;
    }
    pages_.clear();
    free_.clear();
    newest_ = secondNewest_ = nullptr;
    hand_ = 0;
  }

 private:
  static constexpr uint8_t kMostUses = 3;

  std::vector<TPage*> pages_;
  std::vector<uint32_t> free_;
  TPage* newest_ = nullptr;
  TPage* secondNewest_ = nullptr;
  std::size_t hand_ = 0;
};

}  // namespace tuvaro::engine
