#pragma once

// The main window on a seeded data folder, with partners whose fields the tests of the partner
// list and the record editor choose.

#include <QComboBox>
#include <QLabel>
#include <QTableView>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/project/project.h"
#include "core/project/project_file.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "main_form_fixture.h"
#include "partners/my_database_utilities.h"
#include "ui/partners/partner_grid_model.h"

namespace tuvaro::ui {

class PartnerGridTest : public MainFormTest {
 protected:
  using TFieldValues = std::initializer_list<std::pair<const char*, std::string>>;

  // Writes the project file with one project whose list filter and search term are these.
  void SeedProject(const char* name, const std::string& filter = {},
                   const std::string& searchTerm = {}) {
    auto project = std::make_unique<core::TProject>(name);
    project->ListWebSitesFilter = filter;
    project->LastSearchTerm = searchTerm;
    core::Projects().push_back(std::move(project));
    core::SaveProjects();
    core::Projects().clear();
  }

  // Sets fields of the partner `url` of project `name` (the window is not running).
  void SetPartnerFields(const char* name, const char* url, TFieldValues values) {
    dataset::TVDBDatabase database;
    dataset::TVDBTable table;
    dataset::TVDBQuery query;
    ASSERT_TRUE(partners::ConnectProjectDatabase(&database, &table, &query,
                                                 DataFile(core::DatabaseFileNameFor(name))));
    table.Open();
    ASSERT_TRUE(table.Locate("URL", {dataset::TVariant(std::string(url))}, 0)) << url;
    table.Edit();
    for (const auto& [field, value] : values) {
      dataset::TField& target = table.FieldByName(field);
      if (target.DataType() == dataset::TFieldType::ftBoolean) {
        target.SetAsBoolean(value == "True");
      } else {
        target.SetAsString(value);
      }
    }
    table.Post();
    table.Close();
    ASSERT_TRUE(partners::DisconnectProjectDatabase(&database, &table, &query));
  }

  // The grid row showing `url`, -1 when none.
  int RowOf(const char* url) const { return form_->Partners().ListGridModel()->RowOfKey(url); }

  void FocusRow(int row, int column = 0) {
    Grid()->setCurrentIndex(Grid()->model()->index(row, column));
  }

  void ChooseFilter(std::string_view item) {
    auto* box = Find<QComboBox>("ListComboBox");
    box->setCurrentIndex(box->findText(QString::fromUtf8(item.data(), item.size())));
    form_->Grid().ListComboBoxChange();
  }

  QString LinkCountText() const { return Find<QLabel>("StatusBar1Panel1")->text(); }

  std::string Field(const char* name) const {
    return form_->Partners().ListTable()->FieldByName(name).AsString();
  }
};

}  // namespace tuvaro::ui
