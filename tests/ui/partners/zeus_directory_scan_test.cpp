#include "ui/partners/zeus_directory_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/text/string_list.h"

namespace tuvaro::ui {
namespace {

const std::string kZeusSep(kZeusCategorySeparator);

// The categories a start page gives, as "URL|name" pairs in list order.
std::vector<std::string> ZeusCategoriesOf(const std::string& page,
                                          const std::string& domain = "zeus-dir.test",
                                          std::vector<std::string>* found = nullptr) {
  core::TStringList categories(true);
  EXPECT_TRUE(ParseZeusCategories(
      page, domain, categories, [] { return true; },
      [found](const std::string& name) {
        if (found != nullptr) found->push_back(name);
      }));
  std::vector<std::string> pairs;
  for (const std::string& entry : categories) {
    const std::size_t at = entry.find(kZeusSep);
    pairs.push_back(entry.substr(0, at) + "|" + entry.substr(at + kZeusSep.size()));
  }
  return pairs;
}

std::vector<TZeusEntry> ZeusEntriesOf(const std::string& page) {
  std::vector<TZeusEntry> entries;
  EXPECT_TRUE(ScanZeusEntries(
      page, [] { return true; },
      [&entries](const TZeusEntry& entry) { entries.push_back(entry); }));
  return entries;
}

struct TZeusCategoryCase {
  const char* name;
  std::string page;
  std::vector<std::string> categories;
};

class ZeusCategoryCaseTest : public ::testing::TestWithParam<TZeusCategoryCase> {};

TEST_P(ZeusCategoryCaseTest, GivesTheCategories) {
  EXPECT_EQ(ZeusCategoriesOf(GetParam().page), GetParam().categories);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ZeusCategoryCaseTest,
    ::testing::Values(
        TZeusCategoryCase{"LinksWithCounts",
                          "<A HREF=\"http://www.zeus-dir.test/links/garden.html\">Gardening</A> "
                          "12<BR>\n<a href=\"http://www.zeus-dir.test/links/cars.html\">Cars</a>"
                          "\t- 3 -<br>",
                          {"http://www.zeus-dir.test/links/cars.html|Cars",
                           "http://www.zeus-dir.test/links/garden.html|Gardening"}},
        TZeusCategoryCase{"LinksWithoutCountOrZeroAreNoCategories",
                          "<a href=\"http://www.zeus-dir.test/about.html\">About</a><br>"
                          "<a href=\"http://www.zeus-dir.test/links/x.html\">X</a> 0<br>"
                          "<a href=\"http://www.zeus-dir.test/links/y.html\">Y</a> (4)<br>",
                          {}},
        TZeusCategoryCase{"NamesAreDecodedAndTrimmed",
                          "<a href=\"http://www.zeus-dir.test/links/a.html\"> Arts &amp;&nbsp;"
                          "Crafts </a> 2<br>",
                          {"http://www.zeus-dir.test/links/a.html|Arts & Crafts"}},
        TZeusCategoryCase{"ImplausibleOrUnquotedTargetsAreSkipped",
                          "<a href=\"javascript\">Script</a> 2<br>"
                          "<a href=http://www.zeus-dir.test/links/u.html>Unquoted</a> 2<br>"
                          "<a href=\"http://www.zeus-dir.test/links/t.html\" target=\"_top\">"
                          "Target</a> 2<br><a href=\"http://www.zeus-dir.test/links/e.html\">"
                          "&nbsp;</a> 5<br>",
                          {}},
        TZeusCategoryCase{"ACategoryNamedTwiceIsListedOnce",
                          "<a href=\"http://www.zeus-dir.test/links/g.html\">Gardening</a> 1<br>"
                          "<a href=\"http://www.zeus-dir.test/links/g.html\">Gardening</a> 1<br>",
                          {"http://www.zeus-dir.test/links/g.html|Gardening"}},
        TZeusCategoryCase{
            "OptionsWithCountsOrOnTheDirectory",
            "<select><OPTION VALUE=\"http://other.test/g.html\">Gardening - 12</option>"
            "<option value=\"http://www.zeus-dir.test/links/tools.html\">Gardening - tools"
            "</option><option value=\"http://other.test/links/tools.html\">Other - tools"
            "</option><option value=\"http://www.not-zeus-dir.test/links/n.html\">Near - tools"
            "</option><option value=\"http://www.zeus-dir.test.other.test/links/s.html\">S"
            "</option><option value=\"http://www.zeus-dir.test/pages/p.html\">Pages</option>"
            "<option value='http://www.zeus-dir.test/links/q.html\">Quoted once</option>"
            "<option value=\"http://www.zeus-dir.test/links/<b>\">Broken</option></select>",
            {"http://other.test/g.html|Gardening",
             "http://www.zeus-dir.test/links/q.html|Quoted once",
             "http://www.zeus-dir.test/links/tools.html|Gardening - tools"}},
        TZeusCategoryCase{
            "HostileNamesAreCleanedAsTitles",
            "<a href=\"http://www.zeus-dir.test/links/a.html\">Pics &#x202E;gnp.exe</a> 1<br>"
            "<a href=\"http://www.zeus-dir.test/links/b.html\">Two&#10;lines&#13;here</a> 1<br>"
            "<a href=\"http://www.zeus-dir.test/links/c.html\">Evil#*~+!Other</a> 1<br>"
            "<a href=\"http://www.zeus-dir.test/links/d.html#*~+!Away\">Split</a> 1<br>",
            {"http://www.zeus-dir.test/links/a.html|Pics gnp.exe",
             "http://www.zeus-dir.test/links/b.html|Two lines here",
             "http://www.zeus-dir.test/links/c.html|EvilOther"}},
        TZeusCategoryCase{"AnEmptyPage", "", {}},
        TZeusCategoryCase{"AnOptionWithoutClosingQuoteEndsTheOptions",
                          "<option value=\"http://www.zeus-dir.test/links/a.html>A - 1",
                          {}}),
    [](const ::testing::TestParamInfo<TZeusCategoryCase>& info) { return info.param.name; });

TEST(ZeusDirectoryScanTest, EachCategoryFoundIsReportedAfterItJoinedTheList) {
  std::vector<std::string> found;
  ZeusCategoriesOf(
      "<a href=\"http://www.zeus-dir.test/links/b.html\">B</a> 1 "
      "<a href=\"http://www.zeus-dir.test/links/a.html\">A</a> 1 "
      "<option value=\"http://www.zeus-dir.test/links/c.html\">C - 4</option>",
      "zeus-dir.test", &found);
  EXPECT_EQ(found, (std::vector<std::string>{"B", "A", "C"}));
}

TEST(ZeusDirectoryScanTest, OnlyTheStartPagesOwnSiteIsFollowed) {
  const std::string start = "http://www.zeus-dir.test/links/index.html";
  const std::pair<const char*, bool> cases[] = {
      {"http://www.zeus-dir.test/links/a.html", true},
      {"HTTP://WWW.Zeus-Dir.TEST/links/a.html", true},
      {"http://www.zeus-dir.test:80/links/a.html", true},
      {"http://user@www.zeus-dir.test/links/a.html", false},
      {"http://www.zeus-dir.test\\links\\a.html", true},
      {"http:\\\\www.zeus-dir.test/links/a.html", true},
      {"http://www.zeus-dir.test\\@127.0.0.1:631/admin", true},  // a path on the directory
      {"http://www.zeus-dir.test@127.0.0.1:631/admin", false},
      {"http://127.0.0.1:631@www.zeus-dir.test/links/a.html", false},
      {"http://%77ww.zeus-dir.test/links/a.html", true},
      {"https://www.zeus-dir.test/links/a.html", false},
      {"http://www.zeus-dir.test:8080/links/a.html", false},
      {"http://zeus-dir.test/links/a.html", false},
      {"http://127.0.0.1:631/admin", false},
      {"http://www.zeus-dir.test.evil.test/links/a.html", false},
      {"http://evil.test/?www.zeus-dir.test", false},
      {"/links/a.html", false},
      {"", false},
  };
  for (const auto& [url, onSite] : cases) EXPECT_EQ(IsOnStartSite(url, start), onSite) << url;
  EXPECT_TRUE(IsOnStartSite("https://a.test:443/x", "https://a.test/"));
  EXPECT_FALSE(IsOnStartSite("https://a.test:80/x", "https://a.test/"));
}

TEST(ZeusDirectoryScanTest, StoppingTheLinkScanEmptiesTheListAndAnswersFalse) {
  core::TStringList categories(true);
  int asked = 0;
  EXPECT_FALSE(ParseZeusCategories(
      "<a href=\"http://www.zeus-dir.test/links/a.html\">A</a> 1 "
      "<a href=\"http://www.zeus-dir.test/links/b.html\">B</a> 1 ",
      "zeus-dir.test", categories, [&asked] { return ++asked < 2; }, [](const std::string&) {}));
  EXPECT_EQ(categories.Count(), 0);
  EXPECT_EQ(asked, 2);
}

TEST(ZeusDirectoryScanTest, EntriesAreReadFromTheirListBlocksInEitherLetterCase) {
  const std::vector<TZeusEntry> entries = ZeusEntriesOf(
      "<DL><DT><A HREF=\"http://www.rose.test/\" TARGET=\"_blank\">Rose &amp; Co</A>"
      "<CITE><A HREF=\"http://www.cited.test/\">cited</A></CITE></DT>"
      "<DD><IMG SRC=\" http://www.rose.test/banner.gif \"> Roses <b>for</b> every\n garden"
      "</DD></DL>\n"
      "<dl><dt><a href=\"http://www.tulip.test/page.html\">Tulips</a></dt>"
      "<dd>Bulbs</dl>\n"
      "<dl><dd>No link here</dd></dl>"
      "<dl><dt><a href=\"http://www.nodd.test/\">No description</a></dt></dl>"
      "<dl><dt><a href=\"javascript\">Script</a></dt><dd>x</dd></dl>"
      "<dl><a href=\"http://www.untitled.test/\"></a><dd></dd></dl>");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].URL, "http://www.rose.test/");
  EXPECT_EQ(entries[0].Title, "Rose & Co");
  EXPECT_EQ(entries[0].Description, "Roses for every garden");
  EXPECT_EQ(entries[0].BannerURL, "http://www.rose.test/banner.gif");
  EXPECT_EQ(entries[1].URL, "http://www.tulip.test/page.html");
  EXPECT_EQ(entries[1].Title, "Tulips");
  EXPECT_EQ(entries[1].Description, "Bulbs");
  EXPECT_EQ(entries[1].BannerURL, "");
  EXPECT_EQ(entries[2].URL, "http://www.untitled.test/");
  EXPECT_EQ(entries[2].Title, "");
}

