#include "core/qt/shell_utilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base/assertion.h"
#include "core/project/file_utilities.h"
#include "core/qt/window_utilities.h"
#include "support/message_box_recorder.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "support/recording_browser.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

using test_support::kPatience;
using test_support::MessageBoxRecorder;
using test_support::RecordingBrowser;
using test_support::TemporaryFolder;

TEST(URLToOpenTest, Cases) {
  const std::pair<std::string, std::string> cases[] = {
      {"www.example.test/page.htm", "http://www.example.test/page.htm"},
      {"HTTP://Example.test/", "HTTP://Example.test/"},
      {"Https://example.test/", "Https://example.test/"},
      {"file:///home/u/links.htm", "file:///home/u/links.htm"},
      {"/home/u/my links/index.htm", "file:///home/u/my%20links/index.htm"},
      {"/home/u/a#b.htm", "file:///home/u/a%23b.htm"},
      {"www.example.test:8080/x", "http://www.example.test:8080/x"},
      {"localhost", "http://localhost"},
      // Other schemes are never opened, and never get a second scheme.
      {"ftp://example.test/", ""},
      {"javascript:alert(1)", ""},
      {"mailto:someone@example.test", ""},
      {"smb://server/share", ""},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(URLToOpen(address), expected) << address;
  }
}

TEST(WebAddressToOpenTest, OnlyWebAddressesFromDataAreOpened) {
  const std::pair<std::string, std::string> cases[] = {
      {"www.partner-a.test", "http://www.partner-a.test"},
      {"http://www.partner-a.test/x", "http://www.partner-a.test/x"},
      {"HTTPS://www.partner-a.test/", "HTTPS://www.partner-a.test/"},
      {"javascript:alert(1)", ""},
      {"JavaScript:alert(1)", ""},
      {"file:///etc/passwd", ""},
      {"File:///home/u/links.htm", ""},
      {"/etc/passwd", ""},
      {"/home/u/page.htm", ""},
      {"ftp://files.partner-a.test/", ""},
      {"data:text/html,<script>alert(1)</script>", ""},
  };
  for (const auto& [address, expected] : cases) {
    EXPECT_EQ(WebAddressToOpen(address), expected) << address;
  }
}

