#include "ui/partners/partner_grid_model.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/text/collation_keys.h"
#include "dataset/field.h"
#include "dataset/vdb_table.h"
#include "partners/partner_list_filters.h"
#include "ui/main_form_fixture.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

using partners::TListFilterChoice;

constexpr char kGridProject[] = "Grid Site";

// One seeded partner: the fields the grid shows or filters by.
struct TSeed {
  const char* URL;
  int Relevance;
  const char* Status;
  bool LinksBack;
  const char* LinkText;
};

// Relevance values whose text order differs from their number order; statuses, link texts and
// URLs in mixed letter case.
const std::vector<TSeed> kSeeds{
    {"http://www.delta.test/", 100, "Undecided", false, "delta Link"},
    {"http://www.Alpha.test/", 5, "Web site links back", true, "Alpha"},
    {"http://www.charlie.test/", 50, "Undecided", true, "charlie"},
    {"http://www.bravo.test/", 9, "Link request not sent", false, "Bravo"},
    {"http://www.echo.test/", 50, "Web site links back", true, "echo partner"},
};

// The grid model over a seeded partner table, through the partner list as the window uses it.
class PartnerGridModelTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    const std::string file = DataFile(core::DatabaseFileNameFor(kGridProject));
    list_ = std::make_unique<TPartnerList>(nullptr);
    ASSERT_TRUE(list_->ConnectTo(file));
    ASSERT_TRUE(partners::DefineProjectTable(list_->ListTable()));
    list_->OpenListTable();
    ASSERT_TRUE(Table().Active());
    for (const TSeed& seed : kSeeds) Append(seed);
    // The rows from here on are the ones the model has to keep in step.
    Count(&QAbstractItemModel::modelReset, resets_);
  }

  void TearDown() override {
    list_.reset();
    MainFormTest::TearDown();
  }

  dataset::TVDBTable& Table() { return *list_->ListTable(); }
  TPartnerGridModel* Model() { return list_->ListGridModel(); }

  void Append(const TSeed& seed) {
    Table().Append();
    for (const char* stamp :
         {"CrawlDate", "LastEmailDate", "LinkRequestDate", "LinksBackCheckDate"})
      Table().FieldByName(stamp).SetAsString("20250101000000");
    Table().FieldByName("URL").SetAsString(seed.URL);
    Table().FieldByName("Domain").SetAsString("partner.test");
    Table().FieldByName("Status").SetAsString(seed.Status);
    Table().FieldByName("Relevance").SetAsInteger(seed.Relevance);
    Table().FieldByName("LinksBack").SetAsBoolean(seed.LinksBack);
    Table().FieldByName("IncludeInDirectory").SetAsBoolean(!seed.LinksBack);
    Table().FieldByName("LinksToCompetitors").SetAsBoolean(false);
    Table().FieldByName("LinksBackCheckHTTPCode").SetAsInteger(200);
    Table().FieldByName("LinksPageLinkText").SetAsString(seed.LinkText);
    Table().Post();
  }

  // Appends many partners at once, as a batch does: one transaction, one write to the disk, and
  // the model told once, when the controls come back.
  void AppendInBulk(const std::vector<TSeed>& seeds) {
    Table().DisableControls();
    list_->ListDatabase()->StartTransaction();
    for (const TSeed& seed : seeds) Append(seed);
    list_->ListDatabase()->Commit(true);
    Table().EnableControls();
  }

  // The model's rows as "URL|Relevance|Status|LinksBack|LinkText", top to bottom.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int row = 0; row < Model()->rowCount(); ++row) {
      const auto cell = [&](int column, int role = Qt::EditRole) {
        return Model()->data(Model()->index(row, column), role).toString().toStdString();
      };
      rows.push_back(
          cell(kURLColumn) + "|" + cell(kRelevanceColumn) + "|" + cell(kStatusColumn) + "|" +
          (Model()->data(Model()->index(row, kLinksBackColumn), Qt::CheckStateRole) == Qt::Checked
               ? "1"
               : "0") +
          "|" + cell(kLinkTextColumn));
    }
    return rows;
  }

  // Every partner read straight from the table, in the same form, unfiltered.
  std::vector<std::string> TableRows() {
    std::vector<std::string> rows;
    const std::string filter = Table().Filter();
    const bool filtered = Table().Filtered();
    Table().SetFiltered(false);
    for (Table().First(); !Table().Eof(); Table().Next()) {
      const auto field = [&](const char* name) { return Table().FieldByName(name).AsString(); };
      rows.push_back(field("URL") + "|" + field("Relevance") + "|" + field("Status") + "|" +
                     (Table().FieldByName("LinksBack").AsBoolean() ? "1" : "0") + "|" +
                     field("LinksPageLinkText"));
    }
    Table().SetFilterText(filter);
    Table().SetFiltered(filtered);
    return rows;
  }

  static std::string URLOf(const std::string& row) { return row.substr(0, row.find('|')); }

  // Closes and opens the table: the model reads every record afresh, knowing where each lies,
  // so that a filter picks its rows from the ones of all records instead of reading them.
  void Reopen() {
    Table().Close();
    Table().Open();
  }

  std::vector<std::string> URLs() {
    std::vector<std::string> urls;
    for (const std::string& row : Rows()) urls.push_back(URLOf(row));
    return urls;
  }

  void Filter(TListFilterChoice choice, const std::string& term = {}) {
    Table().SetFilterOptions(dataset::foCaseInsensitive);
    Table().SetFilterText(partners::ListFilterFor(choice, "20250101000000", &term).Text);
    Table().SetFiltered(true);
  }

  // Counts the model's `signal` into `count`.
  template <class TSignal>
  void Count(TSignal signal, int& count) {
    count = 0;
    QObject::connect(Model(), signal, Model(), [&count] { ++count; });
  }

  std::unique_ptr<TPartnerList> list_;
  int resets_ = 0;
  int moves_ = 0;
  int inserts_ = 0;
  int removes_ = 0;
};

