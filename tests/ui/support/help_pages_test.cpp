// The help pages the program ships (data/Help): one per help topic the program opens, the contents
// page linking them all, and no link to a page that is not there.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/project/folder_utilities.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

namespace fs = std::filesystem;

const fs::path kHelpSourceFolder = fs::path(TUVARO_SOURCE_DIR) / "data" / "Help";

// The topics the program opens by name: the main window's commands and buttons, then the Help
// buttons of its windows.
constexpr const char* kHelpPagesTopics[] = {
    "HowdoIimprovethequalityo",
    "Whatarelinkpagetemplates",
    "Howtoeditthelinkdirectorytempl",
    "Step_by_StepGuide",
    "CheckLinks",
    "TheAddWebSitewindow",
    "TheChangeWebSiteswindow",
    "TheCheckLinksOptionswindow",
    "TheEditCategorieswindow",
    "TheEditProfilewindow",
    "TheExportManagerwindow",
    "TheFindCompetitorLinkswind",
    "TheImportZeusDirectorywind",
    "TheLinkPagesOptionswindow",
    "TheOptionswindow",
    "TheRemoveIndividualWebSiteswin",
    "TheSendEmailMessagewindow",
};

std::string HelpPageText(const fs::path& page) {
  std::stringstream text;
  text << std::ifstream(page).rdbuf();
  return text.str();
}

// The targets of the page's href and src attributes that name a file of the help folder (no
// scheme, no fragment).
std::set<std::string> LocalLinksOf(const std::string& page) {
  std::set<std::string> targets;
  for (const std::string attribute : {"href=\"", "src=\""}) {
    for (size_t start = page.find(attribute); start != std::string::npos;
         start = page.find(attribute, start)) {
      start += attribute.size();
      const std::string target = page.substr(start, page.find('"', start) - start);
      if (target.find_first_of(":#") == std::string::npos) targets.insert(target);
    }
  }
  return targets;
}

TEST(HelpPagesTest, EveryTopicHasAPageListedInTheContents) {
  const std::set<std::string> contentsLinks =
      LocalLinksOf(HelpPageText(kHelpSourceFolder / "index.htm"));
  for (const std::string topic : kHelpPagesTopics) {
    const fs::path page = kHelpSourceFolder / (topic + ".htm");
    ASSERT_TRUE(fs::is_regular_file(page)) << page;
    EXPECT_NE(HelpPageText(page).find("<title>"), std::string::npos) << topic;
    EXPECT_TRUE(contentsLinks.contains(topic + ".htm")) << topic;
  }
}

// A window whose Help button names a topic, as a literal in the call or as a topic constant, that
// has no page would show the contents instead.
TEST(HelpPagesTest, EveryTopicNamedInTheWindowsCodeIsListed) {
  const fs::path uiFolder = fs::path(TUVARO_SOURCE_DIR) / "ui";
  const std::regex topicPattern(R"re((?:ShowHelpTopic\(|HelpTopic\[\] = )"(\w+)")re");
  int found = 0;
  for (const auto& entry : fs::recursive_directory_iterator(uiFolder)) {
    if (entry.path().extension() != ".cpp") continue;
    const std::string code = HelpPageText(entry.path());
    for (std::sregex_iterator match(code.begin(), code.end(), topicPattern), end; match != end;
         ++match, ++found) {
      const std::string topic = (*match)[1];
      EXPECT_TRUE(std::ranges::find(kHelpPagesTopics, topic) != std::end(kHelpPagesTopics))
          << entry.path().filename() << " opens the topic " << topic;
    }
  }
  EXPECT_GT(found, 0) << "no help topic found in " << uiFolder;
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
    // The plain texts of the search sources ship scrambled (shipped_data_test.cpp).
    if (*relative.begin() == "search-sources") continue;
    EXPECT_EQ(HelpPageText(dataFolder.File(relative.string())), HelpPageText(entry.path()))
        << relative;
  }
}

}  // namespace
}  // namespace tuvaro::ui
