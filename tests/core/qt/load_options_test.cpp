#include "core/qt/load_options.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/options/options.h"
#include "core/qt/help.h"
#include "platform/file_io.h"
#include "platform/user_data_folder.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

TEST(LoadOptionsTest, ReadsTheProgramFoldersFileUnderTheExecutablesName) {
  test_support::TestApplication();
  test_support::TemporaryFolder folder;
  platform::SetUserDataFolderOverride(folder.Path());
  unsetenv("http_proxy");
  unsetenv("HTTP_PROXY");
  setenv("https_proxy", "http://user:secret@proxy.test:3128/", 1);
  // The section is named after this test program; the file has CR LF line ends.
  platform::SaveWholeFile(folder.File("Options.ini"),
                          "[CORE_TESTS]\r\nFindNewLinkPartnerMaximum=77\r\n");

  ASSERT_TRUE(LoadOptions());
  unsetenv("https_proxy");
  platform::SetUserDataFolderOverride("");

  EXPECT_EQ(HelpFile, folder.Path() + "/TUVARO.chm");
  EXPECT_EQ(FindNewLinkPartnerMaximum, 77);
  EXPECT_TRUE(UseProxy);
  EXPECT_EQ(ProxyServer, "proxy.test");
  EXPECT_EQ(ProxyPort, 3128);
  EXPECT_EQ(ProxyUsername, "");
  // Never narrower or lower than the main window's minimum size.
  EXPECT_GE(MainWindowW, 786);
  EXPECT_GE(MainWindowH, 492);
}

}  // namespace
}  // namespace tuvaro::core
