// The data the program ships for its main jobs: the search sources of both searches, the mail
// templates and the link-directory templates, as the build puts them beside the program and a
// new data folder receives them.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTreeWidget>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/constants.h"
#include "core/mail/mail_composing.h"
#include "core/mail/spam_filter_check.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/project/text_scrambler.h"
#include "core/search/get_links_thread.h"
#include "core/search/search_queries.h"
#include "core/text/string_list.h"
#include "core/text/text_utilities.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"
#include "support/fake_web.h"
#include "support/temporary_folder.h"
#include "support/worker_fixtures.h"
#include "ui/dialogs/search/find_links_to_competitors_form.h"
#include "ui/link_directory/link_directory_ready_form.h"
#include "ui/modal_answer.h"
#include "ui/seeded_partners_fixture.h"

namespace tuvaro::ui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder the build fills, not the data folder of the repository; a changed source file shows
// up here only after a build.
const fs::path kShipped(TUVARO_SHIPPED_DATA_DIR);

std::string ReadBytes(const fs::path& path) { return ReadMainFormTestFile(path.string()); }

// --- Search sources

// The templates of both shipped search-source files, as the two searches read them.
struct ShippedSources {
  core::TStringList primary{true}, secondary{true};
  std::vector<std::string> competitor;
};

// Loads both files the way the searches do: LoadSearchSourceFile turns the stored bytes into text
// and the two Fill functions sort its lines into the lists. A result other than nullopt is
// recorded as a failure of the calling test but does not stop it, so callers check for themselves
// that the lists are not empty.
ShippedSources LoadShippedSources() {
  ShippedSources sources;
  const std::string partnerText =
      core::LoadSearchSourceFile((kShipped / core::kSearchSourceFileName).string());
  const std::string competitorText =
      core::LoadSearchSourceFile((kShipped / core::kCompetitorSourceFileName).string());
  EXPECT_EQ(core::FillSearchSources(partnerText, sources.primary, sources.secondary), std::nullopt);
  EXPECT_EQ(core::FillCompetitorSources(competitorText, sources.competitor), std::nullopt);
  return sources;
}

// Looks at the stored bytes first and at the loaded templates second. The templates must be https
// addresses without characters that would end a URL early, and taken together they must use all
// four placeholders.
TEST(ShippedSearchSourcesTest, BothFilesAreScrambledAndEveryLinePassesTheSearchesChecks) {
  for (std::string_view name : {core::kSearchSourceFileName, core::kCompetitorSourceFileName}) {
    // ScrambleText also turns scrambled bytes back: applied to the stored text, it must give one
    // that begins with the product title.
    const std::string stored = ReadBytes(kShipped / name);
    ASSERT_FALSE(stored.empty()) << name;
    EXPECT_EQ(stored.front(), core::kScrambledTextMarker) << name << " is stored scrambled";
    EXPECT_EQ(stored.find("https://"), std::string::npos) << name << " is stored scrambled";
    // The title line the searches skip comes first.
    EXPECT_TRUE(core::ScrambleText(stored).starts_with(std::string(core::kProductTitle) + "\r\n"))
        << name;
  }
  const ShippedSources sources = LoadShippedSources();
  EXPECT_GT(sources.primary.Count(), 0);
  EXPECT_GT(sources.secondary.Count(), 0);
  EXPECT_FALSE(sources.competitor.empty());

  // Filled over both files, so a template may lack a placeholder as long as another one has it.
  std::set<std::string> placeholders;
  // Checks one template and records which of the given placeholders it holds; others are not
  // looked for. A FindPos result above zero counts as found.
  auto note = [&](const std::string& source, const std::vector<std::string_view>& kinds) {
    EXPECT_TRUE(source.starts_with("https://")) << source;
    EXPECT_EQ(source.find_first_of(" \t\"<>"), std::string::npos) << source;
    for (std::string_view kind : kinds) {
      if (core::FindPos(source, kind, false) > 0) placeholders.insert("file:" + std::string(kind));
    }
  };
  for (const core::TStringList* list : {&sources.primary, &sources.secondary}) {
    for (const std::string& source : *list) {
      note(source, {core::kSearchTermPlaceholder, core::kOwnDomainPlaceholder,
                    core::kCompetitorDomainPlaceholder, core::kFullCompetitorURLPlaceholder});
    }
  }
  for (const std::string& source : sources.competitor) {
    note(source, {core::kCompetitorDomainPlaceholder, core::kFullCompetitorURLPlaceholder});
  }
  // An exact match, so removing the last template that uses one of the four placeholders fails
  // here. OWN-DOMAIN and SEARCHTERM have to come from the partner file, since the competitor file
  // is not searched for them.
  EXPECT_EQ(placeholders,
            (std::set<std::string>{"file:COMPETITOR-DOMAIN", "file:FULL-COMPETITOR-URL",
                                   "file:OWN-DOMAIN", "file:SEARCHTERM"}));
  // Keyword searches, the most used, are the primary ones.
  for (const std::string& source : sources.primary) {
    EXPECT_GT(core::FindPos(source, core::kSearchTermPlaceholder, false), 0) << source;
  }
}

