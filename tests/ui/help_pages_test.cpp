// The help pages the program ships (data/Help): one per help topic the main window opens, the
// contents page linking them all, and no link to a page that is not there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/folder_utilities.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

namespace fs = std::filesystem;

const fs::path kHelpSourceFolder = fs::path(TUVARO_SOURCE_DIR) / "data" / "Help";

// The topics the main window's commands and buttons open by name.
constexpr const char* kMainWindowHelpTopics[] = {
    "HowdoIimprovethequalityo",
    "Whatarelinkpagetemplates",
    "Howtoeditthelinkdirectorytempl",
    "Step_by_StepGuide",
    "CheckLinks",
};

std::string HelpPageText(const fs::path& page) {
  std::stringstream text;
  text << std::ifstream(page).rdbuf();
  return text.str();
}

std::set<std::string> LocalLinksOf(const std::string& page) {
  static const std::regex link(R"re((?:href|src)="([^":#]+)")re");
  std::set<std::string> targets;
  for (std::sregex_iterator match(page.begin(), page.end(), link), end; match != end; ++match) {
    targets.insert((*match)[1]);
  }
  return targets;
}

TEST(HelpPagesTest, EveryTopicOfTheMainWindowHasAPageListedInTheContents) {
  const std::set<std::string> contentsLinks =
      LocalLinksOf(HelpPageText(kHelpSourceFolder / "index.htm"));
  for (const std::string topic : kMainWindowHelpTopics) {
    const fs::path page = kHelpSourceFolder / (topic + ".htm");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    EXPECT_NE(HelpPageText(page).find("<title>"), std::string::npos) << topic;
    EXPECT_TRUE(contentsLinks.contains(topic + ".htm")) << topic;
  }
}

TEST(HelpPagesTest, NoPageLinksToAMissingFile) {
  for (const auto& entry : fs::directory_iterator(kHelpSourceFolder)) {
    if (entry.path().extension() != ".htm") continue;
    for (const std::string& target : LocalLinksOf(HelpPageText(entry.path()))) {
      EXPECT_TRUE(fs::is_regular_file(kHelpSourceFolder / target))
          << entry.path().filename() << " links to " << target;
    }
  }
}

// The build puts the shipped files beside the program, where it copies them from into a data
// folder that lacks them.
TEST(HelpPagesTest, ShippedBesideTheProgramAndCopiedIntoANewDataFolder) {
  const fs::path shipped(TUVARO_SHIPPED_DATA_DIR);
  test_support::TemporaryFolder dataFolder;
  core::InstallShippedFiles(shipped.string(), dataFolder.Path());
  for (const auto& entry : fs::recursive_directory_iterator(fs::path(TUVARO_SOURCE_DIR) / "data")) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), fs::path(TUVARO_SOURCE_DIR) / "data");
    EXPECT_EQ(HelpPageText(dataFolder.File(relative.string())), HelpPageText(entry.path()))
        << relative;
  }
}

}  // namespace
}  // namespace tuvaro::ui
