/*
 * Checks the partner list's filters by asking the same question in several ways and comparing the
 * record IDs. The fixture stores 200 generated rows both in an engine table and in a plain vector,
 * in the same order, so a vector position plus one is the record ID. Filtered runs a filter text
 * through the engine, Expected applies a C++ predicate to the vector, and SearchResults asks the
 * list's own search. Rows must be added through Store, or the two sides drift apart. The last
 * tests need no table and check filter texts and stored item names.
 */
#include "partners/partner_list_filters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/web/host_identity.h"
#include "engine/cursors/cursor_table_fixture.h"
#include "engine/cursors/partner_rows.h"
#include "engine/cursors/partner_table_definition.h"
#include "platform/ascii_case.h"

namespace tuvaro::partners {
namespace {

using namespace engine::partner;
using engine::TDataCursor;
using engine::testing::CursorTableTest;
using partners::TListFilterChoice;

// A fixed clock reading, so that "today" does not depend on the day the tests run. The filter for
// today uses its first eight characters.
constexpr std::string_view kNow = "20261214153012";

// One partner row as the brute-force predicates see it.
struct TPartner {
  std::string Url{};
  std::string Status{};
  std::string CrawlDate{};
  // Without a value the field is left unset in the stored row, which most generated rows need for
  // one of these two texts or the other.
  std::optional<std::string> LinkText{};
  std::optional<std::string> Contact{};
  // The generated rows all keep this domain. It contains neither term of the predicate test, so a
  // match there must come from the URL, the link text or the contact.
  std::string Domain = "example";
  bool IncludeInDirectory = false;
  bool LinksBack = false;
};

// Only ASCII letters are folded; other bytes must match exactly. A missing text contains nothing,
// not even an empty term.
bool HasText(const std::optional<std::string>& text, const std::string& term) {
  return text &&
         platform::AsciiUpperCase(*text).find(platform::AsciiUpperCase(term)) != std::string::npos;
}

// A mixed-case spelling of `text`.
std::string MixedCase(std::mt19937& random, std::string_view text) {
  // Each character gets two draws, the second able to undo the first, so the result differs from
  // the text in ASCII case only. Two draws are used up for every character, letter or not.
  std::string mixed(text);
  for (char& c : mixed) {
    if (random() % 3 == 0) c = platform::AsciiUpper(c);
    if (random() % 3 == 0) c = platform::AsciiLower(c);
  }
  return mixed;
}

class PartnerListFiltersTest : public CursorTableTest {
 protected:
  void SetUp() override {
    // The base fixture has to be ready before a table can be created, and TearDown releases the
    // cursor before the base fixture ends.
    CursorTableTest::SetUp();
    cursor_ = CreateOpen("DB-Filters", PartnerTableDefinition(), false);
    // The fixed seed gives the same rows on every run. Adding, removing or reordering a draw below
    // changes all rows after it, and some filter may then have no row left that passes.
    std::mt19937 random(4116);
    const std::vector<std::string_view> statuses(core::PartnerStatusTexts.begin(),
                                                 core::PartnerStatusTexts.end());
    // The word with a double quote gives the quoted search term something to find.
    const char* const words[] = {"garden", "Tools", "seeds", "ab\"c", "rose"};
    for (int i = 0; i < 200; ++i) {
      TPartner partner;
      partner.Url =
          "www." + MixedCase(random, words[random() % 5]) + std::to_string(i) + ".example";
      // Draws again while the text is empty, so every generated row has a status.
      std::string_view status;
      while (status.empty()) status = statuses[random() % statuses.size()];
      partner.Status = MixedCase(random, status);
      // About one row in four falls on the day of kNow. The others run from 20261000000000 to
      // 20261199000000 and so never start with 20261214.
      partner.CrawlDate = random() % 4 == 0
                              ? std::string(kNow.substr(0, 8)) + "0911" + "00"
                              : "2026" + std::to_string(1000 + random() % 200) + "000000";
      // About half the rows get a link text and a third a contact, so the filters also meet unset
      // fields.
      if (random() % 2 == 0) partner.LinkText = MixedCase(random, words[random() % 5]);
      if (random() % 3 == 0) partner.Contact = "Mail " + MixedCase(random, words[random() % 5]);
      partner.IncludeInDirectory = random() % 2 == 0;
      partner.LinksBack = random() % 3 == 0;
      Store(partner);
    }
  }
  void TearDown() override {
    cursor_.reset();
    CursorTableTest::TearDown();
  }

