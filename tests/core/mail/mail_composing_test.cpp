/*
 * Pins down the text handling behind composing a mail: reading and writing template files, filling
 * in variables, deriving names and short addresses, splitting mailto links, wrapping long lines
 * and stacking history entries. Most tests run a table of inputs with exact expected strings, in
 * which line breaks are CR LF. Wrapping is checked twice over, by exact results for small texts
 * and by ExpectOnlyLongLinesBroken, which compares a longer letter with its wrapped form line by
 * line, using CrLfLines to split both.
 */
#include "core/mail/mail_composing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvaro::core {
namespace {

struct MailTemplateFileCase {
  const char* content;
  const char* subject;
  const char* text;
};

TEST(MailComposingTest, TemplateFilesGiveSubjectAndText) {
  // A file whose "Subject:" is unusable, because it is empty, has no line end after it or stands
  // below the first line, gives two empty strings. A file without the word at all is taken whole
  // as the text and gets "No subject".
  const MailTemplateFileCase cases[] = {
      {"Subject:Hi\r\nDear <<recipient-name>>", "Hi", "Dear <<recipient-name>>"},
      {"Subject: Hi\r\nText", " Hi", "Text"},  // the blank after the colon stays
      {"subject:Hi\r\nline 1\r\nline 2", "Hi", "line 1\r\nline 2"},
      {"Subject:\r\nText", "", ""},             // nothing between the colon and the line end
      {"Subject:Hi", "", ""},                   // no line end at all
      {"Hello\r\nSubject:Hi\r\nText", "", ""},  // "Subject:" only after the first line
      {"Just a text\r\nwith two lines", "No subject", "Just a text\r\nwith two lines"},
  };
  for (const auto& c : cases) {
    const TMailTemplate parsed = ParseMailTemplate(c.content);
    EXPECT_EQ(parsed.subject, c.subject) << c.content;
    EXPECT_EQ(parsed.text, c.text) << c.content;
  }
}

// The writer puts no blank after the colon, because the parser would keep it as part of the
// subject and each save and load would change the template.
TEST(MailComposingTest, TemplateFileTextReadsBackAsWritten) {
  const std::string content =
      MailTemplateFileText("Our links", "Dear <<recipient-name>>,\r\n\r\nHi");
  EXPECT_EQ(content, "Subject:Our links\r\nDear <<recipient-name>>,\r\n\r\nHi");
  const TMailTemplate parsed = ParseMailTemplate(content);
  EXPECT_EQ(parsed.subject, "Our links");
  EXPECT_EQ(parsed.text, "Dear <<recipient-name>>,\r\n\r\nHi");
}

TEST(MailComposingTest, TemplateNamesBecomeSafeFileNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"first: contact/letter", "first contactletter.txt"},
      {"../../etc/passwd", "....etcpasswd.txt"},
      {"  Reply  ", "Reply.txt"},
      {"Reply.txt", "Reply.txt"},
      {"Reply.TXT", "Reply.TXT.txt"},  // the extension is compared with case
      {" :/\\*?\"<>| ", ""},
  };
  for (const auto& [typed, fileName] : cases) EXPECT_EQ(MailTemplateFileName(typed), fileName);
}

TEST(MailComposingTest, ShortURLAndDomainWithoutTopLevelDomain) {
  EXPECT_EQ(GetShortURL("http://www.partner.test/"), "www.partner.test");
  EXPECT_EQ(GetShortURL("HTTP://WWW.partner.test/links/"), "WWW.partner.test/links");
  EXPECT_EQ(GetShortURL("https://www.partner.test/"), "https://www.partner.test");
  EXPECT_EQ(GetShortURL("http://partner.test"), "http://partner.test");

  EXPECT_EQ(GetDomainWithoutTopLevelDomain("http://www.example.com/page"), "example");
  // "co.uk" and "com.au" count as one ending, so the name is the label before them and not "co" or
  // "com"; a leading "shop" or "www" is dropped too.
  EXPECT_EQ(GetDomainWithoutTopLevelDomain("http://shop.example.co.uk/"), "example");
  EXPECT_EQ(GetDomainWithoutTopLevelDomain("http://www.example.com.au/"), "example");
  EXPECT_EQ(GetDomainWithoutTopLevelDomain(""), "");
  // The greeting names a host as the user reads it, whichever spelling the address has.
  EXPECT_EQ(GetDomainWithoutTopLevelDomain("http://www.xn--mller-fotos-thb.test/"), "müller-fotos");
  EXPECT_EQ(GetDomainWithoutTopLevelDomain("http://MÜLLER-FOTOS.TEST/"), "müller-fotos");
}

