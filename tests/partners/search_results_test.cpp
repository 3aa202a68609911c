/*
 * Tests how partner rows enter a project's table: each test runs the append functions against a
 * real seeded table and then reads back what was stored. The fixture connects a database, a table
 * and a query to the project and puts a fake web in front of the analysis thread. Sites come
 * either from that thread or from hand-built structs, and go through the query into the table. The
 * table component is opened only for reading back and is closed again before the next append. An
 * append answers true for a new row and false for a refused one, and throws when the row could not
 * be stored.
 */
#include "partners/search_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "core/search/get_link_information_thread.h"
#include "core/web/url_rules.h"
#include "dataset/field.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "engine/storage/file_size_limit.h"
#include "partners/my_database_utilities.h"
#include "partners/partner_folder_fixture.h"
#include "platform/exception_log.h"
#include "support/fake_web.h"
#include "support/worker_fixtures.h"

namespace tuvaro::partners {
namespace {

using namespace std::chrono_literals;
using testing::FakeAnswer;

constexpr char kSearchResultsProject[] = "My Site";
constexpr char kSeededPartnerURL[] = "http://www.partner.test/links.htm";
constexpr char kNewSitePage[] = "http://www.new.test/shop/page.htm";

// Text that must arrive in the table as it stands: quotes, a parameter marker, SQL.
constexpr char kHostilePage[] = R"(<html><head><title>It's "new"; DROP TABLE x; --</title>
<meta name="keywords" content="a'b,&quot;c&quot;,:Site,--">
<meta name="description" content="WHERE 1=1 OR URL = &quot;x&quot;">
</head><body>widgets widgets <a href="contact.htm">Contact</a> info@new.test</body></html>)";

// Each test starts from a table with one row, the seeded partner, so the row counts expected in
// the tests below include it.
class SearchResultsTest : public PartnerFolderTest {
 protected:
  // The proxy is built on web_, so web_ has to be declared before it: members are constructed in
  // declaration order and destroyed in reverse.
  SearchResultsTest() : proxy_(web_) {}

  void SetUp() override {
    PartnerFolderTest::SetUp();
    web_.SetRoute("www.new.test", "/shop/page.htm", FakeAnswer::Html(kHostilePage));
    web_.SetRoute("www.new.test", "/", FakeAnswer::Html(kHostilePage));
    SeedPartners(kSearchResultsProject, {kSeededPartnerURL});
    project_ = std::make_unique<core::TProject>(kSearchResultsProject);
    project_->K.Add("widgets~1");
    database_ = std::make_unique<dataset::TVDBDatabase>();
    table_ = std::make_unique<dataset::TVDBTable>();
    query_ = std::make_unique<dataset::TVDBQuery>();
    Connect(*project_);
  }

  // The components are disconnected while all three still exist, then destroyed in the reverse
  // order of their creation. The base class takes down its part last, when nothing here holds the
  // table any more.
  void TearDown() override {
    Disconnect();
    query_.reset();
    table_.reset();
    database_.reset();
    PartnerFolderTest::TearDown();
  }

  // ASSERT_TRUE leaves only this helper, not the test that called it, and it needs a function
  // returning void.
  void Connect(const core::TProject& project) {
    ASSERT_TRUE(partners::ConnectProjectDatabase(database_.get(), table_.get(), query_.get(),
                                                 project.DatabasePath));
  }
  void Disconnect() {
    ASSERT_TRUE(partners::DisconnectProjectDatabase(database_.get(), table_.get(), query_.get()));
  }

  // Runs the analysis to its end and hands back the finished worker, so that a test can compare
  // the stored fields with the worker's own getters. EXPECT is used because a function with a
  // return value cannot hold an ASSERT. Success of the analysis is not checked here; a test that
  // depends on it asks Succeeded() itself.
  std::unique_ptr<core::GetLinkInformationThread> Analysed(const std::string& url,
                                                           bool infoOnly = true) {
    auto worker = std::make_unique<core::GetLinkInformationThread>();
    EXPECT_TRUE(worker->Prepare(project_.get(), url, infoOnly, false));
    testing::RunAsOwner(*worker, 20s);
    return worker;
  }

