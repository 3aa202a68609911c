#include "ui/partners/partner_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/vdb_table.h"
#include "engine/file_lock_helper_process.h"
#include "partners/search_results.h"
#include "partners/web_site_removal.h"
#include "ui/main_form_fixture.h"
#include "ui/partners/partner_grid_model.h"

namespace tuvaro::ui {
namespace {

constexpr char kListProject[] = "My Site";

// The partner list on its own, without the main window, over a seeded table.
class PartnerListTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedPartners(kListProject, {"http://www.a.test/", "http://www.b.test/", "http://www.c.test/"});
    project_.DatabaseFileName = core::DatabaseFileNameFor(kListProject);
    // The components belong to the session, which exists from here on.
    list_ = std::make_unique<TPartnerList>(nullptr);
    ASSERT_TRUE(list_->ConnectTo(DataFile(project_.DatabaseFileName)));
  }

  void TearDown() override {
    list_.reset();
    MainFormTest::TearDown();
  }

  std::vector<std::string> VisitedURLs(TPartnerVisit& result, int stopAfter = -1) {
    std::vector<std::string> urls;
    std::string failure;
    result = list_->MVisitAllPartners(
        project_, [](int) {},
        [&urls](const partners::TPartnerRecord& row) { urls.push_back(row.URL); },
        [&] { return static_cast<int>(urls.size()) == stopAfter; }, failure);
    if (result == TPartnerVisit::kFailed) urls.push_back("failed: " + failure);
    return urls;
  }

  core::TProject project_{kListProject};
  std::unique_ptr<TPartnerList> list_;
};

TEST_F(PartnerListTest, AVisitReadsEveryPartnerAndReturnsToTheOpenTableAndItsFocusedRow) {
  list_->OpenListTable();
  ASSERT_TRUE(list_->ListTable()->Active());
  EXPECT_EQ(list_->MGetWebSiteCount(), 3);
  EXPECT_EQ(list_->ListGridModel()->rowCount(), 3) << "the grid's rows follow the table";
  list_->LocatePartner("http://www.b.test/");

  TPartnerVisit result{};
  EXPECT_EQ(
      VisitedURLs(result),
      (std::vector<std::string>{"http://www.a.test/", "http://www.b.test/", "http://www.c.test/"}));
  EXPECT_EQ(result, TPartnerVisit::kComplete);
  EXPECT_TRUE(list_->ListTable()->Active());
  EXPECT_EQ(list_->FocusedPartnerURL(), "http://www.b.test/");

  EXPECT_EQ(VisitedURLs(result, 1).size(), 1u);
  EXPECT_EQ(result, TPartnerVisit::kStopped);
  EXPECT_TRUE(list_->ListTable()->Active());
}

TEST_F(PartnerListTest, APendingEditIsWrittenBeforeTheTableClosesForChanges) {
  list_->OpenListTable();
  list_->LocatePartner("http://www.c.test/");
  dataset::TDataSet& record = *list_->ListDataSource()->DataSet();
  record.Edit();
  record.FieldByName("Notes").SetAsString("typed, not yet posted");

  list_->CloseListTableForChanges();
  ASSERT_FALSE(list_->ListTable()->Active());
  EXPECT_TRUE(list_->AddWebSiteToList(project_, "http://www.d.test/", "D", "", "", "", "", 40, "",
                                      "", partners::kPartnerEnteredByHand));
  EXPECT_FALSE(list_->AddWebSiteToList(project_, "http://www.d.test/", "Again", "", "", "", "", 40,
                                       "", "", partners::kPartnerEnteredByHand));
  list_->ReopenListTable();

  ASSERT_TRUE(list_->ListTable()->Active());
  EXPECT_EQ(list_->MGetWebSiteCount(), 4);
  list_->LocatePartner("http://www.c.test/");
  EXPECT_EQ(list_->ListTable()->FieldByName("Notes").AsString(), "typed, not yet posted");
}

