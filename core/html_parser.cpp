#include "core/html_parser.h"

#include <algorithm>
#include <utility>

#include "core/html_entities.h"

namespace tuvaro::core {
namespace {

constexpr char kBlank = ' ';

bool IsWhitespace(char c) { return static_cast<unsigned char>(c) <= ' '; }

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithUpper(std::string_view text, std::string_view upperPrefix) {
  if (text.size() < upperPrefix.size()) return false;
  for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
    if (UpperAscii(text[i]) != upperPrefix[i]) return false;
  }
  return true;
}

bool EndsWithUpper(std::string_view text, std::string_view upperSuffix) {
  return text.size() >= upperSuffix.size() &&
         StartsWithUpper(text.substr(text.size() - upperSuffix.size()), upperSuffix);
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsWhitespace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsWhitespace(text.back())) text.remove_suffix(1);
  return text;
}

// A SCRIPT or STYLE block whose closing tag has not come yet: its '>' does not end the tag.
bool IsOpenRawBlock(std::string_view tag) {
  return (StartsWithUpper(tag, "SCRIPT") && !EndsWithUpper(tag, "/SCRIPT")) ||
         (StartsWithUpper(tag, "STYLE") && !EndsWithUpper(tag, "/STYLE"));
}

bool IsComment(std::string_view tag) { return tag.starts_with("!--"); }

// Comments and SCRIPT/STYLE blocks are kept whole rather than split into attributes.
bool IsRawBlock(std::string_view tag) {
  return IsComment(tag) || StartsWithUpper(tag, "SCRIPT") || StartsWithUpper(tag, "STYLE");
}

struct TNameAndParams {
  std::string_view name;
  std::string_view params;
};

// Name up to the first separator and parameters after it; without a separator both are the
// whole tag.
TNameAndParams SplitAtFirstSeparator(std::string_view tag) {
  const std::size_t separator = tag.find(TagSeparator);
  if (separator == std::string_view::npos) return {tag, tag};
  return {tag.substr(0, separator), tag.substr(separator + 1)};
}

}  // namespace

std::string_view THTMLTextList::operator[](std::size_t index) const {
  const std::size_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(buffer_).substr(start, ends_[index] - start);
}

void THTMLTextList::Append(std::string_view text) {
  buffer_.append(text);
  ends_.push_back(buffer_.size());
}

void THTMLTextList::AppendUpperCase(std::string_view text) {
  const std::size_t start = buffer_.size();
  buffer_.append(text);
  for (std::size_t i = start; i < buffer_.size(); ++i) buffer_[i] = UpperAscii(buffer_[i]);
  ends_.push_back(buffer_.size());
}

// One pass over a page in two modes: text (collecting a run up to the next '<') and tag
// (collecting up to the '>' that ends the tag). Feeds the runs and tags to its parser.
class THTMLTokenizer {
 public:
  explicit THTMLTokenizer(THTMLParser& parser) : parser_(parser), html_(parser.html_) {}

  void Run() {
    while (offset_ < html_.size()) {
      if (inTag_) {
        ReadTagCharacter(html_[offset_]);
      } else {
        ReadTextUpToTag();
      }
    }
    if (inTag_) {
      AddTag();  // the page ends inside a tag
    } else if (!run_.empty()) {
      parser_.AddText(run_, runPosition_);
      parser_.AddTag({}, {}, tagPosition_);  // keeps the lists parallel
    }
  }

 private:
  // Text mode: collects the run up to the next '<' (or the end), then starts the tag.
  void ReadTextUpToTag() {
    std::size_t tagStart = html_.find('<', offset_);
    if (tagStart == std::string_view::npos) tagStart = html_.size();
    for (; offset_ < tagStart; ++offset_) AddTextCharacter(html_[offset_]);
    if (offset_ == html_.size()) return;
    parser_.AddText(run_, runPosition_);
    run_.clear();
    tagPosition_ = static_cast<int>(offset_) + 1;
    tag_.clear();
    quote_ = 0;
    inTag_ = true;
    ++offset_;
  }

  // Whitespace adds one blank unless the text added last (in this run or an earlier one) was a
  // blank already.
  void AddTextCharacter(char c) {
    if (!IsWhitespace(c)) {
      run_ += c;
      lastTextWasBlank_ = false;
    } else if (!lastTextWasBlank_) {
      run_ += kBlank;
      lastTextWasBlank_ = true;
    }
  }

  void ReadTagCharacter(char c) {
    ++offset_;
    // A comment ends at the first "-->": an apostrophe in its text ("don't") opens no quote that
    // would swallow the rest of the page.
    if ((c == '"' || c == '\'') && !IsComment(tag_)) {
      if (quote_ == 0) {
        quote_ = c;
      } else if (quote_ == c) {
        quote_ = 0;
      }
      AddTagCharacter(c);
    } else if (IsWhitespace(c) && quote_ == 0) {
      AddSeparator();
    } else if (c != '>') {
      AddTagCharacter(c);
    } else if (TagEndsHere()) {
      AddTag();
      runPosition_ = static_cast<int>(offset_) + 1;
      inTag_ = false;
    }
  }