TEST_F(PartnerGridModelTest, SortsNumbersAsNumbersAndTextsIgnoringCase) {
  const struct {
    std::vector<TGridSortKey> keys;
    std::vector<std::string> urls;
  } cases[] = {
      {{{kRelevanceColumn, Qt::AscendingOrder}},
       {"http://www.Alpha.test/", "http://www.bravo.test/", "http://www.charlie.test/",
        "http://www.echo.test/", "http://www.delta.test/"}},
      // Equal relevance: the URLs decide.
      {{{kRelevanceColumn, Qt::DescendingOrder}},
       {"http://www.delta.test/", "http://www.charlie.test/", "http://www.echo.test/",
        "http://www.bravo.test/", "http://www.Alpha.test/"}},
      {{{kLinkTextColumn, Qt::AscendingOrder}},
       {"http://www.Alpha.test/", "http://www.bravo.test/", "http://www.charlie.test/",
        "http://www.delta.test/", "http://www.echo.test/"}},
      {{{kStatusColumn, Qt::AscendingOrder}, {kRelevanceColumn, Qt::DescendingOrder}},
       {"http://www.bravo.test/", "http://www.delta.test/", "http://www.charlie.test/",
        "http://www.echo.test/", "http://www.Alpha.test/"}},
      {{{kLinksBackColumn, Qt::DescendingOrder}},
       {"http://www.Alpha.test/", "http://www.charlie.test/", "http://www.echo.test/",
        "http://www.bravo.test/", "http://www.delta.test/"}},
      {{{kURLColumn, Qt::DescendingOrder}},
       {"http://www.echo.test/", "http://www.delta.test/", "http://www.charlie.test/",
        "http://www.bravo.test/", "http://www.Alpha.test/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.front().Column);
    Model()->SetSortKeys(c.keys);
    EXPECT_EQ(URLs(), c.urls);
  }
}

TEST_F(PartnerGridModelTest, FiltersShowTheRowsAFullReadOfTheTableFinds) {
  const std::vector<std::string> all = TableRows();
  const auto field = [](const std::string& row, int index) {
    std::size_t start = 0;
    for (int i = 0; i < index; ++i) start = row.find('|', start) + 1;
    return row.substr(start, row.find('|', start) - start);
  };
  const struct {
    TListFilterChoice item;
    std::string term;
    std::function<bool(const std::string&)> keeps;
  } cases[] = {
      {TListFilterChoice::kUndecided, "", [&](auto& row) { return field(row, 2) == "Undecided"; }},
      {TListFilterChoice::kLinksBack, "", [&](auto& row) { return field(row, 3) == "1"; }},
      {TListFilterChoice::kNoLinkBack, "", [&](auto& row) { return field(row, 3) == "0"; }},
      {TListFilterChoice::kWantToLinkBack, "",
       [&](auto& row) { return field(row, 2) == "Web site links back"; }},
      {TListFilterChoice::kLastSearchResults, "PARTNER",
       [&](auto& row) { return field(row, 4) == "echo partner"; }},
      {TListFilterChoice::kLastSearchResults, "no such partner", [](auto&) { return false; }},
      {TListFilterChoice::kAll, "", [](auto&) { return true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(partners::ListFilterText(c.item)) + " " + c.term);
    Filter(c.item, c.term);
    std::set<std::string> expected;
    for (const std::string& row : all) {
      if (c.keeps(row)) expected.insert(row);
    }
    const std::vector<std::string> shown = Rows();
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()), expected);
    EXPECT_EQ(Model()->rowCount(), static_cast<int>(expected.size()));
  }
}

TEST_F(PartnerGridModelTest, RowsReadAgainUnderOtherFiltersKeepTheURLOrder) {
  // A reading takes the collator's sort keys of the URLs it meets again from earlier readings
  // (the empty search between them included): a key taken for the wrong URL puts a row out of
  // place. The URL beyond ASCII has the collator make the keys.
  Append({"http://www.Zulu.test/", 1, "Undecided", false, "zulu"});
  Append({"http://www.able.test/", 2, "Undecided", true, "able"});
  Append({"http://www.\u00E9cole.test/", 3, "Undecided", true, "ecole"});
  Model()->SetSortKeys({{kURLColumn, Qt::AscendingOrder}});
  const std::vector<std::string> all{"http://www.able.test/",       "http://www.Alpha.test/",
                                     "http://www.bravo.test/",      "http://www.charlie.test/",
                                     "http://www.delta.test/",      "http://www.echo.test/",
                                     "http://www.\u00E9cole.test/", "http://www.Zulu.test/"};
  const std::vector<std::string> undecided{"http://www.able.test/", "http://www.charlie.test/",
                                           "http://www.delta.test/", "http://www.\u00E9cole.test/",
                                           "http://www.Zulu.test/"};
  const std::vector<std::string> linksBack{"http://www.able.test/", "http://www.Alpha.test/",
                                           "http://www.charlie.test/", "http://www.echo.test/",
                                           "http://www.\u00E9cole.test/"};
  const struct {
    TListFilterChoice item;
    std::string term;
    std::vector<std::string> urls;
  } steps[] = {
      {TListFilterChoice::kAll, "", all},
      {TListFilterChoice::kUndecided, "", undecided},
      {TListFilterChoice::kLastSearchResults, "no such partner", {}},
      {TListFilterChoice::kLinksBack, "", linksBack},
      {TListFilterChoice::kAll, "", all},
      {TListFilterChoice::kUndecided, "", undecided},
  };
  // Rows kept in step since the appends, and rows read whole on opening.
  for (const bool reopened : {false, true}) {
    SCOPED_TRACE(reopened ? "reopened" : "appended");
    if (reopened) Reopen();
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(partners::ListFilterText(step.item)) + " " + step.term);
      Filter(step.item, step.term);
      EXPECT_EQ(URLs(), step.urls);
    }
  }
}

