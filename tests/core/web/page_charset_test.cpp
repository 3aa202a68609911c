/*
 * Checks how the bytes of a web page become clean UTF-8 text. A byte order mark is expected to win
 * over a charset named in the header or in a META, and without a usable name the content itself
 * decides. Some tests hand bytes straight to PageTextAsUtf8; others serve them from a FakeWeb and
 * read them with the program's client, so that the Content-Type header and the download take part.
 * For the real pages, ICU makes the bytes and reads them back as the yardstick.
 */
#include "core/web/page_charset.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/unistr.h>

#include <memory>
#include <string>
#include <vector>

#include "core/text/text_utilities.h"
#include "core/web/http_client.h"
#include "core/web/page_retrieval.h"
#include "platform/text_encoding.h"
#include "support/fake_web.h"
#include "support/page_corpus.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

// One text in the bytes of a charset (written by another implementation than the program's) and
// as UTF-8.
struct TEncodedText {
  // Serves as the declared label and also as the first part of the route, so two rows with the
  // same charset would overwrite each other's answers.
  std::string_view Charset;
  // Views of string literals, valid for the whole run. The length is found by looking for the
  // terminator, so a row with a zero byte would be cut there; such pages need a std::string with
  // an explicit length.
  std::string_view Bytes;
  std::string_view Text;
};

// clang-format off
constexpr TEncodedText kTexts[] = {
    {"windows-1251", "\xD4\xEE\xF2\xEE\xF1\xF2\xF3\xE4\xE8\xFF \xCC\xEE\xF1\xEA\xE2\xE0", "Фотостудия Москва"},
    {"KOI8-R", "\xE6\xCF\xD4\xCF\xD3\xD4\xD5\xC4\xC9\xD1 \xED\xCF\xD3\xCB\xD7\xC1", "Фотостудия Москва"},
    {"ISO-8859-2", "Za\xBF\xF3\xB3\xE6 g\xEA\xB6l\xB1 ja\xBC\xF1", "Zażółć gęślą jaźń"},
    {"ISO-8859-15", "Cena 5 \xA4 netto", "Cena 5 € netto"},
    {"ISO-8859-8", "\xF1\xE8\xE5\xE3\xE9\xE5 \xEC\xF6\xE9\xEC\xE5\xED", "סטודיו לצילום"},
    {"windows-1256", "\xC7\xD3\xCA\xE6\xCF\xED\xE6 \xC7\xE1\xCA\xD5\xE6\xED\xD1", "استوديو التصوير"},
    {"Shift_JIS", "\x93\x8C\x8B\x9E\x82\xCC\x8E\xCA\x90^\x83X\x83^\x83W\x83I", "東京の写真スタジオ"},
    {"EUC-JP", "\xC5\xEC\xB5\xFE\xA4\xCE\xBC\xCC\xBF\xBF\xA5\xB9\xA5\xBF\xA5\xB8\xA5\xAA", "東京の写真スタジオ"},
    {"GBK", "\xB1\xB1\xBE\xA9\xC9\xE3\xD3\xB0\xB9\xA4\xD7\xF7\xCA\xD2", "北京摄影工作室"},
    {"Big5", "\xA5x\xA5_\xC4\xE1\xBCv\xA4u\xA7@\xAB\xC7", "台北攝影工作室"},
    {"EUC-KR", "\xBC\xAD\xBF\xEF \xBB\xE7\xC1\xF8 \xBD\xBA\xC6\xA9\xB5\xF0\xBF\xC0", "서울 사진 스튜디오"},
    {"windows-1252", "Caf\xE9 \x93" "Art\x94 \x80", "Café “Art” €"},
};
// clang-format on