// The build scrambled the plain texts as they stand in the repository.
TEST(ShippedSearchSourcesTest, TheScrambledFilesHoldTheTemplatesOfThePlainTexts) {
  const std::pair<std::string_view, std::string_view> files[] = {
      {core::kSearchSourceFileName, "Sources.txt"},
      {core::kCompetitorSourceFileName, "SourcesCompetitors.txt"}};
  for (const auto& [scrambledName, plainName] : files) {
    std::string expected = std::string(core::kProductTitle) + "\r\n";
    const std::string plain =
        ReadBytes(fs::path(TUVARO_SOURCE_DIR) / "data" / "search-sources" / plainName);
    ASSERT_FALSE(plain.empty()) << plainName;
    // Rebuilds the text the build should have scrambled: the title, then each line that is neither
    // empty nor a # comment, ended by CR LF. The four lines "# note", "one", "" and "two" give the
    // title, "one" and "two". The last line may lack its LF: end is then the size of the text, and
    // start passes it and ends the loop.
    std::size_t start = 0;
    while (start < plain.size()) {
      std::size_t end = plain.find('\n', start);
      if (end == std::string::npos) end = plain.size();
      const std::string line = plain.substr(start, end - start);
      // The plain text is expected to end its lines with LF alone. A CR before the LF would stay
      // part of the line, make an empty line count as filled and give CR CR LF here.
      if (!line.empty() && line.front() != '#') expected += line + "\r\n";
      start = end + 1;
    }
    EXPECT_EQ(core::ScrambleText(ReadBytes(kShipped / scrambledName)), expected) << scrambledName;
  }
}

// Result pages in each engine's markup (its public result layout), each with the same three
// result sites among the engine's own links, a sister site, an advertisement, the project's own
// site and a competitor.
constexpr char kMojeekPage[] = R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">
<title>garden tools - Mojeek Search</title><link rel="stylesheet" href="/css/serp.css">
<link rel="icon" href="https://www.mojeek.com/favicon.ico"></head><body>
<header><a href="/"><img src="/logo.svg" alt="Mojeek"></a>
<form action="/search" method="get"><input name="q" value="garden tools"></form></header>
<ul class="results-standard">
<li><a class="ob" href="https://www.partner-a.test/"><p class="i">www.partner-a.test</p></a>
<h2><a class="title" href="https://www.partner-a.test/">Partner A: garden tools</a></h2>
<p class="s">Spades, rakes and hoes for every garden.</p></li>
<li><a class="ob" href="http://www.partner-b.test/tools.htm?utm_source=mojeek"><p class="i">
www.partner-b.test &rsaquo; tools.htm</p></a><h2><a class="title"
href="http://www.partner-b.test/tools.htm?utm_source=mojeek">Tools - Partner B</a></h2>
<p class="s">Hand-forged <strong>garden tools</strong>.</p></li>
<li><a class="ob" href="https://www.partner-c.test/garden/"><p class="i">www.partner-c.test</p></a>
<h2><a class="title" href="https://www.partner-c.test/garden/">Partner C garden</a></h2></li>
<li><a class="ob" href="http://www.mysite.test/"><p class="i">mysite</p></a></li>
<li><a class="ob" href="http://shop.rival.test/tools.htm"><p class="i">rival</p></a></li>
</ul>
<div class="pagination"><a href="/search?q=garden+tools&amp;s=11">2</a></div>
<footer><a href="https://www.mojeek.co.uk/">Mojeek UK</a> <a href="https://blog.mojeek.com/">Blog</a>
<a href="/about">About</a></footer></body></html>)";

// The first block is an advertisement whose link stays on the engine's own host and carries its
// target only percent-encoded in the query; no site may be taken from it. A partner's address
// occurs up to three times, as title, address line and snippet, and must still count as one site.
// The raw string ends at the first closing parenthesis followed by a quote, so the markup must not
// contain that pair.
constexpr char kDuckDuckGoPage[] = R"(<!DOCTYPE html><html><head><meta charset="UTF-8">
<title>garden tools at DuckDuckGo</title><link rel="stylesheet" href="/dist/h.css"></head>
<body class="body--html"><div id="links" class="results">
<div class="result results_links results_links_deep result--ad"><div class="links_main links_deep
result__body"><h2 class="result__title"><a rel="nofollow" class="result__a"
href="https://duckduckgo.com/y.js?ad_domain=ads.test&amp;ad_provider=bingv7aa&amp;u3=https%3A%2F%2Fwww.bing.com%2Faclick%3Fld%3De8">Cheap tools</a></h2></div></div>
<div class="result results_links results_links_deep web-result "><div class="links_main links_deep
result__body"><h2 class="result__title"><a rel="nofollow" class="result__a"
href="https://www.partner-a.test/">Partner A: garden tools</a></h2><div class="result__extras">
<div class="result__extras__url"><a class="result__url" href="https://www.partner-a.test/">
www.partner-a.test</a></div></div><a class="result__snippet" href="https://www.partner-a.test/">
Spades, rakes and hoes.</a></div></div>
<div class="result results_links results_links_deep web-result "><div class="links_main links_deep
result__body"><h2 class="result__title"><a rel="nofollow" class="result__a"
href="http://www.partner-b.test/tools.htm">Tools - Partner B</a></h2><a class="result__snippet"
href="http://www.partner-b.test/tools.htm">Hand-forged <b>garden tools</b>.</a></div></div>
<div class="result results_links results_links_deep web-result "><div class="links_main links_deep
result__body"><h2 class="result__title"><a rel="nofollow" class="result__a"
href="https://www.partner-c.test/garden/">Partner C garden</a></h2></div></div>
<div class="result results_links results_links_deep web-result "><div class="links_main links_deep
result__body"><h2 class="result__title"><a rel="nofollow" class="result__a"
href="https://www.rival.test/">Rival</a></h2></div></div>
<div class="nav-link"><form action="/html/" method="post"><input type="submit" class="btn btn--alt"
value="Next"><input type="hidden" name="q" value="garden tools"><input type="hidden" name="s"
value="10"><input type="hidden" name="vqd" value="4-1234567890"></form></div></div>
<div id="feedback"><a href="https://duckduckgo.com/feedback.html">Feedback</a></div></body></html>)";

