#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::core {

// A list of texts. A sorted list keeps its items in order without regard to the case of ASCII
// letters and ignores an item that is already present in any case; an unsorted one keeps the
// order of adding. Owned by its project; readers on other threads need the owner's guarantee that
// nobody changes it meanwhile.
class TStringList {
 public:
  explicit TStringList(bool sorted) : sorted_(sorted) {}

  // Adds the item (see above). Returns false when a sorted list already held it.
  bool Add(std::string_view item);
  // Adds every item as Add would, one after the other, but sorts a long batch once instead of
  // inserting item by item.
  void AddItems(std::vector<std::string> items);
  // Index of the item (sorted lists: found without regard to case), or -1.
  int IndexOf(std::string_view item) const;
  // Removes the item at `index`; raises std::out_of_range for an index outside the list.
  void Delete(int index);
  // Replaces the item at `index` of an unsorted list; raises std::out_of_range for an index
  // outside the list.
  void Put(int index, std::string_view item) { items_.at(static_cast<size_t>(index)) = item; }
  void Clear() { items_.clear(); }

  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& operator[](int index) const { return items_.at(static_cast<size_t>(index)); }
  const std::vector<std::string>& Items() const { return items_; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  bool Sorted() const { return sorted_; }

  bool operator==(const TStringList&) const = default;

 private:
  bool sorted_;
  std::vector<std::string> items_;
};

}  // namespace tuvaro::core