TEST_F(PartnerGridModelTest, TurningAFilterOffShowsWhatAFreshReadingOfAllRowsShows) {
  // The rows of all records are set aside while a filter is on; what happens meanwhile must
  // show when it goes off.
  const auto relevanceOf = [](const std::string& row) {
    const std::size_t start = row.find('|') + 1;
    return std::stoi(row.substr(start, row.find('|', start) - start));
  };
  const struct {
    const char* what;
    std::function<void()> whileFiltered;
  } cases[] = {
      {"nothing", [] {}},
      {"another order",
       [&] {
         Model()->SetSortKeys({{kRelevanceColumn, Qt::DescendingOrder}});
       }},
      {"an edit",
       [&] {
         ASSERT_TRUE(Model()->GoToRow(0));
         Table().Edit();
         Table().FieldByName("Relevance").SetAsInteger(1);
         Table().Post();
       }},
      {"an append",
       [&] {
         Append({"http://www.golf.test/", 64, "Undecided", false, "golf"});
       }},
      {"a delete",
       [&] {
         ASSERT_TRUE(Model()->GoToRow(0));
         Table().Delete();
       }},
  };
  Model()->SetSortKeys({{kRelevanceColumn, Qt::AscendingOrder}});
  for (const bool reopened : {false, true})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (reopened ? ", reopened" : ""));
      if (reopened) Reopen();
      Filter(TListFilterChoice::kUndecided);
      // Two filters in a row: the second picks from the rows of all records too.
      Filter(TListFilterChoice::kLinksBack);
      Filter(TListFilterChoice::kUndecided);
      c.whileFiltered();
      Filter(TListFilterChoice::kAll);
      const std::vector<std::string> shown = Rows();
      const std::vector<std::string> all = TableRows();
      EXPECT_EQ(std::multiset<std::string>(shown.begin(), shown.end()),
                std::multiset<std::string>(all.begin(), all.end()));
      const bool descending = Model()->SortKeys().front().Order == Qt::DescendingOrder;
      EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), [&](auto& a, auto& b) {
        return descending ? relevanceOf(a) > relevanceOf(b) : relevanceOf(a) < relevanceOf(b);
      }));
      EXPECT_EQ(Model()->CurrentRow(), Model()->RowOfKey(Table().FieldByName("URL").AsString()));
    }
}