TEST(MailComposingTest, FirstAndLastNames) {
  struct {
    const char* full;
    const char* first;
    // The last blank divides the name, so "John Adam Smith" gives "John Adam" and "Smith". A
    // single word serves as both names, and with only a leading blank the first name is the whole
    // input, blank included, so it does not come out empty.
    const char* last;
  } const cases[] = {
      {"John Adam Smith", "John Adam", "Smith"},
      {"Webmaster", "Webmaster", "Webmaster"},
      {" Smith", " Smith", "Smith"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetFirstName(c.full), c.first) << c.full;
    EXPECT_EQ(GetLastName(c.full), c.last) << c.full;
  }
}

TEST(MailComposingTest, VariablesAreReplacedInAnyCaseAndAskedOnlyWhenPresent) {
  std::vector<int> asked;
  const std::string text = ReplaceTemplateVariables(
      "Hi <<RECIPIENT-NAME>>, see <<recipient-URL>> and <<recipient-name>>. <<unknown>>",
      [&](int index) {
        asked.push_back(index);
        // Indexes count from one as in TemplateVariables, where 10 is "<<recipient-name>>".
        return index == 10 ? std::string("Ann") : std::string("partner.test");
      });
  EXPECT_EQ(text, "Hi Ann, see partner.test and Ann. <<unknown>>");
  // The name occurs twice in the text, in different case, but its value is asked for once and used
  // for both. A placeholder that is not in the table is neither asked for nor removed.
  EXPECT_EQ(asked, (std::vector<int>{10, 13}));
}

TEST(MailComposingTest, PlaceholdersAreFoundByTheFirstOfEachBracket) {
  struct {
    const char* text;
    const char* open;
    const char* close;
    const char* found;  // null: none
  } const cases[] = {
      {"Dear <<name>>, hi >>", "<<", ">>", "<<name>>"},
      {"a [b] [c]", "[", "]", "[b]"},
      {"a ] then [b", "[", "]", nullptr},  // the first "]" comes before the first "["
      {"no brackets", "[", "]", nullptr},
      {"<<open only", "<<", ">>", nullptr},
  };
  for (const auto& c : cases) {
    // On success start is a zero-based offset and length includes both brackets: "a [b] [c]" gives
    // 2 and 3, which substr turns into "[b]".
    int start = -1;
    int length = -1;
    const bool found = FindPlaceholder(c.text, c.open, c.close, start, length);
    EXPECT_EQ(found, c.found != nullptr) << c.text;
    // A failed EXPECT does not stop the loop, so c.found is tested as well: comparing a string
    // with a null pointer would be undefined behaviour.
    if (found && c.found) {
      EXPECT_EQ(std::string(c.text).substr(start, length), c.found);
    }
  }
}

TEST(MailComposingTest, MailtoLinksGiveAddressAndSubject) {
  // The prefix matches in any case. The subject ends at the "&", so cc is left out, and its %20 is
  // returned still encoded.
  const TMailtoParts link = SplitMailtoLink("MailTo:ann@partner.test?Subject=Links%20page&cc=x@y");
  EXPECT_EQ(link.address, "ann@partner.test");
  EXPECT_EQ(link.subject, "Links%20page");
  EXPECT_EQ(SplitMailtoLink("mailto:ann@partner.test").address, "ann@partner.test");
  // Without the "mailto:" prefix nothing is split: the question mark and what follows stay in the
  // address.
  const TMailtoParts plain = SplitMailtoLink("ann@partner.test?subject=x");
  EXPECT_EQ(plain.address, "ann@partner.test?subject=x");
  EXPECT_EQ(plain.subject, "");
  EXPECT_EQ(SplitMailtoLink("mailto:ann@partner.test?subject=").subject, "");
}

struct WrapCase {
  const char* text;
  int width;
  const char* wrapped;
};

