// The update check of the main window: due at start-up after its interval, asked before it runs,
// and opened from the Help menu.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <string>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/update_check.h"
#include "core/project/version_utilities.h"
#include "core/text/date_time.h"
#include "support/fake_web.h"
#include "ui/dialogs/check_for_updates_form.h"
#include "ui/main_form_fixture.h"

namespace tuvaro::ui {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

// Starts the main window against a fake TLS web server that hands out the update script. The tests
// judge each start-up by two counts: the questions shown in message boxes and the requests that
// reached the server. Options must be seeded before Start(), because the start-up acts on the
// interval, last date and address found there.
class MainFormUpdateCheckTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({"Alpha"});
    core::UpdateCertificateAuthorityFile = web_.CaFile();
    // The script names the running program's own version, so a completed check ends with "You have
    // the latest files."
    web_.SetRoute(FakeWeb::kDefaultSite, "/updates/voroduzodadiv.txt",
                  FakeAnswer::Text(200, "* Application\nVersion: " + core::GetAppVersion()));
  }
  void TearDown() override {
    // Deleting null does nothing, so tests that never opened the window pass through here as well.
    delete TCheckForUpdatesForm::Existing();
    // The address and the certificate file are globals in core, so they are put back here or the
    // next test would inherit this server's values.
    core::UpdateScriptURL = std::string(core::kUpdateScriptURL);
    core::UpdateCertificateAuthorityFile.clear();
    MainFormTest::TearDown();
  }

  // The options with the update address pointed at the test's server, as a user who mirrors
  // the maker's server would set it.
  void SeedUpdateOptions(const std::string& lines) {
    SeedOptions(lines + "\r\nUpdateScriptURL=" + web_.Url("/updates/voroduzodadiv.txt", "https") +
                "\r\n");
  }

  int ScriptRequests() { return static_cast<int>(web_.Requests().size()); }
  // Counts over the whole test and by text, so other message boxes do not disturb it. A test with
  // several start-ups has to compare before and after.
  int Questions() const {
    int questions = 0;
    for (const auto& box : boxes_.Boxes()) {
      if (box.text == core::kCheckForUpdatesQuestion) ++questions;
    }
    return questions;
  }

  FakeWeb web_{testing::FakeWebOptions{.tls = true}};
};

TEST_F(MainFormUpdateCheckTest, TheStartUpAsksOnlyWhenTheIntervalHasPassed) {
  const std::string today = core::UpdateDateText(core::Now());
  // An unreadable last date counts as due. An unknown interval such as "Sometimes" becomes "At
  // Every Start", which is why that case asks although its last date is today.
  const struct {
    std::string options;
    bool asks;
    const char* intervalAfter;
  } cases[] = {
      {"CheckForUpdatesInterval=Every Day\r\nCheckForUpdatesLastDate=" + today, false, "Every Day"},
      {"CheckForUpdatesInterval=Every Day\r\nCheckForUpdatesLastDate=2000-01-01", true,
       "Every Day"},
      {"CheckForUpdatesInterval=Every Month\r\nCheckForUpdatesLastDate=no date", true,
       "Every Month"},
      {"CheckForUpdatesInterval=Sometimes\r\nCheckForUpdatesLastDate=" + today, true,
       "At Every Start"},
      {"CheckForUpdatesInterval=Never\r\nCheckForUpdatesLastDate=2000-01-01", false, "Never"},
  };
  boxes_.SetAnswer(platform::kButtonNo);
  for (const auto& c : cases) {
    form_.reset();
    // The boxes pile up across the cases: the count runs 0, 1, 2, 3, 3 after the five of them, so
    // only the difference tells whether this start-up asked.
    const int questionsBefore = Questions();
    SeedUpdateOptions(c.options);
    ASSERT_TRUE(Start());
    EXPECT_EQ(Questions() - questionsBefore, c.asks ? 1 : 0) << c.options;
    EXPECT_EQ(core::CheckForUpdatesInterval, c.intervalAfter) << c.options;
    // The date of the question is kept, so "No" also counts as this interval's check.
    if (c.asks) {
      EXPECT_EQ(core::CheckForUpdatesLastDate, today) << c.options;
    }
  }
  // Three questions were answered with No, and none of them may lead to a request or a window.
  EXPECT_EQ(ScriptRequests(), 0);
  EXPECT_EQ(TCheckForUpdatesForm::Existing(), nullptr);
}

TEST_F(MainFormUpdateCheckTest, YesRunsTheCheckInItsWindowDuringTheStartUp) {
  SeedUpdateOptions("CheckForUpdatesInterval=At Every Start");
  ASSERT_TRUE(Start());
  ASSERT_EQ(Questions(), 1);
  const auto& question = boxes_.Boxes().back();
  EXPECT_EQ(question.caption, "Check for updates");
  EXPECT_EQ(question.owner, nullptr);
  EXPECT_EQ(question.buttons, platform::MessageBoxButtons::YesNo);
  TCheckForUpdatesForm* window = TCheckForUpdatesForm::Existing();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->parentWidget(), form_.get());
  // The result is read without waiting, so the check must have finished by the time Start()
  // returns.
  EXPECT_EQ(window->findChild<QLabel*>("StatusLabel")->text(), "You have the latest files.");
  EXPECT_EQ(ScriptRequests(), 1);
}

TEST_F(MainFormUpdateCheckTest, TheHelpMenuOpensTheWindowOnceAndThenBringsItToTheFront) {
  SeedUpdateOptions("");
  ASSERT_TRUE(Start());
  EXPECT_EQ(Questions(), 0);
  Find<QAction>("MenuHelpCheckOnlineForLatestVersion")->trigger();
  TCheckForUpdatesForm* window = TCheckForUpdatesForm::Existing();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(ScriptRequests(), 1);
  // The same window and an unchanged request count show that choosing the item again does not run
  // a second check.
  Find<QAction>("MenuHelpCheckOnlineForLatestVersion")->trigger();
  EXPECT_EQ(TCheckForUpdatesForm::Existing(), window);
  EXPECT_EQ(ScriptRequests(), 1);
}

}  // namespace
}  // namespace tuvaro::ui
