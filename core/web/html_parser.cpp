#include "core/web/html_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/web/html_entities.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr char kBlank = ' ';

bool IsWhitespace(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool StartsWithUpper(std::string_view text, std::string_view upperPrefix) {
  if (text.size() < upperPrefix.size()) return false;
  for (std::size_t i = 0; i < upperPrefix.size(); ++i) {
    if (platform::AsciiUpper(text[i]) != upperPrefix[i]) return false;
  }
  return true;
}

bool EndsWithUpper(std::string_view text, std::string_view upperSuffix) {
  return text.size() >= upperSuffix.size() &&
         StartsWithUpper(text.substr(text.size() - upperSuffix.size()), upperSuffix);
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

// The characters ReadTagCharacter treats specially: quotes and '>' always, whitespace outside
// quotes. A table for the last bytes of a page, too few for a word.
constexpr uint8_t kStopsInQuotes = 1;
constexpr uint8_t kStopsOutsideQuotes = 2;
constexpr std::array<uint8_t, 256> kTagStops = [] {
  std::array<uint8_t, 256> stops{};
  for (int c = 0; c <= ' '; ++c) stops[c] = kStopsOutsideQuotes;
  for (const char c : {'"', '\'', '>'})
    stops[static_cast<uint8_t>(c)] = kStopsInQuotes | kStopsOutsideQuotes;
  return stops;
}();

// Work on eight bytes of a page at a time: a word is loaded from any offset, and a test marks
// each byte it holds for with that byte's high bit.
constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighBits = kOnes * 0x80;
constexpr uint64_t kLowBits = kOnes * 0x7F;

uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void StoreWord(char* bytes, uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// Every byte that is zero, and no other.
constexpr uint64_t ZeroBytes(uint64_t word) {
  return ~(((word & kLowBits) + kLowBits) | word) & kHighBits;
}

// Every byte equal to `c`, and no other.
constexpr uint64_t BytesEqualTo(uint64_t word, char c) {
  return ZeroBytes(word ^ (kOnes * static_cast<uint8_t>(c)));
}

// The first byte of code 32 or below, and perhaps later bytes of any value; 0 when there is none
// (subtracting 33 from every byte sets a high bit that was clear, and a borrow runs on only past
// a byte below 33).
constexpr uint64_t BytesUpTo32(uint64_t word) {
  return (word - kOnes * (' ' + 1)) & ~word & kHighBits;
}

// How many bytes of the text come before the first marked one (`marks` not 0): the text's first
// byte is the word's low byte on a little-endian machine.
int BytesBeforeMark(uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(marks) / 8;
  return std::countl_zero(marks) / 8;
}

// Upper-cases the ASCII letters of `text` eight bytes at a time; other bytes stay.
void UpperCaseAscii(char* text, std::size_t size) {
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = LoadWord(text + i);
    // A byte's high bit ends up set in `atLeastA` when the byte is 'a' or above, in `aboveZ` when
    // it is above 'z'; bytes of 128 and up are left out. No sum carries into the next byte.
    const uint64_t low = word & ~kHighBits;
    const uint64_t atLeastA = low + kOnes * (0x80 - 'a');
    const uint64_t aboveZ = low + kOnes * (0x80 - 'z' - 1);
    const uint64_t lowerCase = atLeastA & ~aboveZ & ~word & kHighBits;
    StoreWord(text + i, word ^ (lowerCase >> 2));  // 0x20 tells lower case from upper case
  }
  for (; i < size; ++i) text[i] = platform::AsciiUpper(text[i]);
}

// Turns every TagSeparator of `text` into a blank, eight bytes at a time.
void SeparatorsToBlanks(char* text, std::size_t size) {
  constexpr uint64_t kSeparators = kOnes * static_cast<uint8_t>(TagSeparator);
  constexpr uint64_t kFlip = static_cast<uint8_t>(TagSeparator ^ kBlank);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const uint64_t word = LoadWord(text + i);
    StoreWord(text + i, word ^ (ZeroBytes(word ^ kSeparators) >> 7) * kFlip);
  }
  for (; i < size; ++i) {
    if (text[i] == TagSeparator) text[i] = kBlank;
  }
}

struct TNameAndParams {
  std::string_view name;
  std::string_view params;
};

// Name up to the separator at `separator` and parameters after it; without a separator (npos)
// both are the whole tag.
TNameAndParams SplitAt(std::string_view tag, std::size_t separator) {
  if (separator == std::string_view::npos) return {tag, tag};
  return {std::string_view(tag.data(), separator),
          std::string_view(tag.data() + separator + 1, tag.size() - separator - 1)};
}

// Buffers of finished parses, kept per thread (a few of each kind) for the next parse: pages are
// parsed one after another, and memory in use already costs far less than the fresh memory that
// the lists of a large page would otherwise take from the system, and give back, on every parse.
template <class TBuffer>
class TSpareBuffers {
 public:
  static TBuffer Take() {
    if (gone_ || Pool().empty()) return {};
    TBuffer buffer = std::move(Pool().back());
    Pool().pop_back();
    buffer.clear();
    return buffer;
  }

  static void GiveBack(TBuffer&& buffer) {
    if (gone_ || buffer.capacity() * sizeof(typename TBuffer::value_type) < kSmallest ||
        Pool().size() >= kKept) {
      return;
    }
    Pool().push_back(std::move(buffer));
  }

 private:
  static constexpr std::size_t kKept = 12;        // the lists of one parser, its text and scratch
  static constexpr std::size_t kSmallest = 1024;  // smaller ones cost little to make anew

  // Buffers given back after the pool is gone, at the thread's end, are simply freed.
  struct TPool : std::vector<TBuffer> {
    ~TPool() { gone_ = true; }
  };
  static TPool& Pool() {
    thread_local TPool pool;
    return pool;
  }
  static inline thread_local bool gone_ = false;
};

template <class TBuffer>
TBuffer TakeSpareBuffer() {
  return TSpareBuffers<TBuffer>::Take();
}

template <class TBuffer>
void GiveBackBuffer(TBuffer&& buffer) {
  TSpareBuffers<std::remove_cvref_t<TBuffer>>::GiveBack(std::move(buffer));
}

}  // namespace