TEST(ZeusDirectoryScanTest, ReferencesAndHiddenControlsAreReadAsTheBrowserPathReadsThem) {
  // A '"' written as a hexadecimal reference ends the host for a browser, which refuses the
  // address; a right-to-left override or a line separator hides what an address or a title says.
  const std::vector<TZeusEntry> entries = ZeusEntriesOf(
      "<dl><dt><a href=\"http://evil&#x22;onmouseover=alert(117)//.com/\">A</a></dt></dl>"
      "<dl><dt><a href=\"http://www.moc\xE2\x80\xAE.test/\">B</a></dt></dl>"
      "<dl><dt><a href=\"http://www.x.test/a\xE2\x80\xA8\">C</a></dt></dl>"
      "<dl><dt><a href=\"http://www.ok.test/&#x27;q\">Caf&#xE9; \xE2\x80\xAEgnp.exe</a></dt>"
      "<dd>one\xE2\x80\xA8two</dd></dl>");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].URL, "http://www.ok.test/'q");
  EXPECT_EQ(entries[0].Title, "Caf\xC3\xA9 gnp.exe");
  EXPECT_EQ(entries[0].Description, "onetwo");
}

TEST(ZeusDirectoryScanTest, StoppingTheEntryScanAnswersFalseBeforeTheNextBlock) {
  std::vector<std::string> urls;
  int asked = 0;
  EXPECT_FALSE(ScanZeusEntries(
      "<dl><dt><a href=\"http://www.one.test/\">1</a></dt><dd>a</dd></dl>"
      "<dl><dt><a href=\"http://www.two.test/\">2</a></dt><dd>b</dd></dl>",
      [&asked] { return ++asked < 2; },
      [&urls](const TZeusEntry& entry) { urls.push_back(entry.URL); }));
  EXPECT_EQ(urls, (std::vector<std::string>{"http://www.one.test/"}));
}

