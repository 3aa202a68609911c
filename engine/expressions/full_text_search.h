#pragma once

// What TEXTSEARCH and TEXTOCCURS ask of the table a column comes from: the word searches made
// with that table's full-text index parameters (stop words, space and include characters). The
// cursor implements it; the evaluator reaches it through the column value's source. Used on the
// cursor's thread.

#include <cstdint>
#include <string_view>

namespace tuvaro::engine {

class TFullTextSearch {
 public:
  virtual ~TFullTextSearch() = default;

  // True when `text` holds every word of `search`, ignoring case: a word ending in '*' matches
  // the words that begin with the rest, stop words are ignored. A search of no words, or of stop
  // words only, is true.
  virtual bool TextSearch(std::string_view search, std::string_view text) = 0;
  // How often the words of `search` occur in `text`: a word ending in '*' counts every word that
  // begins with the rest; stop words count nothing.
  virtual uint32_t TextOccurs(std::string_view search, std::string_view text) = 0;
};

}  // namespace tuvaro::engine