// Pages long enough for a charset detector: a sentence of Russian and of Greek.
// clang-format off
constexpr TEncodedText kRussianPage = {"windows-1251", "\xC4\xEE\xE1\xF0\xEE \xEF\xEE\xE6\xE0\xEB\xEE\xE2\xE0\xF2\xFC \xE2 \xF4\xEE\xF2\xEE\xF1\xF2\xF3\xE4\xE8\xFE \xE2 \xCC\xEE\xF1\xEA\xE2\xE5. \xCC\xFB \xE4\xE5\xEB\xE0\xE5\xEC \xF1\xE2\xE0\xE4\xE5\xE1\xED\xFB\xE5 \xF4\xEE\xF2\xEE\xE3\xF0\xE0\xF4\xE8\xE8, \xEF\xEE\xF0\xF2\xF0\xE5\xF2\xFB \xE8 \xF1\xE5\xEC\xE5\xE9\xED\xFB\xE5 \xF1\xED\xE8\xEC\xEA\xE8 \xE4\xEB\xFF \xE2\xE0\xF1.", "Добро пожаловать в фотостудию в Москве. Мы делаем свадебные фотографии, портреты и семейные снимки для вас."};
constexpr TEncodedText kGreekPage = {"ISO-8859-7", "\xCA\xE1\xEB\xFE\xF2 \xDE\xF1\xE8\xE1\xF4\xE5 \xF3\xF4\xEF \xF6\xF9\xF4\xEF\xE3\xF1\xE1\xF6\xE9\xEA\xFC \xF3\xF4\xEF\xFD\xED\xF4\xE9\xEF \xF3\xF4\xE7\xED \xC1\xE8\xDE\xED\xE1. \xCA\xDC\xED\xEF\xF5\xEC\xE5 \xF6\xF9\xF4\xEF\xE3\xF1\xE1\xF6\xDF\xE5\xF2 \xE3\xDC\xEC\xEF\xF5 \xEA\xE1\xE9 \xF0\xEF\xF1\xF4\xF1\xDD\xF4\xE1.", "Καλώς ήρθατε στο φωτογραφικό στούντιο στην Αθήνα. Κάνουμε φωτογραφίες γάμου και πορτρέτα."};
// Kept as bare bytes because its expected text is that of kRussianPage: the same sentences in
// another charset, which lets a test compare both with one string.
constexpr std::string_view kRussianKoi8Page = "\xE4\xCF\xC2\xD2\xCF \xD0\xCF\xD6\xC1\xCC\xCF\xD7\xC1\xD4\xD8 \xD7 \xC6\xCF\xD4\xCF\xD3\xD4\xD5\xC4\xC9\xC0 \xD7 \xED\xCF\xD3\xCB\xD7\xC5. \xED\xD9 \xC4\xC5\xCC\xC1\xC5\xCD \xD3\xD7\xC1\xC4\xC5\xC2\xCE\xD9\xC5 \xC6\xCF\xD4\xCF\xC7\xD2\xC1\xC6\xC9\xC9, \xD0\xCF\xD2\xD4\xD2\xC5\xD4\xD9 \xC9 \xD3\xC5\xCD\xC5\xCA\xCE\xD9\xC5 \xD3\xCE\xC9\xCD\xCB\xC9 \xC4\xCC\xD1 \xD7\xC1\xD3.";
// clang-format on

std::string PageWithTitle(std::string_view head, std::string_view title) {
  // The head part comes before the title, so a META placed there precedes the first byte that
  // depends on it. The text appears twice, in title and body, which gives a detector more to go on
  // while TitleOf reads the first.
  return "<html><head>" + std::string(head) + "<title>" + std::string(title) +
         "</title></head><body><p>" + std::string(title) + "</p></body></html>";
}

// Where a page names its charset.
enum class TDeclared { kHeader, kMetaCharset, kMetaHttpEquiv };

// Takes the whole header value, so a caller decides whether it names a charset. The body is moved,
// as it may be long.
FakeAnswer HtmlAnswer(std::string_view contentType, std::string body) {
  return {.headers = {{"Content-Type", std::string(contentType)}}, .body = std::move(body)};
}

// Names the charset in exactly one place. For both META forms the header is a bare text/html, so a
// correct title proves that the META was read and not the header.
FakeAnswer AnswerDeclaring(TDeclared declared, std::string_view charset, std::string_view title) {
  const std::string name(charset);
  switch (declared) {
    case TDeclared::kHeader:
      return HtmlAnswer("text/html; charset=" + name, PageWithTitle("", title));
    case TDeclared::kMetaCharset:
      return HtmlAnswer("text/html", PageWithTitle("<meta charset=\"" + name + "\">", title));
    case TDeclared::kMetaHttpEquiv:
      return HtmlAnswer("text/html", PageWithTitle("<meta http-equiv=\"Content-Type\" "
                                                   "content=\"text/html; charset=" +
                                                       name + "\">",
                                                   title));
  }
  // No enumerator gets this far, as the switch returns for the three of them; the line gives the
  // function a value on the remaining path.
  return {};
}

// The page at `path` as the program's own client reads it.
std::string FetchedPage(const FakeWeb& web, std::string_view path) {
  // A new client for each page keeps one download from affecting the next.
  THTTPClient client;
  std::string html;
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a failed
  // download the caller's comparison runs as well, on whatever html then holds.
  EXPECT_TRUE(DownloadWithRetry(client, web.Url(path), html, {})) << path;
  return html;
}

std::string TitleOf(std::string_view page) {
  const size_t start = page.find("<title>");
  const size_t end = page.find("</title>");
  // A page without both tags gives an empty title, which then fails the caller's comparison
  // instead of throwing from substr.
  if (start == std::string_view::npos || end == std::string_view::npos) return {};
  // Seven is the length of the opening tag. In "<title>Hi</title>" start is 0 and end is 9, so two
  // characters are taken from position 7.
  return std::string(page.substr(start + 7, end - start - 7));
}

