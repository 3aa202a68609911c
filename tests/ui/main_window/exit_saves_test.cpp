#include "ui/main_window/exit_saves.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/main_form_fixture.h"
#include "ui/main_window/main_form.h"

namespace tuvaro::ui {
namespace {

// What the session manager's save request at logout does: the projects and the options (with the
// window's new size and the selected project) are saved as File, Exit saves them, and the window
// stays open, as the logout may yet be cancelled.
TEST_F(MainFormTest, SavingAsFileExitDoesKeepsTheWindowOpen) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  const std::string seededProjects = ReadMainFormTestFile(DataFile("Profiles.txt"));
  form_->resize(form_->width() + 40, form_->height() + 30);

  const TExitFailures failures = form_->ExitSaves().Save();
  EXPECT_TRUE(failures.Lines().empty()) << failures.Message();
  const std::string options = ReadMainFormTestFile(DataFile("Options.ini"));
  EXPECT_NE(options.find("LastSelectedProjectName=Alpha"), std::string::npos) << options;
  EXPECT_NE(options.find("MainWindowW=" + std::to_string(form_->width()) + "\r\n"),
            std::string::npos)
      << options;
  EXPECT_NE(options.find("MainWindowH=" + std::to_string(form_->height()) + "\r\n"),
            std::string::npos)
      << options;
  EXPECT_NE(ReadMainFormTestFile(DataFile("Profiles.txt")), seededProjects);
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(form_->Session().Closing());
  EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
}  // namespace tuvaro::ui