TEST(MailComposingTest, WrapsLongLinesAtBreakCharactersAndNeverInsideDoubleQuotes) {
  const WrapCase cases[] = {
      {"hello world foo", 8, "hello \r\nworld \r\nfoo"},
      {"short", 72, "short"},
      {"exactly ten", 11, "exactly ten"},  // a line as long as the limit stays whole
      {"averyveryverylongwordwithoutbreaks and more", 10,
       "averyveryverylongwordwithoutbreaks \r\nand more"},
      // Text in double quotes is never broken; apostrophes are no quotes.
      {"say \"one two three\" now", 6, "say \r\n\"one two three\" \r\nnow"},
      {"it's a long one's text", 6, "it's a \r\nlong \r\none's \r\ntext"},
      // The blanks after a break go with it: no line begins with a blank the user did not type.
      {"one,   two   three", 6, "one,   \r\ntwo   \r\nthree"},
      {"Dear Ann. Thanks!", 9, "Dear Ann. \r\nThanks!"},
      // The user's line breaks and empty lines all stay, wrapped or not.
      {"para one\r\n\r\npara two", 72, "para one\r\n\r\npara two"},
      {"a\r\n\r\n\r\nb", 72, "a\r\n\r\n\r\nb"},
      {"\r\n\r\nfirst words here\r\n\r\n", 6, "\r\n\r\nfirst \r\nwords \r\nhere\r\n\r\n"},
      {"line\r\n  indented", 72, "line\r\n  indented"},
      {" leading blank kept", 8, " leading \r\n blank \r\n kept"},
      // An indented or quoted line's continuations repeat its indent.
      {"    indented words wrap here", 16, "    indented \r\n    words wrap \r\n    here"},
      {"> quoted reply text\r\n>> older", 10, "> quoted \r\n> reply \r\n> text\r\n>> older"},
      {"\t- a bullet item", 10, "\t- a \r\n\tbullet \r\n\titem"},
      {"", 72, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WrapEmailMessage(c.text, c.width), c.wrapped) << c.text;
}

// Splits at each CR LF and keeps empty lines, so a text with n breaks gives n + 1 entries: "a\r\n"
// gives "a" and "", and an empty text gives one empty line. The entries are views into the
// caller's text, which must outlive them.
std::vector<std::string_view> CrLfLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start <= text.size();) {
    // Without a further break find returns npos; min turns that into the end of the text, and
    // start then moves past the size and ends the loop.
    const std::size_t end = std::min(text.find("\r\n", start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// Checks that `wrapped` is `typed` with only line breaks added inside its lines, each followed by
// the line's indent and then by no blank, and that every line fits `width` unless it is one word.
void ExpectOnlyLongLinesBroken(std::string_view typed, std::string_view wrapped, int width) {
  const std::vector<std::string_view> out = CrLfLines(wrapped);
  // Runs on across all typed lines, since each of them uses up one or more wrapped lines.
  std::size_t next = 0;
  for (const std::string_view line : CrLfLines(typed)) {
    // For a line of nothing but blanks and ">" the search gives npos, and the whole line is its
    // indent.
    const std::string_view indent = line.substr(0, line.find_first_not_of(" \t>"));
    std::string_view rest = line;
    // The first round runs even when the typed line is empty, because an empty line must still use
    // up one wrapped line.
    for (bool first = true; first || !rest.empty(); first = false) {
      ASSERT_LT(next, out.size()) << wrapped;
      std::string_view piece = out[next++];
      // Measured before the indent is cut off below, so that the indent counts towards the width.
      // For a blank piece npos + 1 wraps round to 0 and the piece fits.
      const bool visibleFits =
          piece.substr(0, piece.find_last_not_of(" \t") + 1).size() <= std::size_t(width);
      if (!first) {
        // A continuation's indent was added by the wrapping and is missing from the rest of the
        // typed line, so it is checked and removed before comparing. The first piece keeps its
        // indent, which was typed.
        ASSERT_TRUE(piece.starts_with(indent)) << piece;
        piece.remove_prefix(indent.size());
        ASSERT_FALSE(piece.empty() || piece[0] == ' ' || piece[0] == '\t') << wrapped;
      }
      ASSERT_TRUE(rest.starts_with(piece)) << "typed: " << line << "\nwrapped: " << piece;
      // What matched is used up, so the pieces must add up to the typed line exactly; a blank lost
      // at a break would make the next comparison fail.
      rest.remove_prefix(piece.size());
      const std::string_view words = piece.substr(0, piece.find_last_not_of(" \t") + 1);
      // A piece that is too wide passes only if no blank inside it offered a break. The search
      // skips the indent of a first piece; later pieces have already lost theirs.
      EXPECT_TRUE(visibleFits || words.find(' ', first ? indent.size() : 0) == words.npos)
          << "width " << width << ": " << out[next - 1];
    }
  }
  // Wrapped lines left over here would be lines nobody typed.
  EXPECT_EQ(next, out.size()) << wrapped;
}

// A letter as users write them: paragraphs, an indented block, a long link and a quoted reply.
TEST(MailComposingTest, WrappingKeepsEveryTypedLineAndOnlyBreaksLongOnes) {
  const std::string letter =
      "Dear Ann,\r\n\r\nThank you for your answer of last week. I have looked at your links page "
      "again and I think our visitors would like each other's sites very much.\r\n\r\n"
      "    Leaf and Kettle - green teas, black teas and everything a tea drinker needs\r\n"
      "    http://www.leafandkettle.test/links/tea-shops/green-and-white-teas-from-china.htm\r\n"
      "\r\n\r\nYou wrote:\r\n> We only exchange links with sites that are about tea or about "
      "cooking, and yours seems to be both, so we would be glad to.\r\n>\r\n> Anna\r\n\r\n"
      "Kind regards,\r\nBob\r\n";
  // The link alone has 81 characters, so it exceeds all three widths and has to come through as an
  // overlong line of one word.
  for (const int width : {20, 40, 72}) {
    SCOPED_TRACE(width);
    ExpectOnlyLongLinesBroken(letter, WrapEmailMessage(letter, width), width);
  }
}

TEST(MailComposingTest, WrappedLinesStayWithinTheWidthWhereTheyCan) {
  const std::string text =
      "Dear Ann, I have visited your site and like it. Would you link to mine? It is about "
      "gardening, and my visitors would like yours. Kind regards, Bob";
  const std::string wrapped = WrapEmailMessage(text, 30);
  std::string unwrapped;
  std::size_t start = 0;
  while (start <= wrapped.size()) {
    const std::size_t end = std::min(wrapped.find("\r\n", start), wrapped.size());
    // One more than the width of 30, because the blank at which a line was broken stays at its
    // end.
    EXPECT_LE(end - start, 31u) << wrapped.substr(start, end - start);
    unwrapped.append(wrapped, start, end - start);
    start = end + 2;
  }
  // This text has no indent to repeat, so joining the lines without their breaks must give back
  // every character.
  EXPECT_EQ(unwrapped, text);
}

// The link the partner is asked to copy, and the address to write to, reach him whole wherever
// the line ends, while the text around them wraps as before.
TEST(MailComposingTest, WrappingNeverBreaksInsideAWebOrEmailAddress) {
  // The address has 30 characters against a width of 24: it gets a line of its own that is too
  // long, and "soon" goes to the next.
  EXPECT_EQ(WrapEmailMessage("Please link to http://www.leafandkettle.test/ soon", 24),
            "Please link to \r\nhttp://www.leafandkettle.test/ \r\nsoon");
  EXPECT_EQ(WrapEmailMessage("Write to anna-lee.smith@leaf-and-kettle.test today.", 20),
            "Write to \r\nanna-lee.smith@leaf-and-kettle.test \r\ntoday.");
  EXPECT_EQ(WrapEmailMessage("See www.tea-shops.test/green.htm for tea", 16),
            "See \r\nwww.tea-shops.test/green.htm \r\nfor tea");
  // The other rules stay: a hyphenated word still breaks.
  EXPECT_EQ(WrapEmailMessage("well-known tea-room", 6), "well-\r\nknown \r\ntea-\r\nroom");

  const char* const addresses[] = {
      "http://www.leafandkettle.test/",
      "https://www.leafandkettle.test/Tea-&-Shops-Green-tea.htm",
      "anna-lee.smith@leaf-and-kettle.test",
      "WWW.Leaf-And-Kettle.test/links/tea-shops.htm?page=2",
  };
  for (const char* address : addresses) {
    // Each "tea, " moves the address on by five characters, from 0 up to 195, so that it meets the
    // line end at many different places, its hyphens and slashes included.
    for (int words = 0; words < 40; ++words) {
      std::string text;
      for (int i = 0; i < words; ++i) text += "tea, ";
      text += std::string(address) + " is the address.";
      const std::string wrapped = WrapEmailMessage(text, 72);
      // A break anywhere inside the address would split it in the result, and the search would not
      // find it.
      EXPECT_NE(wrapped.find(address), std::string::npos) << wrapped;
    }
  }
}

TEST(MailComposingTest, HistoryEntryComesFirst) {
  // The fourth value, the recipient's name, is empty. Its blank is still written, hence the two
  // blanks after "To:" in the expected text.
  TEmailHistoryEntry entry{"1/2/2026 10:11:12", "Bob",   "bob@own.test", "",
                           "ann@partner.test",  "Links", "Hi\r\nAnn"};
  EXPECT_EQ(PrependEmailHistoryEntry(entry, ""),
            "Date: 1/2/2026 10:11:12\r\nFrom: Bob <bob@own.test>\r\nTo:  <ann@partner.test>\r\n"
            "Subject: Links\r\n\r\nHi\r\nAnn");
  // The separator is written only when there is an earlier history; with an empty one the entry
  // stands alone.
  EXPECT_EQ(PrependEmailHistoryEntry(entry, "Date: earlier"),
            PrependEmailHistoryEntry(entry, "") + "\r\n\r\n---\r\n\r\nDate: earlier");
}

}  // namespace
}  // namespace tuvaro::core