TEST_F(PartnerGridModelTest, FiltersAfterAnEditOrDeletePickFromTheRowsAtHand) {
  // The rows of all records, set aside while a filter is on, follow an edit or a delete made
  // meanwhile (written as the window writes them: posted, the partner kept in editing). The next
  // filter, a search and the filter off then read no record, and show what a fresh reading shows.
  const struct {
    const char* what;
    std::function<void()> whileFiltered;
  } cases[] = {
      {"an edit that keeps the row in view",
       [&] {
         Table().Edit();
         Table().FieldByName("Relevance").SetAsInteger(77);
         Table().FieldByName("LinksPageLinkText").SetAsString("Aardvark");
         list_->PostPendingEdit();
       }},
      {"an edit that takes the row out of view",
       [&] {
         Table().Edit();
         Table().FieldByName("Status").SetAsString("Web site links back");
         Table().FieldByName("LinksBack").SetAsBoolean(true);
         Table().FieldByName("Relevance").SetAsInteger(1);
         list_->PostPendingEdit();
       }},
      {"a delete", [&] { Table().Delete(); }},
  };
  const std::vector<TGridSortKey> orders[] = {{{kRelevanceColumn, Qt::AscendingOrder}},
                                              {{kStatusColumn, Qt::DescendingOrder}},
                                              {{kURLColumn, Qt::AscendingOrder}}};
  for (const auto& order : orders)
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", column " + std::to_string(order.front().Column));
      Filter(TListFilterChoice::kAll);
      Reopen();
      Model()->SetSortKeys(order);
      Filter(TListFilterChoice::kUndecided);
      ASSERT_GT(Model()->rowCount(), 0);
      ASSERT_TRUE(Model()->GoToRow(0));
      c.whileFiltered();
      const uint64_t read = Model()->RecordsRead();
      Filter(TListFilterChoice::kLastSearchResults, "no such partner");
      EXPECT_EQ(Model()->rowCount(), 0);
      Filter(TListFilterChoice::kLinksBack);
      const std::vector<std::string> linksBack = Rows();
      Filter(TListFilterChoice::kAll);
      const std::vector<std::string> all = Rows();
      EXPECT_EQ(Model()->RecordsRead(), read);
      // A fresh reading of every record, in the same order.
      Reopen();
      EXPECT_EQ(all, Rows());
      std::vector<std::string> expected;
      std::copy_if(all.begin(), all.end(), std::back_inserter(expected),
                   [](const std::string& row) {
                     std::size_t at = 0;
                     for (int field = 0; field < 3; ++field) at = row.find('|', at) + 1;
                     return row[at] == '1';
                   });
      EXPECT_EQ(linksBack, expected);
      // Put the seeds back for the next case.
      for (Table().First(); !Table().Eof();) Table().Delete();
      for (const TSeed& seed : kSeeds) Append(seed);
    }
}

