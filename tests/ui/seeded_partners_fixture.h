/*
 * Writes a project and its partner table to disk through the program's own functions, then lets go
 * of both, so that a test opens them from their files as a user's project would be. SeedSite saves
 * the project list first, empties it in memory, and then fills the table row by row from the
 * SeededPartner values. It must run before the test opens the project.
 */
#pragma once

// The main window on a project whose partners the test describes field by field, for the tests of
// the commands that read every partner (exports, statistics).

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "core/project/project_file.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "ui/main_form_fixture.h"
#include "ui/modal_answer.h"
#include "ui/save_dialog_answer.h"

namespace tuvaro::ui {

// A URL alone is enough: such a partner is included, does not link back and has a relevance of 50.
struct SeededPartner {
  std::string URL;
  // Text fields by name (Status, LinksPageCategory, Notes, LastEmailDate, ...).
  std::map<std::string, std::string> Texts;
  bool LinksBack = false;
  bool Included = true;
  int Relevance = 50;
};

class SeededPartnersTest : public MainFormTest {
 protected:
  // Answers still waiting for a dialog are dropped first, so that they cannot reach one in a later
  // test.
  void TearDown() override {
    CancelPendingModalAnswers();
    MainFormTest::TearDown();
  }

  // Writes the project "My Site" (with `configure` applied) and its partners, in this order.
  void SeedSite(const std::vector<SeededPartner>& partners,
                const std::function<void(core::TProject&)>& configure = {}) {
    auto project = std::make_unique<core::TProject>("My Site");
    // Runs before the save, so its changes reach the file. The database name below is built from
    // "My Site", so the project's name should be left alone here.
    if (configure) configure(*project);
    core::Projects().push_back(std::move(project));
    core::SaveProjects();
    core::Projects().clear();
    dataset::TVDBDatabase database;
    dataset::TVDBTable table;
    dataset::TVDBQuery query;
    // A failed ASSERT leaves only SeedSite, not the calling test, which goes on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(partners::ConnectProjectDatabase(&database, &table, &query,
                                                 DataFile(core::DatabaseFileNameFor("My Site"))));
    ASSERT_TRUE(partners::DefineProjectTable(&table));
    table.Open();
    for (const SeededPartner& partner : partners) {
      table.Append();
      for (const char* stamp :
           {"CrawlDate", "LastEmailDate", "LinkRequestDate", "LinksBackCheckDate"}) {
        table.FieldByName(stamp).SetAsString("00000000000000");
      }
      table.FieldByName("Domain").SetAsString("partner.test");
      table.FieldByName("Status").SetAsString(core::kStatusUndecided);
      table.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(200);
      table.FieldByName("LinksToCompetitors").SetAsBoolean(false);
      table.FieldByName("URL").SetAsString(partner.URL);
      table.FieldByName("IncludeInDirectory").SetAsBoolean(partner.Included);
      table.FieldByName("LinksBack").SetAsBoolean(partner.LinksBack);
      table.FieldByName("Relevance").SetAsInteger(partner.Relevance);
      // Written last, so an entry here replaces a default set above: {"Status", "x"} wins over
      // kStatusUndecided, and "Domain" or a stamp can be changed the same way.
      for (const auto& [field, value] : partner.Texts) table.FieldByName(field).SetAsString(value);
      table.Post();
    }
    // The table is closed and the connection given up, so that the program can open the file
    // through its own.
    table.Close();
    ASSERT_TRUE(partners::DisconnectProjectDatabase(&database, &table, &query));
  }

  std::vector<std::string> MessageTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_.Boxes()) texts.push_back(box.text);
    return texts;
  }
};

}  // namespace tuvaro::ui
