/*
 * Keeps the global project list, the projects combo box and the session's current project in step,
 * and carries out the commands that add, duplicate, edit and remove projects. A command changes
 * the list and then calls MFillProjectsComboBox, which sorts, refills and selects, and ends in
 * ProjectsComboBoxClick to make the selected project current and open its table. The combo box and
 * the list must have the same order, since a project is found by the combo box index. Commands
 * that touch table files disconnect the partner list first. The changed list is saved last.
 */
#include <QApplication>
#include <QCollator>
#include <QComboBox>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QTreeWidget>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <new>
#include <vector>

#include "core/base/assertion.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/file_utilities.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/qt/qt_text.h"
#include "core/text/text_utilities.h"
#include "partners/my_database_utilities.h"
#include "platform/file_io.h"
#include "platform/message_box.h"
#include "ui/dialogs/projects/edit_project_form.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/pages/grid_panel.h"
#include "ui/main_window/pages/link_check_page.h"
#include "ui/main_window/pages/link_pages_page.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/support/combo_box_utilities.h"
#include "ui/support/project_saving.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kCouldNotCreateDatabaseMessage = "Could not create the database file.";
constexpr std::string_view kNewProjectCaption = "Create New Project";
constexpr std::string_view kEditProjectCaption = "Edit Project";
constexpr std::string_view kNoMemoryToCreateMessage =
    "There is not enough memory to create a new project.";
constexpr std::string_view kNoMemoryToDuplicateMessage =
    "There is not enough memory to duplicate the project.";
constexpr std::string_view kNoMemoryToEditMessage =
    "There is not enough memory to edit the project.";
constexpr std::string_view kOnlyProjectMessage =
    "Sorry, you cannot remove the current project because it is the only one.";
// MRemoveProject puts the project's name in place of %0.
constexpr std::string_view kRemoveProjectQuestion =
    "Do you really want to remove the project \"%0\"?\r\n\r\nAll information will be lost. This "
    "operation is not undoable.";

// Sorts the projects by name in the user's language without regard to case; projects whose names
// compare equal keep their order.
void SortProjectsByName() {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(core::Projects().begin(), core::Projects().end(),
                   [&collator](const auto& first, const auto& second) {
                     // A strict "less than" is what std::stable_sort requires; names that compare
                     // equal must give false both ways round.
                     return collator.compare(core::ToQString(first->Name),
                                             core::ToQString(second->Name)) < 0;
                   });
}

// The project dialog set up with `caption` on `project` (a new project when null); null after
// the command's own memory message when it cannot be made.
std::unique_ptr<TEditProjectForm> NewProjectDialog(QWidget* owner, std::string_view caption,
                                                   const core::TProject* project,
                                                   std::string_view noMemoryMessage) {
  // A thrown bad_alloc and a Setup that returns false end alike, in the message below and a null
  // result, so callers only have to test for null and return.
  try {
    auto dialog = std::make_unique<TEditProjectForm>(owner);
    if (dialog->Setup(caption, project)) return dialog;
  } catch (const std::bad_alloc&) {
  }
  core::ShowMessageBox(owner, noMemoryMessage, '!');
  return nullptr;
}

// Copies the table files of `fromDataPath` over those of `toDataPath`. A file that cannot be
// copied is left out: the copy then starts with an empty table, made when it is first selected.
void CopyTableFiles(const std::string& fromDataPath, const std::string& toDataPath) {
  const std::vector<std::string> from = core::TableFilePaths(fromDataPath);
  const std::vector<std::string> to = core::TableFilePaths(toDataPath);
  // Files are paired by position, so TableFilePaths has to give the same number of files in the
  // same order for both data paths.
  for (size_t i = 0; i < from.size(); ++i) {
    // With an error code the copy reports failure instead of throwing, so one failed file does not
    // stop the rest.
    std::error_code ignored;
    std::filesystem::copy_file(from[i], to[i], std::filesystem::copy_options::overwrite_existing,
                               ignored);
  }
}

}  // namespace

