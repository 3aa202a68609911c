#include "core/qt/open_dialog.h"

#include <gtest/gtest.h>

#include "core/base/assertion.h"
#include "core/qt/shell_utilities.h"

namespace tuvaro::core {
namespace {

constexpr char kFilter[] = "Text files (*.txt)|*.txt|Comma separated|*.csv|All files|*";

TEST(PrepareOpenDialogTest, ReopensOnTheFileNamesFolderAndFilter) {
  struct Case {
    std::string fileName;
    std::string defaultFolder;
    int filterIndex;
    std::string expectedFileName;
    std::string expectedFolder;
  };
  const Case cases[] = {
      {"/home/u/list.txt", "/d/", 1, "/home/u/list", "/home/u/"},
      // The second pair's description does not name the extension; its pattern does.
      {"/home/u/list.CSV", "/d/", 2, "/home/u/list", "/home/u/"},
      {"/home/u.v/list", "/d/", 1, "/home/u.v/list", "/home/u.v/"},
      {"list.xml", "/d/", 1, "list", "/d/"},
      {"", "/d/", 1, "", "/d/"},
  };
  for (const Case& c : cases) {
    TOpenDialog dialog{
        .Filter = kFilter, .FilterIndex = 1, .FileName = c.fileName, .InitialDir = ""};
    PrepareOpenDialog(&dialog, c.defaultFolder);
    EXPECT_EQ(dialog.FilterIndex, c.filterIndex) << c.fileName;
    EXPECT_EQ(dialog.FileName, c.expectedFileName) << c.fileName;
    EXPECT_EQ(dialog.InitialDir, c.expectedFolder) << c.fileName;
  }
}

TEST(PrepareOpenDialogTest, StartsOnTheDesktopWithoutAnyFolder) {
  TOpenDialog dialog{.Filter = kFilter, .FilterIndex = 3, .FileName = "", .InitialDir = ""};
  PrepareOpenDialog(&dialog, "");
  EXPECT_EQ(dialog.InitialDir, GetDesktopFolder());
  EXPECT_EQ(dialog.FilterIndex, 3);
}

TEST(PrepareOpenDialogTest, RequiresADialog) {
  EXPECT_THROW(PrepareOpenDialog(nullptr, ""), EAssertionFailed);
}

}  // namespace
}  // namespace tuvaro::core
