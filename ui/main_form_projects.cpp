#include <QCollator>
#include <QComboBox>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <filesystem>

#include "core/message_box.h"
#include "core/project.h"
#include "core/qt/combo_box_utilities.h"
#include "core/qt/qt_text.h"
#include "dataset/vdb_table.h"
#include "ui/main_form.h"
#include "ui/my_database_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kCouldNotCreateDatabaseMessage = "Could not create the database file.";

// Sorts the projects by name in the user's language without regard to case; projects whose names
// compare equal keep their order.
void SortProjectsByName() {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(core::Projects().begin(), core::Projects().end(),
                   [&collator](const auto& first, const auto& second) {
                     return collator.compare(core::ToQString(first->Name),
                                             core::ToQString(second->Name)) < 0;
                   });
}

}  // namespace

void TMainForm::MFillProjectsComboBox(std::string_view nameToSelect) {
  SortProjectsByName();
  projectsComboBox_->clear();
  for (const auto& project : core::Projects()) {
    projectsComboBox_->addItem(core::ToQString(project->Name));
  }
  core::FitComboDropDownWidth(projectsComboBox_, -1);
  if (!nameToSelect.empty()) core::SelectComboItem(projectsComboBox_, nameToSelect);
  if (projectsComboBox_->count() == 0) return;
  if (projectsComboBox_->currentIndex() < 0) projectsComboBox_->setCurrentIndex(0);
  ProjectsComboBoxClick();
  if (CurrentProject == nullptr && !programEnded_) {
    core::ShowMessageBox(this, kNotEnoughMemoryToStartMessage, '!');
    EndProgram(1);
  }
}

void TMainForm::ProjectsComboBoxClick() {
  MPostChanges();
  const int index = projectsComboBox_->currentIndex();
  const auto& projects = core::Projects();
  CurrentProject = index >= 0 && index < static_cast<int>(projects.size())
                       ? projects[static_cast<std::size_t>(index)].get()
                       : nullptr;
  if (CurrentProject != nullptr && !OpenCurrentProjectTable()) return;
  MUpdateLinkCountText();
  MUpdateControls();
}

bool TMainForm::OpenCurrentProjectTable() {
  try {
    ConnectProjectDatabase(listDatabase_.get(), listTable_.get(), listQuery_.get(),
                           CurrentProject->DatabasePath);
    if (!std::filesystem::exists(CurrentProject->DatabasePath) &&
        !DefineProjectTable(listTable_.get())) {
      core::ShowMessageBox(this, kCouldNotCreateDatabaseMessage, '!');
      EndProgram(1);
      return false;
    }
    ReadCategoryLists();
    InstallGridRowHandler();
  } catch (const std::exception&) {
    // The window then shows an empty list; the control states are still set.
  }
  OpenListTable();
  ComponentAs<QTreeWidget>("BrokenLinksListView")->clear();
  RefillTemplateList();
  return true;
}

void TMainForm::OpenListTable() {
  try {
    listTable_->Open();
  } catch (const std::exception& error) {
    // Most often another copy of the program holds the table: an empty list without a word
    // would look like lost partners.
    core::ShowMessageBox(this, error.what(), '!');
  }
}

}  // namespace tuvaro::ui