// The script holds a JSON list that names partner-z.test. The expected sites leave it out, so an
// address inside a script body must not be harvested. The last result is about.htm on the
// project's own site, not the address the project stores, so an exact comparison with that address
// would not be enough to drop it.
constexpr char kBravePage[] = R"(<!DOCTYPE html><html lang="en"><head><meta charset="utf-8">
<title>garden tools - Brave Search</title><link rel="preload" href="/_app/immutable/start.js">
<script nonce="r4nd0m">window.__data = {"results":[{"url":"https://www.partner-z.test/"}]};</script>
</head><body><main id="results" class="results">
<div class="snippet svelte-1" data-pos="1" data-type="web"><div class="result-wrapper">
<a href="https://www.partner-a.test/" target="_self" class="heading-serpresult"><div
class="site-name-wrapper"><img class="favicon" src="https://imgs.search.brave.com/Xk2/rs:fit:32:32:1:0/g:ce/aHR0cDovL2Zh"
alt=""><div class="site-name-content"><div class="t-primary">Partner A</div><cite
class="snippet-url"><span class="netloc">partner-a.test</span></cite></div></div><div
class="title search-snippet-title">Partner A: garden tools</div></a><div class="snippet-content">
<div class="snippet-description">Spades, rakes and hoes.</div></div></div></div>
<div class="snippet svelte-1" data-pos="2" data-type="web"><div class="result-wrapper">
<a href="http://www.partner-b.test/tools.htm" target="_self" class="heading-serpresult"><div
class="title search-snippet-title">Tools - Partner B</div></a></div></div>
<div class="snippet svelte-1" data-pos="3" data-type="web"><div class="result-wrapper">
<a href="https://www.partner-c.test/garden/" target="_self" class="heading-serpresult"><div
class="title search-snippet-title">Partner C garden</div></a></div></div>
<div class="snippet svelte-1" data-pos="4" data-type="web"><a href="http://www.mysite.test/about.htm">
<div class="title">My site</div></a></div>
</main><footer><a href="https://brave.com/search/">About Brave Search</a>
<a href="https://search.brave.com/help/">Help</a> <a href="/settings">Settings</a></footer></body></html>)";

constexpr char kMarginaliaSearchPage[] = R"(<!DOCTYPE html><html lang="en"><head>
<meta charset="UTF-8"><title>Marginalia Search - garden tools</title>
<link rel="stylesheet" href="/serp.css"></head><body><header><a href="/">Marginalia Search</a>
</header><section id="results">
<div class="search-result"><h2><a href="https://www.partner-a.test/" rel="noopener noreferrer">
Partner A: garden tools</a></h2><div class="url"><a href="/site/www.partner-a.test">
www.partner-a.test</a></div><p class="description">Spades, rakes and hoes.</p></div>
<div class="search-result"><h2><a href="http://www.partner-b.test/tools.htm"
rel="noopener noreferrer">Tools - Partner B</a></h2></div>
<div class="search-result"><h2><a href="https://www.partner-c.test/garden/"
rel="noopener noreferrer">Partner C garden</a></h2></div>
<div class="search-result"><h2><a href="http://www.rival.test/" rel="noopener noreferrer">Rival</a>
</h2></div></section><footer><a href="https://www.marginalia.nu/">Marginalia</a>
<a href="https://about.marginalia-search.com/">About</a></footer></body></html>)";

// Answers the address whose path ends in the competitor's domain. The key in kResultPages
// therefore spells out rival.test and has to change together with the competitor EveryQueryURL
// fills in. The links to the engine's site pages and to the next page are relative, while those to
// the partners' pages are absolute.
constexpr char kMarginaliaSitePage[] = R"(<!DOCTYPE html><html lang="en"><head>
<meta charset="UTF-8"><title>Marginalia Search - rival.test</title></head><body>
<h1><a href="/site/rival.test">rival.test</a></h1>
<nav><a href="/site/rival.test?view=info">Info</a> <a href="/site/rival.test?view=docs">Docs</a>
<a href="/site/rival.test?view=links">Links</a></nav>
<section class="backlinks"><h2>Documents linking to rival.test</h2>
<div class="linking-domain"><h3><a href="/site/www.partner-a.test">www.partner-a.test</a></h3>
<ul><li><a href="https://www.partner-a.test/">Partner A: garden tools</a></li></ul></div>
<div class="linking-domain"><h3><a href="/site/www.partner-b.test">www.partner-b.test</a></h3>
<ul><li><a href="http://www.partner-b.test/tools.htm">Tools - Partner B</a></li></ul></div>
<div class="linking-domain"><h3><a href="/site/www.partner-c.test">www.partner-c.test</a></h3>
<ul><li><a href="https://www.partner-c.test/garden/">Partner C garden</a></li></ul></div>
</section><a href="/site/rival.test?view=links&amp;page=2">Next page</a>
<footer><a href="https://www.marginalia.nu/">Marginalia</a></footer></body></html>)";

