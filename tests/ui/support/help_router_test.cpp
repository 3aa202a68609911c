/*
 * Checks how a help topic becomes the path of a page: its own page if the help folder has that
 * file, otherwise index.htm.
 */
#include "ui/support/help_router.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

TEST(HelpRouterTest, TopicsOpenTheirOwnPageOrTheContents) {
  test_support::TemporaryFolder help;
  const std::string folder = help.Path() + "/";
  THelpRouter1 router(folder);
  // The same router answers differently once index.htm is written below, so it has to look at the
  // folder on the call and not keep what it found when constructed.
  EXPECT_FALSE(router.HtmlHelpAvailable());
  std::ofstream(folder + "index.htm") << "contents";
  std::ofstream(folder + "Step_by_StepGuide.htm") << "guide";
  EXPECT_TRUE(router.HtmlHelpAvailable());

  const struct {
    const char* topic;
    const char* page;
  } cases[] = {
      {"Step_by_StepGuide", "Step_by_StepGuide.htm"},
      {"HowdoIimprovethequalityo", "index.htm"},  // no page of its own
      {"../Step_by_StepGuide", "index.htm"},      // a path, never followed
      {"", "index.htm"},
  };
  for (const auto& topic : cases) {
    EXPECT_EQ(router.PageOf(topic.topic), folder + topic.page) << topic.topic;
  }
}

}  // namespace
}  // namespace tuvaro::ui