  void Store(const TPartner& partner) {
    engine::testing::TRow row(*cursor_);
    // All four dates get the "never" value first; the crawl date is then overwritten with the
    // partner's own.
    for (uint16_t field : {kCrawlDate, kLastEmailDate, kLinkRequestDate, kLinksBackCheckDate}) {
      SetText(*cursor_, row.data(), field, kNeverTimestamp);
    }
    SetText(*cursor_, row.data(), kCrawlDate, partner.CrawlDate);
    SetText(*cursor_, row.data(), kURL, partner.Url);
    SetText(*cursor_, row.data(), kDomain, partner.Domain);
    SetText(*cursor_, row.data(), kStatus, partner.Status);
    if (partner.LinkText) SetText(*cursor_, row.data(), kLinksPageLinkText, *partner.LinkText);
    if (partner.Contact) {
      // The assertion leaves only this function on failure. The row is then in neither the table
      // nor the vector, so the two still agree.
      ASSERT_EQ(SetMemo(*cursor_, row.data(), kContact, *partner.Contact), 0);
    }
    SetWord(*cursor_, row.data(), kIncludeInDirectory, partner.IncludeInDirectory ? 1 : 0);
    SetWord(*cursor_, row.data(), kLinksBack, partner.LinksBack ? 1 : 0);
    SetWord(*cursor_, row.data(), kLinksToCompetitors, 0);
    SetWord(*cursor_, row.data(), kLinksBackCheckHTTPCode, 200);
    SetWord(*cursor_, row.data(), kRelevance, 50);
    cursor_->AppendRecord(row.data(), false);
    cursor_->FreeAllBlobs(true);
    // Recorded only after the row went into the table, in the same order, which keeps partners_[i]
    // equal to record i + 1.
    partners_.push_back(partner);
  }

  // The record IDs (1-based insertion order) the filter text lets through, as the data set
  // applies it: ignoring case.
  std::vector<int32_t> Filtered(const std::string& text) {
    engine::TFilter* filter = nullptr;
    // An empty text means no filter, so the whole table is listed.
    if (!text.empty()) {
      // Ignoring case is needed because the stored statuses and words are in mixed case.
      filter = cursor_->AddFilter(
          text, nullptr, nullptr,
          {.EstimateCounts = true, .CheckSelectivity = true, .CaseInsensitive = true});
      cursor_->ActivateFilter(filter);
    }
    std::vector<int32_t> ids;
    std::vector<uint8_t> buffer(cursor_->GetRecordSize());
    cursor_->First();
    // Any result other than 0 ends the walk, the end of the table among them.
    while (cursor_->GetNextRecord(buffer.data()) == 0) {
      ids.push_back(engine::testing::IntegerOf(*cursor_, buffer.data(), kAutoInc));
    }
    // The count the engine reports under the filter must agree with the rows actually walked.
    EXPECT_EQ(cursor_->GetRecordCount(), ids.size()) << text;
    // The cursor is shared by all calls within a test, so a filter left in place would narrow the
    // next result too.
    if (filter != nullptr) cursor_->DropFilter(filter);
    // The walk need not follow the order of insertion, while Expected lists its IDs in ascending
    // order.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::vector<int32_t> Expected(const std::function<bool(const TPartner&)>& test) const {
    std::vector<int32_t> ids;
    for (std::size_t i = 0; i < partners_.size(); ++i) {
      // Record IDs start at 1 and vector positions at 0, so partners_[0] is record 1.
      if (test(partners_[i])) ids.push_back(static_cast<int32_t>(i + 1));
    }
    return ids;
  }