TEST(PageCharsetTest, APageIsReadInTheCharsetItNamesWhereverItNamesIt) {
  FakeWeb web;
  // Remembers which text belongs to a path. The pointer leads into kTexts, which outlives the
  // test.
  struct TRoute {
    std::string path;
    const TEncodedText* text;
  };
  // Twelve texts in three places give 36 routes. They are set up first and fetched in a second
  // loop.
  std::vector<TRoute> routes;
  for (const TEncodedText& text : kTexts) {
    for (const TDeclared declared :
         {TDeclared::kHeader, TDeclared::kMetaCharset, TDeclared::kMetaHttpEquiv}) {
      // The number is that of the enumerator, so /KOI8-R/0 names the charset in the header,
      // /KOI8-R/1 in a META charset and /KOI8-R/2 in a META http-equiv. A failure message shows
      // this path.
      const std::string path =
          "/" + std::string(text.Charset) + "/" + std::to_string(static_cast<int>(declared));
      web.SetRoute(FakeWeb::kDefaultSite, path,
                   AnswerDeclaring(declared, text.Charset, text.Bytes));
      routes.push_back({path, &text});
    }
  }
  for (const TRoute& route : routes) {
    EXPECT_EQ(TitleOf(FetchedPage(web, route.path)), route.text->Text) << route.path;
  }
}

TEST(PageCharsetTest, BrowsersLabelsNameTheCharsetsBrowsersReadThemAs) {
  struct Case {
    std::string_view Label;
    std::string_view Bytes;
    std::string_view Text;
  };
  // Several rows use bytes that tell the browsers' reading from the literal one. In ISO-8859-1
  // proper 0x93 and 0x94 are control characters, and US-ASCII has no 0x80 at all; read as
  // windows-1252 they are quotation marks and the euro sign. The iso-8859-8-i row expects its
  // letters in the order of the bytes, without turning them round.
  const Case cases[] = {
      {"iso-8859-1", "\x93q\x94 caf\xE9", "“q” café"},  // read as windows-1252
      {"US-ASCII", "\x80 5", "€ 5"},
      {"latin1", "\x85", "…"},
      {"gb2312", "\xB1\xB1\xBE\xA9", "北京"},  // read as GBK
      {"x-sjis", "\x93\x8C\x8B\x9E", "東京"},
      {"ks_c_5601-1987", "\xBC\xAD\xBF\xEF", "서울"},
      {"Windows-1251", "\xCC\xEE\xF1\xEA\xE2\xE0", "Москва"},
      {"cp1256", "\xC7\xE1", "ال"},
      {"iso-8859-8-i", "\xF9\xEC\xE5\xED", "שלום"},
  };
  for (const Case& c : cases) {
    const std::string page = "<p>" + std::string(c.Bytes) + "</p>";
    // The label stands in quotes here, which a header allows, and some rows have capitals; neither
    // may keep it from being recognised.
    EXPECT_EQ(PageTextAsUtf8(page, "text/html; charset=\"" + std::string(c.Label) + "\""),
              "<p>" + std::string(c.Text) + "</p>")
        << c.Label;
  }
}

