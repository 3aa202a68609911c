#pragma once

// A data folder of its own, taken as the program's, where the partner tables of projects are
// created and seeded: the ground of the partner tests that work on real tables.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/text/text_utilities.h"
#include "dataset/field.h"
#include "dataset/session_fixture.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "partners/my_database_utilities.h"
#include "platform/user_data_folder.h"
#include "support/temporary_folder.h"

namespace tuvaro::partners {

// Appends to the open partner table an undecided partner `url` of domain partner.test, every date
// never, and leaves it unposted, so that a test can set other fields first.
inline void AppendSeededPartner(dataset::TVDBTable& table, const std::string& url) {
  table.Append();
  for (const char* stamp :
       {"CrawlDate", "LastEmailDate", "LinkRequestDate", "LinksBackCheckDate"}) {
    table.FieldByName(stamp).SetAsString(core::kNeverTimestamp);
  }
  table.FieldByName("Domain").SetAsString("partner.test");
  table.FieldByName("IncludeInDirectory").SetAsBoolean(true);
  table.FieldByName("LinksBack").SetAsBoolean(false);
  table.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(200);
  table.FieldByName("LinksToCompetitors").SetAsBoolean(false);
  table.FieldByName("Relevance").SetAsInteger(50);
  table.FieldByName("Status").SetAsString(core::kStatusUndecided);
  table.FieldByName("URL").SetAsString(url);
}

// Creates the partner table `databasePath` with a partner as AppendSeededPartner makes it per URL.
// The sessions must be started.
inline void SeedPartnerTable(const std::string& databasePath,
                             std::initializer_list<const char*> urls) {
  dataset::TVDBDatabase database;
  dataset::TVDBTable table;
  dataset::TVDBQuery query;
  ASSERT_TRUE(ConnectProjectDatabase(&database, &table, &query, databasePath));
  ASSERT_TRUE(DefineProjectTable(&table));
  table.Open();
  for (const char* url : urls) {
    AppendSeededPartner(table, url);
    table.Post();
  }
  table.Close();
  ASSERT_TRUE(DisconnectProjectDatabase(&database, &table, &query));
}

// The sessions started and a temporary folder standing for the user's data folder, so that a
// project's table lives there.
class PartnerFolderTest : public dataset::testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    platform::SetUserDataFolderOverride(folder_.Path());
  }
  void TearDown() override {
    platform::SetUserDataFolderOverride("");
    SessionFixture::TearDown();
  }

  // Creates the partner table of project `name` with a partner per URL.
  void SeedPartners(const char* name, std::initializer_list<const char*> urls) {
    SeedPartnerTable(folder_.File(core::DatabaseFileNameFor(name)), urls);
  }

  test_support::TemporaryFolder folder_;
};

}  // namespace tuvaro::partners