TEST_F(PartnerGridModelTest, TiesOfAHeaderSortAfterOpeningComeInTheTableOrder) {
  // The table's order of the URLs (ignoring case) breaks ties; it is ranked when the events are
  // handled after the rows were read, or by the sort itself, either taken from the URLs' ranks in
  // the user's language where their characters come in the same order there, or ranked anew.
  // URLs alike in their first bytes after the part all share are told apart by the rest;
  // punctuation that the user's language orders apart from its code ('_' before '-' before '.')
  // leaves the table's order to be ranked anew.
  struct TCase {
    std::vector<const char*> Added;
    std::vector<std::string> AddedInTableOrder;
  };
  const TCase cases[] = {
      {{"http://www.samelongprefix-Beta.test/", "http://www.samelongprefix-alpha.test/more",
        "http://www.samelongprefix-alpha.test/"},
       {"http://www.samelongprefix-alpha.test/", "http://www.samelongprefix-alpha.test/more",
        "http://www.samelongprefix-Beta.test/"}},
      {{"http://www.p_q.test/", "http://www.p.q.test/", "http://www.p-q.test/"},
       {"http://www.p-q.test/", "http://www.p.q.test/", "http://www.p_q.test/"}},
  };
  for (const TCase& added : cases) {
    SCOPED_TRACE(added.Added.front());
    for (const char* url : added.Added) Append({url, 1, "Undecided", false, "same"});
    std::vector<std::string> expected{"http://www.bravo.test/", "http://www.charlie.test/",
                                      "http://www.delta.test/"};
    expected.insert(expected.end(), added.AddedInTableOrder.begin(), added.AddedInTableOrder.end());
    expected.insert(expected.end(), {"http://www.Alpha.test/", "http://www.echo.test/"});
    for (const bool idle : {false, true}) {
      SCOPED_TRACE(idle ? "ranked when idle" : "ranked by the sort");
      Model()->SetSortKeys({{kURLColumn, Qt::AscendingOrder}});
      Reopen();
      if (idle) QCoreApplication::processEvents();
      Model()->SetSortKeys({{kStatusColumn, Qt::AscendingOrder}});
      EXPECT_EQ(URLs(), expected);
    }
    for (Table().First(); !Table().Eof();) Table().Delete();
    for (const TSeed& seed : kSeeds) Append(seed);
  }
}

TEST_F(PartnerGridModelTest, ARowClickStandsOnItsRowAndTellsItOnce) {
  std::vector<int> told;
  const QMetaObject::Connection telling =
      QObject::connect(Model(), &TPartnerGridModel::CurrentRowChanged, Model(),
                       [&told](int row) { told.push_back(row); });
  for (const int column : {kURLColumn, kRelevanceColumn, kLinkTextColumn}) {
    Model()->SetSortKeys({{column, Qt::DescendingOrder}});
    for (const int row : {4, 0, 2, 3, 1}) {
      SCOPED_TRACE("column " + std::to_string(column) + ", row " + std::to_string(row));
      told.clear();
      ASSERT_TRUE(Model()->GoToRow(row));
      EXPECT_EQ(Table().FieldByName("URL").AsString(), Model()->KeyOf(row));
      EXPECT_EQ(Model()->CurrentRow(), row);
      EXPECT_EQ(told, std::vector<int>{row});
      // A click on the row the dataset stands on moves nothing.
      told.clear();
      ASSERT_TRUE(Model()->GoToRow(row));
      EXPECT_TRUE(told.empty());
    }
  }
  EXPECT_FALSE(Model()->GoToRow(static_cast<int>(kSeeds.size())));
  QObject::disconnect(telling);
}

TEST_F(PartnerGridModelTest, AnEditAppendOrDeleteChangesItsOwnRowWithoutAReload) {
  Model()->SetSortKeys({{kRelevanceColumn, Qt::AscendingOrder}});
  resets_ = 0;
  Count(&QAbstractItemModel::rowsMoved, moves_);
  Count(&QAbstractItemModel::rowsInserted, inserts_);
  Count(&QAbstractItemModel::rowsRemoved, removes_);

  // An edit moves its row to its new place.
  ASSERT_TRUE(Model()->GoToRow(0));
  Table().Edit();
  Table().FieldByName("Relevance").SetAsInteger(75);
  Table().FieldByName("LinksPageLinkText").SetAsString("Alpha again");
  Table().Post();
  EXPECT_EQ(moves_, 1);
  EXPECT_EQ(Model()->CurrentRow(), 3);
  EXPECT_EQ(Rows()[3], "http://www.Alpha.test/|75|Web site links back|1|Alpha again");

  // An edit that keeps the place changes only the cells.
  ASSERT_TRUE(Model()->GoToRow(0));
  Table().Edit();
  Table().FieldByName("Status").SetAsString("Other (see Notes)");
  Table().Post();
  EXPECT_EQ(Rows()[0], "http://www.bravo.test/|9|Other (see Notes)|0|Bravo");

  // An append comes in at its place, a delete takes its row away.
  Append({"http://www.foxtrot.test/", 60, "Undecided", false, "foxtrot"});
  EXPECT_EQ(inserts_, 1);
  EXPECT_EQ(Model()->RowOfKey("http://www.foxtrot.test/"), 3);
  EXPECT_EQ(Model()->CurrentRow(), 3);
  ASSERT_TRUE(Model()->GoToRow(1));
  const std::string deleted = Model()->KeyOf(1);
  Table().Delete();
  EXPECT_EQ(removes_, 1);
  EXPECT_EQ(Model()->RowOfKey(deleted), -1);

  EXPECT_EQ(resets_, 0);
  // What the model shows is what the table holds, in the sort order.
  std::vector<std::string> expected = TableRows();
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    const auto relevance = [](const std::string& row) {
      const std::size_t start = row.find('|') + 1;
      return std::stoi(row.substr(start, row.find('|', start) - start));
    };
    return relevance(a) != relevance(b) ? relevance(a) < relevance(b) : a < b;
  });
  EXPECT_EQ(Rows(), expected);
}

