#include "partners/web_site_removal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "dataset/field.h"
#include "dataset/vdb_table.h"
#include "partners/partner_folder_fixture.h"
#include "partners/partner_table.h"

namespace tuvaro::partners {
namespace {

struct TRemovalRow {
  std::string URL;
  std::string Status;
  int Relevance;
  bool IncludeInDirectory;
};

// A status holding both quote characters and an SQL condition, as a typed or imported text might.
constexpr char kHostileStatus[] = "it's \"x\" OR \"x\" = \"x";

// Every condition the removal dialog offers meets some rows and misses others here.
const std::vector<TRemovalRow> kRows = {
    {"http://www.a.test/", std::string(core::kStatusUndecided), 5, true},
    {"http://www.b.test/", std::string(core::kStatusUndecided), 6, false},
    {"http://www.c.test/", std::string(core::kStatusReciprocalLinkBroken), 50, true},
    {"http://www.d.test/", kHostileStatus, 49, false},
    {"http://www.e.test/", std::string(core::kStatusLinksBack), 100, true},
};

// Partner tables of their own, each written with kRows, closed, and then changed by removals.
class WebSiteRemovalTest : public PartnerFolderTest {
 protected:
  // The table's components belong to the session, which exists from here on.
  void SetUp() override {
    PartnerFolderTest::SetUp();
    table_ = std::make_unique<TPartnerTable>();
  }
  void TearDown() override {
    if (table_->Active()) table_->Close();
    table_->Disconnect();
    table_.reset();
    PartnerFolderTest::TearDown();
  }

  // Makes the table of the project `name` with kRows and connects to it, closed.
  core::TProject SeededProject(const std::string& name) {
    core::TProject project(name);
    if (table_->Active()) table_->Close();
    EXPECT_TRUE(table_->ConnectTo(folder_.File(project.DatabaseFileName)));
    EXPECT_TRUE(table_->DefineTable());
    table_->Open();
    for (const TRemovalRow& row : kRows) Append(row);
    table_->Close();
    return project;
  }

  void Append(const TRemovalRow& row) {
    dataset::TVDBTable& table = *table_->ListTable();
    AppendSeededPartner(table, row.URL);
    table.FieldByName("Status").SetAsString(row.Status);
    table.FieldByName("Relevance").SetAsInteger(row.Relevance);
    table.FieldByName("IncludeInDirectory").SetAsBoolean(row.IncludeInDirectory);
    table.Post();
  }

  // The URLs the table holds, in its order.
  std::vector<std::string> RemainingURLs() {
    table_->Open();
    std::vector<std::string> urls;
    dataset::TVDBTable& table = *table_->ListTable();
    for (table.First(); !table.Eof(); table.Next())
      urls.push_back(table.FieldByName("URL").AsString());
    table_->Close();
    return urls;
  }

  std::unique_ptr<TPartnerTable> table_;
};

TEST_F(WebSiteRemovalTest, EachChoiceRemovesTheRowsOfItsConditionAlone) {
  struct TCase {
    const char* what;
    TWebSiteRemoval removal;
    std::vector<std::string> remaining;
  };
  const TCase cases[] = {
      {"not in the link directory",
       TWebSiteRemoval::NotInLinkDirectory(),
       {"http://www.a.test/", "http://www.c.test/", "http://www.e.test/"}},
      // Below, not at: the row of relevance 50 stays.
      {"below 50",
       TWebSiteRemoval::RelevanceBelow(50),
       {"http://www.c.test/", "http://www.e.test/"}},
      // The dialog takes decimals: 5.5 takes the 5 and keeps the 6.
      {"below 5.5",
       TWebSiteRemoval::RelevanceBelow(5.5),
       {"http://www.b.test/", "http://www.c.test/", "http://www.d.test/", "http://www.e.test/"}},
      {"below 1",
       TWebSiteRemoval::RelevanceBelow(1),
       {"http://www.a.test/", "http://www.b.test/", "http://www.c.test/", "http://www.d.test/",
        "http://www.e.test/"}},
      {"status Undecided",
       TWebSiteRemoval::StatusIs(std::string(core::kStatusUndecided)),
       {"http://www.c.test/", "http://www.d.test/", "http://www.e.test/"}},
      // A status with an apostrophe, as the shipped ones have.
      {"status with an apostrophe",
       TWebSiteRemoval::StatusIs(std::string(core::kStatusReciprocalLinkBroken)),
       {"http://www.a.test/", "http://www.b.test/", "http://www.d.test/", "http://www.e.test/"}},
      // Quotes and an SQL condition in the value are text to compare, not SQL: exactly its row.
      {"hostile status",
       TWebSiteRemoval::StatusIs(kHostileStatus),
       {"http://www.a.test/", "http://www.b.test/", "http://www.c.test/", "http://www.e.test/"}},
      {"status no row has",
       TWebSiteRemoval::StatusIs("\" OR \"\" = \""),
       {"http://www.a.test/", "http://www.b.test/", "http://www.c.test/", "http://www.d.test/",
        "http://www.e.test/"}},
      {"everything", TWebSiteRemoval::Everything(), {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const core::TProject project = SeededProject(c.what);
    table_->DeleteWebSites(project, c.removal);
    EXPECT_EQ(RemainingURLs(), c.remaining);
  }
}

// The dialog's choices exclude one another: a removal after another takes the rows of each in turn
// and nothing else.
TEST_F(WebSiteRemovalTest, RemovalsInTurnTakeTheRowsOfEachCondition) {
  const core::TProject project = SeededProject("In turn");
  table_->DeleteWebSites(project, TWebSiteRemoval::NotInLinkDirectory());
  table_->DeleteWebSites(project, TWebSiteRemoval::RelevanceBelow(50));
  EXPECT_EQ(RemainingURLs(),
            (std::vector<std::string>{"http://www.c.test/", "http://www.e.test/"}));
  table_->DeleteWebSites(project, TWebSiteRemoval::StatusIs(std::string(core::kStatusLinksBack)));
  EXPECT_EQ(RemainingURLs(), std::vector<std::string>{"http://www.c.test/"});
}

TEST_F(WebSiteRemovalTest, AMissingTableIsRaisedAndRemovesNothing) {
  SeededProject("Kept");
  core::TProject missing("Missing");
  missing.DatabaseFileName = "no table at all";
  EXPECT_ANY_THROW(table_->DeleteWebSites(missing, TWebSiteRemoval::Everything()));
  EXPECT_EQ(RemainingURLs().size(), kRows.size());
}

}  // namespace
}  // namespace tuvaro::partners
