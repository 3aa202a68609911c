// The first start: the wizard, and the first project made from what it was given.

#include <QCoreApplication>
#include <memory>
#include <new>
#include <string>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/qt/window_utilities.h"
#include "core/text/ascii_text.h"
#include "partners/my_database_utilities.h"
#include "platform/ascii_case.h"
#include "ui/dialogs/projects/first_start_wizard_form.h"
#include "ui/main_window/main_form.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kFirstStartProjectName = "first-start-project";
constexpr int kWizardPollMs = 20;

// The project name of a home page: the address without "http://www." or "http://" (either in
// any case), cleaned for a file name.
std::string ProjectNameOfURL(std::string_view url) {
  for (std::string_view prefix : {std::string_view("http://www."), std::string_view("http://")}) {
    if (platform::EqualsNoCase(url.substr(0, prefix.size()), prefix)) {
      url.remove_prefix(prefix.size());
      break;
    }
  }
  return partners::CleanProjectName(url);
}

}  // namespace

void TMainForm::MStartFirstTime() {
  std::unique_ptr<TFirstStartWizardForm> wizard;
  try {
    wizard = std::make_unique<TFirstStartWizardForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNotEnoughMemoryToStartMessage, '!');
    EndProgram(1);
    return;
  }
  wizard->show();
  while (!wizard->WasExited() && !wizard->IsFinished()) {
    core::ProcessMessagesAndSleep(kWizardPollMs);
  }
  if (wizard->IsFinished()) {
    auto project = std::make_unique<core::TProject>(kFirstStartProjectName);
    project->URL = wizard->GetURL();
    const std::string name = ProjectNameOfURL(project->URL);
    project->Rename(name);
    project->CompanyOrganizationName = name;
    wizard->GetCompetitors(project->C);
    wizard->GetKeywords(project->K);
    core::Projects().push_back(std::move(project));
    MFillProjectsComboBox(name);
  }
  // After Exit the start-up saves a project file without projects and ends the program.
  wizard->close();
}

}  // namespace tuvaro::ui