// Rebuilds the combo box from the sorted list and applies the selection. The sort has to come
// before the filling, because SelectedProject uses the combo box index as an index into the list.
void TMainForm::MFillProjectsComboBox(std::string_view nameToSelect) {
  SortProjectsByName();
  projectsComboBox_->clear();
  for (const auto& project : core::Projects()) {
    projectsComboBox_->addItem(core::ToQString(project->Name));
  }
  ui::FitComboDropDownWidth(projectsComboBox_, -1);
  if (!nameToSelect.empty()) ui::SelectComboItem(projectsComboBox_, nameToSelect);
  // With no projects there is nothing to apply, and the current project is left as it was;
  // FormCreate handles the empty list itself.
  if (projectsComboBox_->count() == 0) return;
  // Falls back to the first project when no item is selected at this point.
  if (projectsComboBox_->currentIndex() < 0) projectsComboBox_->setCurrentIndex(0);
  ProjectsComboBoxClick();
  // A project was selected, so a null current project means the switch failed. The programEnded_
  // test avoids a second message after OpenCurrentProjectTable has already reported its own
  // failure and ended the program.
  if (CurrentProject() == nullptr && !programEnded_) {
    core::ShowMessageBox(this, kNotEnoughMemoryToStartMessage, '!');
    EndProgram(1);
  }
}

// Null when nothing is selected (index -1) or when the index lies beyond the list. With three
// projects, the indexes 0 to 2 give a project.
core::TProject* TMainForm::SelectedProject() const {
  const int index = projectsComboBox_->currentIndex();
  const auto& projects = core::Projects();
  return index >= 0 && index < static_cast<int>(projects.size())
             ? projects[static_cast<std::size_t>(index)].get()
             : nullptr;
}

void TMainForm::ProjectsComboBoxClick() {
  // Pending grid edits are posted while the old project is still current; after the switch they
  // would meet another project's table.
  gridPanel_->MPostChanges();
  const core::TProject* const previous = CurrentProject();
  session_->SetCurrentProject(SelectedProject());
  // A false result means the program is ending, so the pages are not refreshed. Having no current
  // project is no failure: the link count and the controls are still updated.
  if (CurrentProject() != nullptr && !OpenCurrentProjectTable()) return;
  // The last link check's results belong to the project checked: they stay when the same project
  // is applied again (after its dialog was cancelled or confirmed, or its table reopened).
  if (CurrentProject() != previous) linkCheckPage_->ClearBrokenLinks();
  MUpdateLinkCountText();
  MUpdateControls();
}

// Returns false only when a missing database file could not be created, after telling the user and
// ending the program. An exception inside the try block still leads to true.
bool TMainForm::OpenCurrentProjectTable() {
  try {
    partners_->ConnectTo(CurrentProject()->DatabasePath);
    // DefineTable runs only when the file does not exist, so an existing database is not defined
    // anew.
    if (!std::filesystem::exists(CurrentProject()->DatabasePath) &&
        !partners_->Table().DefineTable()) {
      core::ShowMessageBox(this, kCouldNotCreateDatabaseMessage, '!');
      EndProgram(1);
      return false;
    }
    ReadCategoryLists();
    gridPanel_->InstallGridRowHandler();
  } catch (const std::exception&) {
    // The window then shows an empty list; the control states are still set.
  }
  // Outside the try block, so that the list and the templates are handled even after an exception
  // above.
  partners_->OpenListTable();
  linkPagesPage_->MFillTemplateListView();
  return true;
}

void TMainForm::ConnectProjectCommands() {
  for (const auto& [button, command] :
       {std::pair{topBar_.AddProjectBitBtn, &TMainForm::MAddNewProject},
        std::pair{topBar_.DuplicateProjectBitBtn, &TMainForm::MDuplicateProject},
        std::pair{topBar_.EditProjectBitBtn, &TMainForm::MEditProject},
        std::pair{topBar_.RemoveProjectBitBtn, &TMainForm::MRemoveProject}}) {
    // The member pointer is copied into the lambda, because the pair it comes from is gone once
    // the loop ends.
    connect(button, &QPushButton::clicked, this, [this, command = command] { (this->*command)(); });
  }
}

void TMainForm::MAddNewProject() {
  std::unique_ptr<TEditProjectForm> dialog =
      NewProjectDialog(this, kNewProjectCaption, nullptr, kNoMemoryToCreateMessage);
  if (dialog == nullptr) return;
  dialog->exec();
  // A null project means the dialog gave no result; the list then stays unchanged, but the options
  // are still saved below.
  if (const core::TProject* edited = dialog->GetProject(); edited != nullptr) {
    auto project = std::make_unique<core::TProject>(core::kNewProjectName);
    *project = *edited;
    // The name is copied out first, since the pointer is empty after the move into the list.
    const std::string name = project->Name;
    core::Projects().push_back(std::move(project));
    MFillProjectsComboBox(name);
    SaveProjectsTellingWhy();
  }
  dialog.reset();
  core::SaveOptions();
}