// The result page of a query URL, by its host and path.
const std::map<std::pair<std::string, std::string>, const char*> kResultPages{
    {{"www.mojeek.com", "/search"}, kMojeekPage},
    {{"html.duckduckgo.com", "/html/"}, kDuckDuckGoPage},
    {{"search.brave.com", "/search"}, kBravePage},
    {{"marginalia-search.com", "/search"}, kMarginaliaSearchPage},
    {{"marginalia-search.com", "/site/rival.test"}, kMarginaliaSitePage},
};

// Every query URL the searches can make of the shipped templates for a project with a keyword
// and the competitor rival.test, filled as the searches fill them.
std::vector<std::string> EveryQueryURL(const ShippedSources& sources) {
  // One competitor and one term, so 1 is the only position to choose in either list. The term is
  // given percent-encoded, because the harvest test accepts no URL with a blank in it.
  core::TStringList competitors(true), terms(true);
  competitors.Add("rival.test");
  terms.Add("garden%20tools");
  const core::TSearchQueryLists lists{sources.primary, sources.secondary, competitors, terms};
  std::vector<std::string> urls;
  // The first number drawn decides on the list: 1 is for the primary templates, 100 for the
  // secondary ones. Positions run from 1 to Count() inclusive, so each template gets its turn.
  for (const auto& [draw, list] : {std::pair{1, &sources.primary}, {100, &sources.secondary}}) {
    for (int position = 1; position <= list->Count(); ++position) {
      // The numbers handed out in place of random ones: the list, the position of the template and
      // 1 for the only entry of the list it is filled from. The third secondary template is
      // reached with 100, 3, 1. The callback ignores the range it is asked for and removes each
      // number it gives. NextSourceURL may therefore draw at most three times in a call: front()
      // of an empty vector is undefined, so a further draw needs a further number here.
      std::vector<int> draws{draw, position, 1};
      urls.push_back(
          core::NextSourceURL(lists, "http://www.mysite.test/home.htm", [&draws](int, int) {
            const int value = draws.front();
            draws.erase(draws.begin());
            return value;
          }));
    }
  }
  // These templates involve no draw; they are filled directly with the full address and the bare
  // domain of the same competitor.
  for (const std::string& source : sources.competitor) {
    urls.push_back(core::FillCompetitorTemplate(source, "http://www.rival.test/", "rival.test"));
  }
  return urls;
}

// Sends each query URL through a GetLinksThread, with the fake web answering in the engine's
// markup, and compares the sites that come out. A template for a new engine or a new path fails
// here until kResultPages has a page for it.
TEST(ShippedSearchSourcesTest, EachEnginesResultPageYieldsItsResultSitesThroughTheHarvest) {
  testing::FakeWeb web;
  testing::ProxyThroughFakeWeb proxy(web);
  core::TProject project("Garden");
  project.URL = "http://www.mysite.test/";
  project.C.Add("http://www.rival.test/");
  const std::vector<std::string> urls = EveryQueryURL(LoadShippedSources());
  ASSERT_FALSE(urls.empty());
  for (const std::string& url : urls) {
    ASSERT_TRUE(url.starts_with("https://")) << url;
    EXPECT_EQ(url.find_first_of(" \t"), std::string::npos) << url;
    // The fake web speaks plain HTTP; the page is the same.
    const std::string local = "http://" + url.substr(8);
    const std::size_t pathAt = local.find('/', 7);
    const std::string host = local.substr(7, pathAt - 7);
    // The query is cut off because kResultPages knows only host and path. Without a "?" find()
    // gives npos; the count is then larger than what is left, and substr takes the rest of the
    // address.
    const std::string path = local.substr(pathAt, local.find('?') - pathAt);
    const auto page = kResultPages.find({host, path});
    // This has to stop the test, because page->second is read next and end() must not be
    // dereferenced.
    ASSERT_NE(page, kResultPages.end()) << "no result page in the markup of " << url;
    web.SetRoute(host, path, testing::FakeAnswer::Html(page->second));

    // A new worker for each URL, so that links found for the engine before cannot count for this
    // one.
    core::GetLinksThread worker;
    ASSERT_TRUE(worker.Prepare(&project, local));
    testing::RunAsOwner(worker, 10s);
    EXPECT_TRUE(worker.Succeeded()) << url;
    std::set<std::string> sites;
    for (const std::string& link : worker.GetLinks()) sites.insert(core::GetDomainName(link));
    // Equality works both ways. A lost partner fails, and so does an engine link, an
    // advertisement, the project's own site or the competitor if one gets through.
    EXPECT_EQ(sites, (std::set<std::string>{"partner-a.test", "partner-b.test", "partner-c.test"}))
        << url;
  }
}

// --- Mail templates