// Pages built to make a careless scan go over the same bytes again and again; each has to be read
// in about one pass (a quadratic scan would take hours on these).
TEST(ZeusDirectoryScanTest, HostilePagesOfRepeatedMarkersAreReadInOnePass) {
  const auto repeated = [](const std::string& piece) {
    std::string page;
    while (page.size() < 4000000) page += piece;
    return page;
  };
  for (const std::string& piece :
       {std::string("</a>1"), std::string("<option value=x"), std::string("<option value=\"x - 1"),
        std::string("<a href=\"http://www.x.test/\">x</a> 1"), std::string("<dl><dd>"),
        std::string("<DL><A HREF=\"http://www.x.test/\"><DD><IMG SRC=\"")}) {
    const std::string page = repeated(piece);
    core::TStringList categories(true);
    EXPECT_TRUE(ParseZeusCategories(
        page, "x.test", categories, [] { return true; }, [](const std::string&) {}));
    EXPECT_LE(categories.Count(), 1);
    int entries = 0;
    EXPECT_TRUE(ScanZeusEntries(
        page, [] { return true; }, [&entries](const TZeusEntry&) { ++entries; }));
    EXPECT_EQ(entries, 0) << piece;
  }
}

TEST(ZeusDirectoryScanTest, RandomBytesAroundTheMarkersNeverBreakTheScans) {
  const std::vector<std::string> pieces = {"<a href=\"",
                                           "http://www.zeus-dir.test/links/",
                                           "\">",
                                           "</a>",
                                           " 3",
                                           "<option value=\"",
                                           " - 2",
                                           "<DL>",
                                           "</DL>",
                                           "<DT>",
                                           "</DT>",
                                           "<DD>",
                                           "</DD>",
                                           "<A HREF=\"",
                                           "<IMG SRC=\"",
                                           "<CITE>",
                                           "</CITE>",
                                           "\"",
                                           "<",
                                           ">",
                                           "&amp;",
                                           "&#10;",
                                           "\xC2\xA0",
                                           "\xFF",
                                           std::string(1, '\0')};
  std::mt19937 draw(20261214);
  for (int round = 0; round < 2000; ++round) {
    std::string page;
    const int count = static_cast<int>(draw() % 40);
    for (int i = 0; i < count; ++i) page += pieces[draw() % pieces.size()];
    core::TStringList categories(true);
    ParseZeusCategories(
        page, "zeus-dir.test", categories, [] { return true; }, [](const std::string&) {});
    for (const std::string& entry : categories) {
      EXPECT_NE(entry.find(kZeusSep), std::string::npos);
    }
    ScanZeusEntries(
        page, [] { return true; },
        [](const TZeusEntry& entry) { EXPECT_FALSE(entry.URL.empty()); });
  }
}

}  // namespace
}  // namespace tuvaro::ui
