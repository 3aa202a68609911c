// Writes the project "Big List" with a given number of partners into a data folder, through the
// partner table's own definition, as the program makes a project's table:
//   partner_project DATA_FOLDER [PARTNERS [CYRILLIC_EVERY]]   (100,000 partners by default)
// The folder gets the project file, an Options.ini that starts no update check and the table.
// The partners are the sample list of the partner list's benchmark; with CYRILLIC_EVERY n, every
// n-th partner's link text begins with a Cyrillic text in capitals (none by default).

#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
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
#include "tools/partner_project/sample_partners.h"

namespace {

using namespace tuvaro;

constexpr char kProjectName[] = "Big List";

void WriteProject(const std::string& folder) {
  auto project = std::make_unique<core::TProject>(kProjectName);
  project->URL = "http://www.big-list.test/";
  core::Projects().push_back(std::move(project));
  core::SaveProjects();
  core::Projects().clear();
  std::ofstream(folder + "/Options.ini", std::ios::binary)
      << "[TUVARO]\r\nCheckForUpdatesInterval=Never\r\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::cerr << "usage: partner_project DATA_FOLDER [PARTNERS [CYRILLIC_EVERY]]\n";
    return 2;
  }
  const std::string folder = argv[1];
  const int count = argc >= 3 ? std::atoi(argv[2]) : 100000;
  const int cyrillicEvery = argc == 4 ? std::atoi(argv[3]) : 0;
  if (count < 0 || cyrillicEvery < 0) {
    std::cerr << "the numbers must not be negative\n";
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
    sample::ForEachSamplePartner(
        count,
        [&](int, const sample::TSamplePartner& row) { sample::AppendSamplePartner(table, row); },
        cyrillicEvery);
    table.Close();
    partners::DisconnectProjectDatabase(&database, &table, &query);
    dataset::FinalizeSessions();
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return 1;
  }
  return 0;
}