TEST(ShippedMailTemplatesTest, EachIsInTheFileFormAndUsesOnlyKnownVariables) {
  const fs::path folder = kShipped / core::kMailTemplatesFolder;
  // Stops here if the default template is missing; directory_iterator would throw on a folder that
  // does not exist.
  ASSERT_TRUE(fs::is_regular_file(folder / core::kDefaultMailTemplate));
  int count = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    ++count;
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.ends_with(".txt")) << name;
    const std::string content = ReadBytes(entry.path());
    EXPECT_TRUE(content.starts_with("Subject:")) << name;
    // Every line break is CR LF.
    for (std::size_t at = content.find('\n'); at != std::string::npos;
         at = content.find('\n', at + 1)) {
      // The test for at > 0 comes first, so that an LF as the very first byte does not read the
      // byte before the text.
      ASSERT_TRUE(at > 0 && content[at - 1] == '\r') << name << " has a bare LF at " << at;
    }
    const core::TMailTemplate parsed = core::ParseMailTemplate(content);
    EXPECT_FALSE(core::TrimBlanks(parsed.subject).empty()) << name;
    // A subject and a body of some length show that the parser split the file in the right place
    // and lost neither part.
    EXPECT_GT(parsed.text.size(), 100u) << name;
    // Every variable is one the composer replaces; anything else would stay in the message.
    for (std::size_t at = content.find("<<"); at != std::string::npos;
         at = content.find("<<", at + 2)) {
      // Takes the name together with its marks. For recipient-URL the closing mark begins 15
      // characters after at, so the length is 17. If the closing mark is missing, npos + 2 - at
      // wraps round to a huge count, the rest of the file is taken, and the check below fails on
      // it.
      const std::string variable = content.substr(at, content.find(">>", at) + 2 - at);
      EXPECT_TRUE(std::ranges::find(core::TemplateVariables, variable) !=
                  core::TemplateVariables.end())
          << name << ": " << variable;
    }
  }
  // The window test at the end of the file expects the same minimum in the combo box, so the two
  // numbers belong together.
  EXPECT_GE(count, 3);
  // The template every new project starts with shows the variables that are filled for a
  // partner just found: not the dates of an earlier mail, the guessed name, the sub-category a
  // new project calls "No sub category", nor the page file names of a link directory not made yet.
  const std::string demo = ReadBytes(folder / core::kDefaultMailTemplate);
  for (std::string_view variable :
       {"<<recipient-domain>>", "<<recipient-email>>", "<<recipient-links-page-category>>",
        "<<recipient-links-page-link-description>>", "<<recipient-links-page-link-text>>",
        "<<recipient-site-title>>", "<<recipient-URL>>"}) {
    EXPECT_NE(demo.find(variable), std::string::npos) << variable;
  }
}

// A first contact: a partner the search has just added (no mail sent yet, the project's first
// category, the site's title as link text), written to the address the composer offers with the
// name it guesses from that address.
std::string FirstContactValue(std::string_view variable, std::string_view guessedName) {
  // Built anew on each call, since the name and the address depend on guessedName: "Info" gives
  // the mailbox info. The category and sub-category values are the ones a new project starts with.
  const std::map<std::string_view, std::string> values{
      {"<<date-of-last-email-to-recipient-short>>",
       core::TimestampToDisplayDate(core::kNeverTimestamp, true, true)},
      {"<<date-of-last-email-to-recipient-long>>",
       core::TimestampToDisplayDate(core::kNeverTimestamp, false, true)},
      {"<<recipient-category-file-name>>", "General"},
      {"<<recipient-domain>>", "leafandkettle.test"},
      {"<<recipient-email>>", platform::AsciiLowerCase(guessedName) + "@leafandkettle.test"},
      {"<<recipient-links-page-category>>", "General"},
      {"<<recipient-links-page-link-description>>", "Tea rooms and tea shops in Green Lane."},
      {"<<recipient-links-page-link-text>>", "Leaf & Kettle - Tea Rooms"},
      {"<<recipient-links-page-sub-category>>", "No sub category"},
      {"<<recipient-name>>", std::string(guessedName)},
      {"<<recipient-site-title>>", "Leaf & Kettle - Tea Rooms"},
      {"<<recipient-sub-category-file-name>>", "No sub category"},
      {"<<recipient-URL>>", "www.leafandkettle.test"},
  };
  // at() throws for a name without an entry, so a variable that a template begins to use needs a
  // value here before the test can pass.
  return values.at(variable);
}

// Fills each shipped template once per guessed name and looks at the finished mail, since a
// sentence can be fine in the template and wrong only with its values in place.
TEST(ShippedMailTemplatesTest, EachPassesTheSpamCheckAndReadsRightOnAFirstContact) {
  const fs::path folder = kShipped / core::kMailTemplatesFolder;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    const core::TMailTemplate parsed = core::ParseMailTemplate(ReadBytes(entry.path()));
    for (std::string_view guessedName : {"Webmaster", "Hello", "Info"}) {
      SCOPED_TRACE(name + " to " + std::string(guessedName));
      // ReplaceTemplateVariables passes the position of the variable in TemplateVariables, not its
      // name, so the name is looked up before its value is.
      const auto fill = [&](std::string_view text) {
        return core::ReplaceTemplateVariables(text, [&](int index) {
          return FirstContactValue(core::TemplateVariables[static_cast<std::size_t>(index)],
                                   guessedName);
        });
      };
      const std::string subject = fill(parsed.subject);
      const std::string text = fill(parsed.text);
      EXPECT_EQ(core::CheckEmailForSpamFilters("Bob Own", "bob@own-site.test", subject, text, true),
                "");
      // Nothing reads as an empty value or a salutation made of a mailbox name.
      for (const char* wrong :
           {"()", "\"\"", " ,", " .", "  \r\n", "Hello Hello", "Webmaster", "No sub category"}) {
        // A text that greets with "Hello" and the recipient's name would read "Hello Hello" for
        // the second guessed name. Empty brackets or quotes, or a blank before a comma or a full
        // stop, are what a variable filled with nothing leaves behind. The subject is not
        // searched; it only goes through the spam check.
        EXPECT_EQ(text.find(wrong), std::string::npos) << wrong << " in:\n" << text;
      }
    }
  }
}