std::string_view THTMLTextList::operator[](std::size_t index) const {
  const std::size_t start = index == 0 ? 0 : ends_[index - 1];
  return std::string_view(buffer_.data() + start, ends_[index] - start);
}

THTMLTextList::THTMLTextList()
    : buffer_(TakeSpareBuffer<std::string>()), ends_(TakeSpareBuffer<std::vector<std::size_t>>()) {}

THTMLTextList::~THTMLTextList() {
  GiveBackBuffer(std::move(buffer_));
  GiveBackBuffer(std::move(ends_));
}

void THTMLTextList::Append(std::string_view text) {
  buffer_.append(text);
  ends_.push_back(buffer_.size());
}

void THTMLTextList::ExtendCollapsingWhitespace(std::string_view text, bool& lastWasBlank) {
  // Written in place eight bytes at a time: the result is never longer than `text`, so a word
  // stored whole at `out` (only its first bytes kept) stays inside the room made for `text`.
  const std::size_t start = buffer_.size();
  buffer_.resize(start + text.size());
  char* out = buffer_.data() + start;
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end) {
    if (end - in >= 8) {
      const uint64_t word = LoadWord(in);
      StoreWord(out, word);
      const uint64_t whitespace = BytesUpTo32(word);
      const int kept = whitespace == 0 ? 8 : BytesBeforeMark(whitespace);
      in += kept;
      out += kept;
      if (kept > 0) lastWasBlank = false;
      if (whitespace == 0) continue;
    } else {
      for (; in < end && !IsWhitespace(*in); ++in) {
        *out++ = *in;
        lastWasBlank = false;
      }
      if (in == end) break;
    }
    if (!lastWasBlank) *out++ = kBlank;
    lastWasBlank = true;
    ++in;
    while (in < end && IsWhitespace(*in)) ++in;
  }
  buffer_.resize(static_cast<std::size_t>(out - buffer_.data()));
}

std::size_t THTMLTextList::OpenEntrySize() const {
  return buffer_.size() - (ends_.empty() ? 0 : ends_.back());
}

void THTMLTextList::AssignUpperCase(const THTMLTextList& source) {
  buffer_.assign(source.buffer_);
  UpperCaseAscii(buffer_.data(), buffer_.size());
  ends_.assign(source.ends_.begin(), source.ends_.end());
}

// One pass over a page in two modes: text (collecting a run up to the next '<') and tag
// (collecting up to the '>' that ends the tag). Feeds the runs and tags to its parser.
class THTMLTokenizer {
 public:
  explicit THTMLTokenizer(THTMLParser& parser)
      : parser_(parser),
        html_(parser.html_),
        tag_(TakeSpareBuffer<std::string>()),
        rawBlock_(TakeSpareBuffer<std::string>()),
        joined_(TakeSpareBuffer<std::string>()) {}
  ~THTMLTokenizer() {
    for (std::string* buffer : {&tag_, &rawBlock_, &joined_}) {
      GiveBackBuffer(std::move(*buffer));
    }
  }
  THTMLTokenizer(const THTMLTokenizer&) = delete;
  THTMLTokenizer& operator=(const THTMLTokenizer&) = delete;

  void Run() {
    while (offset_ < html_.size()) {
      if (inTag_) {
        ReadPlainTagCharacters();
        if (offset_ < html_.size()) ReadTagCharacter(html_[offset_]);
      } else {
        ReadTextUpToTag();
      }
    }
    if (inTag_) {
      AddTag();  // the page ends inside a tag
    } else if (parser_.texts_.OpenEntrySize() > 0) {
      parser_.EndText(runPosition_);
      parser_.AddTag({}, {}, tagPosition_);  // keeps the lists parallel
    }
  }