TEST_F(PartnerGridModelTest, AnEditThatLeavesTheFilterRemovesItsRow) {
  Filter(TListFilterChoice::kUndecided);
  ASSERT_EQ(Model()->rowCount(), 2);
  resets_ = 0;
  ASSERT_TRUE(Model()->GoToRow(0));
  const std::string left = Model()->KeyOf(0);
  Table().Edit();
  Table().FieldByName("Status").SetAsString("Web site is down");
  Table().Post();
  EXPECT_EQ(Model()->rowCount(), 1);
  EXPECT_EQ(Model()->RowOfKey(left), -1);
  EXPECT_EQ(resets_, 0);
}

TEST_F(PartnerGridModelTest, ATypedValueShowsAtOnceAndACancelTakesItBack) {
  ASSERT_TRUE(Model()->GoToRow(2));
  const std::string before = Rows()[2];
  Table().Edit();
  Table().FieldByName("LinksPageLinkText").SetAsString("typed");
  EXPECT_EQ(Model()->data(Model()->index(2, kLinkTextColumn)).toString(), "typed");
  Table().Cancel();
  EXPECT_EQ(Rows()[2], before);
}

TEST_F(PartnerGridModelTest, TheRowsComeInTheOrderOfTheSortKeysFromTheStartWithTheirURLs) {
  Table().Close();
  EXPECT_EQ(Model()->rowCount(), 0);
  Model()->SetSortKeys({{kRelevanceColumn, Qt::DescendingOrder}});
  list_->OpenListTable();
  ASSERT_EQ(Model()->rowCount(), 5);
  EXPECT_EQ(Model()->data(Model()->index(0, kURLColumn)).toString(), "www.delta.test/");
  EXPECT_EQ(Model()->data(Model()->index(0, kRelevanceColumn)).toString(), "100%");
  EXPECT_EQ(URLs().back(), "http://www.Alpha.test/");
}

TEST_F(PartnerGridModelTest, ARowClickAndALocateFindTheExactURL) {
  Model()->SetSortKeys({{kURLColumn, Qt::AscendingOrder}});
  ASSERT_TRUE(Model()->GoToRow(3));
  EXPECT_EQ(Table().FieldByName("URL").AsString(), Model()->KeyOf(3));
  list_->LocatePartner("http://www.Alpha.test/");
  EXPECT_EQ(Table().FieldByName("URL").AsString(), "http://www.Alpha.test/");
  EXPECT_EQ(Model()->CurrentRow(), 0);
  // Another letter case is another address: the list stays where it is.
  list_->LocatePartner("http://www.ECHO.test/");
  EXPECT_EQ(Table().FieldByName("URL").AsString(), "http://www.Alpha.test/");
}

TEST_F(PartnerGridModelTest, ManyURLsReadAtOnceComeInTheOrderOfTheirTextIgnoringCase) {
  // Enough partners for the sort keys of a reading to be made by several workers; letter case
  // alternates, so that keys joined out of place would break the numbered order.
  constexpr int kPartners = 17000;
  const auto url = [](int number) {
    char text[40];
    std::snprintf(text, sizeof text, "http://www.%s-%05d.test/", number % 2 == 0 ? "Site" : "site",
                  number);
    return std::string(text);
  };
  std::vector<std::string> urls;
  for (int number = kPartners - 1; number >= 0; --number) urls.push_back(url(number));
  std::vector<TSeed> seeds;
  for (int number = kPartners - 1; number >= 0; --number) {
    seeds.push_back({urls[static_cast<std::size_t>(kPartners - 1 - number)].c_str(), number % 101,
                     "Undecided", false, "link"});
  }
  // A URL beyond ASCII has the collator make the keys of all.
  seeds.push_back({"http://www.t\u00E9st.test/", 1, "Undecided", false, "link"});
  AppendInBulk(seeds);
  Model()->SetSortKeys({{kURLColumn, Qt::AscendingOrder}});
  ASSERT_EQ(Model()->rowCount(), kPartners + static_cast<int>(kSeeds.size()) + 1);
  for (int number = 0; number < kPartners; ++number) {
    ASSERT_EQ(Model()->KeyOf(static_cast<int>(kSeeds.size()) + number), url(number)) << number;
  }
  EXPECT_EQ(Model()->KeyOf(Model()->rowCount() - 1), "http://www.t\u00E9st.test/");
}

