#pragma once

// The most-recently-used order of one index cache's pages. The links live in one compact array,
// indexed by the place a page is given when it joins, instead of in the pages themselves: moving
// a page to the front then touches a few bytes of that array rather than its two neighbour pages,
// which lie anywhere in the cache's memory and cost a cache miss each. A page moved to the front
// fewer moves ago than a quarter of the listed pages is among the newest quarter still, and a
// move of it changes nothing: the hot pages of a tree (its root and upper levels) are met on
// every search, and the order stays near enough to exact for choosing the page to evict (a small
// cache keeps the exact order). Does not own the pages. Used by its index file's thread only.

#include <cstdint>
#include <vector>

#include "engine/storage/index_page.h"

namespace tuvaro::engine {

class TPageMruList {
 public:
  TPage* Newest() const { return newest_ == kNone ? nullptr : pages_[newest_]; }
  // The page used just before the newest one, or nullptr.
  TPage* SecondNewest() const {
    if (newest_ == kNone || links_[newest_].older == kNone) return nullptr;
    return pages_[links_[newest_].older];
  }

  // Lists `page`, which must not be listed yet, as the newest.
  void AddNewest(TPage* page) {
    uint32_t place;
    if (free_.empty()) {
      place = static_cast<uint32_t>(pages_.size());
      pages_.push_back(page);
      links_.push_back({});
    } else {
      place = free_.back();
      free_.pop_back();
      pages_[place] = page;
    }
    page->mruPlace = place;
    ++listed_;
    LinkNewest(place);
  }

  void MoveToNewest(const TPage& page) {
    if (page.mruPlace == newest_ || AmongTheNewest(page.mruPlace)) return;
    Unlink(page.mruPlace);
    LinkNewest(page.mruPlace);
  }

  void Remove(TPage& page) {
    Unlink(page.mruPlace);
    pages_[page.mruPlace] = nullptr;
    free_.push_back(page.mruPlace);
    --listed_;
    page.mruPlace = TPage::kNotListed;
  }

  // The least recently used page for which `accept` is true, or nullptr.
  template <class Accept>
  TPage* OldestWhere(Accept&& accept) const {
    for (uint32_t place = oldest_; place != kNone; place = links_[place].newer) {
      if (accept(*pages_[place])) return pages_[place];
    }
    return nullptr;
  }

  // Unlists every page.
  void Clear() {
    for (TPage* page : pages_) {
      if (page) page->mruPlace = TPage::kNotListed;
    }
    pages_.clear();
    links_.clear();
    free_.clear();
    newest_ = oldest_ = kNone;
    listed_ = 0;
  }

 private:
  static constexpr uint32_t kNone = TPage::kNotListed;

  struct TLinks {
    uint32_t older = kNone;
    uint32_t newer = kNone;
    // The value of moves_ when the page became the newest.
    uint32_t linkedAt = 0;
  };

  // Each move to the front puts one page before the others: a page moved there n moves ago has at
  // most n pages before it.
  bool AmongTheNewest(uint32_t place) const {
    return moves_ - links_[place].linkedAt < listed_ / 4;
  }

  void LinkNewest(uint32_t place) {
    links_[place] = {newest_, kNone, ++moves_};
    if (newest_ != kNone) links_[newest_].newer = place;
    newest_ = place;
    if (oldest_ == kNone) oldest_ = place;
  }

  void Unlink(uint32_t place) {
    const TLinks links = links_[place];
    (links.newer != kNone ? links_[links.newer].older : newest_) = links.older;
    (links.older != kNone ? links_[links.older].newer : oldest_) = links.newer;
  }

  std::vector<TLinks> links_;
  std::vector<TPage*> pages_;
  std::vector<uint32_t> free_;
  uint32_t newest_ = kNone;
  uint32_t oldest_ = kNone;
  uint32_t listed_ = 0;
  // Moves to the front so far (wrapping; only differences are read).
  uint32_t moves_ = 0;
};

}  // namespace tuvaro::engine
