#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::engine {

// One entry of a TLanguageStringList: a text and the number attached to it (a word's occurrence
// count or offset).
struct TLanguageStringItem {
  std::string Text;
  uint32_t Number = 0;
};

// A list of texts that sorts and searches under a table's language and sort order, ignoring case:
// the stop words and word lists of text indexes. Owned and used by one thread at a time.
class TLanguageStringList {
 public:
  TLanguageStringList(uint16_t language = 0, uint16_t sort = 0)
      : language_(language), sort_(sort) {}

  uint16_t Language() const { return language_; }
  uint16_t SortOrder() const { return sort_; }
  uint16_t Sort() const { return sort_; }
  // Takes a new language and sort; a sorted list is sorted again under them.
  void SetLanguage(uint16_t language, uint16_t sort);

  // A sorted list keeps its order on Add; with AcceptDuplicates false, adding a text the list
  // already holds changes nothing.
  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  bool AcceptDuplicates() const { return acceptDuplicates_; }
  void SetAcceptDuplicates(bool accept) { acceptDuplicates_ = accept; }

  // Index of the new (or, for an ignored duplicate, the existing) item.
  std::size_t Add(std::string text, uint32_t number = 0);
  void Delete(std::size_t index) {
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void Clear() { items_.clear(); }
  void Reserve(std::size_t capacity) { items_.reserve(capacity); }
  std::size_t Count() const { return items_.size(); }
  TLanguageStringItem& operator[](std::size_t index) { return items_[index]; }
  const TLanguageStringItem& operator[](std::size_t index) const { return items_[index]; }
  const std::vector<TLanguageStringItem>& Items() const { return items_; }

  // Binary search of a sorted list. True on a match, with `index` at the first match unless
  // duplicates are accepted; otherwise `index` is where the text would be inserted.
  bool Find(std::string_view text, std::size_t& index) const;
  // The same over the items from `index` on, comparing only the first `length` bytes (a prefix
  // search; 0 compares whole texts).
  bool FindFrom(std::string_view text, std::size_t& index, std::size_t length) const;
  void Sort();
  // Appends without keeping the order, for filling a list at once before SortMerging.
  void Append(std::string text, uint32_t number) { items_.push_back({std::move(text), number}); }
  // Sorts the items and merges each run of texts that compare equal into its first item, whose
  // number becomes the run's sum (at most `maxNumber`).
  void SortMerging(uint32_t maxNumber);

 private:
  friend void CopyListItems(const TLanguageStringList& source, TLanguageStringList& destination);
  int Compare(std::string_view a, std::string_view b, std::size_t length) const;

  uint16_t language_;
  uint16_t sort_;
  bool sorted_ = false;
  bool acceptDuplicates_ = false;
  std::vector<TLanguageStringItem> items_;
};

// True when both are null, or both exist with equal counts and every pair of items at one index
// compares equal ignoring case under the language; false otherwise.
bool SameStringLists(uint16_t language, uint16_t sort, const TLanguageStringList* a,
                     const TLanguageStringList* b);

// `destination` becomes a copy of `source`'s items.
void CopyListItems(const TLanguageStringList& source, TLanguageStringList& destination);

}  // namespace tuvaro::engine