// Every single-byte charset of the browsers' list is read as its own, named in the header or in
// a META; the texts are those another implementation (Python's codecs) reads from the bytes.
TEST(PageCharsetTest, EverySingleByteCharsetBrowsersKnowIsReadAsItself) {
  // Rows share bytes on purpose, so that a charset taken for its neighbour shows. A1 C3 D0 E5 is
  // ĄĂĐĺ in iso-8859-2 but ĄÃĐå in iso-8859-4, and C3 D0 E5 EA ends in different letters for
  // iso-8859-6 and windows-1256. Rows for windows-1254 and iso-8859-9 do agree, as the two have
  // these letters in the same places.
  struct Case {
    std::string_view Label;
    std::string_view Bytes;
    std::string_view Text;
  };
  // clang-format off
  const Case cases[] = {
      {"ibm866", "\xA1\xE5\xEA\xF0", "бхъЁ"},
      {"iso-8859-2", "\xA1\xC3\xD0\xE5", "ĄĂĐĺ"},
      {"iso-8859-3", "\xA1\xE5\xEA\xFD", "Ħċêŭ"},
      {"iso-8859-4", "\xA1\xC3\xD0\xE5", "ĄÃĐå"},
      {"iso-8859-5", "\xA1\xC3\xD0\xE5", "ЁУах"},
      {"iso-8859-6", "\xC3\xD0\xE5\xEA", "أذمي"},
      {"iso-8859-7", "\xC3\xD0\xE5\xEA", "ΓΠεκ"},
      {"iso-8859-8", "\xE5\xEA\xF0", "וךנ"},
      {"iso-8859-10", "\xA1\xC3\xD0\xE5", "ĄÃÐå"},
      {"iso-8859-13", "\xC3\xD0\xE5\xEA", "ĆŠåź"},
      {"iso-8859-14", "\xA1\xC3\xD0\xE5", "ḂÃŴå"},
      {"iso-8859-15", "\xC3\xD0\xE5\xEA\xA4", "ÃÐåê€"},
      {"iso-8859-16", "\xAA\xBA\xDE\xFE\xC3\xE5", "ȘșȚțĂć"},
      {"koi8-r", "\xC3\xD0\xE5\xEA", "цпЕЙ"},
      {"koi8-u", "\xC3\xD0\xE5\xEA\xA4", "цпЕЙє"},
      {"macintosh", "\xE5\xEA", "ÂÍ"},
      {"windows-874", "\xA1\xC3\xD0\xE5", "กระๅ"},
      {"windows-1250", "\xA1\xC3\xD0\xE5", "ˇĂĐĺ"},
      {"windows-1251", "\xA1\xC3\xD0\xE5", "ЎГРе"},
      {"windows-1253", "\xC3\xD0\xE5\xEA", "ΓΠεκ"},
      {"windows-1254", "\xDD\xFD\xDE\xFE\xD0\xF0", "İıŞşĞğ"},
      {"iso-8859-9", "\xDD\xFD\xDE\xFE\xD0\xF0", "İıŞşĞğ"},
      {"windows-1255", "\xE5\xEA\xF0", "וךנ"},
      {"windows-1256", "\xC3\xD0\xE5\xEA", "أذهê"},
      {"windows-1257", "\xC3\xD0\xE5\xEA", "ĆŠåź"},
      {"windows-1258", "\xC3\xD0\xE5\xEA", "ĂĐåê"},
      {"x-mac-cyrillic", "\xE5\xEA\xF0\xFD", "екрэ"},
  };
  // clang-format on
  for (const Case& c : cases) {
    const std::string label(c.Label);
    // The header is the one source of the charset here, as the body holds no META.
    EXPECT_EQ(PageTextAsUtf8("<p>" + std::string(c.Bytes), "text/html; charset=" + label),
              "<p>" + std::string(c.Text))
        << c.Label << " in the header";
    // The META is expected back unchanged, still naming the old charset although the text around
    // it is now UTF-8.
    const std::string meta = "<meta charset=\"" + label + "\"><p>";
    EXPECT_EQ(PageTextAsUtf8(meta + std::string(c.Bytes), "text/html"), meta + std::string(c.Text))
        << c.Label << " in a META";
  }
}

// The labels that name no charset of their own: x-user-defined keeps each byte apart (in the
// private use area), and the "replacement" ones make a page that could hide markup from a
// filter into one replacement character.
TEST(PageCharsetTest, TheSpecialLabelsOfTheBrowsersListAreReadAsBrowsersReadThem) {
  // A byte from 0x80 upwards becomes U+F700 plus its value, so 0x80 gives U+F780 and 0xFF gives
  // U+F7FF, while ASCII stays as it is. The original bytes can thus be told from the text.
  EXPECT_EQ(PageTextAsUtf8("<p>A\x80\xFF", "text/html; charset=x-user-defined"),
            "<p>A\uF780\uF7FF");
  // In a META the label is read as windows-1252, as browsers do.
  EXPECT_EQ(PageTextAsUtf8("<meta charset=x-user-defined><p>\x80", "text/html"),
            "<meta charset=x-user-defined><p>€");
  // Eleven plain ASCII characters go in and one U+FFFD comes out, so not even readable markup
  // passes under these labels. One label is in capitals to show that case does not matter.
  for (const char* label : {"iso-2022-kr", "hz-gb-2312", "ISO-2022-CN", "replacement"}) {
    EXPECT_EQ(PageTextAsUtf8("<p>text</p>", std::string("text/html; charset=") + label), "\uFFFD")
        << label;
  }
}