// --- A new data folder

TEST(ShippedDataTest, ANewDataFolderGetsEveryShippedFileButKeepsTheUsersOwn) {
  test_support::TemporaryFolder dataFolder;
  // Has to be written before the install, because what is tested is that a file already in the
  // folder survives it.
  WriteMainFormTestFile(dataFolder.File("Sources.tuvaro"), "mine");
  core::InstallShippedFiles(kShipped.string(), dataFolder.Path());
  for (const std::string& file :
       {std::string(core::kCompetitorSourceFileName),
        std::string(core::kMailTemplatesFolder) + "/" + std::string(core::kDefaultMailTemplate),
        std::string("Link Directory Templates/All links on one page.htm"),
        std::string("Link Directory Templates/Pages per category and sub-category.htm")}) {
    // Compared byte by byte, so a copy that changed line ends would fail too. The last two paths
    // also show that names with blanks and files in sub-folders are copied.
    EXPECT_EQ(ReadBytes(dataFolder.File(file)), ReadBytes(kShipped / file)) << file;
  }
  EXPECT_EQ(ReadBytes(dataFolder.File("Sources.tuvaro")), "mine");
  // The plain texts of the search sources are the build's input, not the program's data.
  EXPECT_FALSE(fs::exists(dataFolder.File("search-sources")));
  EXPECT_FALSE(fs::exists(kShipped / "search-sources"));
}

// --- Link-directory templates, built by the main window

// Problems of an HTML page: an element closed out of order or left open, a "<" or an "&" that
// starts no tag or character reference. Void elements need no end tag; style and script bodies
// are not looked into.
std::vector<std::string> HtmlProblems(std::string_view page) {
  // Void elements missing from this list, such as area or col, would be reported as left open; a
  // template that uses one needs it added here.
  static const std::set<std::string> kVoid{"meta", "link", "br", "img", "hr", "input", "wbr"};
  std::vector<std::string> problems;
  // A stack of the elements entered and not yet closed, the innermost last.
  std::vector<std::string> open;
  // An ampersand that starts something like a character reference must be a known one.
  static const std::set<std::string> kKnownNames{"amp",  "lt",     "gt",     "quot",   "apos",
                                                 "nbsp", "rsaquo", "lsaquo", "raquo",  "laquo",
                                                 "copy", "mdash",  "ndash",  "hellip", "middot"};
  // Reports a named reference only if it ends in a semicolon and its name is not in the list.
  // "&chips;" is reported, while "a=1&b=2" passes, because "=" follows the name, and so does a
  // bare "& ". Numeric references such as "&#39;" are not looked up.
  auto checkAmpersands = [&](std::string_view text) {
    for (std::size_t at = text.find('&'); at != std::string_view::npos;
         at = text.find('&', at + 1)) {
      const bool numeric = at + 1 < text.size() && text[at + 1] == '#';
      std::size_t end = at + (numeric ? 2 : 1);
      while (end < text.size() && std::isalnum(static_cast<unsigned char>(text[end]))) ++end;
      const std::string name(text.substr(at + 1, end - at - 1));
      if (end < text.size() && text[end] == ';' && !numeric && !kKnownNames.contains(name)) {
        problems.push_back("unknown reference &" + name + ";");
      }
    }
  };
  std::size_t at = 0;
  while (at < page.size()) {
    // Each round handles the text up to the next "<" and then the tag that starts there; at moves
    // on to what follows the tag.
    const std::size_t tag = page.find('<', at);
    checkAmpersands(page.substr(at, tag == std::string_view::npos ? page.npos : tag - at));
    if (tag == std::string_view::npos) break;
    // The DOCTYPE line is passed over and does not go on the stack, as nothing closes it.
    if (page.substr(tag).starts_with("<!")) {
      at = page.find('>', tag) + 1;
      continue;
    }
    const bool closing = tag + 1 < page.size() && page[tag + 1] == '/';
    std::size_t nameEnd = tag + (closing ? 2 : 1);
    while (nameEnd < page.size() && std::isalnum(static_cast<unsigned char>(page[nameEnd]))) {
      ++nameEnd;
    }
    std::string name(page.substr(tag + (closing ? 2 : 1), nameEnd - tag - (closing ? 2 : 1)));
    // Lower case, so that the name compares with the entries of kVoid and with the end tag
    // whatever case the page uses.
    std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name.empty()) {
      problems.push_back("stray < at \"" + std::string(page.substr(tag, 20)) + "\"");
      // Goes on right behind the stray character, so the text after it is still checked. In "a <
      // b" a blank follows the "<" and the name is empty.
      at = tag + 1;
      continue;
    }
    std::size_t end = nameEnd;
    // Looks for the ">" that ends the tag and remembers which quote is open, since a ">" inside a
    // quoted attribute value does not end it. The other kind of quote inside such a value is
    // ignored as well.
    for (char quote = 0; end < page.size() && (quote != 0 || page[end] != '>'); ++end) {
      if (quote == 0 && (page[end] == '"' || page[end] == '\'')) {
        quote = page[end];
      } else if (page[end] == quote) {
        quote = 0;
      }
    }
    // Attribute values can hold references too, so the rest of the tag gets the same check as the
    // text.
    checkAmpersands(page.substr(nameEnd, end - nameEnd));
    at = end + 1;
    if (closing) {
      // A wrong end tag takes nothing off the stack, so one mistake can give two problems. In
      // "<p><b>x</p></b>" the "</p>" meets b and is reported, "</b>" then closes b, and p is
      // reported as left open at the end.
      if (open.empty() || open.back() != name) {
        problems.push_back("</" + name + "> closes " + (open.empty() ? "nothing" : open.back()));
      } else {
        open.pop_back();
      }
    } else if (name == "style" || name == "script") {
      // Jumps to the end tag, because a ">" or "&" in a style sheet or a script is no markup. The
      // element still goes on the stack, and the next round closes it in the normal way. Without
      // an end tag the rest of the page is skipped and the element is reported as left open.
      const std::size_t close = page.find("</" + name + ">", at);
      at = close == std::string_view::npos ? page.size() : close;
      open.push_back(name);
    } else if (!kVoid.contains(name)) {
      open.push_back(name);
    }
  }
  for (const std::string& name : open) problems.push_back("<" + name + "> left open");
  return problems;
}