TEST_F(PartnerListTest, ADeleteRunsOnTheClosedTableAndLeavesItAsItWas) {
  list_->OpenListTable();
  list_->LocatePartner("http://www.a.test/");
  list_->ListTable()->Edit();
  list_->ListTable()->FieldByName("Relevance").SetAsInteger(10);
  list_->ListTable()->Post();
  core::TProject missing("Missing");
  missing.DatabaseFileName = "no table at all";
  for (const bool open : {true, false}) {
    open ? list_->OpenListTable() : list_->ListTable()->Close();
    list_->MDeleteWebSites(project_, partners::TWebSiteRemoval::RelevanceBelow(20));
    EXPECT_EQ(list_->ListTable()->Active(), open);
    const std::size_t told = boxes_.Boxes().size();
    // Refused: the user must not believe the web sites gone.
    list_->MDeleteWebSites(missing, partners::TWebSiteRemoval::Everything());
    ASSERT_EQ(boxes_.Boxes().size(), told + 1);
    EXPECT_TRUE(boxes_.Boxes().back().text.starts_with(
        "The web sites could not be removed from the list.\n\n"))
        << boxes_.Boxes().back().text;
  }
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
  list_->OpenListTable();
  EXPECT_EQ(list_->MGetWebSiteCount(), 2);
  EXPECT_FALSE(list_->IsCategoryUsed(project_, true, "' OR 1=1 OR '"));
}

// A table that refuses the editor's writes is told once, until a write succeeds again.
TEST_F(PartnerListTest, AnEditTheTableRefusesIsToldOnceUntilAWriteSucceeds) {
  list_->ListTable()->SetReadOnly(true);
  list_->OpenListTable();
  dataset::TDataSet& record = *list_->ListDataSource()->DataSet();
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      record.Edit();
    } catch (const std::exception& error) {
      list_->TellWriteFailure(kEditWrite, kEditNotSavedMessage, error);
    }
  }
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(boxes_.Boxes()[0].text.starts_with(std::string(kEditNotSavedMessage) + "\n\n"));
  list_->WriteSucceeded(kEditWrite);
  list_->TellWriteFailure(kEditWrite, kEditNotSavedMessage, std::runtime_error("again"));
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
}

TEST_F(PartnerListTest, ATableHeldByAnotherProgramIsToldButStillReadByAVisit) {
  engine::testing::TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("table shared " + folder_.Path() + " " + project_.DatabaseFileName),
            "ok");
  list_->OpenListTable();
  EXPECT_FALSE(list_->ListTable()->Active());
  ASSERT_EQ(boxes_.Boxes().size(), 1u) << "an empty list without a word would look like loss";
  EXPECT_EQ(list_->MGetWebSiteCount(), 0);

  // The query shares the table with the other program; only the exclusive table waits.
  TPartnerVisit result{};
  EXPECT_EQ(VisitedURLs(result).size(), 3u);
  EXPECT_EQ(result, TPartnerVisit::kComplete);
  EXPECT_FALSE(list_->ListTable()->Active());

  ASSERT_EQ(other.Command("closetable"), "ok");
  list_->OpenListTable();
  EXPECT_TRUE(list_->ListTable()->Active());
  EXPECT_EQ(list_->MGetWebSiteCount(), 3);
}

TEST_F(PartnerListTest, AVisitOfAMissingTableFailsWithTheEnginesReasonAndKeepsTheListOpen) {
  list_->OpenListTable();
  project_.DatabaseFileName = "DB-No-Such-Table.DAT";
  TPartnerVisit result{};
  const std::vector<std::string> visited = VisitedURLs(result);
  EXPECT_EQ(result, TPartnerVisit::kFailed);
  ASSERT_EQ(visited.size(), 1u);
  EXPECT_GT(visited[0].size(), std::string("failed: ").size()) << "the engine names the reason";
  EXPECT_TRUE(list_->ListTable()->Active());
  EXPECT_EQ(list_->MGetWebSiteCount(), 3);
}

}  // namespace
}  // namespace tuvaro::ui