TEST(PageCharsetTest, AByteOrderMarkDecidesBeforeAnyNamedCharset) {
  struct Case {
    std::string_view Name;
    // A std::string, since UTF-16 text has zero bytes and a view made from a bare literal would
    // end at the first.
    std::string Body;
    std::string_view ContentType;
    std::string_view Text;
  };
  // The lengths count the mark too: seven characters of two bytes plus two make 16, and five make
  // 12. Two rows contradict their mark, one by a windows-1252 header and one by a windows-1251
  // META, and the mark must win in both. The mark itself is absent from the expected text.
  const Case cases[] = {
      {"UTF-16LE", std::string("\xFF\xFE<\0p\0>\0\x24\x04>\x04\x42\x04>\x04", 16),
       "text/html; charset=windows-1252", "<p>Фото"},
      {"UTF-16BE", std::string("\xFE\xFF\0<\0p\0>\x67\x71\x4E\xAC", 12), "text/html", "<p>東京"},
      {"UTF-8", "\xEF\xBB\xBF<meta charset=windows-1251><p>Москва", "text/html",
       "<meta charset=windows-1251><p>Москва"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageTextAsUtf8(c.Body, c.ContentType), c.Text) << c.Name;
  }
}

TEST(PageCharsetTest, APageThatNamesNoKnownCharsetIsUtf8OrWhatTheDetectorIsSureOf) {
  struct Case {
    std::string_view Name;
    // Owns its text, because some rows build the page with PageWithTitle and a view would point at
    // a string already destroyed.
    std::string Body;
    std::string_view ContentType;
    std::string Text;
  };
  // An empty ContentType stands for an answer that says nothing about its type. A label that is
  // not known must not end the search: the x-klingon page is still read as the UTF-8 it is. In the
  // last row \xE9 followed by '<' cannot be UTF-8, so a single-byte reading has to supply the é.
  // The Japanese row takes entry 6 of kTexts by position, so inserting a row above that one
  // changes what is tested here.
  const Case cases[] = {
      // A META "utf-16" is written in ASCII, so the page is no UTF-16 page.
      {"meta utf-16", "<meta charset=utf-16><p>Москва", "text/html",
       "<meta charset=utf-16><p>Москва"},
      {"valid UTF-8", PageWithTitle("", "Фотостудия Москва"), "text/html",
       PageWithTitle("", "Фотостудия Москва")},
      {"unknown label, valid UTF-8", "<p>東京", "text/html; charset=x-klingon", "<p>東京"},
      {"Russian in windows-1251", PageWithTitle("", kRussianPage.Bytes), "text/html",
       PageWithTitle("", kRussianPage.Text)},
      {"Greek in ISO-8859-7", PageWithTitle("", kGreekPage.Bytes), "",
       PageWithTitle("", kGreekPage.Text)},
      {"Japanese in Shift_JIS", PageWithTitle("", kTexts[6].Bytes), "",
       PageWithTitle("", kTexts[6].Text)},
      // ICU's detector takes KOI8-R Russian for Hebrew, with KOI8-R close behind: its words
      // decide.
      {"Russian in KOI8-R", PageWithTitle("", kRussianKoi8Page), "",
       PageWithTitle("", kRussianPage.Text)},
      {"short Latin text", "<p>Caf\xE9</p>", "text/html", "<p>Café</p>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PageTextAsUtf8(c.Body, c.ContentType), c.Text) << c.Name;
  }
}

// Pages that name no charset, as sites in these languages serve them: read through the program's
// own client, each comes out as a browser shows it, short or long, and pages that are genuinely
// windows-1252 stay so.
TEST(PageCharsetTest, AnUndeclaredSingleByteCharsetIsTheOneInWhichThePageReadsAsWords) {
  // The rows are chosen from charsets that share most of their bytes, so a near miss gives wrong
  // letters rather than an error. \xFD must become the Turkish ı, where windows-1252 has ý; \xB6
  // must become the Polish ś, where windows-1250 has a paragraph sign. The German, French and
  // Spanish rows guard the other side: rules that favour rarer charsets must not take these pages
  // away from windows-1252.
  struct Case {
    std::string_view Name;
    // Some literals are split, as in "\xB3" "ad", because a hex escape takes in as many hex digits
    // as follow. Unsplit, the letters a and d would become part of the number. Keep the split when
    // a byte is followed by 0-9 or a-f in either case.
    std::string_view Bytes;
    std::string_view Text;
  };
  // clang-format off
  const Case cases[] = {
      {"Russian in KOI8-R, long", "\xE6\xCF\xD4\xCF\xD3\xD4\xD5\xC4\xC9\xD1 \xCE\xC1 \xE1\xD2\xC2\xC1\xD4\xC5: \xD3\xD7\xC1\xC4\xC5\xC2\xCE\xC1\xD1 \xC9 \xD3\xC5\xCD\xC5\xCA\xCE\xC1\xD1 \xD3\xDF\xA3\xCD\xCB\xC1, \xD0\xCF\xD2\xD4\xD2\xC5\xD4\xD9, \xC6\xCF\xD4\xCF\xC7\xD2\xC1\xC6\xC9\xC9 \xCE\xC1 \xC4\xCF\xCB\xD5\xCD\xC5\xCE\xD4\xD9. \xF2\xC1\xC2\xCF\xD4\xC1\xC5\xCD \xCB\xC1\xD6\xC4\xD9\xCA \xC4\xC5\xCE\xD8 \xD3 \xC4\xC5\xD7\xD1\xD4\xC9 \xC4\xCF \xC4\xC5\xD7\xD1\xD4\xC9, \xDA\xC1\xD0\xC9\xD3\xD8 \xD0\xCF \xD4\xC5\xCC\xC5\xC6\xCF\xCE\xD5.", "Фотостудия на Арбате: свадебная и семейная съёмка, портреты, фотографии на документы. Работаем каждый день с девяти до девяти, запись по телефону."},
      {"Russian in KOI8-R, short", "\xE6\xCF\xD4\xCF\xC7\xD2\xC1\xC6 \xD7 \xED\xCF\xD3\xCB\xD7\xC5", "Фотограф в Москве"},
      {"Russian in windows-1251, long", "\xC4\xE5\xF2\xF1\xEA\xE8\xE9 \xF4\xEE\xF2\xEE\xE3\xF0\xE0\xF4 \xE2 \xD1\xE0\xED\xEA\xF2-\xCF\xE5\xF2\xE5\xF0\xE1\xF3\xF0\xE3\xE5. \xC2\xFB\xE5\xE7\xE4\xED\xE0\xFF \xF1\xFA\xB8\xEC\xEA\xE0 \xE4\xEE\xEC\xE0 \xE8 \xE2 \xEF\xE0\xF0\xEA\xE5, \xE3\xEE\xF2\xEE\xE2\xFB\xE5 \xF1\xED\xE8\xEC\xEA\xE8 \xF7\xE5\xF0\xE5\xE7 \xED\xE5\xE4\xE5\xEB\xFE.", "Детский фотограф в Санкт-Петербурге. Выездная съёмка дома и в парке, готовые снимки через неделю."},
      {"Russian in windows-1251, short", "\xD1\xE2\xE0\xE4\xE5\xE1\xED\xFB\xE9 \xF4\xEE\xF2\xEE\xE3\xF0\xE0\xF4", "Свадебный фотограф"},
      {"Polish in ISO-8859-2, long", "Zak\xB3" "ad fotograficzny w Krakowie. Robimy zdj\xEA" "cia \xB6lubne, portrety i zdj\xEA" "cia do dokument\xF3w. Zapraszamy od poniedzia\xB3ku do soboty.", "Zakład fotograficzny w Krakowie. Robimy zdjęcia ślubne, portrety i zdjęcia do dokumentów. Zapraszamy od poniedziałku do soboty."},
      {"Polish in ISO-8859-2, short", "Fotografia \xB6lubna \xA3\xF3" "d\xBC", "Fotografia ślubna Łódź"},
      {"Czech in ISO-8859-2, long", "Fotoateli\xE9r v Plzni nab\xEDz\xED svatebn\xED a rodinn\xE9 fotografie, portr\xE9ty a fotografie na doklady. Otev\xF8" "eno ka\xBE" "d\xFD v\xB9" "edn\xED den.", "Fotoateliér v Plzni nabízí svatební a rodinné fotografie, portréty a fotografie na doklady. Otevřeno každý všední den."},
      {"Czech in ISO-8859-2, short", "Svatebn\xED fotograf P\xF8\xED" "bram", "Svatební fotograf Příbram"},
      {"German in windows-1252, long", "Fotostudio M\xFCller in M\xFCnchen: Hochzeitsfotos, Portr\xE4ts und Passbilder. \xD6" "ffnungszeiten: Montag bis Freitag, gr\xF6\xDF" "ere Gruppen nach Absprache.", "Fotostudio Müller in München: Hochzeitsfotos, Porträts und Passbilder. Öffnungszeiten: Montag bis Freitag, größere Gruppen nach Absprache."},
      {"German in windows-1252, short", "Fotografie K\xF6ln", "Fotografie Köln"},
      {"French in windows-1252, long", "Studio photo \xE0 Lyon : photos de mariage, portraits et photos d\x92identit\xE9. Ouvert du lundi au samedi, \xE0 c\xF4t\xE9 de la gare.", "Studio photo à Lyon : photos de mariage, portraits et photos d’identité. Ouvert du lundi au samedi, à côté de la gare."},
      {"French in windows-1252, short", "Photographe \xE0 Montr\xE9" "al", "Photographe à Montréal"},
      {"Spanish in windows-1252, short", "\xBF" "Fot\xF3grafo en Espa\xF1" "a?", "¿Fotógrafo en España?"},
      {"Turkish in windows-1254, long", "\xDDstanbul'da d\xFC\xF0\xFCn ve ni\xFE" "an foto\xF0raf\xE7\xFDs\xFD: st\xFC" "dyoda portre, vesikal\xFDk ve aile foto\xF0raflar\xFD. Hafta i\xE7i her g\xFCn a\xE7\xFD\xF0\xFDz, \xDEi\xFEli'deki st\xFC" "dyomuza bekleriz.", "İstanbul'da düğün ve nişan fotoğrafçısı: stüdyoda portre, vesikalık ve aile fotoğrafları. Hafta içi her gün açığız, Şişli'deki stüdyomuza bekleriz."},
      {"Turkish in windows-1254, short", "D\xFC\xF0\xFCn foto\xF0raf\xE7\xFDs\xFD \xDDzmir", "Düğün fotoğrafçısı İzmir"},
      {"Lithuanian in windows-1257", "Vestuvi\xF8 fotografas Vilniuje: \xF0" "eimos ir vaik\xF8 fotosesijos, portretai ir nuotraukos dokumentams.", "Vestuvių fotografas Vilniuje: šeimos ir vaikų fotosesijos, portretai ir nuotraukos dokumentams."},
      {"Ukrainian in KOI8-U", "\xF7\xC5\xD3\xA6\xCC\xD8\xCE\xC9\xCA \xC6\xCF\xD4\xCF\xC7\xD2\xC1\xC6 \xD5 \xEB\xC9\xA4\xD7\xA6: \xD3\xA6\xCD\xC5\xCA\xCE\xA6 \xC6\xCF\xD4\xCF\xD3\xC5\xD3\xA6\xA7, \xD0\xCF\xD2\xD4\xD2\xC5\xD4\xC9 \xD4\xC1 \xC6\xCF\xD4\xCF \xCE\xC1 \xC4\xCF\xCB\xD5\xCD\xC5\xCE\xD4\xC9.", "Весільний фотограф у Києві: сімейні фотосесії, портрети та фото на документи."},
      {"Thai in windows-874", "\xAA\xE8\xD2\xA7\xC0\xD2\xBE\xA7\xD2\xB9\xE1\xB5\xE8\xA7\xA7\xD2\xB9\xE3\xB9\xA1\xC3\xD8\xA7\xE0\xB7\xBE \xB6\xE8\xD2\xC2\xC0\xD2\xBE\xA4\xC3\xCD\xBA\xA4\xC3\xD1\xC7\xE1\xC5\xD0\xC0\xD2\xBE\xBA\xD8\xA4\xA4\xC5", "ช่างภาพงานแต่งงานในกรุงเทพ ถ่ายภาพครอบครัวและภาพบุคคล"},
      {"Arabic in windows-1256", "\xC7\xD3\xCA\xE6\xCF\xED\xE6 \xC7\xE1\xCA\xD5\xE6\xED\xD1 \xDD\xED \xC7\xE1\xDE\xC7\xE5\xD1\xC9: \xCA\xD5\xE6\xED\xD1 \xC7\xE1\xC3\xDA\xD1\xC7\xD3 \xE6\xC7\xE1\xDA\xC7\xC6\xE1\xC7\xCA \xE6\xC7\xE1\xD5\xE6\xD1 \xC7\xE1\xD4\xCE\xD5\xED\xC9", "استوديو التصوير في القاهرة: تصوير الأعراس والعائلات والصور الشخصية"},
      {"Greek in windows-1253", "\xD6\xF9\xF4\xEF\xE3\xF1\xDC\xF6\xEF\xF2 \xE3\xDC\xEC\xEF\xF5 \xF3\xF4\xE7\xED \xC1\xE8\xDE\xED\xE1: \xEF\xE9\xEA\xEF\xE3\xE5\xED\xE5\xE9\xE1\xEA\xDD\xF2 \xF6\xF9\xF4\xEF\xE3\xF1\xE1\xF6\xDF\xF3\xE5\xE9\xF2 \xEA\xE1\xE9 \xF0\xEF\xF1\xF4\xF1\xDD\xF4\xE1", "Φωτογράφος γάμου στην Αθήνα: οικογενειακές φωτογραφίσεις και πορτρέτα"},
  };
  // clang-format on
  FakeWeb web;
  // Paths are made from the row's position, as the names contain spaces and commas. Both loops
  // must use the same numbering.
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    // Neither the header nor the page names a charset, so the words alone can decide.
    web.SetRoute(FakeWeb::kDefaultSite, "/" + std::to_string(at),
                 HtmlAnswer("text/html", PageWithTitle("", cases[at].Bytes)));
  }
  for (std::size_t at = 0; at < std::size(cases); ++at) {
    // Compares the title only, but the same bytes stand in the body too, so even a short row
    // reaches the reader twice.
    EXPECT_EQ(TitleOf(FetchedPage(web, "/" + std::to_string(at))), cases[at].Text)
        << cases[at].Name;
  }
}

