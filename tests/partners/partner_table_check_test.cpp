// The integrity check of a project's partner table: an index file that lost the definitions it
// held is rebuilt by the engine with the record order alone; the check gives the partner table
// its own indexes back, with every partner kept.

#include "partners/partner_table_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "engine/base/engine_error.h"
#include "partner_folder_fixture.h"
#include "partners/my_database_utilities.h"

namespace tuvaro::partners {
namespace {

using Lines = std::vector<std::string>;

class PartnerTableCheckTest : public PartnerFolderTest {
 protected:
  void SetUp() override {
    PartnerFolderTest::SetUp();
    path_ = folder_.File(core::DatabaseFileNameFor("Alpha"));
    SeedPartners("Alpha", {"http://www.a.test/", "http://www.b.test/", "http://www.c.test/"});
  }

  // Repairs the table as the integrity window does, beside the components of the main window
  // that register its database; its lines in `lines`.
  bool Repair(Lines& lines) {
    dataset::TVDBDatabase database;
    dataset::TVDBTable table;
    dataset::TVDBQuery query;
    EXPECT_TRUE(ConnectProjectDatabase(&database, &table, &query, path_));
    TPartnerTableCheck check;
    check.OnRepairLine = [&lines](std::string_view line) { lines.emplace_back(line); };
    check.Attach(path_);
    const bool clean = check.Repair();
    check.Detach();
    return clean;
  }

  std::string path_;
};

TEST_F(PartnerTableCheckTest, ALostIndexFileGetsThePartnerIndexesBackWithEveryPartner) {
  std::filesystem::remove(std::filesystem::path(path_).replace_extension(".IDX"));
  Lines lines;
  EXPECT_FALSE(Repair(lines));
  for (const char* name : {"IdxURL", "IdxStatus", "IdxDomain", "IdxIncludeInLD"}) {
    const std::string line =
        std::string("Index ") + name + " rebuilt from the partner table's definition";
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end())
        << ::testing::PrintToString(lines);
  }
  Lines again;
  EXPECT_TRUE(Repair(again)) << ::testing::PrintToString(again);

  dataset::TVDBDatabase database;
  dataset::TVDBTable table;
  dataset::TVDBQuery query;
  ASSERT_TRUE(ConnectProjectDatabase(&database, &table, &query, path_));
  EXPECT_EQ(MissingPartnerIndexes(table), Lines{});
  table.Open();
  EXPECT_EQ(table.GetTableRecordCount(), 3);
  // The primary index is unique again: a URL differing only in case is refused.
  AppendSeededPartner(table, "http://www.A.test/");
  EXPECT_THROW(table.Post(), std::exception);
  table.Cancel();
  table.Close();
  ASSERT_TRUE(DisconnectProjectDatabase(&database, &table, &query));
}

engine::EVDBEngineError EngineError(uint16_t code) { return {code, 0, 0, {}}; }

TEST(IsTableDamageTest, TellsDamagedFilesFromATableInUse) {
  EXPECT_TRUE(IsTableDamage(EngineError(engine::VDB_HEADERCORRUPT)));
  EXPECT_TRUE(IsTableDamage(EngineError(engine::VDB_OLDVERSION)));
  EXPECT_FALSE(IsTableDamage(EngineError(engine::VDB_OSEACCES)));
  EXPECT_FALSE(IsTableDamage(std::runtime_error("no engine error")));
}

}  // namespace
}  // namespace tuvaro::partners