// Tests the checker itself, since an HtmlProblems that found nothing would let each built page
// pass. The valid page holds the cases that are easily reported by mistake: a ">" in a style body,
// a bare "&" in an address, a void element and a numeric reference.
TEST(HtmlProblemsTest, FindsWhatMakesAPageInvalid) {
  EXPECT_TRUE(HtmlProblems("<!DOCTYPE html><html><head><style>a>b{}</style></head><body><p>A &amp;"
                           " B<br><a href=\"x.htm?a=1&b=2\">&rsaquo; &#39;</a></p></body></html>")
                  .empty());
  // In order: tags closed crosswise, an element left open, a stray "<", an unknown reference and
  // an end tag that closes nothing.
  for (const char* page :
       {"<p><b>x</p></b>", "<p>x", "<p>a < b</p>", "<p>Fish &chips; x</p>", "</p>"}) {
    EXPECT_FALSE(HtmlProblems(page).empty()) << page;
  }
}

// Builds a link directory through the main window from a seeded project and reads the pages back
// from the disk. Build may be called once in a test, as it also seeds the project and starts the
// window; the checks shared by both templates are in ExpectValidPages.
class ShippedLinkDirectoryTemplatesTest : public SeededPartnersTest {
 protected:
  // Builds the link pages with the shipped template `name` into a folder of their own; the
  // pages written, by file name.
  std::map<std::string, std::string> Build(const std::string& name) {
    // The templates have to be in the data folder before the window starts and builds from them.
    core::InstallShippedFiles(kShipped.string(), folder_.Path());
    // Four partners in two categories: two share "Arts & Crafts" with different sub-categories,
    // and the last one is not included. The ampersands, quotes, angle brackets and blanks in the
    // texts are there for the encoding checks in ExpectValidPages.
    SeedSite({{.URL = "http://www.a.test/",
               .Texts = {{"LinksPageCategory", "Arts & Crafts"},
                         {"LinksPageSubCategory", "Kids' Toys"},
                         {"LinksPageLinkText", "Fish & Chips <Best>"},
                         {"LinksPageDescription", "Say \"hello\" & more"}}},
              {.URL = "https://www.b.test/shop/",
               .Texts = {{"LinksPageCategory", "Arts & Crafts"},
                         {"LinksPageSubCategory", "Paint"},
                         {"LinksPageLinkText", "B's paint"}}},
              {.URL = "http://www.c.test/",
               .Texts = {{"LinksPageCategory", "Books"},
                         {"LinksPageSubCategory", "Novels"},
                         {"LinksPageLinkText", "Gamma novels"}}},
              {.URL = "http://www.hidden.test/",
               .Texts = {{"LinksPageCategory", "Books"},
                         {"LinksPageSubCategory", "Novels"},
                         {"LinksPageLinkText", "Not ticked"}},
               .Included = false}},
             [&](core::TProject& project) {
               project.URL = "http://www.mysite.test/";
               project.LDTemplateName = name;
               project.LDSaveDirectory = DataFile("out");
               project.LDDisplayLinkDirectory = false;
             });
    EXPECT_TRUE(Start());
    // Set up before the build, because the window it answers opens during the next call, which
    // does not return until that window is closed.
    AnswerModal<TLinkDirectoryReadyForm>([](TLinkDirectoryReadyForm* ready) { ready->close(); });
    form_->LinkPages().MCreateLinkPages();
    // The message is put together only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(MessageTexts().empty()) << MessageTexts().front();
    std::map<std::string, std::string> pages;
    for (const auto& entry : fs::directory_iterator(DataFile("out"))) {
      pages[entry.path().filename().string()] = ReadBytes(entry.path());
    }
    return pages;
  }