  // The record IDs (1-based insertion order) of the stored partners the list's search for `term`
  // finds, asked partner by partner as the list's record filter asks.
  std::vector<int32_t> SearchResults(std::string_view term) const {
    partners::TListSearch search(term, 0, 0);
    return Expected([&search](const TPartner& partner) {
      // A missing text is passed as an empty one. The temporaries made by value_or live until the
      // whole call has finished.
      return search.Finds({.URL = partner.Url,
                           .LinkText = partner.LinkText.value_or(""),
                           .Contact = partner.Contact.value_or(""),
                           .Domain = partner.Domain});
    });
  }

  // Stores `added` after the fixture's rows and gives the first one's record ID.
  int32_t StoreAfterwards(const std::vector<TPartner>& added) {
    // After the 200 generated rows this is 201.
    const int32_t first = static_cast<int32_t>(partners_.size()) + 1;
    // Taken by value because the status and the date are overwritten; the search is given neither
    // of them.
    for (TPartner partner : added) {
      partner.Status = core::kStatusUndecided;
      partner.CrawlDate = "20260101000000";
      Store(partner);
    }
    return first;
  }

  std::unique_ptr<TDataCursor> cursor_;
  std::vector<TPartner> partners_;
};

TEST_F(PartnerListFiltersTest, EveryListFilterLetsThroughTheRowsOfItsPredicate) {
  using namespace core;
  const auto status = [](std::initializer_list<std::string_view> texts) {
    // The texts are copied into a vector because the list's own storage ends with the call, while
    // the returned predicate is used much later. The views themselves point at constants.
    return [texts = std::vector<std::string_view>(texts)](const TPartner& p) {
      return std::any_of(texts.begin(), texts.end(), [&](std::string_view text) {
        return platform::EqualsNoCase(p.Status, text);
      });
    };
  };
  // Both terms are spelled in another case than the words of the rows. They are named variables
  // because the cases keep pointers and references to them until the loop has ended.
  const std::string term = "SEEDS";
  const std::string quoted = "b\"C";
  struct TCase {
    TListFilterChoice item;
    // Null for the items that do not search.
    const std::string* term;
    std::function<bool(const TPartner&)> test;
  } const cases[] = {
      {TListFilterChoice::kAll, nullptr, [](const TPartner&) { return true; }},
      {TListFilterChoice::kToday, nullptr,
       [](const TPartner& p) { return p.CrawlDate.starts_with(kNow.substr(0, 8)); }},
      {TListFilterChoice::kInLinkDirectory, nullptr,
       [](const TPartner& p) { return p.IncludeInDirectory; }},
      {TListFilterChoice::kUndecided, nullptr, status({kStatusUndecided})},
      {TListFilterChoice::kLinksBack, nullptr, [](const TPartner& p) { return p.LinksBack; }},
      {TListFilterChoice::kNoLinkBack, nullptr, [](const TPartner& p) { return !p.LinksBack; }},
      {TListFilterChoice::kRequestNotSent, nullptr,
       status({kStatusRequestNotSent, kStatusUndecided})},
      {TListFilterChoice::kNotAnswered, nullptr, status({kStatusWaitingForAnswer})},
      {TListFilterChoice::kWantToLinkBack, nullptr,
       status({kStatusLinksBack, kStatusWantsToLinkBack})},
      {TListFilterChoice::kDoNotWantToLinkBack, nullptr, status({kStatusDoesNotWantToLinkBack})},
      {TListFilterChoice::kAskLaterAgain, nullptr, status({kStatusAskLaterAgain})},
      {TListFilterChoice::kLastSearchResults, &term,
       [&term](const TPartner& p) {
         return HasText(p.Url, term) || HasText(p.LinkText, term) || HasText(p.Contact, term);
       }},
      // A double quote in the term stays part of the searched text.
      {TListFilterChoice::kLastSearchResults, &quoted,
       [&quoted](const TPartner& p) {
         return HasText(p.Url, quoted) || HasText(p.LinkText, quoted) || HasText(p.Contact, quoted);
       }},
  };
  // For each item the engine's answer to the filter text must be the rows its predicate accepts. A
  // status predicate may accept several texts: "request not sent" also lets undecided partners
  // through.
  for (const TCase& c : cases) {
    const partners::TListFilter filter = partners::ListFilterFor(c.item, kNow, c.term);
    const std::string_view text = partners::ListFilterText(c.item);
    const std::vector<int32_t> expected = Expected(c.test);
    EXPECT_EQ(Filtered(filter.Text), expected) << text << ": " << filter.Text;
    // Two empty lists would compare equal and prove nothing, so each item needs at least one row
    // that passes.
    EXPECT_FALSE(expected.empty()) << text << " needs rows that pass";
    EXPECT_EQ(filter.StoredItem, text);
    // The last search results are let through by their search, which finds what the text finds.
    EXPECT_EQ(filter.SearchTerm, c.term != nullptr ? *c.term : "") << text;
    // For the search items the list's own search must arrive at the same rows as the predicate and
    // the filter text.
    if (!filter.SearchTerm.empty()) {
      EXPECT_EQ(SearchResults(filter.SearchTerm), expected) << text;
    }
  }
}

// The search finds a host in either spelling: rows keep the one they were stored in, the
// Unicode or the ASCII form (and an older row its domain in Unicode).
TEST_F(PartnerListFiltersTest, TheSearchFindsAHostInEitherSpelling) {
  // Made by HostKey instead of being written out, so the row holds the form the program itself
  // derives.
  const std::string studio = core::HostKey("фотостудия-москва.test");
  // The rows combine the spellings: row 1 has a Unicode URL with an ASCII domain, row 3 has
  // Unicode in both. Row 4 is a different host, found by "munchen" but not by "münchen", so the
  // search must keep u and ü apart.
  const std::vector<TPartner> idn = {
      {.Url = "http://xn--mnchen-partner-gsb.test/", .Domain = "xn--mnchen-partner-gsb.test"},
      {.Url = "http://münchen-partner.test/kontakt", .Domain = "xn--mnchen-partner-gsb.test"},
      {.Url = "http://" + studio + "/", .Domain = studio},
      {.Url = "http://пример.test/", .Domain = "пример.test"},
      {.Url = "http://munchen.test/", .Domain = "munchen.test"},
      // Shown in its ASCII form, as it could pass for "apple.test", and found in both spellings.
      {.Url = "http://аррӏе.test/", .Domain = "аррӏе.test"},
  };
  const int32_t first = StoreAfterwards(idn);
  const struct {
    std::string term;
    std::vector<int32_t> rows;  // of `idn`, 0-based
  } cases[] = {
      {"münchen", {0, 1}},
      {"MÜNCHEN-Partner", {0, 1}},
      {"xn--mnchen-partner-gsb", {0, 1}},
      {"фотостудия-москва", {2}},
      {"ФОТОСТУДИЯ", {2}},
      {"xn--e1afmkfd", {3}},
      {"ПРИМЕР.test", {3}},
      {"munchen", {4}},
      {"xn--80ak6aa92e", {5}},
      {"аррӏе", {5}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> expected;
    // With 201 as the first ID, row 4 is record 205.
    for (const int32_t row : c.rows) expected.push_back(first + row);
    EXPECT_EQ(SearchResults(c.term), expected) << c.term;
  }
}

// The search matches without regard to case in every script, as search engines do: the dotted and
// the dotless i are one letter, Greek letters match without their accents, and a letter typed as
// one character matches the same letter written with a combining accent.
TEST_F(PartnerListFiltersTest, TheSearchMatchesWithoutRegardToCaseInEveryScript) {
  const std::vector<TPartner> rows = {
      {.Url = "http://otel.test/1", .LinkText = "İstanbul otelleri"},
      {.Url = "http://otel.test/2", .LinkText = "ISTANBUL"},
      {.Url = "http://otel.test/3", .Contact = "İSTANBUL ofisi"},
      {.Url = "http://istanbul.test/"},
      {.Url = "http://xenia.test/", .Contact = "Ξενοδοχείο ΑΘΗΝΑ"},
      {.Url = "http://xenia.test/2", .LinkText = "αθήνα"},
      // The key the engine matches exactly is quoted.
      {.Url = "http://q.test/\"ΑΘΗΝΑ\" OR \"\"=\"", .LinkText = "ΑΘΗΝΑ"},
      {.Url = "http://reise.test/1", .LinkText = "ОТЕЛИ МЮНХЕН"},
      {.Url = "http://reise.test/2", .Contact = "мюнхен"},
      {.Url = "http://bayern.test/1", .LinkText = "MÜNCHEN"},
      {.Url = "http://bayern.test/2", .LinkText = "Hotels in München"},
      {.Url = "http://tools.test/", .LinkText = "Garden TOOLS"},
      {.Url = "http://cafe.test/1", .LinkText = "Caf\u00e9 Central"},
      {.Url = "http://cafe.test/2", .Contact = "CAFE\u0301 DE FLORE"},
      // Characters beyond ASCII that fold to ASCII letters, or take a dot off an i.
      {.Url = "http://weg.test/", .LinkText = "Stra\u00dfe der G\u00e4rten"},
      {.Url = "http://temp.test/", .LinkText = "\u212Aelvin thermometers"},
      {.Url = "http://office.test/", .Contact = "\uFB01le cabinets"},
      {.Url = "http://sehir.test/", .LinkText = "DI\u0307YARBAKIR"},
      {.Url = "http://shop.test/", .LinkText = "МАГАЗИН Orchids"},
  };
  const int32_t first = StoreAfterwards(rows);
  // The groups show where folding stops. The Cyrillic and the Latin spelling of Munich do not find
  // each other, and rows 12 and 13 match although one writes é as a single character and the other
  // as E with a combining accent.
  const std::vector<int32_t> istanbul = {0, 1, 2, 3}, athens = {4, 5, 6}, munich = {7, 8},
                             munchen = {9, 10}, cafe = {12, 13}, none = {};
  // A term has to occur whole: "istanbulu" is one letter too long for every row, and "café de"
  // finds row 13 but not row 12, which goes on with "Central". Folding may change the length, as
  // when "strasse" finds ß and "file" finds a ligature.
  const struct {
    std::string term;
    std::vector<int32_t> rows;  // of `rows`, 0-based
  } cases[] = {
      {"istanbul", istanbul},    {"İstanbul", istanbul},
      {"İSTANBUL", istanbul},    {"ISTANBUL", istanbul},
      {"ıstanbul", istanbul},    {"αθήνα", athens},
      {"ΑΘΗΝΑ", athens},         {"Αθήνα", athens},
      {"мюнхен", munich},        {"МЮНХЕН", munich},
      {"Мюнхен", munich},        {"münchen", munchen},
      {"MÜNCHEN", munchen},      {"garden tools", {11}},
      {"GARDEN Tools", {11}},    {"istanbulu", none},
      {"αθήνας", none},          {"мюнхена", none},
      {"caf\u00e9", cafe},       {"cafe\u0301", cafe},
      {"CAF\u00c9", cafe},       {"café de", {13}},
      {"cafés", none},           {"strasse", {14}},
      {"kelvin", {15}},          {"file", {16}},
      {"diyarbakir", {17}},      {"orchids", {18}},
      {"магазин orchids", {18}},
  };
  for (const auto& c : cases) {
    std::vector<int32_t> expected;
    for (const int32_t row : c.rows) expected.push_back(first + row);
    EXPECT_EQ(SearchResults(c.term), expected) << c.term;
  }
}

// Whatever the list filter's text finds, its search finds too: for the terms of the fixture's
// rows, in every letter case, and for terms LIKE reads as patterns.
TEST_F(PartnerListFiltersTest, TheSearchFindsWhatTheFilterTextFinds) {
  // In LIKE, _ stands for one character and % for any run of them, so "ga_den" and "g%n" both fit
  // "garden". "mail s" reaches across a space in the contact, and "zz-none" occurs in no row, so
  // both lists must be empty.
  for (const std::string term : {"garden", "GARDEN", "tOOLS", "seeds", "ab\"c", "rose", "www.",
                                 ".example", "mail s", "ga_den", "g%n", "%", "_", "zz-none"}) {
    const TListFilter filter = ListFilterFor(TListFilterChoice::kLastSearchResults, kNow, &term);
    // Compared for equality, so the search may not find more than the text does either.
    EXPECT_EQ(SearchResults(term), Filtered(filter.Text)) << term;
  }
}

TEST_F(PartnerListFiltersTest, StatusAndDirectoryFiltersAreAnsweredByIndexes) {
  for (const TListFilterChoice item :
       {TListFilterChoice::kRequestNotSent, TListFilterChoice::kUndecided,
        TListFilterChoice::kInLinkDirectory}) {
    const partners::TListFilter filter = partners::ListFilterFor(item, kNow, nullptr);
    // The filter is added but not activated, since its optimization level can be read without
    // walking any rows. Full level means the indexes alone answer it.
    engine::TFilter* added = cursor_->AddFilter(filter.Text, nullptr, nullptr,
                                                {.EstimateCounts = true, .CaseInsensitive = true});
    EXPECT_EQ(added->OptimizationLevel(), engine::kLevelFull) << partners::ListFilterText(item);
  }
}

TEST(PartnerListFilterTextTest, SearchResultsWithoutATermListEverything) {
  const std::string empty;
  // The cast gives both list elements one type, which the loop needs to deduce the list. A null
  // term and an empty one must behave alike.
  for (const std::string* term : {static_cast<const std::string*>(nullptr), &empty}) {
    const partners::TListFilter filter =
        partners::ListFilterFor(TListFilterChoice::kLastSearchResults, kNow, term);
    EXPECT_EQ(filter.Text, "");
    // The item to be stored falls back as well, so the project does not remember a search that has
    // no term.
    EXPECT_EQ(filter.StoredItem, partners::kFilterAll);
  }
  // Only the eight characters of the day go into the pattern; the % takes in every time on that
  // day.
  EXPECT_EQ(partners::ListFilterFor(TListFilterChoice::kToday, kNow, nullptr).Text,
            "(CrawlDate LIKE \"20261214%\")");
  EXPECT_EQ(partners::ListFilterFor(TListFilterChoice::kUndecided, kNow, nullptr).Text,
            "(Status = \"Undecided\")");
}

// The project keeps the item text; reading it back gives the same choice, and a text no item has
// (an older or edited project file) gives none, which the box shows as "List all web sites".
TEST(PartnerListFilterTextTest, AStoredItemTextReadsBackAsItsChoice) {
  // The texts are counted from 1 and the choices from 0, so text 1 belongs to the choice with
  // value 0. The enumerators must stay in the order of the texts.
  for (std::size_t index = 1; index <= partners::ListFilterTexts.Count(); ++index) {
    const auto choice = static_cast<TListFilterChoice>(index - 1);
    EXPECT_EQ(partners::ListFilterText(choice), partners::ListFilterTexts[index]);
    EXPECT_EQ(partners::ListFilterChoiceOf(partners::ListFilterTexts[index]), choice);
  }
  // Texts are compared exactly: a different case or one trailing space is enough for a text to
  // belong to no item.
  for (const std::string_view other :
       {"Some other item", "", "list all web sites", "List all web sites "}) {
    EXPECT_FALSE(partners::ListFilterChoiceOf(other)) << other;
  }
}

}  // namespace
}  // namespace tuvaro::partners