TEST_F(PartnerGridModelTest, EveryOrderOfManyRowsWithTiesIsTheOrderOfTheirCells) {
  // Few relevances and statuses, so that most rows tie under the first key; link texts from a
  // few that differ in letter case only and from hundreds more that each recur a few times; URLs
  // with punctuation and case. Read whole on opening.
  std::mt19937 random(36);
  const char* const statuses[] = {"Undecided", "Not relevant", "Link request not sent"};
  std::vector<std::string> texts{"Link", "link", "LINK page", "page-link", "page link", "Zebra"};
  for (int number = 0; number < 400; ++number)
    texts.push_back((number % 2 == 0 ? "Page " : "page ") + std::to_string(number / 2));
  const char* const marks[] = {"-", ".", "_", "/", ":"};
  std::vector<std::string> urls;
  for (int number = 0; number < 1500; ++number) {
    urls.push_back("http://" + std::string(number % 3 == 0 ? "WWW" : "www") + marks[random() % 5] +
                   "s" + std::to_string(random() % 400) + marks[random() % 5] +
                   std::to_string(number) + ".test/");
  }
  std::vector<TSeed> seeds;
  for (const std::string& url : urls) {
    seeds.push_back({url.c_str(), static_cast<int>(random() % 4), statuses[random() % 3],
                     random() % 2 == 0, texts[random() % texts.size()].c_str()});
  }
  AppendInBulk(seeds);
  Reopen();
  // The grid's order: texts in the user's language ignoring case, numbers as numbers, and rows
  // equal under every key in the order of their URLs ignoring ASCII case.
  const core::TCollator collator =
      core::OpenCaseInsensitiveCollator(QLocale().name().toStdString());
  const auto compareText = [&](const QString& a, const QString& b) {
    return ucol_strcoll(collator.get(), reinterpret_cast<const UChar*>(a.utf16()),
                        static_cast<int32_t>(a.size()), reinterpret_cast<const UChar*>(b.utf16()),
                        static_cast<int32_t>(b.size()));
  };
  const auto cell = [&](int row, int column) {
    const QModelIndex index = Model()->index(row, column);
    return PartnerGridColumnKind(column) == TGridColumnKind::Check
               ? QVariant(Model()->data(index, Qt::CheckStateRole).toInt() == Qt::Checked)
               : Model()->data(index, Qt::EditRole);
  };
  const std::vector<std::vector<TGridSortKey>> orders{
      {{kURLColumn, Qt::AscendingOrder}},
      {{kURLColumn, Qt::DescendingOrder}},
      {{kStatusColumn, Qt::AscendingOrder}},
      {{kRelevanceColumn, Qt::DescendingOrder}, {kURLColumn, Qt::AscendingOrder}},
      {{kLinkTextColumn, Qt::AscendingOrder}, {kURLColumn, Qt::AscendingOrder}},
      {{kLinksBackColumn, Qt::AscendingOrder}, {kLinkTextColumn, Qt::DescendingOrder}},
      {{kStatusColumn, Qt::DescendingOrder},
       {kRelevanceColumn, Qt::AscendingOrder},
       {kLinkTextColumn, Qt::AscendingOrder}},
  };
  for (const std::vector<TGridSortKey>& keys : orders) {
    SCOPED_TRACE(keys.front().Column * 10 + static_cast<int>(keys.size()));
    Model()->SetSortKeys(keys);
    ASSERT_EQ(Model()->rowCount(), static_cast<int>(urls.size() + kSeeds.size()));
    const auto compareRows = [&](int a, int b) {
      for (const TGridSortKey& key : keys) {
        const QVariant first = cell(a, key.Column);
        const QVariant second = cell(b, key.Column);
        int order = 0;
        if (PartnerGridColumnKind(key.Column) == TGridColumnKind::Check) {
          order = first.toBool() - second.toBool();
        } else if (key.Column == kRelevanceColumn) {
          order = first.toInt() - second.toInt();
        } else {
          order = compareText(first.toString(), second.toString());
        }
        if (order != 0) return key.Order == Qt::AscendingOrder ? order : -order;
      }
      return QString::compare(cell(a, kURLColumn).toString(), cell(b, kURLColumn).toString(),
                              Qt::CaseInsensitive);
    };
    for (int row = 1; row < Model()->rowCount(); ++row)
      ASSERT_LT(compareRows(row - 1, row), 0) << "rows " << row - 1 << " and " << row;
  }
}