// `text` (UTF-8) in `charset`, what the charset lacks as numeric references, as a page in that
// charset carries it.
std::string EncodedIn(std::string_view text, const char* charset) {
  // One status runs through the ICU calls below. ICU functions return at once when it already
  // holds a failure, so the single check at the end covers opening, callback setup and conversion.
  UErrorCode status = U_ZERO_ERROR;
  // The converter is closed on leaving the function; ucnv_close accepts null, so a failed open
  // needs no separate path.
  const std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open(charset, &status),
                                                                     &ucnv_close);
  // Without this callback ICU would put a substitution character where the charset lacks a letter.
  // With it the euro sign in ISO-8859-2 becomes &#8364; and the page stays readable.
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr,
                        nullptr, &status);
  const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // Eight bytes for a UTF-16 unit suffice even where a reference is needed: &#65535; has eight
  // characters, and &#1114111; has ten for a pair of units. The extra 16 keep the buffer from
  // being empty for an empty text.
  std::string bytes(static_cast<std::size_t>(unicode.length()) * 8 + 16, '\0');
  // extract returns the number of bytes written, to which the oversized buffer is cut; otherwise
  // the page would end in a run of zero bytes.
  bytes.resize(static_cast<std::size_t>(
      unicode.extract(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(), status)));
  // Too small a buffer or an unknown charset name shows here. ICU warnings count as success.
  EXPECT_TRUE(U_SUCCESS(status)) << charset;
  return bytes;
}

