/*
 * Clicks the buttons of a Help page built without the real main window and checks where each
 * leads: to an address opened in a recording browser, or to a topic passed to a recording help
 * router. The page finds both through globals in core, which the fixture sets before a test and
 * clears after it. A second test feeds one control state to the Help and Settings pages and
 * compares their buttons.
 */
#include "ui/main_window/pages/help_page.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QPushButton>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/qt/main_form_registry.h"
#include "support/qt_application.h"
#include "support/recording_browser.h"
#include "ui/find_child.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/pages/settings_page.h"
#include "ui/recording_help_router.h"

namespace tuvaro::ui {
namespace {

// A base class is constructed before the members of the class derived from it, so the application
// object Qt demands exists before the fixture's window and page are built.
struct HelpPageTestApplication {
  HelpPageTestApplication() { test_support::TestApplication(); }
};

// The Help page on its own, with a help router that records the topics asked for.
class HelpPageTest : public ::testing::Test, private HelpPageTestApplication {
 protected:
  // The members, page_ included, are already built when this body runs, so the page's constructor
  // cannot have seen these two pointers.
  HelpPageTest() {
    core::MainForm = &mainForm_;
    core::MainFormHelpRouter = &help_;
  }
  // This body runs before the members are destroyed, so the globals stop pointing at mainForm_ and
  // help_ while both still exist.
  ~HelpPageTest() override {
    core::MainForm = nullptr;
    core::MainFormHelpRouter = nullptr;
    core::WebBrowserPath.clear();
  }

  RecordingHelpRouter help_;
  QMainWindow mainForm_;
  THelpPage page_;
};

TEST_F(HelpPageTest, EachButtonOpensItsPageOfTheMakersSiteOrItsHelpTopic) {
  const struct {
    QPushButton* button;
    const char* path;
  } links[] = {
      {FindChild<QPushButton>(page_, "SupportBitBtn"), "/support.htm?tuvaroHelpPanel"},
      {FindChild<QPushButton>(page_, "SubscribeBitBtn"), "/subscribe.htm?tuvaroHelpPanel"},
      {FindChild<QPushButton>(page_, "ZFXBitBtn"), "/zfx/index.htm?tuvaroHelpPanel"},
      {FindChild<QPushButton>(page_, "SuggestBitBtn"), "/suggest.htm?tuvaroHelpPanel"},
      {FindChild<QPushButton>(page_, "LinkPagesTemplateServiceBitBtn"),
       "/tuvaro/template-service.htm"},
  };
  for (const auto& link : links) {
    SCOPED_TRACE(link.path);
    // A new browser for each link keeps the records apart: the expected text holds exactly one
    // address, the site's URL followed by the path.
    test_support::RecordingBrowser browser;
    core::WebBrowserPath = browser.Path();
    link.button->click();
    EXPECT_EQ(browser.Recorded(), "1\n" + std::string(core::kMakerSiteURL) + link.path + "\n");
  }
  FindChild<QPushButton>(page_, "HowToImproveTheQualityBitBtn")->click();
  // The same router was installed during the clicks above, so a single topic also shows that none
  // of those links went to it.
  EXPECT_EQ(help_.topics, std::vector<std::string>{"HowdoIimprovethequalityo"});
}

TEST_F(HelpPageTest, TheSettingsAndHelpButtonsRestWhileTheWindowIsBusy) {
  TSettingsPage settings;
  // Busy comes first and idle second, so the pass must also switch the buttons on again, not just
  // off.
  for (const bool idle : {false, true}) {
    SCOPED_TRACE(idle);
    const TControlState state{.Idle = idle};
    page_.UpdateControls(state);
    settings.UpdateControls(state);
    for (QPushButton* button : {FindChild<QPushButton>(page_, "BeginnersGuideBitBtn"),
                                FindChild<QPushButton>(page_, "SupportBitBtn"),
                                settings.findChild<QPushButton*>("SetGeneralOptionsButton"),
                                settings.findChild<QPushButton*>("CheckLinksOptionsButton")}) {
      EXPECT_EQ(button->isEnabled(), idle) << button->objectName().toStdString();
    }
  }
}

}  // namespace
}  // namespace tuvaro::ui
