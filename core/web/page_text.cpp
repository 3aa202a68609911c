#include "core/web/page_text.h"

#include "core/text/ascii_text.h"
#include "core/web/html_entities.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

// Stands for whitespace inside a collected tag; only the tag's first and last characters are
// ever looked at, so any byte that a tag cannot otherwise hold will do.
constexpr char kTagSeparator = '\x1F';

bool IsBlankByte(char c) { return static_cast<unsigned char>(c) <= 32; }

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         platform::EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// Collects the text runs of one page; tags are collected only far enough to know where they end.
class TPageTextScanner {
 public:
  explicit TPageTextScanner(const TTerminatedCheck& terminated) : terminated_(terminated) {}

  // False when the scan was stopped.
  bool Scan(std::string_view html) {
    for (const char c : html) {
      if (!inTag_) {
        if (c == '<') {
          if (IsTerminated(terminated_)) return false;
          OpenTag();
        } else {
          AddTextChar(c);
        }
      } else {
        AddTagChar(c);
      }
    }
    return true;
  }

  std::string& Text() { return text_; }

 private:
  void AddTextChar(char c) {
    if (!IsBlankByte(c)) {
      text_ += c;
      lastTextWasBlank_ = false;
    } else if (!lastTextWasBlank_) {
      text_ += ' ';
      lastTextWasBlank_ = true;
    }
  }

  void OpenTag() {
    inTag_ = true;
    tag_.clear();
    quote_ = 0;
  }

  void AddToTag(char c) {
    tag_ += c;
    lastTagWasSeparator_ = c == kTagSeparator;
  }

  void AddSeparatorOnce() {
    if (!lastTagWasSeparator_) AddToTag(kTagSeparator);
  }

  void AddTagChar(char c) {
    if (c == '"' || c == '\'') {
      if (quote_ == 0) {
        quote_ = c;
      } else if (quote_ == c) {
        quote_ = 0;
      }
      AddToTag(c);
    } else if (IsBlankByte(c)) {
      if (quote_ == 0) {
        AddSeparatorOnce();
      } else {
        AddToTag(c);
      }
    } else if (c != '>') {
      AddToTag(c);
    } else if (EndsTag()) {
      inTag_ = false;
    }
  }

  // Decides at a '>' whether the tag ends; when it does not, the '>' joins the tag.
  bool EndsTag() {
    const std::string_view tag = tag_;
    if (tag.empty()) {
      AddToTag('>');
      return false;
    }
    if (tag.front() == 'S' || tag.front() == 's') {
      const bool openScript =
          platform::StartsWithNoCase(tag, "SCRIPT") && !EndsWithNoCase(tag, "/SCRIPT");
      const bool openStyle =
          platform::StartsWithNoCase(tag, "STYLE") && !EndsWithNoCase(tag, "/STYLE");
      if (!openScript && !openStyle) return true;
      AddSeparatorOnce();
      AddToTag('>');
      return false;
    }
    const bool openComment = tag.starts_with("!--") && !tag.ends_with("--");
    const bool openServerBlock =
        (tag.front() == '%' && !tag.ends_with('%')) || (tag.front() == '?' && !tag.ends_with('?'));
    const bool quotedInAtTag = tag.front() == '@' && quote_ != 0;
    if (openComment || openServerBlock || quotedInAtTag) {
      AddToTag('>');
      return false;
    }
    return true;
  }

  const TTerminatedCheck& terminated_;
  std::string text_;
  std::string tag_;
  char quote_ = 0;
  bool inTag_ = false;
  bool lastTextWasBlank_ = false;
  bool lastTagWasSeparator_ = false;
};

}  // namespace

std::string ExtractPageText(std::string_view html, const TTerminatedCheck& terminated) {
  TPageTextScanner scanner(terminated);
  if (!scanner.Scan(html)) return {};
  return DecodeHTMLEntities(scanner.Text());
}

}  // namespace tuvaro::core