std::string DecodedFrom(std::string_view bytes, const char* charset) {
  std::string text;
  // Decodes with ICU alone, independent of the program's choice of charset. toUTF8String appends,
  // so text has to start empty.
  icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), charset).toUTF8String(text);
  return text;
}

// Real pages as sites in these languages served them before UTF-8, naming no charset: a Czech
// news page in both Central-European charsets, German, French and Spanish ones in windows-1252.
TEST(PageCharsetTest, RealPagesThatNameNoCharsetAreReadAsTheirSitesWroteThem) {
  TUVARO_SKIP_WITHOUT_PAGE_CORPUS();
  struct Case {
    const char* Page;
    const char* Charset;
  };
  // The Czech page appears in two charsets that differ in a few letters: š is 0xB9 in ISO-8859-2
  // and 0x9A in windows-1250. Both must be told apart on the same text.
  const Case cases[] = {{"aktualne.html", "ISO-8859-2"},
                        {"aktualne.html", "windows-1250"},
                        {"heise.html", "windows-1252"},
                        {"lemonde-1.html", "windows-1252"},
                        {"la-nacion.html", "windows-1252"}};
  for (const Case& c : cases) {
    // The page's own charset declarations are taken out: the page names none.
    const std::string page =
        core::ReplaceText(testing::PageCorpusFile(c.Page), "charset", "encoding", false);
    const std::string bytes = EncodedIn(page, c.Charset);
    // The yardstick is ICU's reading of the same bytes, not the corpus page, because letters the
    // charset lacks have become numeric references by now. It passes through CleanUtf8Text since
    // the program's result is cleaned as well, and the comparison should turn on the charset
    // alone.
    EXPECT_EQ(PageTextAsUtf8(bytes, "text/html"),
              platform::CleanUtf8Text(DecodedFrom(bytes, c.Charset)))
        << c.Page << " in " << c.Charset;
  }
}

