#include "core/web/html_parser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/ascii_text.h"
#include "core/web/html_entities.h"
#include "platform/ascii_case.h"
#include "platform/file_io.h"
#include "support/page_corpus.h"

namespace tuvaro::core {
namespace {

constexpr char kSep = TagSeparator;

std::vector<std::string> Entries(const THTMLTextList& list) {
  std::vector<std::string> entries;
  for (const std::string_view entry : list) entries.emplace_back(entry);
  return entries;
}

using Strings = std::vector<std::string>;

TEST(THTMLParserTest, JoinsTextRunsAndCollapsesBlanksAcrossTags) {
  struct Case {
    std::string html;
    std::string text;
  };
  const Case cases[] = {
      {"a <b> b", "a b"},      // the blank after the tag is dropped
      {"a<br>b", "ab"},        // runs are joined without a blank
      {" \t\nlead", " lead"},  // a leading blank of the page stays
      {"x\r\n\r\n  y", "x y"},
      {"A&amp;B <i>&lt;</i>", "A&B <"},  // Text is decoded
      {"<p>", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(THTMLParser(c.html, true).Text(), c.text) << c.html;
}

TEST(THTMLParserTest, PairsEachTagWithTheRunBeforeIt) {
  const THTMLParser parser("<p>x", true);
  EXPECT_EQ(Entries(parser.Tags()), (Strings{"p", ""}));
  EXPECT_EQ(Entries(parser.Texts()), (Strings{"", "x"}));
  EXPECT_EQ(parser.TagPositions(), (std::vector<int>{1, 1}));
  EXPECT_EQ(parser.TextPositions(), (std::vector<int>{1, 4}));
  EXPECT_EQ(Entries(parser.TagParams()), (Strings{"p", ""}));  // no separator: the whole tag

  const THTMLParser texts("a &amp; b<Hr Class=x>c", true);
  EXPECT_EQ(Entries(texts.Texts()), (Strings{"a &amp; b", "c"}));  // runs stay undecoded
  EXPECT_EQ(Entries(texts.UpperTexts()), (Strings{"A &AMP; B", "C"}));
  EXPECT_EQ(Entries(texts.UpperTags()), (Strings{"HR", ""}));
  EXPECT_EQ(Entries(texts.UpperTagParams()), (Strings{"CLASS=X", ""}));
  EXPECT_EQ(texts.TagPositions(), (std::vector<int>{10, 10}));
}

TEST(THTMLParserTest, SplitsTagsIntoNameAndParameters) {
  struct Case {
    std::string html;
    std::string name;
    std::string params;
  };
  const std::string sep(1, kSep);
  const Case cases[] = {
      {"<a href = \"value\" target=_top>", "a", "href=\"value\"" + sep + "target=_top"},
      {"<img\n src='x y.png'   alt=>", "img", "src='x y.png'" + sep + "alt="},
      {"<a b= c>", "a", "b=" + sep + "c"},  // a value after "b=" stays a field
      {"<a b =c d>", "a", "b=c" + sep + "d"},
      {"<div title=\"a>b\">", "div", "title=\"a>b\""},  // a quoted '>' does not end it
      {"<span title=\"a>b\">", "span", "title=\"a"},    // tags beginning with S do
      {"<% x = 1 %>", "%", "x" + sep + "=" + sep + "1" + sep + "%"},
      {"<>", "", ""},
      {"</a>", "/a", "/a"},
      // Whitespace in quotes stays as it is; a stretch of it outside quotes is one separator.
      {"<a\t\n  b  =  \"x  \t y\"\n\n c='d e'>", "a", "b=\"x  \t y\"" + sep + "c='d e'"},
  };
  for (const Case& c : cases) {
    const THTMLParser parser(c.html, true);
    ASSERT_FALSE(parser.Tags().empty()) << c.html;
    EXPECT_EQ(parser.Tags()[0], c.name) << c.html;
    EXPECT_EQ(parser.TagParams()[0], c.params) << c.html;
  }
}

// The memory of the last separator runs on into the next tag, as that of the last blank runs on
// into the next text run.
TEST(THTMLParserTest, MemoriesOfSeparatorAndBlankRunAcrossTags) {
  const THTMLParser parser("x \n<a ><  b> \t y<c>", true);
  EXPECT_EQ(Entries(parser.Tags()), (Strings{"a", "b", "c"}));
  EXPECT_EQ(Entries(parser.TagParams()), (Strings{"", "b", "c"}));
  EXPECT_EQ(Entries(parser.Texts()), (Strings{"x ", "", "y"}));
}

// Upper-casing works on several bytes at once: only ASCII letters may change, whatever their
// neighbours and wherever they stand in a run.
TEST(THTMLParserTest, UpperCopiesChangeOnlyAsciiLetters) {
  std::string run;
  for (int c = 1; c < 256; ++c) {
    if (c != '<' && c != '>' && c > ' ') run += static_cast<char>(c);
  }
  for (std::size_t start = 0; start < 9; ++start) {
    const std::string text = run.substr(start);
    const THTMLParser parser(text + "<b>", true);
    EXPECT_EQ(parser.UpperTexts()[0], platform::AsciiUpperCase(text)) << "from byte " << start;
  }
}

// Separators turn into blanks in a raw block several bytes at a time: wherever a separator
// stands, it must become a blank and nothing else may change.
TEST(THTMLParserTest, RawBlocksShowEverySeparatorAsABlank) {
  for (std::size_t at = 0; at < 20; ++at) {
    std::string body(20, 'x');
    body[at] = ' ';
    const THTMLParser parser("<script>" + body + "</script>", true);
    EXPECT_EQ(parser.Tags()[0], "script >" + body + "</script") << "blank at " << at;
  }
}

// Parsers take over the buffers of parsers gone before them: what a parser gives must not depend
// on what was parsed before it, nor on another parser alive beside it.
TEST(THTMLParserTest, ParsersGiveTheSameListsWhateverWasParsedBefore) {
  const std::string large = "<p class=x>" + std::string(5000, 'a') + "<script>" +
                            std::string(3000, ' ') + "</script>" + std::string(2000, 'z');
  const std::string small = "t<a href=\"u\">l</a>";
  const THTMLParser first(small, true);
  const auto lists = [](const THTMLParser& parser) {
    return std::vector<Strings>{
        Entries(parser.Tags()),      Entries(parser.TagParams()),      Entries(parser.Texts()),
        Entries(parser.UpperTags()), Entries(parser.UpperTagParams()), Entries(parser.UpperTexts()),
        Strings{parser.Text()}};
  };
  const std::vector<Strings> expected = lists(first);
  { const THTMLParser before(large, true); }
  const THTMLParser after(small, true);
  const THTMLParser beside(large, true);
  EXPECT_EQ(lists(after), expected);
  EXPECT_EQ(lists(first), expected);
  EXPECT_EQ(beside.Texts()[1], std::string(5000, 'a'));
}

TEST(THTMLParserTest, KeepsScriptsStylesAndCommentsWhole) {
  const THTMLParser script("<script>if (a > b && c < d) x();</script>after", true);
  EXPECT_EQ(Entries(script.Tags()), (Strings{"script >if (a > b && c < d) x();</script", ""}));
  EXPECT_EQ(Entries(script.TagParams()), (Strings{"", ""}));
  EXPECT_EQ(script.Text(), "after");

  const THTMLParser style("<STYLE>p > a { color: red }</Style>t", true);
  EXPECT_EQ(style.Tags()[0], "STYLE >p > a { color: red }</Style");
  EXPECT_EQ(style.Text(), "t");

  const THTMLParser comment("<!-- a > b -->x", true);
  EXPECT_EQ(comment.Tags()[0], "!-- a > b --");
  EXPECT_EQ(comment.Text(), "x");

  // Quotes mean nothing inside a comment: it ends at its first "-->".
  const THTMLParser quoted("<p><!-- don't --><a href=\"x.htm\">x</a></p>", true);
  EXPECT_EQ(Entries(quoted.Tags()), (Strings{"p", "!-- don't --", "a", "/a", "/p"}));
  EXPECT_EQ(quoted.TagParams()[2], "href=\"x.htm\"");
  EXPECT_EQ(quoted.Text(), "x");

  const THTMLParser php("<?php if (a > b) ?>z", true);
  EXPECT_EQ(php.Text(), "z");
}

TEST(THTMLParserTest, TruncatedPagesKeepTheRestInTheLastTag) {
  const THTMLParser parser("text<a href=\"never closed>more", true);
  EXPECT_EQ(Entries(parser.Tags()), (Strings{"a"}));
  EXPECT_EQ(Entries(parser.TagParams()), (Strings{"href=\"never closed>more"}));
  EXPECT_EQ(Entries(parser.Texts()), (Strings{"text"}));

  const THTMLParser bare("<", true);
  EXPECT_EQ(Entries(bare.Tags()), (Strings{""}));
  EXPECT_EQ(Entries(bare.Texts()), (Strings{""}));
}

TEST(THTMLParserTest, ParsesOnlyWhenAsked) {
  THTMLParser parser("a<b>c", false);
  EXPECT_TRUE(parser.Tags().empty());
  parser.Parse();
  parser.Parse();  // runs once
  EXPECT_EQ(parser.Tags().size(), 2u);
  EXPECT_EQ(parser.HTML(), "a<b>c");
}

TEST(HTMLToTextTest, GivesTheDecodedText) {
  EXPECT_EQ(HTMLToText("<DT><b>Caf&eacute;</b>\n  Bar</DT>"), "Caf\xC3\xA9 Bar");
}

// --- The tokenizer against its rules followed one character at a time

// Everything a parse gives, in a form that shows which entry differs.
struct TTokenLists {
  Strings tags, tagParams, texts, upperTags, upperTagParams, upperTexts;
  std::vector<int> tagPositions, textPositions;
  std::string text;

  bool operator==(const TTokenLists&) const = default;
};

std::string UpperCopy(std::string_view text) { return platform::AsciiUpperCase(text); }

TTokenLists ListsOf(const THTMLParser& parser) {
  return {
      Entries(parser.Tags()),      Entries(parser.TagParams()),      Entries(parser.Texts()),
      Entries(parser.UpperTags()), Entries(parser.UpperTagParams()), Entries(parser.UpperTexts()),
      parser.TagPositions(),       parser.TextPositions(),           parser.Text()};
}

bool StartsUpper(std::string_view text, std::string_view upperPrefix) {
  return UpperCopy(std::string(text.substr(0, upperPrefix.size()))) == upperPrefix;
}

bool EndsUpper(std::string_view text, std::string_view upperSuffix) {
  return text.size() >= upperSuffix.size() &&
         StartsUpper(text.substr(text.size() - upperSuffix.size()), upperSuffix);
}

Strings FieldsOf(const std::string& tag) {
  Strings fields(1);
  for (const char c : tag) {
    if (c == kSep) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The tag text rejoined so that "a =b" is one field, field by field as the rules say.
std::string RejoinAttributeFields(const std::string& tag) {
  std::string joined;
  bool afterBareEquals = false;
  for (const std::string& field : FieldsOf(tag)) {
    const std::string_view trimmed = TrimBlanks(field);
    if (trimmed == "=") {
      joined += '=';
      afterBareEquals = true;
    } else if (trimmed.starts_with('=')) {
      joined += field;
    } else if (trimmed.ends_with('=')) {
      joined += kSep + field;
    } else if (joined.empty()) {
      joined = field;
    } else if (afterBareEquals && field.find('=') == std::string::npos) {
      joined += field;
      afterBareEquals = false;
    } else {
      joined += kSep + field;
      afterBareEquals = false;
    }
  }
  return joined;
}

void AddTagByTheRules(TTokenLists& lists, std::string tag, int position) {
  std::string name = tag;
  std::string params = tag;
  const std::size_t fields = FieldsOf(tag).size();
  const bool rawBlock =
      tag.starts_with("!--") || StartsUpper(tag, "SCRIPT") || StartsUpper(tag, "STYLE");
  if (fields >= 3 && rawBlock) {
    for (char& c : name) c = c == kSep ? ' ' : c;
    params.clear();
  } else {
    if (fields >= 3 && tag.find_first_of("%?@") != 0) tag = RejoinAttributeFields(tag);
    const std::size_t separator = tag.find(kSep);
    name = tag.substr(0, separator);
    params = separator == std::string::npos ? tag : tag.substr(separator + 1);
  }
  lists.tags.push_back(name);
  lists.tagParams.push_back(params);
  lists.tagPositions.push_back(position);
}

// Whether the '>' ends a tag that reads `tag` so far with quote `quote` open (0: none).
bool TagEndsAtGreaterThan(const std::string& tag, char quote) {
  if (tag.empty()) return true;
  if (tag.front() == 'S' || tag.front() == 's') {
    return !((StartsUpper(tag, "SCRIPT") && !EndsUpper(tag, "/SCRIPT")) ||
             (StartsUpper(tag, "STYLE") && !EndsUpper(tag, "/STYLE")));
  }
  if (tag.starts_with("!--")) return tag.ends_with("--") && quote == 0;
  if (tag.front() == '%') return tag.back() == '%' && quote == 0;
  if (tag.front() == '?') return tag.back() == '?' && quote == 0;
  return quote == 0;
}

TTokenLists TokenizeByTheRules(const std::string& html) {
  TTokenLists lists;
  std::string run;
  std::string tag;
  std::string joinedRuns;
  int runStart = 1;
  int tagStart = 0;
  bool inTag = false;
  char quote = 0;
  bool lastTextWasBlank = false;
  bool lastTagWasSeparator = false;
  const auto addSeparator = [&] {
    if (!lastTagWasSeparator) tag += kSep;
    lastTagWasSeparator = true;
  };
  const auto addToTag = [&](char c) {
    tag += c;
    lastTagWasSeparator = false;
  };
  for (std::size_t i = 0; i < html.size(); ++i) {
    const char c = html[i];
    const bool whitespace = static_cast<unsigned char>(c) <= ' ';
    if (!inTag && c != '<') {
      if (!whitespace || !lastTextWasBlank) run += whitespace ? ' ' : c;
      lastTextWasBlank = whitespace;
    } else if (!inTag) {
      joinedRuns += run;
      lists.texts.push_back(run);
      lists.textPositions.push_back(runStart);
      run.clear();
      tagStart = static_cast<int>(i) + 1;
      tag.clear();
      quote = 0;
      inTag = true;
    } else if ((c == '"' || c == '\'') && !tag.starts_with("!--")) {  // comments open no quote
      if (quote == 0) {
        quote = c;
      } else if (quote == c) {
        quote = 0;
      }
      addToTag(c);
    } else if (whitespace && quote == 0) {
      addSeparator();
    } else if (c != '>') {
      addToTag(c);
    } else if (TagEndsAtGreaterThan(tag, quote)) {
      AddTagByTheRules(lists, tag, tagStart);
      runStart = static_cast<int>(i) + 2;
      inTag = false;
    } else {
      if (tag.front() == 'S' || tag.front() == 's') addSeparator();
      addToTag('>');
    }
  }
  if (inTag) {
    AddTagByTheRules(lists, tag, tagStart);
  } else if (!run.empty()) {
    joinedRuns += run;
    lists.texts.push_back(run);
    lists.textPositions.push_back(runStart);
    AddTagByTheRules(lists, "", tagStart);
  }
  for (const auto& [list, upper] : {std::pair{&lists.tags, &lists.upperTags},
                                    std::pair{&lists.tagParams, &lists.upperTagParams},
                                    std::pair{&lists.texts, &lists.upperTexts}}) {
    for (const std::string& entry : *list) upper->push_back(UpperCopy(entry));
  }
  lists.text = DecodeHTMLEntities(joinedRuns);
  return lists;
}

// Which list the parser and the rules disagree on, for the failure message; empty when none.
std::string FirstDifference(const TTokenLists& parsed, const TTokenLists& expected) {
  const std::pair<const char*, Strings TTokenLists::*> lists[] = {
      {"Tags", &TTokenLists::tags},
      {"TagParams", &TTokenLists::tagParams},
      {"Texts", &TTokenLists::texts},
      {"UpperTags", &TTokenLists::upperTags},
      {"UpperTagParams", &TTokenLists::upperTagParams},
      {"UpperTexts", &TTokenLists::upperTexts}};
  for (const auto& [name, list] : lists) {
    if (parsed.*list != expected.*list) return name;
  }
  if (parsed.tagPositions != expected.tagPositions) return "TagPositions";
  if (parsed.textPositions != expected.textPositions) return "TextPositions";
  return parsed.text == expected.text ? "" : "Text";
}

// The tokenizer reads a page several bytes at a time and makes Text and the upper-case copies
// when first asked: on pages made of the bytes its rules turn on, in every length (so that
// tags, quotes and whitespace stand at every place of a word and at the page's end), it must
// give what the rules give one character at a time.
TEST(THTMLParserTest, GivesWhatItsRulesGiveOneCharacterAtATime) {
  const std::string pieces[] = {
      "<",      ">",    "\"",   "'",     " ", "\t",       "\n\r", "   ",         "=",     "!--",
      "--",     "/",    "%",    "?",     "@", "a",        "B",    "Script",      "sTyLe", "/script",
      "/STYLE", "span", "href", "&amp;", ";", "\xC3\xA9", "\x1F", "xxxxxxxxxxxx"};
  std::mt19937 random(20261217);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  for (int page = 0; page < 20000; ++page) {
    std::string html;
    const int count = page % 40;
    for (int k = 0; k < count; ++k) html += pieces[piece(random)];
    const std::string difference =
        FirstDifference(ListsOf(THTMLParser(html, true)), TokenizeByTheRules(html));
    ASSERT_EQ(difference, "") << "page [" << html << "]";
  }
}

TEST(THTMLParserTest, CorpusPagesGiveWhatTheRulesGive) {
  TUVARO_SKIP_WITHOUT_PAGE_CORPUS();
  for (const auto& entry : std::filesystem::directory_iterator(testing::PageCorpusFolder())) {
    const std::string html = platform::ReadWholeFile(entry.path().string()).value();
    EXPECT_EQ(FirstDifference(ListsOf(THTMLParser(html, true)), TokenizeByTheRules(html)), "")
        << entry.path();
  }
}

// Every page of the corpus keeps the lists parallel, points each position at its '<' or its
// run, and gives the decoded join of its runs as Text.
TEST(THTMLParserTest, CorpusPagesKeepTheInvariants) {
  TUVARO_SKIP_WITHOUT_PAGE_CORPUS();
  int pages = 0;
  for (const auto& entry : std::filesystem::directory_iterator(testing::PageCorpusFolder())) {
    const std::string html = platform::ReadWholeFile(entry.path().string()).value();
    const THTMLParser parser(html, true);
    const std::size_t count = parser.Tags().size();
    ASSERT_GT(count, 0u) << entry.path();
    for (const std::size_t size :
         {parser.TagParams().size(), parser.TagPositions().size(), parser.Texts().size(),
          parser.TextPositions().size(), parser.UpperTags().size(), parser.UpperTagParams().size(),
          parser.UpperTexts().size()}) {
      ASSERT_EQ(size, count) << entry.path();
    }
    std::string joined;
    int lastTag = 0;
    for (std::size_t k = 0; k < count; ++k) {
      const int tagPosition = parser.TagPositions()[k];
      if (!(k + 1 == count && parser.Tags()[k].empty())) {
        ASSERT_GT(tagPosition, lastTag) << entry.path() << " tag " << k;
        ASSERT_EQ(html[tagPosition - 1], '<') << entry.path() << " tag " << k;
      }
      lastTag = tagPosition;
      joined += parser.Texts()[k];
    }
    EXPECT_EQ(parser.Text(), DecodeHTMLEntities(joined)) << entry.path();
    ++pages;
  }
  EXPECT_GT(pages, 10);
}

}  // namespace
}  // namespace tuvaro::core
