#include "partners/my_database_utilities.h"

#include <array>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include "core/base/assertion.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "dataset/index_defs.h"
#include "dataset/restructure_defs.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_session.h"
#include "dataset/vdb_table.h"
#include "partners/partner_record.h"

namespace tuvaro::partners {
namespace {

struct TPartnerIndex {
  std::string_view Name;
  std::string_view Field;
  uint8_t Options;
};

// IdxURL keeps two partners whose addresses differ only in letter case out of the table.
constexpr std::array<TPartnerIndex, 4> kPartnerIndexes{{
    {"IdxURL", kURLField, dataset::ixPrimary | dataset::ixUnique | dataset::ixCaseInsensitive},
    {"IdxStatus", kStatusField, dataset::ixCaseInsensitive},
    {"IdxDomain", kDomainField, dataset::ixCaseInsensitive},
    {"IdxIncludeInLD", kIncludeInDirectoryField, 0},
}};

// The folder part of `fileName` with its trailing '/', and the file-name part.
std::string_view FolderOf(std::string_view fileName) {
  const std::size_t slash = fileName.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : fileName.substr(0, slash + 1);
}

void DeclarePartnerTable(dataset::TVDBTable& table) {
  table.FieldDefs().Clear();
  for (const TPartnerField& field : kPartnerFields) {
    table.FieldDefs().Add(field.Name, field.DataType, field.Size, field.Required);
  }
  table.IndexDefs().Clear();
  for (const TPartnerIndex& index : kPartnerIndexes) {
    table.IndexDefs().Add(index.Name, index.Field, index.Options);
  }
}

// Runs `step`; false when it raised. The callers decide what a failure means, so nothing is shown.
template <class Step>
bool Succeeds(Step&& step) {
  try {
    step();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

bool ConnectProjectDatabase(dataset::TVDBDatabase* database, dataset::TVDBTable* table,
                            dataset::TVDBQuery* query, std::string_view fileName) {
  core::Assert(database != nullptr && table != nullptr && query != nullptr,
               "ConnectProjectDatabase: no component");
  return Succeeds([&] {
    const std::string databaseName = ProjectDatabaseName(fileName);
    database->SetConnected(false);
    database->SetDirectory(FolderOf(fileName));
    database->SetSessionName("");
    // The partners and projects the user saw saved survive a power cut: each commit of theirs is
    // on the disk before it returns.
    dataset::DefaultSession().SetForceBufferFlush(true);
    database->SetDatabaseName(databaseName);
    table->Close();
    table->SetDatabaseName(databaseName);
    table->SetExclusive(true);
    table->SetTableName(TableFileNameOf(fileName));
    table->SetSessionName(database->SessionName());
    query->Close();
    query->SetDatabaseName(databaseName);
    query->SetFiltered(false);
    query->SetRequestLive(true);
    query->SetSessionName(database->SessionName());
  });
}

bool DefineProjectTable(dataset::TVDBTable* table) {
  core::Assert(table != nullptr, "DefineProjectTable: no table");
  return Succeeds([&] {
    DeclarePartnerTable(*table);
    if (!table->TableExists()) table->CreateTable();
  });
}

std::vector<std::string> MissingPartnerIndexes(dataset::TVDBTable& table) {
  table.IndexDefs().Update();
  const dataset::TIndexDefs& present = table.IndexDefs();
  std::vector<std::string> missing;
  for (const TPartnerIndex& index : kPartnerIndexes) {
    // The engine keeps the primary index without its name.
    bool found = present.IndexOf(index.Name) >= 0;
    for (std::size_t i = 0; !found && i < present.Count(); ++i) {
      found = (index.Options & dataset::ixPrimary) != 0 && present[i].Has(dataset::ixPrimary);
    }
    if (!found) missing.emplace_back(index.Name);
  }
  return missing;
}

void RestorePartnerIndexes(dataset::TVDBTable& table) {
  dataset::TRestructureIndexDefs& indexes = table.RestructureIndexDefs();
  indexes.Clear();
  for (const TPartnerIndex& index : kPartnerIndexes) {
    indexes.Add(index.Name, index.Field, index.Options);
  }
  table.RestructureTable();
}

bool DisconnectProjectDatabase(dataset::TVDBDatabase* database, dataset::TVDBTable* table,
                               dataset::TVDBQuery* query) {
  core::Assert(database != nullptr && table != nullptr && query != nullptr,
               "DisconnectProjectDatabase: no component");
  return Succeeds([&] {
    database->SetConnected(false);
    database->SetDirectory("");
    database->SetDatabaseName("");
    table->Close();
    table->SetDatabaseName("");
    table->SetExclusive(false);
    table->SetTableName("");
    query->Close();
    query->SetDatabaseName("");
  });
}

std::string_view TableFileNameOf(std::string_view fileName) {
  return fileName.substr(FolderOf(fileName).size());
}

std::string ProjectDatabaseName(std::string_view fileName) {
  std::string result;
  for (const char c : TableFileNameOf(fileName)) {
    if (c != '.') result += c;
  }
  return result;
}

std::string CleanProjectName(std::string_view name) {
  std::string cleaned = core::ReplaceInvalidFileNameChars(core::TrimBlanks(name), "");
  cleaned = core::ReplaceText(cleaned, "'", "", true);
  // Trimmed again: a blank next to a removed character would otherwise end up at an end of the
  // name, and a project name that does not read back unchanged from the project file loses its
  // table.
  return std::string(core::TrimBlanks(cleaned));
}

}  // namespace tuvaro::partners