  // The table's URLs in index order.
  std::vector<std::string> StoredURLs() {
    // Opens and closes the table itself, so call it with the table closed; a row position held
    // before is gone afterwards.
    std::vector<std::string> urls;
    table_->Open();
    for (table_->First(); !table_->Eof(); table_->Next())
      urls.push_back(table_->FieldByName("URL").AsString());
    table_->Close();
    return urls;
  }

  // The size of the project's largest table file: a file size limit there leaves no room to grow.
  std::uintmax_t LargestTableFile() const {
    std::uintmax_t largest = 0;
    for (const std::string& path : core::TableFilePaths(project_->DatabasePath)) {
      // The error_code form doesn't throw: a path whose size can't be read, such as a file that
      // doesn't exist, is passed over and doesn't end the scan.
      std::error_code error;
      const std::uintmax_t size = std::filesystem::file_size(path, error);
      if (!error) largest = std::max(largest, size);
    }
    return largest;
  }

  // web_ stays first, as proxy_ refers to it.
  testing::FakeWeb web_;
  testing::ProxyThroughFakeWeb proxy_;
  std::unique_ptr<core::TProject> project_;
  std::unique_ptr<dataset::TVDBDatabase> database_;
  std::unique_ptr<dataset::TVDBTable> table_;
  std::unique_ptr<dataset::TVDBQuery> query_;
};

struct SearchResultKindCase {
  int kind;
  bool includeInDirectory;
  // True expects the relevance the worker computed, false the fixed value 100.
  bool analysedRelevance;
  // What LinksPageLink must hold. The competitor search links to the site's root although the URL
  // column keeps the full page address.
  const char* linksPageLink;
};

TEST_F(SearchResultsTest, StoresTheAnalysedSiteFieldByFieldByKind) {
  const SearchResultKindCase cases[] = {
      {partners::kPartnerFoundBySearch, false, true, kNewSitePage},
      {partners::kPartnerFromLinksPage, true, false, kNewSitePage},
      {partners::kPartnerFromCompetitorSearch, false, false, "http://www.new.test/"},
  };
  for (const SearchResultKindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    auto analysis = Analysed(kNewSitePage, false);
    ASSERT_TRUE(analysis->Succeeded());
    // A relevance of zero could not be told from a column nobody filled, so the comparison below
    // would prove nothing.
    ASSERT_GT(analysis->GetRelevance(), 0);
    ASSERT_TRUE(partners::AppendSearchResult(*query_, *project_, analysis->Site(), c.kind));
    // The append must leave the query closed, since the same query component serves the next
    // append.
    EXPECT_FALSE(query_->Active());

    table_->Open();
    // The row is looked up by the full page address for all three kinds, so this also checks that
    // the URL column doesn't depend on the kind.
    ASSERT_TRUE(table_->Locate("URL", {dataset::TVariant(std::string(kNewSitePage))}, 0));
    const auto text = [this](const char* name) { return table_->FieldByName(name).AsString(); };
    const auto flag = [this](const char* name) { return table_->FieldByName(name).AsBoolean(); };
    EXPECT_EQ(text("Domain"), "new.test");
    EXPECT_EQ(text("Title"), analysis->GetTitle());
    // Comparing with the worker's title alone would pass if both had lost the text; this checks
    // that the SQL part of the page's title really came through.
    EXPECT_NE(text("Title").find("DROP TABLE x; --"), std::string::npos);
    EXPECT_EQ(text("Status"), "Undecided");
    EXPECT_EQ(table_->FieldByName("Relevance").AsInteger(),
              c.analysedRelevance ? analysis->GetRelevance() : 100);
    EXPECT_FALSE(flag("LinksBack"));
    EXPECT_EQ(flag("IncludeInDirectory"), c.includeInDirectory);
    EXPECT_FALSE(flag("LinksToCompetitors"));
    EXPECT_EQ(text("LinksPageCategory"), "General");
    EXPECT_EQ(text("LinksPageSubCategory"), "No sub category");
    EXPECT_EQ(text("LinksPageLink"), c.linksPageLink);
    EXPECT_EQ(text("LinksPageLinkText"), analysis->GetTitle());
    EXPECT_EQ(text("LinksPageDescription"), analysis->GetDescription());
    EXPECT_NE(text("LinksPageDescription").find("WHERE 1=1 OR URL"), std::string::npos);
    EXPECT_EQ(text("LinksPageBannerURL"), "");
    EXPECT_EQ(text("LinksBackURL"), "");
    // Of the date columns only CrawlDate takes a value from the analysis; the other three start as
    // fourteen zeros.
    EXPECT_EQ(text("LinksBackCheckDate"), "00000000000000");
    EXPECT_EQ(table_->FieldByName("LinksBackCheckHTTPCode").AsInteger(), 0);
    EXPECT_EQ(text("CrawlDate"), analysis->GetTimestamp());
    EXPECT_EQ(text("LinkRequestDate"), "00000000000000");
    EXPECT_EQ(text("LastEmailDate"), "00000000000000");
    // The address stands as plain text in the page body, not in a mailto link.
    EXPECT_EQ(text("Contact"), "info@new.test");
    EXPECT_EQ(text("SelectedContactName"), "");
    EXPECT_EQ(text("SelectedContactEmail"), "");
    EXPECT_EQ(text("EmailHistory"), "");
    EXPECT_EQ(text("Keywords"), analysis->GetKeywords());
    EXPECT_NE(text("Keywords").find(":Site,--"), std::string::npos);
    EXPECT_EQ(text("Notes"), "");
    // Locate left the table on the new row, and that row has to go: the next kind appends the same
    // URL and would otherwise be refused as a duplicate.
    table_->Delete();
    table_->Close();
  }
}

TEST_F(SearchResultsTest, ASiteWithoutTitleGetsItsDomainAsTitleAndLinkText) {
  web_.SetRoute("www.bare.test", "/", FakeAnswer::Html("<html><body>nothing</body></html>"));
  auto analysis = Analysed("http://www.bare.test/");
  ASSERT_TRUE(partners::AppendSearchResult(*query_, *project_, analysis->Site(),
                                           partners::kPartnerFromLinksPage));
  table_->Open();
  ASSERT_TRUE(table_->Locate("URL", {dataset::TVariant(std::string("http://www.bare.test/"))}, 0));
  EXPECT_EQ(table_->FieldByName("Title").AsString(), "bare.test");
  EXPECT_EQ(table_->FieldByName("LinksPageLinkText").AsString(), "bare.test");
  table_->Close();
}

struct DuplicateSearchResultCase {
  const char* name;
  int kind;
  const char* url;
  // Also steers the test: an appended URL joins the expected list and is then offered a second
  // time.
  bool appended;
};

// The partner search compares domains, so shop.partner.test is refused because partner.test is
// listed. The links page and the competitor search compare URLs, so /other.htm on that same domain
// is new to them.
TEST_F(SearchResultsTest, ASiteTheTableHoldsIsRefusedByDomainOrByURL) {
  const DuplicateSearchResultCase cases[] = {
      {"the partner search knows the domain under any URL", partners::kPartnerFoundBySearch,
       "http://shop.partner.test/other.htm", false},
      {"a links page knows the URL", partners::kPartnerFromLinksPage, kSeededPartnerURL, false},
      {"the competitor search knows the URL", partners::kPartnerFromCompetitorSearch,
       kSeededPartnerURL, false},
      {"a URL in other letter case is refused, by the test or by the unique index",
       partners::kPartnerFromLinksPage, "HTTP://WWW.PARTNER.TEST/LINKS.HTM", false},
      {"another URL of a known domain is new to a links page", partners::kPartnerFromLinksPage,
       "http://www.partner.test/other.htm", true},
      {"an address full of quotes and markers is only a value",
       partners::kPartnerFromCompetitorSearch,
       "http://www.partner.test/a\"b'c?q=:Site&x=\") OR 1=1 --", true},
  };
  // Taken before the loop so that the seeded row is part of the expectation. With the two accepted
  // cases the table ends with three rows.
  std::vector<std::string> expected = StoredURLs();
  for (const DuplicateSearchResultCase& c : cases) {
    auto analysis = Analysed(c.url);
    EXPECT_EQ(partners::AppendSearchResult(*query_, *project_, analysis->Site(), c.kind),
              c.appended)
        << c.name;
    EXPECT_FALSE(query_->Active()) << c.name;
    if (c.appended) {
      expected.push_back(c.url);
      // Asked again, the same site is known now.
      EXPECT_FALSE(partners::AppendSearchResult(*query_, *project_, analysis->Site(), c.kind))
          << c.name;
    }
  }
  std::vector<std::string> stored = StoredURLs();
  // The table delivers index order and the expected list has case order; sorting both leaves only
  // the contents to compare, including the quotes and markers in the last URL.
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(stored, expected);
}

TEST_F(SearchResultsTest, OneSiteInAnySpellingOfItsHostIsOnePartner) {
  const std::string crawled = "20261217020000";
  // A row stored before hosts had one form keeps its Unicode domain; new rows compare in ASCII.
  ASSERT_TRUE(partners::AppendPartnerRow(*query_, *project_,
                                         {.URL = "http://www.müller-fotos.test/",
                                          .Domain = "müller-fotos.test",
                                          .Link = "http://www.müller-fotos.test/",
                                          .CrawlDate = crawled},
                                         false));
  // Builds the analysed site by hand, without a fetch, and derives the domain with GetDomainName.
  // The result is true when the site was stored as new.
  const auto found = [&](const char* url) {
    core::TAnalysedSite site;
    site.URL = url;
    site.Domain = core::GetDomainName(url);
    site.Timestamp = crawled;
    return partners::AppendSearchResult(*query_, *project_, site, partners::kPartnerFoundBySearch);
  };
  // The opposite direction to the row above: here the ASCII form is stored and the Unicode
  // spellings are asked for later.
  ASSERT_TRUE(found("http://xn--fotostdio-v9a.test/"));
  for (const char* url : {"http://xn--mller-fotos-thb.test/galerie", "http://MÜLLER-FOTOS.test/",
                          "http://m%C3%BCller-fotos.test/", "http://fotostüdio.test/",
                          "http://FOTOSTÜDIO.TEST/kontakt"}) {
    EXPECT_FALSE(found(url)) << url;
  }
  // Only spellings of one host are joined: u and ü stay different letters, so this is a new
  // partner.
  EXPECT_TRUE(found("http://muller-fotos.test/"));  // another host
  // The seeded partner, müller-fotos, fotostüdio and muller-fotos make four; the five refused
  // spellings added nothing.
  EXPECT_EQ(StoredURLs().size(), 4u);
}

struct SpellingCase {
  const char* url;
  int kind;  // by hand or from a Zeus directory: AddWebSiteToList's append
  bool appended;
};

// Every way in that tests by URL takes an address in any spelling of its host for the address
// the table holds: Add Site, the imports, the competitor search and the adding of found pages.
TEST_F(SearchResultsTest, OneAddressInAnySpellingOfItsHostIsOnePartner) {
  const std::string crawled = "20261217020000";
  // The domain is a parameter and not derived from the URL, so that a row can be stored with its
  // domain in Unicode, as older rows have it.
  const auto add = [&](const std::string& url, int kind, std::string domain) {
    // These two kinds go through AppendPartnerRow directly, the others through AppendSearchResult,
    // so one case table covers both functions.
    if (kind == partners::kPartnerEnteredByHand || kind == partners::kPartnerFromZeusDirectory) {
      return partners::AppendPartnerRow(*query_, *project_,
                                        {.URL = url, .Domain = domain, .CrawlDate = crawled}, true);
    }
    core::TAnalysedSite site;
    site.URL = url;
    site.Domain = domain;
    site.Timestamp = crawled;
    return partners::AppendSearchResult(*query_, *project_, site, kind);
  };
  ASSERT_TRUE(add("http://münchen-partner.test/", partners::kPartnerEnteredByHand,
                  core::GetDomainName("http://münchen-partner.test/")));
  // Stored before hosts had one form: the domain in its Unicode spelling.
  ASSERT_TRUE(add("http://пример.test/", partners::kPartnerFromLinksPage, "пример.test"));
  ASSERT_TRUE(add("http://xn--fotostdio-v9a.test/", partners::kPartnerFromLinksPage,
                  "xn--fotostdio-v9a.test"));
  // A host shown in its ASCII form, as it could pass for "apple.test", is the same host.
  ASSERT_TRUE(add("http://аррӏе.test/", partners::kPartnerFromLinksPage, "аррӏе.test"));
  using enum partners::TPartnerKind;
  const SpellingCase cases[] = {
      {"http://xn--mnchen-partner-gsb.test/", kPartnerEnteredByHand, false},
      {"http://M%C3%BCNCHEN-partner.test/", kPartnerEnteredByHand, false},
      {"http://MÜNCHEN-partner.test/", kPartnerEnteredByHand, false},
      {"http://münchen-partner.test:80", kPartnerFromZeusDirectory, false},
      {"http://xn--e1afmkfd.test/", kPartnerFromLinksPage, false},
      {"http://ПРИМЕР.test/", kPartnerFromCompetitorSearch, false},
      {"http://fotostüdio.test/", kPartnerFromLinksPage, false},
      {"http://FOTOST%C3%9CDIO.test/", kPartnerFromCompetitorSearch, false},
      {"http://www.xn--mnchen-partner-gsb.test/x", kPartnerFoundBySearch, false},
      {"http://xn--80ak6aa92e.test/", kPartnerFromLinksPage, false},
      // The rule stays by URL: another page of a known site is new.
      {"http://xn--mnchen-partner-gsb.test/Kontakt", kPartnerEnteredByHand, true},
      {"http://xn--e1afmkfd.test/other", kPartnerFromLinksPage, true},
      {"http://munchen-partner.test/", kPartnerEnteredByHand, true},  // another host
  };
  // Counted after the four rows above, so it starts at five with the seeded one; the three
  // accepted cases bring it to eight.
  std::size_t stored = StoredURLs().size();
  for (const SpellingCase& c : cases) {
    EXPECT_EQ(add(c.url, c.kind, core::GetDomainName(c.url)), c.appended) << c.url;
    EXPECT_FALSE(query_->Active()) << c.url;
    if (c.appended) ++stored;
  }
  EXPECT_EQ(StoredURLs().size(), stored);
}

TEST_F(SearchResultsTest, ATableWhoseNameHoldsQuotesIsStillFound) {
  constexpr char kQuotedProject[] = "Bob's \"Best\"";
  SeedPartners(kQuotedProject, {kSeededPartnerURL});
  core::TProject quoted(kQuotedProject);
  // The three components serve one project at a time, so they leave the fixture's project before
  // they connect to this one. TearDown then disconnects them from the quoted project.
  Disconnect();
  Connect(quoted);
  // The seeded row is /links.htm, so the refusal of the root address shows that the domain was
  // looked up in the quoted table.
  auto known = Analysed("http://www.partner.test/");
  EXPECT_FALSE(partners::AppendSearchResult(*query_, quoted, known->Site(),
                                            partners::kPartnerFoundBySearch));
  auto fresh = Analysed("http://www.fresh.test/");
  EXPECT_TRUE(partners::AppendSearchResult(*query_, quoted, fresh->Site(),
                                           partners::kPartnerFoundBySearch));
  // The seeded row and the fresh one. The accepted site matters as much as the refused one: a
  // lookup that failed on the quotes and refused everything would pass the first check alone.
  EXPECT_EQ(StoredURLs().size(), 2u);
}

// Every way in (search, links page, Zeus directory, Add Site) ends here: a partner's address must
// be a web address a link page may link to, and its texts clean UTF-8.
TEST_F(SearchResultsTest, TheTableTakesOnlyWebAddressesAndCleanTexts) {
  const std::vector<std::string> before = StoredURLs();
  for (const char* url :
       {"javascript&#58;document.body.innerHTML=1//www.nice-site2.example", "JavaScript:a.bc",
        "java\tscript:alert(1)//x.example", "data:text/html,x.example", "vbscript:x.example",
        "//x.example/", "www.x.example/"}) {
    // The domain is harmless and not in the table, so a refusal can only come from the address.
    const partners::TNewPartnerRow row{.URL = url, .Domain = "x.example", .Link = url};
    EXPECT_FALSE(partners::AppendPartnerRow(*query_, *project_, row, true)) << url;
  }
  EXPECT_EQ(StoredURLs(), before);

  // The length is given because the text holds a NUL byte, at which a plain C string would end;
  // all 18 bytes have to reach the append.
  const std::string dirty("Bad \xFF\xC3 \x1B[2Jtitle\x00!", 18);
  const partners::TNewPartnerRow row{.URL = " http://www.dirty.test/a b\t",
                                     .Domain = "dirty.test",
                                     .Title = dirty,
                                     .Link = "javascript:alert(1)",
                                     .LinkText = dirty,
                                     .Description = dirty,
                                     .BannerURL = "data:image/gif;base64,R0lGOD",
                                     .CrawlDate = "20260101120000"};
  ASSERT_TRUE(partners::AppendPartnerRow(*query_, *project_, row, true));
  table_->Open();
  // Blanks and tabs around the address are cut off, while the blank inside "a b" stays.
  ASSERT_TRUE(
      table_->Locate("URL", {dataset::TVariant(std::string("http://www.dirty.test/a b"))}, 0));
  // An unusable link doesn't cost the row: the partner's own URL takes its place, and an unusable
  // banner address becomes empty.
  EXPECT_EQ(table_->FieldByName("LinksPageLink").AsString(), "http://www.dirty.test/a b");
  EXPECT_EQ(table_->FieldByName("LinksPageBannerURL").AsString(), "");
  // The invalid bytes FF and C3 each become one replacement character, EF BF BD; the escape and
  // the NUL byte are dropped, and the printable "[2J" behind the escape stays.
  for (const char* field : {"Title", "LinksPageLinkText", "LinksPageDescription"}) {
    EXPECT_EQ(table_->FieldByName(field).AsString(), "Bad \xEF\xBF\xBD\xEF\xBF\xBD [2Jtitle!")
        << field;
  }
  table_->Close();
}

// A full disk (a file size limit the table files have reached): the row that could not be stored
// is told as such with the engine's reason, never as a site already listed; every row told stored
// is in the table, nothing stored before is lost, and once there is room the same row is stored.
TEST_F(SearchResultsTest, AFullDiskIsToldAsNotStoredNeverAsAlreadyListed) {
  std::vector<std::string> expected = StoredURLs();
  std::optional<std::string> failure;
  std::string refusedURL;
  std::vector<std::string> logged;
  platform::SetExceptionLogHook(
      [&logged](const std::exception& error) { logged.push_back(error.what()); });
  {
    // The limit holds only inside this block, so the comparison and the retry below run with room
    // again.
    engine::testing::TFileSizeLimit full(LargestTableFile());
    // Rows may still fit into space the files already have, so the first append need not fail; the
    // loop goes on until one does, 500 tries at most. Each n gives a new URL and domain, so no row
    // repeats an earlier one.
    for (int n = 0; n < 500 && !failure; ++n) {
      const std::string url = "http://www.full" + std::to_string(n) + ".test/";
      try {
        if (partners::AppendPartnerRow(*query_, *project_,
                                       {.URL = url,
                                        .Domain = "full" + std::to_string(n) + ".test",
                                        .CrawlDate = "20260101120000"},
                                       true)) {
          expected.push_back(url);
        }
      } catch (const partners::EPartnerNotStored& error) {
        // Only the exception counts as a storage failure; a false result would mean the site was
        // refused.
        failure = error.what();
        refusedURL = url;
      }
    }
  }
  // The hook holds a reference to the local vector logged, so it has to be removed before this
  // test returns.
  platform::SetExceptionLogHook({});
  // Must stop the test here, as the lines below dereference failure.
  ASSERT_TRUE(failure.has_value()) << "the table never reached the file size limit";
  EXPECT_FALSE(failure->empty());
  // The engine's failure is in the exception log, though the caller only tells its text.
  EXPECT_NE(std::find(logged.begin(), logged.end(), *failure), logged.end());
  EXPECT_FALSE(query_->Active());
  std::vector<std::string> stored = StoredURLs();
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  // Equality checks both directions: no row reported as stored is missing, and the failed row left
  // nothing behind.
  EXPECT_EQ(stored, expected);

  // The same URL has to count as new: had the failed append left an entry for it, this one would
  // be refused as a duplicate.
  EXPECT_TRUE(partners::AppendPartnerRow(
      *query_, *project_,
      {.URL = refusedURL, .Domain = "refused.test", .CrawlDate = "20260101120000"}, true));
  const std::vector<std::string> after = StoredURLs();
  EXPECT_NE(std::find(after.begin(), after.end(), refusedURL), after.end());
}

}  // namespace
}  // namespace tuvaro::partners