TEST_F(PartnerGridModelTest, AppendedURLsTakeTheirPlaceAmongURLsThatAreTheirOwnKeys) {
  // The URLs, all printable ASCII, order the rows by themselves; an appended one takes its place
  // among them, and one beyond ASCII has the collator key them all, in the same order.
  Model()->SetSortKeys({{kURLColumn, Qt::AscendingOrder}});
  Append({"http://www.BZ.test/", 1, "Undecided", false, "bz"});
  Append({"http://www.ch\u00E4.test/", 1, "Undecided", false, "cha"});
  const std::vector<std::string> ascending{"http://www.Alpha.test/",   "http://www.bravo.test/",
                                           "http://www.BZ.test/",      "http://www.ch\u00E4.test/",
                                           "http://www.charlie.test/", "http://www.delta.test/",
                                           "http://www.echo.test/"};
  EXPECT_EQ(URLs(), ascending);
  Model()->SetSortKeys({{kURLColumn, Qt::DescendingOrder}});
  EXPECT_EQ(URLs(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
  Reopen();
  EXPECT_EQ(URLs(), std::vector<std::string>(ascending.rbegin(), ascending.rend()));
}

TEST_F(PartnerGridModelTest, TextsBeyondASCIIKeepTheLanguageOrderAmongASCIIOnes) {
  // Link texts sorted by keys made without the collator meet texts that need it: in a reading,
  // and in an edit of a row placed before.
  Append({"http://www.foxtrot.test/", 3, "Undecided", false, "\u00E9b\u00E8ne partner"});
  Model()->SetSortKeys({{kLinkTextColumn, Qt::AscendingOrder}});
  EXPECT_EQ(URLs(),
            (std::vector<std::string>{"http://www.Alpha.test/", "http://www.bravo.test/",
                                      "http://www.charlie.test/", "http://www.delta.test/",
                                      "http://www.foxtrot.test/", "http://www.echo.test/"}));
  Filter(TListFilterChoice::kUndecided);
  EXPECT_EQ(URLs(), (std::vector<std::string>{"http://www.charlie.test/", "http://www.delta.test/",
                                              "http://www.foxtrot.test/"}));
  ASSERT_TRUE(Model()->GoToRow(0));
  Table().Edit();
  Table().FieldByName("LinksPageLinkText").SetAsString("\u00C9mile");
  Table().Post();
  EXPECT_EQ(URLs(), (std::vector<std::string>{"http://www.delta.test/", "http://www.foxtrot.test/",
                                              "http://www.charlie.test/"}));
}

TEST_F(PartnerGridModelTest, ChangesMadeWhileControlsAreDisabledAllShowWhenTheyAreEnabled) {
  Model()->SetSortKeys({{kRelevanceColumn, Qt::AscendingOrder}});
  // A search that finds nothing leaves the list where it is, and nothing to judge by.
  list_->LocatePartner("http://www.nowhere.test/");
  Table().DisableControls();
  for (const char* url : {"http://www.delta.test/", "http://www.bravo.test/"}) {
    ASSERT_TRUE(Table().Locate("URL", {dataset::TVariant(std::string(url))}, 0));
    Table().Edit();
    Table().FieldByName("Relevance").SetAsInteger(1);
    Table().Post();
  }
  Table().EnableControls();
  const std::vector<std::string> urls = URLs();
  ASSERT_EQ(urls.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(urls.begin(), urls.begin() + 2),
            (std::vector<std::string>{"http://www.bravo.test/", "http://www.delta.test/"}));
  EXPECT_EQ(Rows()[1], "http://www.delta.test/|1|Undecided|0|delta Link");
}

}  // namespace
}  // namespace tuvaro::ui