// Works on a separate copy that joins the list only after the dialog has given a result and the
// table files have been copied. Leaving earlier just discards the copy.
void TMainForm::MDuplicateProject() {
  core::Assert(CurrentProject() != nullptr, "MDuplicateProject: no current project");
  std::unique_ptr<core::TProject> copy;
  try {
    copy = std::make_unique<core::TProject>(core::kNewProjectName);
    copy->AssignAsCopy(*CurrentProject());
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNoMemoryToDuplicateMessage, '!');
    return;
  }
  std::unique_ptr<TEditProjectForm> dialog =
      NewProjectDialog(this, kNewProjectCaption, copy.get(), kNoMemoryToDuplicateMessage);
  if (dialog == nullptr) return;
  dialog->exec();
  const core::TProject* edited = dialog->GetProject();
  if (edited == nullptr) return;
  *copy = *edited;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The tables are disconnected while their files are copied, then connected again to the
  // original, which stays current until MFillProjectsComboBox selects the copy.
  partners_->Disconnect();
  CopyTableFiles(CurrentProject()->DatabasePath, copy->DatabasePath);
  partners_->ConnectTo(CurrentProject()->DatabasePath);
  QApplication::restoreOverrideCursor();
  const std::string name = copy->Name;
  core::Projects().push_back(std::move(copy));
  MFillProjectsComboBox(name);
  SaveProjectsTellingWhy();
}

void TMainForm::MEditProject() {
  core::Assert(CurrentProject() != nullptr, "MEditProject: no current project");
  // Read before the disconnect, so that the same partner can be focused again once the table is
  // reopened.
  const std::string focusedURL = partners_->FocusedPartnerURL();
  std::unique_ptr<TEditProjectForm> dialog =
      NewProjectDialog(this, kEditProjectCaption, CurrentProject(), kNoMemoryToEditMessage);
  if (dialog == nullptr) return;
  {
    // The dialog may rename the table files.
    const QScopedValueRollback<bool> holdLinkCount(linkCountHeld_, true);
    partners_->Disconnect();
    dialog->exec();
  }
  // The values are assigned into the existing object, so pointers to it stay valid and
  // ProjectsComboBoxClick sees the same project and keeps its link check results.
  if (const core::TProject* edited = dialog->GetProject(); edited != nullptr) {
    *CurrentProject() = *edited;
  }
  // Needed after a cancelled dialog too, because the table was disconnected before it opened. The
  // path is read afresh, as the edit may have changed it.
  partners_->ConnectTo(CurrentProject()->DatabasePath);
  MFillProjectsComboBox(CurrentProject()->Name);
  if (!partners_->Table().Active()) partners_->OpenListTable();
  dialog.reset();
  partners_->LocatePartner(focusedURL);
  SaveProjectsTellingWhy();
  core::SaveOptions();
}

void TMainForm::MRemoveProject() {
  core::Assert(CurrentProject() != nullptr, "MRemoveProject: no current project");
  // Keeps at least one project in the list.
  if (core::Projects().size() < 2) {
    core::ShowMessageBox(this, kOnlyProjectMessage, '!');
    return;
  }
  const std::string question =
      core::ReplaceText(kRemoveProjectQuestion, "%0", CurrentProject()->Name, false);
  if (core::ShowMessageBox(this, question, '?') != platform::kButtonYes) return;

  const int index = projectsComboBox_->currentIndex();
  // The files are deleted only after the disconnect, so the partner list is no longer using them.
  partners_->Disconnect();
  for (const std::string& file : core::TableFilePaths(CurrentProject()->DatabasePath)) {
    core::DeleteFileForced(file);
  }
  auto& projects = core::Projects();
  const std::string removedName = CurrentProject()->Name;
  // Cleared before the erase, which destroys the project; the session would otherwise hold a
  // dangling pointer. The name was copied above for the same reason.
  session_->SetCurrentProject(nullptr);
  const auto removed = std::find_if(projects.begin(), projects.end(), [&](const auto& project) {
    return project->Name == removedName;
  });
  if (removed != projects.end()) projects.erase(removed);

  projectsComboBox_->removeItem(index);
  // Selects the project that followed the removed one, or the new last one. Removing index 2 of
  // three leaves two items, and min(2, 1) gives 1; removing index 0 gives 0.
  const int next = std::min(index, projectsComboBox_->count() - 1);
  MFillProjectsComboBox(projectsComboBox_->itemText(next).toStdString());
  SaveProjectsTellingWhy();
}

// The ui:: qualifier is needed to reach the free function, which this member of the same name
// would otherwise hide.
void TMainForm::SaveProjectsTellingWhy() {
  // A full disk or a folder made read-only: the user is told why, and whatever runs after (at
  // shutdown the options above all) still runs.
  ui::SaveProjectsTellingWhy(this);
}

}  // namespace tuvaro::ui