TEST(OpenURLTest, HandsTheAddressToTheBrowserAsOneArgument) {
  RecordingBrowser browser;
  const std::string marker = browser.Folder() + "/ran";
  const std::string address =
      "www.example.test/a\"b'c;touch " + marker + ";$(touch " + marker + ")`touch " + marker + "`";
  ASSERT_TRUE(OpenURL(address, browser.Path()));
  EXPECT_EQ(browser.Recorded(), "1\nhttp://" + address + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(OpenURLTest, WhenNoBrowserStartsTheUserIsToldWhichPageAndWhereToSetOne) {
  test_support::TestApplication();
  MessageBoxRecorder boxes;
  TemporaryFolder folder;
  // A browser option naming a file that is no program, as after the browser was uninstalled.
  const std::string notAProgram = folder.File("firefox");
  std::ofstream(notAProgram) << "not a program";

  EXPECT_FALSE(OpenURL("www.example.test/help/page.htm", notAProgram));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, NoBrowserMessage("http://www.example.test/help/page.htm"));
  EXPECT_NE(boxes.Boxes()[0].text.find("\"http://www.example.test/help/page.htm\""),
            std::string::npos);
  EXPECT_NE(boxes.Boxes()[0].text.find("Options window"), std::string::npos);
}

// The desktop's opener without a browser to hand: xdg-open starts and then exits with 3. A
// stand-in on PATH plays it; one that exits 0 plays a desktop with a browser.
TEST(OpenURLTest, AnOpenerThatEndsInFailureIsToldAsNoBrowser) {
  test_support::TestApplication();
  TemporaryFolder bin;
  const std::string opener = bin.File("xdg-open");
  const std::string seen = bin.File("seen");
  const std::string savedPath = getenv("PATH") != nullptr ? getenv("PATH") : "";
  setenv("PATH", (bin.Path() + ":/usr/bin:/bin").c_str(), 1);
  for (const int exitCode : {3, 4, 0}) {
    SCOPED_TRACE(exitCode);
    MessageBoxRecorder boxes;
    std::filesystem::remove(seen);
    SaveStringToFile(opener,
                     "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + seen + "'\nexit " +
                         std::to_string(exitCode) + "\n",
                     false, false);
    ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
    EXPECT_TRUE(OpenURL("www.example.test/help/page.htm", ""));
    // A failing opener is told about once it has ended; a succeeding one leaves nothing to wait
    // for.
    const auto giveUp = std::chrono::steady_clock::now() + kPatience;
    while ((!std::filesystem::exists(seen) || (exitCode != 0 && boxes.Boxes().empty())) &&
           std::chrono::steady_clock::now() < giveUp)
      ProcessMessagesAndSleep(20);
    ProcessMessagesAndSleep(100);
    EXPECT_EQ(LoadStringFromFile(seen), "http://www.example.test/help/page.htm\n");
    if (exitCode == 0) {
      EXPECT_TRUE(boxes.Boxes().empty());
    } else {
      ASSERT_EQ(boxes.Boxes().size(), 1u);
      EXPECT_EQ(boxes.Boxes()[0].text, NoBrowserMessage("http://www.example.test/help/page.htm"));
    }
  }
  setenv("PATH", savedPath.c_str(), 1);
}

// The refused addresses are followed by one the browser takes: once the browser has logged that
// one, a refused address started before it would have been logged first.
TEST(OpenURLTest, RefusesOtherSchemesBeforeStartingAnything) {
  MessageBoxRecorder boxes;
  TemporaryFolder folder;
  const std::string browser = folder.File("browser.sh");
  const std::string log = folder.File("log");
  SaveStringToFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n", false, false);
  ASSERT_EQ(::chmod(browser.c_str(), 0755), 0);
  EXPECT_FALSE(OpenURL("javascript:alert(1)", browser));
  EXPECT_FALSE(ShellOpen("ftp://example.test/"));
  EXPECT_FALSE(ShellOpen("relative/file.txt"));
  EXPECT_FALSE(OpenWebAddress("file:///etc/hostname.htm", browser));
  EXPECT_FALSE(OpenWebAddress("/etc/hostname.htm", browser));
  ASSERT_TRUE(OpenURL("www.example.test/taken", browser));
  const std::string taken = "http://www.example.test/taken\n";
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  while (LoadStringFromFile(log).find(taken) == std::string::npos &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(LoadStringFromFile(log), taken);
  EXPECT_TRUE(boxes.Boxes().empty()) << "a refused address is no missing browser";
}

TEST(GetAssociatedProgramTest, FollowsTheDesktopDefaults) {
  TemporaryFolder home;
  std::filesystem::create_directories(home.File("data/applications"));
  std::filesystem::create_directories(home.File("config"));
  std::filesystem::create_directories(home.File("bin"));
  const std::string viewer = home.File("bin/pdf viewer");
  SaveStringToFile(viewer, "#!/bin/sh\n", false, false);
  ASSERT_EQ(::chmod(viewer.c_str(), 0755), 0);
  SaveStringToFile(home.File("data/applications/viewer.desktop"),
                   "[Desktop Entry]\nType=Application\nExec=\"" + viewer + "\" %f\n", false, false);
  SaveStringToFile(home.File("config/mimeapps.list"),
                   "[Default Applications]\napplication/pdf=missing.desktop;viewer.desktop;\n",
                   false, false);
  setenv("XDG_CONFIG_HOME", home.File("config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", home.File("none").c_str(), 1);
  setenv("XDG_DATA_HOME", home.File("data").c_str(), 1);
  // The system's folders stay listed: the type of a file name is read from its MIME database.
  setenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share", 1);

  EXPECT_EQ(GetAssociatedProgram(".pdf"), viewer);
  EXPECT_EQ(GetAssociatedProgram("pdf"), viewer);
  EXPECT_EQ(GetAssociatedProgram(".no-such-type"), "");
  EXPECT_EQ(GetAssociatedProgram(""), "");

  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
    unsetenv(name);
  }
}

TEST(CopyFolderTest, CopiesTheTreeAndKeepsExistingFiles) {
  TemporaryFolder source;
  TemporaryFolder target;
  std::filesystem::create_directories(source.File("sub"));
  SaveStringToFile(source.File("a.htm"), "new a", false, false);
  SaveStringToFile(source.File("sub/b.htm"), "b", false, false);
  SaveStringToFile(target.File("a.htm"), "user's a", false, false);

  EXPECT_TRUE(CopyFolder(source.Path(), target.File("out"), "", nullptr));
  EXPECT_EQ(LoadStringFromFile(target.File("out/sub/b.htm")), "b");
  EXPECT_TRUE(CopyFolder(source.Path(), target.Path(), "Copying", nullptr));
  EXPECT_EQ(LoadStringFromFile(target.File("a.htm")), "user's a");
  EXPECT_FALSE(CopyFolder(source.File("missing"), target.Path(), "", nullptr));
  EXPECT_THROW(CopyFolder("", target.Path(), "", nullptr), EAssertionFailed);
}

}  // namespace
}  // namespace tuvaro::core
