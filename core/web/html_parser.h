#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The HTML tokenizer: splits a page into tags and the text runs between them, and gives the
// page's plain text.
namespace tuvaro::core {

// Stands in a tag's text in place of each run of whitespace outside quotes, so that a reader
// splits TagParams entries at it to get the single attributes. A control character: the byte
// 0xA5 that older pages used here is part of many UTF-8 characters and would cut them.
inline constexpr char TagSeparator = '\x1F';

// An append-only list of texts kept in one buffer. Entries are read as views that stay valid
// until the list changes or dies. Owned by its THTMLParser.
class THTMLTextList {
 public:
  class Iterator {
   public:
    Iterator(const THTMLTextList& list, std::size_t index) : list_(&list), index_(index) {}
    std::string_view operator*() const { return (*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const THTMLTextList* list_;
    std::size_t index_;
  };

  // A new list takes the buffers of a list gone before it on the same thread, and a list that goes
  // leaves its buffers for the next one.
  THTMLTextList();
  ~THTMLTextList();
  THTMLTextList(const THTMLTextList&) = default;
  THTMLTextList(THTMLTextList&&) = default;
  THTMLTextList& operator=(const THTMLTextList&) = default;
  THTMLTextList& operator=(THTMLTextList&&) = default;

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  // Entry `index` (from 0; must be below size()).
  std::string_view operator[](std::size_t index) const;
  Iterator begin() const { return Iterator(*this, 0); }
  Iterator end() const { return Iterator(*this, size()); }

  void Append(std::string_view text);
  // Adds `text` to the entry being written, each run of whitespace (bytes of code 32 and below)
  // as one blank, none where the text added last was such a blank (`lastWasBlank`, which this
  // keeps). EndEntry closes the entry.
  void ExtendCollapsingWhitespace(std::string_view text, bool& lastWasBlank);
  void EndEntry() { ends_.push_back(buffer_.size()); }
  // The size of the entry being written.
  std::size_t OpenEntrySize() const;
  // All entries one after the other.
  std::string_view Joined() const { return buffer_; }
  // Becomes a copy of `source` with its ASCII letters in upper case.
  void AssignUpperCase(const THTMLTextList& source);

 private:
  std::string buffer_;
  std::vector<std::size_t> ends_;  // entry i is buffer_[ends_[i-1], ends_[i])
};

// One page cut into tags: entry k of every list belongs to the k-th tag (the text run before
// it, its name, its position, its parameters), so all lists have the same length. A tag is the
// text between '<' and the '>' that ends it, with whitespace outside quotes turned into
// TagSeparator; comments and SCRIPT/STYLE blocks are kept whole as one tag, and a comment ends at
// its first "-->" whatever quotes it holds. Text runs have their whitespace collapsed to single
// blanks; Text() is all runs joined and entity-decoded. Positions count bytes from 1. A malformed
// or truncated page is tokenized as far as it goes (the rest of a page that ends inside a tag is
// that last tag). Built, parsed once and read by one thread at a time: Text() and the upper-case
// copies are made when first read, as many readers ask for none of them.
class THTMLParser {
 public:
  // Keeps `html`; with `parseNow` tokenizes it at once.
  THTMLParser(std::string html, bool parseNow);

  // Tokenizes the page into the lists and Text(); runs once, later calls do nothing.
  void Parse();

  const std::string& HTML() const { return html_; }
  const std::string& Text() const;

  // Per tag: its name (the whole raw block, separators as blanks, for comments and long
  // SCRIPT/STYLE blocks); its parameters separated by TagSeparator (the whole tag text when it
  // has no separator; empty for raw blocks and the closing empty tag); the position of its '<'
  // (of the last real tag for the empty tag that pairs with a trailing text run, 0 when there
  // is no tag at all).
  const THTMLTextList& Tags() const { return tags_; }
  const THTMLTextList& TagParams() const { return tagParams_; }
  const std::vector<int>& TagPositions() const { return tagPositions_; }
  // Per tag: the text run that stands before it (entities not decoded) and the position of the
  // run's first byte.
  const THTMLTextList& Texts() const { return texts_; }
  const std::vector<int>& TextPositions() const { return textPositions_; }
  // ASCII upper-case copies of Tags, TagParams and Texts, entry for entry.
  const THTMLTextList& UpperTags() const { return UpperCaseOf(tags_, upperTags_); }
  const THTMLTextList& UpperTagParams() const { return UpperCaseOf(tagParams_, upperTagParams_); }
  const THTMLTextList& UpperTexts() const { return UpperCaseOf(texts_, upperTexts_); }

 private:
  friend class THTMLTokenizer;

  // A list's upper-case copy, made when first asked for.
  struct TUpperCaseCopy {
    THTMLTextList list;
    bool made = false;
  };

  const THTMLTextList& UpperCaseOf(const THTMLTextList& list, TUpperCaseCopy& copy) const;
  // Closes the text run that the tokenizer has written into texts_.
  void EndText(int position);
  void AddTag(std::string_view name, std::string_view params, int position);

  std::string html_;
  THTMLTextList tags_;
  THTMLTextList tagParams_;
  std::vector<int> tagPositions_;
  THTMLTextList texts_;
  std::vector<int> textPositions_;
  mutable std::string text_;
  mutable bool textMade_ = false;
  mutable TUpperCaseCopy upperTags_;
  mutable TUpperCaseCopy upperTagParams_;
  mutable TUpperCaseCopy upperTexts_;
  bool parsed_ = false;
};

// The plain text of a page or fragment: its text runs joined, whitespace collapsed, entities
// decoded.
std::string HTMLToText(std::string_view html);

}  // namespace tuvaro::core