  // Decides at a '>' whether the tag ends; when it does not, the '>' (after a separator in a
  // SCRIPT/STYLE block) joins the tag.
  bool TagEndsHere() {
    const std::string_view tag = tag_;
    if (tag.empty()) return true;
    if (tag.front() == 'S' || tag.front() == 's') {
      // Tags beginning with S end at their '>' even inside quotes, unless a block is open.
      if (!IsOpenRawBlock(tag)) return true;
      AddSeparator();
    } else if (!(IsComment(tag) && !tag.ends_with("--")) &&
               !(tag.front() == '%' && tag.back() != '%') &&
               !(tag.front() == '?' && tag.back() != '?') && quote_ == 0) {
      return true;
    }
    AddTagCharacter('>');
    return false;
  }

  void AddTagCharacter(char c) {
    tag_ += c;
    lastTagWasSeparator_ = false;
  }

  // The memory of the last separator runs on across tags, as the tag text's own memory.
  void AddSeparator() {
    if (lastTagWasSeparator_) return;
    tag_ += TagSeparator;
    lastTagWasSeparator_ = true;
  }

  void AddTag() {
    const std::string_view tag = tag_;
    if (tag.empty()) {
      parser_.AddTag({}, {}, tagPosition_);
      return;
    }
    const std::size_t fieldCount = 1 + std::count(tag.begin(), tag.end(), TagSeparator);
    if (fieldCount < 3) {
      AddSplitTag(tag);
    } else if (IsRawBlock(tag)) {
      rawBlock_.assign(tag);
      std::replace(rawBlock_.begin(), rawBlock_.end(), TagSeparator, kBlank);
      parser_.AddTag(rawBlock_, {}, tagPosition_);
    } else if (tag.front() == '%' || tag.front() == '?' || tag.front() == '@') {
      AddSplitTag(tag);
    } else {
      AddSplitTag(JoinAttributeFields(tag));
    }
  }

  void AddSplitTag(std::string_view tag) {
    const TNameAndParams parts = SplitAtFirstSeparator(tag);
    parser_.AddTag(parts.name, parts.params, tagPosition_);
  }

  // Rejoins the fields of a tag so that an attribute written with blanks around its '=' becomes
  // one field ("href = x" -> "href=x"). Returns a view of joined_.
  std::string_view JoinAttributeFields(std::string_view tag) {
    joined_.clear();
    bool afterBareEquals = false;
    std::size_t start = 0;
    while (start <= tag.size()) {
      std::size_t end = tag.find(TagSeparator, start);
      if (end == std::string_view::npos) end = tag.size();
      AppendAttributeField(tag.substr(start, end - start), afterBareEquals);
      start = end + 1;
    }
    return joined_;
  }

  void AppendAttributeField(std::string_view field, bool& afterBareEquals) {
    const std::string_view trimmed = Trim(field);
    if (trimmed == "=") {
      joined_ += '=';
      afterBareEquals = true;
    } else if (trimmed.starts_with('=')) {
      joined_ += field;
    } else if (trimmed.ends_with('=')) {
      joined_ += TagSeparator;
      joined_ += field;
    } else if (joined_.empty()) {
      joined_ = field;
    } else if (afterBareEquals && field.find('=') == std::string_view::npos) {
      joined_ += field;
      afterBareEquals = false;
    } else {
      joined_ += TagSeparator;
      joined_ += field;
      afterBareEquals = false;
    }
  }

  THTMLParser& parser_;
  const std::string_view html_;
  std::size_t offset_ = 0;
  bool inTag_ = false;
  std::string run_;
  int runPosition_ = 1;
  bool lastTextWasBlank_ = false;
  std::string tag_;
  int tagPosition_ = 0;
  char quote_ = 0;
  bool lastTagWasSeparator_ = false;
  std::string rawBlock_;
  std::string joined_;
};

THTMLParser::THTMLParser(std::string html, bool parseNow) : html_(std::move(html)) {
  if (parseNow) Parse();
}

void THTMLParser::Parse() {
  if (parsed_) return;
  parsed_ = true;
  if (html_.empty()) return;
  THTMLTokenizer(*this).Run();
  text_ = DecodeHTMLEntities(text_);
}

void THTMLParser::AddText(std::string_view run, int position) {
  text_ += run;
  texts_.Append(run);
  upperTexts_.AppendUpperCase(run);
  textPositions_.push_back(position);
}

void THTMLParser::AddTag(std::string_view name, std::string_view params, int position) {
  tags_.Append(name);
  upperTags_.AppendUpperCase(name);
  tagParams_.Append(params);
  upperTagParams_.AppendUpperCase(params);
  tagPositions_.push_back(position);
}

std::string HTMLToText(std::string_view html) {
  return THTMLParser(std::string(html), true).Text();
}

}  // namespace tuvaro::core