  static void ExpectValidPages(const std::map<std::string, std::string>& pages) {
    // The pages are joined because a partner may stand on any of them; with one page per
    // sub-category no single page lists them all.
    std::string all;
    for (const auto& [file, page] : pages) {
      EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << file;
      // Line breaks at the end are cut off before the comparison. For a page of nothing but line
      // breaks, npos + 1 is 0, the text is empty and the check fails.
      EXPECT_TRUE(page.substr(0, page.find_last_not_of("\r\n") + 1).ends_with("</html>")) << file;
      // A "[T-" left in a page is a template variable that the build did not replace.
      EXPECT_EQ(page.find("[T-"), std::string::npos) << file << " holds a template variable";
      EXPECT_NE(page.find("name=\"viewport\""), std::string::npos) << file;
      for (const std::string& problem : HtmlProblems(page))
        ADD_FAILURE() << file << ": " << problem;
      all += page;
    }
    // Every ticked partner is listed, its texts encoded (an ampersand stays, so that a text may
    // hold a character reference; a bare one is valid HTML; blanks are references, so that no
    // text ends an attribute written without quotes); the unticked one is not.
    for (const char* expected :
         {"href=\"http://www.a.test/\">Fish&#32;&&#32;Chips&#32;&lt;Best&gt;</a>",
          "Say&#32;&quot;hello&quot;&#32;&&#32;more", "href=\"https://www.b.test/shop/\">",
          "href=\"http://www.c.test/\">Gamma&#32;novels</a>", "Arts&#32;&&#32;Crafts"}) {
      // For example, the link text "Fish & Chips <Best>" must come out with each blank as &#32;,
      // the ampersand as it is and the angle brackets as &lt; and &gt;.
      EXPECT_NE(all.find(expected), std::string::npos) << expected;
    }
    // Looks for the domain and not for the link text, so an address without its text would be
    // noticed as well.
    EXPECT_EQ(all.find("hidden.test"), std::string::npos);
  }
};

TEST_F(ShippedLinkDirectoryTemplatesTest, PagesPerCategoryAndSubCategory) {
  const auto pages = Build("Pages per category and sub-category.htm");
  std::set<std::string> names;
  for (const auto& [file, page] : pages) names.insert(file);
  // One contents page, two category pages and three sub-category pages. The names come from the
  // captions, with runs of blanks and signs turned into one hyphen: "Arts & Crafts" with "Kids'
  // Toys" gives Arts-Crafts-Kids-Toys.htm. As the sets must be equal, a page too many fails too.
  EXPECT_EQ(names, (std::set<std::string>{"links.htm", "Arts-Crafts.htm", "Books.htm",
                                          "Arts-Crafts-Kids-Toys.htm", "Arts-Crafts-Paint.htm",
                                          "Books-Novels.htm"}));
  ExpectValidPages(pages);
  // Follows the links down from the contents to a category and on to its sub-category, then back
  // up to the category.
  EXPECT_NE(pages.at("links.htm").find("href=\"Arts-Crafts.htm\""), std::string::npos);
  EXPECT_NE(pages.at("Books.htm").find("href=\"Books-Novels.htm\""), std::string::npos);
  EXPECT_NE(pages.at("Books-Novels.htm").find("href=\"Books.htm\""), std::string::npos);
}

TEST_F(ShippedLinkDirectoryTemplatesTest, AllLinksOnOnePage) {
  const auto pages = Build("All links on one page.htm");
  // Both checks stop the test, since at() below would throw without links.htm.
  ASSERT_EQ(pages.size(), 1u);
  ASSERT_TRUE(pages.contains("links.htm"));
  ExpectValidPages(pages);
  // Books is the second category after Arts & Crafts, hence the 2. The link and the section must
  // carry the same id, or the jump within the page leads nowhere.
  EXPECT_NE(pages.at("links.htm").find("href=\"#category-2\">Books</a>"), std::string::npos);
  EXPECT_NE(pages.at("links.htm").find("<section id=\"category-2\">"), std::string::npos);
}

// The window on a new data folder offers the shipped templates at once.
TEST_F(ShippedLinkDirectoryTemplatesTest, TheWindowOffersTheShippedTemplates) {
  // Comes before the window starts, so that its lists are filled from a folder that already holds
  // the templates.
  core::InstallShippedFiles(kShipped.string(), folder_.Path());
  SeedProjects({"My Site"});
  ASSERT_TRUE(Start());
  auto* mailTemplates = Find<QComboBox>("ReplaceMessageWithTemplatePickEdit");
  // The size is passed along because a string_view need not end in a null character. findText
  // gives -1 for a text that is not in the box.
  EXPECT_NE(mailTemplates->findText(QString::fromUtf8(core::kDefaultMailTemplate.data(),
                                                      core::kDefaultMailTemplate.size())),
            -1);
  EXPECT_GE(mailTemplates->count(), 3);
  auto* linkTemplates = Find<QTreeWidget>("TemplateListView");
  // An exact number: a further link-directory template among the shipped files has to be counted
  // here.
  EXPECT_EQ(linkTemplates->topLevelItemCount(), 2);
  // One template is selected from the start, without a click by the user.
  EXPECT_EQ(linkTemplates->selectedItems().size(), 1);
  // Both searches find their templates.
  EXPECT_NO_THROW(form_->PartnerSearch().MLoadSources());
  TFindLinksToCompetitorsForm competitors(form_.get());
  // Prepare must succeed for the project just created, which has been given no competitors here,
  // and still load the shipped competitor templates.
  EXPECT_TRUE(competitors.Prepare(form_->CurrentProject()));
  EXPECT_FALSE(competitors.Templates().empty());
  EXPECT_TRUE(MessageTexts().empty());
}

}  // namespace
}  // namespace tuvaro::ui
