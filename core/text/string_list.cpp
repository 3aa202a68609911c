/*
 * Holds strings in one of two modes, chosen by sorted_. Unsorted, items keep the order they were
 * added in and duplicates stay; sorted, they are ordered ignoring case with one item per name. Add
 * and IndexOf search by halving and so depend on that order, which AddItems restores with a single
 * sort of old and new items together.
 */
#include "core/text/string_list.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "core/text/ascii_text.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {}  // namespace

bool TStringList::Add(std::string_view item) {
  if (!sorted_) {
    items_.emplace_back(item);
    return true;
  }
  const auto position =
      std::lower_bound(items_.begin(), items_.end(), item, platform::TCaseInsensitiveLess());
  // An equal name can only be at this position. The spelling already held wins: adding "ABC"
  // beside "abc" changes nothing.
  if (position != items_.end() && platform::EqualsNoCase(*position, item)) return false;
  items_.emplace(position, item);
  return true;
}

void TStringList::AddItems(std::vector<std::string> items) {
  if (!sorted_) {
    items_.insert(items_.end(), std::make_move_iterator(items.begin()),
                  std::make_move_iterator(items.end()));
    return;
  }
  // The items held come first, so a stable sort keeps them, then the earliest added of each name.
  items.insert(items.begin(), std::make_move_iterator(items_.begin()),
               std::make_move_iterator(items_.end()));
  std::stable_sort(items.begin(), items.end(), platform::TCaseInsensitiveLess());
  items.erase(std::unique(items.begin(), items.end(), platform::EqualsNoCase), items.end());
  items_ = std::move(items);
}

int TStringList::IndexOf(std::string_view item) const {
  if (sorted_) {
    const auto position =
        std::lower_bound(items_.begin(), items_.end(), item, platform::TCaseInsensitiveLess());
    if (position == items_.end() || !platform::EqualsNoCase(*position, item)) return -1;
    return static_cast<int>(position - items_.begin());
  }
  // Unlike the sorted lookup, this one is an exact match, case included, and returns the first of
  // several duplicates.
  const auto position = std::find(items_.begin(), items_.end(), item);
  return position == items_.end() ? -1 : static_cast<int>(position - items_.begin());
}

void TStringList::Delete(int index) {
  if (index < 0 || index >= Count()) throw std::out_of_range("TStringList::Delete: bad index");
  items_.erase(items_.begin() + index);
}

}  // namespace tuvaro::core