 private:
  // Text mode: collects the run up to the next '<' (or the end) straight into the parser's list
  // of runs, then starts the tag.
  void ReadTextUpToTag() {
    std::size_t tagStart = html_.find('<', offset_);
    if (tagStart == std::string_view::npos) tagStart = html_.size();
    parser_.texts_.ExtendCollapsingWhitespace(
        std::string_view(html_.data() + offset_, tagStart - offset_), lastTextWasBlank_);
    offset_ = tagStart;
    if (offset_ == html_.size()) return;
    parser_.EndText(runPosition_);
    tagPosition_ = static_cast<int>(offset_) + 1;
    tag_.clear();
    quote_ = 0;
    inTag_ = true;
    ++offset_;
  }

  // Adds the stretch of characters that ReadTagCharacter would add one by one as they are: all but
  // quotes, '>' and whitespace outside quotes.
  void ReadPlainTagCharacters() {
    const std::size_t start = offset_;
    const std::size_t end = quote_ != 0 ? EndOfPlainTagCharacters<kStopsInQuotes>(start)
                                        : EndOfPlainTagCharacters<kStopsOutsideQuotes>(start);
    offset_ = end;
    if (offset_ == start) return;
    tag_.append(html_.data() + start, offset_ - start);
    lastTagWasSeparator_ = false;
  }

  // Where the stretch from `from` of characters that are not among `kStops` ends; eight bytes are
  // looked at together.
  template <uint8_t kStops>
  std::size_t EndOfPlainTagCharacters(std::size_t from) const {
    std::size_t i = from;
    for (; i + 8 <= html_.size(); i += 8) {
      const uint64_t word = LoadWord(html_.data() + i);
      uint64_t stops = BytesEqualTo(word, '"') | BytesEqualTo(word, '\'') | BytesEqualTo(word, '>');
      if constexpr (kStops == kStopsOutsideQuotes) stops |= BytesUpTo32(word);
      if (stops != 0) return i + BytesBeforeMark(stops);
    }
    while (i < html_.size() && (kTagStops[static_cast<uint8_t>(html_[i])] & kStops) == 0) ++i;
    return i;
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
      // The rest of a stretch of whitespace would add nothing after the separator.
      while (offset_ < html_.size() && IsWhitespace(html_[offset_])) ++offset_;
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
    // Whether the tag has three fields is told by looking no further than its second separator.
    // Tags beginning with '%', '?' or '@' (never raw blocks) are split as they stand.
    const std::size_t separator = tag.find(TagSeparator);
    const bool threeFields = separator != std::string_view::npos &&
                             tag.find(TagSeparator, separator + 1) != std::string_view::npos;
    if (!threeFields || tag.front() == '%' || tag.front() == '?' || tag.front() == '@') {
      AddSplitTag(tag, separator);
    } else if (IsRawBlock(tag)) {
      rawBlock_.assign(tag);
      SeparatorsToBlanks(rawBlock_.data(), rawBlock_.size());
      parser_.AddTag(rawBlock_, {}, tagPosition_);
    } else {
      const std::string_view joined = JoinAttributeFields(tag);
      AddSplitTag(joined, joined.find(TagSeparator));
    }
  }

  void AddSplitTag(std::string_view tag, std::size_t separator) {
    const TNameAndParams parts = SplitAt(tag, separator);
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
    const std::string_view trimmed = TrimBlanks(field);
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
  // What was read before the parse was made of empty lists.
  textMade_ = false;
  for (TUpperCaseCopy* copy : {&upperTags_, &upperTagParams_, &upperTexts_}) copy->made = false;
  if (html_.empty()) return;
  THTMLTokenizer(*this).Run();
}

const std::string& THTMLParser::Text() const {
  if (!textMade_) {
    // Text is the runs joined, which is how texts_ keeps them.
    text_ = DecodeHTMLEntities(texts_.Joined());
    textMade_ = true;
  }
  return text_;
}

const THTMLTextList& THTMLParser::UpperCaseOf(const THTMLTextList& list,
                                              TUpperCaseCopy& copy) const {
  if (!copy.made) {
    copy.list.AssignUpperCase(list);
    copy.made = true;
  }
  return copy.list;
}

void THTMLParser::EndText(int position) {
  texts_.EndEntry();
  textPositions_.push_back(position);
}

void THTMLParser::AddTag(std::string_view name, std::string_view params, int position) {
  tags_.Append(name);
  tagParams_.Append(params);
  tagPositions_.push_back(position);
}

std::string HTMLToText(std::string_view html) {
  return THTMLParser(std::string(html), true).Text();
}

}  // namespace tuvaro::core