TEST(PageCharsetTest, ThePageComesOutCleanWhateverItsBytes) {
  // The length is given because the text holds a zero byte: 20 for the META, 7 for the opening
  // tag, 4 for the bytes in the title and 8 for the closing tag make 39.
  const std::string hostile("<meta charset=utf-8><title>A\xE9\x1B\0</title>", 39);
  // The declared UTF-8 is kept although the page breaks it. \xE9 would begin a longer sequence
  // that does not follow, so it becomes one U+FFFD, while the escape character and the zero byte
  // vanish without a mark.
  EXPECT_EQ(PageTextAsUtf8(hostile, "text/html"),
            "<meta charset=utf-8><title>A\xEF\xBF\xBD</title>");
  // A UTF-16 page cut inside a character, and bytes Shift_JIS has no character for.
  EXPECT_EQ(PageTextAsUtf8(std::string("\xFF\xFE\x41\0\x42", 5), ""), "A\xEF\xBF\xBD");
  // The pair 93 8C still reads as 東 and the stray FF alone is replaced, so a bad byte at the end
  // costs no text before it.
  EXPECT_EQ(PageTextAsUtf8("\x93\x8C\xFF", "text/html; charset=shift_jis"), "東\xEF\xBF\xBD");
}

}  // namespace
}  // namespace tuvaro::core
