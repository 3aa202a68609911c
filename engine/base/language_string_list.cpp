/*
 * Holds numbered texts and orders them by a case-ignoring comparison under the list's language.
 * Add and Find rest on the binary search in FindFrom, which needs the items in Compare's order.
 * Append leaves that order alone, so a list filled with it needs Sort or SortMerging before it is
 * searched.
 */
#include "engine/base/language_string_list.h"

#include <algorithm>

#include "engine/base/locale_compare.h"

namespace tuvaro::engine {

void TLanguageStringList::SetLanguage(uint16_t language, uint16_t sort) {
  language_ = language;
  sort_ = sort;
  // The old order need not hold under the new language, and a binary search could then miss items.
  if (sorted_) Sort();
}

void TLanguageStringList::SetSorted(bool sorted) {
  if (sorted && !sorted_) {
    sorted_ = true;
    Sort();
  }
  sorted_ = sorted;
}

std::size_t TLanguageStringList::Add(std::string text, uint32_t number) {
  if (!sorted_) {
    items_.push_back({std::move(text), number});
    return items_.size() - 1;
  }
  std::size_t index = 0;
  // A rejected duplicate's number is dropped; an accepted one goes in just before the equal item
  // the search hit.
  if (Find(text, index) && !acceptDuplicates_) return index;
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), {std::move(text), number});
  return index;
}

int TLanguageStringList::Compare(std::string_view a, std::string_view b, std::size_t length) const {
  return LocaleCompareStrings(language_, sort_, a, b, length, true);
}

bool TLanguageStringList::Find(std::string_view text, std::size_t& index) const {
  index = 0;
  return FindFrom(text, index, 0);
}

bool TLanguageStringList::FindFrom(std::string_view text, std::size_t& index,
                                   std::size_t length) const {
  std::size_t low = std::min(index, items_.size());
  std::size_t high = items_.size();  // search [low, high)
  bool found = false;
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    const int order = Compare(items_[middle].Text, text, length);
    if (order < 0) {
      low = middle + 1;
    } else {
      // Equal items keep the search going left, so that it ends on the first of them.
      if (order == 0) found = true;
      high = middle;
      // Any match will do here, so the index may fall inside a run of equal items.
      if (order == 0 && acceptDuplicates_) {
        low = middle;
        break;
      }
    }
  }
  index = low;
  return found;
}

void TLanguageStringList::Sort() {
  // Stable, so equal texts keep their order and SortMerging keeps the spelling that came first.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const TLanguageStringItem& a, const TLanguageStringItem& b) {
                     return Compare(a.Text, b.Text, 0) < 0;
                   });
}

void TLanguageStringList::SortMerging(uint32_t maxNumber) {
  Sort();
  std::size_t kept = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (kept > 0 && Compare(items_[kept - 1].Text, items_[i].Text, 0) == 0) {
      // Summed in 64 bits so that the cap is applied before anything can wrap: 3 and 4 with a
      // maximum of 5 give 5.
      const uint64_t sum = uint64_t{items_[kept - 1].Number} + items_[i].Number;
      items_[kept - 1].Number = static_cast<uint32_t>(std::min<uint64_t>(sum, maxNumber));
    } else {
      if (kept != i) items_[kept] = std::move(items_[i]);
      ++kept;
    }
  }
  items_.resize(kept);
}

bool SameStringLists(uint16_t language, uint16_t sort, const TLanguageStringList* a,
                     const TLanguageStringList* b) {
  if (a == nullptr || b == nullptr) return a == b;
  if (a->Count() != b->Count()) return false;
  for (std::size_t i = 0; i < a->Count(); ++i) {
    if (LocaleCompareStrings(language, sort, (*a)[i].Text, (*b)[i].Text, 0, true) != 0) {
      return false;
    }
  }
  return true;
}

void CopyListItems(const TLanguageStringList& source, TLanguageStringList& destination) {
  // The destination keeps its own language, sort and flags, and the items are not sorted again.
  destination.items_ = source.items_;
}

}  // namespace tuvaro::engine
