// Writes the project "Big List" with a given number of partners into a data folder, through the
// partner table's own definition, as the program makes a project's table:
//   partner_project DATA_FOLDER [PARTNERS]   (100,000 by default)
// The folder gets the project file, an Options.ini that starts no update check and the table.
// Statuses, categories, texts and flags vary as in a list a search has filled and a user has
// worked; the rows are the same on every run.

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_session.h"
#include "dataset/vdb_table.h"
#include "partners/my_database_utilities.h"
#include "platform/user_data_folder.h"

namespace {

using namespace tuvaro;

constexpr char kProjectName[] = "Big List";

std::string Words(std::mt19937& random, std::size_t count) {
  static const char* const kWords[] = {"link",   "partner", "site", "page", "web",    "shop",
                                       "garden", "travel",  "news", "blog", "review", "offer"};
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ' ';
    text += kWords[random() % 12];
  }
  return text;
}

void WriteProject(const std::string& folder) {
  auto project = std::make_unique<core::TProject>(kProjectName);
  project->URL = "http://www.big-list.test/";
  core::Projects().push_back(std::move(project));
  core::SaveProjects();
  core::Projects().clear();
  std::ofstream(folder + "/Options.ini", std::ios::binary)
      << "[TUVARO]\r\nCheckForUpdatesInterval=Never\r\n";
}

void WritePartners(dataset::TVDBTable& table, int count) {
  static const std::string_view kStatuses[] = {
      core::kStatusUndecided, core::kStatusRequestNotSent,        core::kStatusWaitingForAnswer,
      core::kStatusLinksBack, core::kStatusDoesNotWantToLinkBack, core::kStatusNotRelevant};
  std::mt19937 random(17);
  for (int i = 0; i < count; ++i) {
    const std::string domain =
        "site" + std::to_string(random() % 1000000) + "-" + std::to_string(i) + ".example";
    table.Append();
    const auto set = [&](const char* name, const std::string& text) {
      table.FieldByName(name).SetAsString(text);
    };
    for (const char* stamp :
         {"CrawlDate", "LastEmailDate", "LinkRequestDate", "LinksBackCheckDate"})
      set(stamp, "20250101000000");
    set("URL", "http://www." + domain + "/" + std::to_string(random() % 1000));
    set("Domain", domain);
    set("Status", std::string(kStatuses[random() % 6]));
    set("Title", Words(random, 2 + random() % 6));
    set("LinksPageLinkText", Words(random, 1 + random() % 4));
    set("LinksPageCategory", "category " + std::to_string(random() % 20));
    set("LinksPageSubCategory", "sub " + std::to_string(random() % 50));
    if (random() % 3 == 0) set("Contact", "info@" + domain);
    if (random() % 4 == 0) set("Notes", Words(random, 10 + random() % 40));
    table.FieldByName("Relevance").SetAsInteger(static_cast<int>(random() % 101));
    table.FieldByName("LinksBack").SetAsBoolean(random() % 4 == 0);
    table.FieldByName("IncludeInDirectory").SetAsBoolean(random() % 2 == 0);
    table.FieldByName("LinksToCompetitors").SetAsBoolean(random() % 10 == 0);
    table.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(200);
    table.Post();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: partner_project DATA_FOLDER [PARTNERS]\n";
    return 2;
  }
  const std::string folder = argv[1];
  const int count = argc == 3 ? std::atoi(argv[2]) : 100000;
  if (count < 0) {
    std::cerr << "the number of partners must not be negative\n";
    return 2;
  }
  try {
    platform::SetUserDataFolderOverride(folder);
    dataset::InitializeSessions();
    WriteProject(folder);
    dataset::TVDBDatabase database;
    dataset::TVDBTable table;
    dataset::TVDBQuery query;
    if (!partners::ConnectProjectDatabase(&database, &table, &query,
                                          folder + "/" + core::DatabaseFileNameFor(kProjectName)) ||
        !partners::DefineProjectTable(&table)) {
      std::cerr << "the partner table could not be defined\n";
      return 1;
    }
    table.Open();
    WritePartners(table, count);
    table.Close();
    partners::DisconnectProjectDatabase(&database, &table, &query);
    dataset::FinalizeSessions();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
