#include "ui/main_window/close_on_signal.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <filesystem>
#include <string>

#include "ui/main_form_fixture.h"

namespace tuvaro::ui {
namespace {

// A signal to end while a search runs: the search is told to stop, the other windows close, and
// the main window closes as File, Exit does only once the search has ended, without the refusal
// File, Exit would show meanwhile.
TEST_F(MainFormTest, ASignalDuringASearchStopsItAndClosesOnceItHasEnded) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  QDialog progress(form_.get());
  progress.show();
  form_->Session().SetSearchRunning(true);

  CloseOnTerminationSignal(*form_);
  CloseOnTerminationSignal(*form_);  // a second signal meanwhile changes nothing
  EXPECT_TRUE(form_->Search().StopRequested);
  // The other windows close at once; the main window waits for the search to end.
  EXPECT_TRUE(WaitForMainForm([&progress] { return !progress.isVisible(); }));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_FALSE(std::filesystem::exists(DataFile("Options.ini")));
  EXPECT_TRUE(boxes_.Boxes().empty());

  form_->Session().SetSearchRunning(false);  // the search loop has seen StopRequested and ended
  ASSERT_TRUE(WaitForMainForm([this] { return !form_->isVisible(); }));
  EXPECT_TRUE(form_->Session().Closing());
  EXPECT_NE(ReadMainFormTestFile(DataFile("Options.ini")).find("LastSelectedProjectName=Alpha"),
            std::string::npos);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
}  // namespace tuvaro::ui
