/*
 * Tests loading and saving of the options, which live in global variables. Load writes an options
 * file into a temporary folder and has LoadOptionsFrom fill the variables; the tests then read or
 * change them, and SaveOptions writes them back. SaveOptions takes no arguments and works on the
 * file of the latest load, so a load has to come first. The variables outlive a test, so each test
 * loads or sets what it relies on. The tests at the end need no file.
 */
#include "core/options/options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "core/base/constants.h"
#include "core/options/hot_key_modifiers.h"
#include "core/options/proxy_password.h"
#include "platform/file_io.h"
#include "support/message_box_recorder.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

// The spelling used when saving has to add the section. When loading, a header in other letter
// case matches too.
constexpr char kSection[] = "TUVARO";

// Each test gets a new folder and environment. The option variables are not reset here; loading
// does that, because a key absent from the file gets its default.
class OptionsTest : public ::testing::Test {
 protected:
  OptionsTest() : path_(folder_.File("Options.ini")) {
    environment_.defaultWindowWidth = 886;
    environment_.defaultWindowHeight = 706;
  }

  // Loads `contents` (written as the options file) and returns LoadOptionsFrom's result.
  bool Load(const std::string& contents) {
    platform::SaveWholeFile(path_, contents);
    return LoadOptionsFrom(path_, kSection, environment_);
  }

  // The fallback text keeps a file that can't be read apart from an empty one in a failed
  // comparison.
  std::string FileContents() const { return platform::ReadWholeFile(path_).value_or("<missing>"); }

  // Must stay declared before path_, whose initialiser calls folder_.File(); members are
  // initialised in the order of declaration.
  test_support::TemporaryFolder folder_;
  std::string path_;
  // Tests that need a program finder or a system proxy set it here before loading. Without a
  // finder, WebBrowserPath stays empty.
  TOptionsEnvironment environment_;
};

// Spelling matters for some values: UseProxy is on for "true" but not for "True" or "Yes", and a
// window state other than the exact "Minimized" or "Normal" loads as Maximized. Modifier names are
// found in any case, even run together as in "ctrlalt". If a key occurs twice, the first line
// wins.
TEST_F(OptionsTest, StoredValuesReadWithTheirEncodings) {
  struct Case {
    const char* lines;
    std::function<void()> check;
  };
  // For the connection count, 16 is accepted, 17 becomes 8, and 0 or -4 gives the default 3. In "
  // 4,6 threads" the comma acts as a decimal point and the trailing word is ignored, so 4.6 rounds
  // to 5. An X position of 1e300 is held at INT_MAX, and a proxy port of 0 or 70000 falls back to
  // 80.
  const Case cases[] = {
      {"",
       [] {
         EXPECT_EQ(ConcurrentConnectionCount, 3);
         EXPECT_EQ(ProxyPort, 80);
         EXPECT_FALSE(UseProxy);
         EXPECT_EQ(MainWindowState, TWindowState::Normal);
         EXPECT_EQ(MainWindowW, 886);
         EXPECT_EQ(MainWindowH, 706);
         EXPECT_EQ(MainWindowX, -1);
         EXPECT_EQ(GridColumnColor, 15461336);
         EXPECT_EQ(CheckForUpdatesInterval, "Every Week");
         EXPECT_EQ(AnotherAppModifiers, kHotKeyAlt);
         EXPECT_EQ(SendMailFontName, "Courier New");
         EXPECT_EQ(LastImportURL, "http://www.");
       }},
      {"ConcurrentConnectionCount=17", [] { EXPECT_EQ(ConcurrentConnectionCount, 8); }},
      {"ConcurrentConnectionCount=16", [] { EXPECT_EQ(ConcurrentConnectionCount, 16); }},
      {"ConcurrentConnectionCount=0", [] { EXPECT_EQ(ConcurrentConnectionCount, 3); }},
      {"ConcurrentConnectionCount=-4", [] { EXPECT_EQ(ConcurrentConnectionCount, 3); }},
      {"ConcurrentConnectionCount= 4,6 threads", [] { EXPECT_EQ(ConcurrentConnectionCount, 5); }},
      {"MainWindowX=1e300", [] { EXPECT_EQ(MainWindowX, INT_MAX); }},
      {"ProxyPort=0", [] { EXPECT_EQ(ProxyPort, 80); }},
      {"ProxyPort=70000", [] { EXPECT_EQ(ProxyPort, 80); }},
      {"ProxyPort=8080", [] { EXPECT_EQ(ProxyPort, 8080); }},
      {"UseProxy=true", [] { EXPECT_TRUE(UseProxy); }},
      {"UseProxy=True", [] { EXPECT_FALSE(UseProxy); }},
      {"UseProxy=Yes", [] { EXPECT_FALSE(UseProxy); }},
      {"CheckEmail=", [] { EXPECT_TRUE(CheckEmail); }},
      {"CheckEmail=0", [] { EXPECT_FALSE(CheckEmail); }},
      {"MainWindowState=Minimized", [] { EXPECT_EQ(MainWindowState, TWindowState::Minimized); }},
      {"MainWindowState=Normal", [] { EXPECT_EQ(MainWindowState, TWindowState::Normal); }},
      {"MainWindowState=maximized", [] { EXPECT_EQ(MainWindowState, TWindowState::Maximized); }},
      {"MainWindowState=minimized", [] { EXPECT_EQ(MainWindowState, TWindowState::Maximized); }},
      {"MainWindowState=xyz", [] { EXPECT_EQ(MainWindowState, TWindowState::Maximized); }},
      {"AnotherAppModifiers=ctrlalt",
       [] { EXPECT_EQ(AnotherAppModifiers, kHotKeyCtrl | kHotKeyAlt); }},
      {"AnotherAppModifiers=Ext+SHIFT",
       [] { EXPECT_EQ(AnotherAppModifiers, kHotKeyExt | kHotKeyShift); }},
      {"CheckForUpdatesInterval=\"  Never  \"",
       [] { EXPECT_EQ(CheckForUpdatesInterval, "  Never  "); }},
      {"SE-Connect1=a.com,Do not use this search engine\nSE-Connect3=c.com,x",
       [] {
         // Reading stops at the first missing number: without SE-Connect2, the entry SE-Connect3
         // is not loaded.
         EXPECT_EQ(SearchEngineConnectModes[0], "a.com,Do not use this search engine");
         EXPECT_EQ(SearchEngineConnectModes[1], "");
         EXPECT_EQ(SearchEngineConnectModes[2], "");
       }},
      {"SE-Connect1=Old.com,Connect via web browser",
       [] { EXPECT_EQ(SearchEngineConnectModes[0], "Old.com,Use internal web browser"); }},
      {"",
       [] {
         // These default engines appear only if the file has no SE-Connect1. In the cases above,
         // one stored entry is enough to leave the second slot empty.
         EXPECT_EQ(SearchEngineConnectModes[0], "google.com,Use internal web browser");
         EXPECT_EQ(SearchEngineConnectModes[1], "bing.com,Use internal web browser");
         EXPECT_EQ(SearchEngineConnectModes[2], "");
       }},
      {"LastSelectedProfileName=Old", [] { EXPECT_EQ(LastSelectedProjectName, "Old"); }},
      {"LastSelectedProjectName=\nLastSelectedProfileName=Old",
       [] { EXPECT_EQ(LastSelectedProjectName, "Old"); }},
      {"LastSelectedProjectName=New\nLastSelectedProfileName=Old",
       [] { EXPECT_EQ(LastSelectedProjectName, "New"); }},
      {"ProxyPassword=pw", [] { EXPECT_EQ(ProxyPassword, ScramblePassword("pw")); }},
      {"WebBrowserPath=/usr/bin/firefox\nWebBrowserPath=/usr/bin/other",
       [] { EXPECT_EQ(WebBrowserPath, "/usr/bin/firefox"); }},
  };
  // Each case loads a new file, so no case depends on the one before. The 9 under [other] must not
  // leak in: the first case still expects 3 connections.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // The section is found in any letter case, and files with LF line ends load as well.
    ASSERT_TRUE(Load(std::string("[other]\nConcurrentConnectionCount=9\n[tuvaro]\n") + c.lines));
    c.check();
  }
}

// In UTF-8 "é" takes two bytes, here the 4096th and 4097th. It is dropped whole, since keeping one
// byte would leave broken text.
TEST_F(OptionsTest, LongTextsAreCutBetweenCharacters) {
  ASSERT_TRUE(Load("[TUVARO]\r\nAnotherAppPath=" + std::string(4095, 'a') + "é\r\n"));
  EXPECT_EQ(AnotherAppPath, std::string(4095, 'a'));
}

// The finders fill in only what the file lacks: the stored FTP path wins over the one found.
TEST_F(OptionsTest, MissingValuesAreFoundOutside) {
  environment_.findWebBrowser = [] { return std::string("/usr/bin/browser"); };
  environment_.findFtpApplication = [] { return std::string("/usr/bin/ftp-client"); };
  ASSERT_TRUE(Load("[TUVARO]\nFTPApplicationLocation=/opt/mine\n"));
  EXPECT_EQ(WebBrowserPath, "/usr/bin/browser");
  EXPECT_EQ(FTPApplicationLocation, "/opt/mine");
}

// Without a UseProxy key the system's proxy replaces even a stored server and port. A stored
// UseProxy=false counts as the user's choice and leaves both as they are.
TEST_F(OptionsTest, SystemProxyIsAdoptedOnlyWhileTheUserHasNotChosen) {
  environment_.readSystemProxy = [](std::string& host, int& port) {
    host = "system.example";
    port = 0;
  };
  ASSERT_TRUE(Load("[TUVARO]\nProxyServer=own.example\nProxyPort=3128\n"));
  EXPECT_TRUE(UseProxy);
  EXPECT_EQ(ProxyServer, "system.example");
  EXPECT_EQ(ProxyPort, 80);  // the system names no port

  // Once switched off by the user, the proxy stays off.
  ASSERT_TRUE(Load("[TUVARO]\nUseProxy=false\nProxyServer=own.example\nProxyPort=3128\n"));
  EXPECT_FALSE(UseProxy);
  EXPECT_EQ(ProxyServer, "own.example");
  EXPECT_EQ(ProxyPort, 3128);

  // An empty host means that the system has no proxy, so UseProxy stays off.
  environment_.readSystemProxy = [](std::string& host, int& port) {
    host.clear();
    port = 0;
  };
  ASSERT_TRUE(Load("[TUVARO]\n"));
  EXPECT_FALSE(UseProxy);
}

TEST_F(OptionsTest, SaveWritesEveryOptionInOrderThenLoadsBack) {
  ASSERT_TRUE(Load("; comment kept\n[Other]\nKey=1\n"));
  AnotherAppModifiers = kHotKeyCtrl | kHotKeyAlt;
  LastSelectedProjectName = "My Site";
  // Holds a semicolon, which starts a comment in the loaded file, and a two-byte UTF-8 letter;
  // both must survive saving and loading.
  ProxyPassword = "p;ss~w\xc3\xb6rd";
  UseProxy = true;
  MainWindowState = TWindowState::Maximized;
  SearchEngineConnectModes.fill("");
  SearchEngineConnectModes[0] = "a.com,Use internal web browser";
  // Slots 1 and 2 are empty, so this entry is saved as SE-Connect2. The numbers have to close up,
  // because loading stops at the first gap.
  SearchEngineConnectModes[3] = "d.com,Do not use this search engine";
  ASSERT_TRUE(SaveOptions());

  const std::string saved = FileContents();
  EXPECT_TRUE(saved.starts_with("; comment kept\n[Other]\nKey=1\n[TUVARO]\nAnotherAppPath=\n"))
      << saved;
  EXPECT_NE(saved.find("AnotherAppModifiers=ctrlalt\n"), std::string::npos);
  // The project name is stored under both keys. Loading uses the Profile key only if the Project
  // key is missing or empty.
  EXPECT_NE(saved.find("LastSelectedProfileName=My Site\nLastSelectedProjectName=My Site\n"),
            std::string::npos);
  EXPECT_NE(saved.find("ProxyUsername=\nSE-Connect1=a.com,Use internal web browser\n"
                       "SE-Connect2=d.com,Do not use this search engine\nSendMailFontName="),
            std::string::npos)
      << saved;
  EXPECT_NE(saved.find("ProxyPassword=Base64:"), std::string::npos);
  EXPECT_EQ(saved.find("p;ss"), std::string::npos);
  EXPECT_TRUE(saved.ends_with("UseProxy=true\nWebBrowserPath=\n"));

  // Cleared first, so that the match below proves the password came from the file.
  ProxyPassword.clear();
  ASSERT_TRUE(LoadOptionsFrom(path_, kSection, environment_));
  EXPECT_EQ(ProxyPassword, "p;ss~w\xc3\xb6rd");
  EXPECT_EQ(AnotherAppModifiers, kHotKeyCtrl | kHotKeyAlt);
  EXPECT_EQ(MainWindowState, TWindowState::Maximized);
  EXPECT_EQ(SearchEngineConnectModes[1], "d.com,Do not use this search engine");
  // Saving what was just loaded must give the same file, byte for byte.
  ASSERT_TRUE(SaveOptions());
  EXPECT_EQ(FileContents(), saved);
}

TEST_F(OptionsTest, TheUpdateAddressIsTheMakersUnlessTheFileNamesAMirror) {
  ASSERT_TRUE(Load(""));
  EXPECT_EQ(UpdateScriptURL, kUpdateScriptURL);
  ASSERT_TRUE(SaveOptions());
  EXPECT_EQ(FileContents().find("UpdateScriptURL"), std::string::npos)
      << "a stored default would outlive a move of the maker's server";

  const std::string mirror = "[TUVARO]\nUpdateScriptURL=https://mirror.test/u.txt\n";
  ASSERT_TRUE(Load(mirror));
  EXPECT_EQ(UpdateScriptURL, "https://mirror.test/u.txt");
  ASSERT_TRUE(SaveOptions());
  EXPECT_NE(FileContents().find("UpdateScriptURL=https://mirror.test/u.txt\n"), std::string::npos);
  // The variable outlives this test, so the mirror is replaced by the default.
  UpdateScriptURL = std::string(kUpdateScriptURL);
}

TEST_F(OptionsTest, RemovedSearchEnginesStayRemoved) {
  ASSERT_TRUE(
      Load("[TUVARO]\r\nSE-Connect1=a.com,x\r\nSE-Connect2=b.com,y\r\nSE-Connect3=c.com,z\r\n"
           "SE-Connect7=g.com,z\r\n"));
  // Saving must also delete the old lines of emptied slots, or b.com would return with the next
  // load. SE-Connect7, never loaded because of the gap before it, goes as well.
  SearchEngineConnectModes[1].clear();
  SearchEngineConnectModes[2].clear();
  ASSERT_TRUE(SaveOptions());
  ASSERT_TRUE(LoadOptionsFrom(path_, kSection, environment_));
  EXPECT_EQ(SearchEngineConnectModes[0], "a.com,x");
  EXPECT_EQ(SearchEngineConnectModes[1], "");
  EXPECT_EQ(FileContents().find("SE-Connect7"), std::string::npos);
  EXPECT_NE(FileContents().find("SE-Connect1=a.com,x\r\n"), std::string::npos);
}

TEST_F(OptionsTest, SavedValuesStayOnOneLineAndTheFileIsPrivate) {
  ASSERT_TRUE(Load(""));
  // Each line break, whether CR LF, LF or CR, becomes one blank. Written as it stands, the second
  // line would load as a UseProxy key of its own.
  AnotherAppPath = "/opt/tool\r\nUseProxy=true\nx\ry";
  ASSERT_TRUE(SaveOptions());
  EXPECT_NE(FileContents().find("AnotherAppPath=/opt/tool UseProxy=true x y\r\n"),
            std::string::npos);
  ASSERT_TRUE(LoadOptionsFrom(path_, kSection, environment_));
  EXPECT_FALSE(UseProxy);
  struct stat status {};
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(OptionsTest, FailuresAreReportedAndLeaveTheFileAlone) {
  test_support::MessageBoxRecorder recorder;
  // A folder where the file should be cannot be read: nothing is loaded or saved.
  std::filesystem::create_directory(path_);
  EXPECT_FALSE(LoadOptionsFrom(path_, kSection, environment_));
  EXPECT_EQ(recorder.Boxes().size(), 1u);
  // After a failed load, saving is refused without a second message box. The total of 2 below is
  // one for the load and one for the failed write.
  EXPECT_FALSE(SaveOptions());
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  std::filesystem::remove(path_);

  // Writing into a folder that has gone fails, and says so.
  const std::string subfolder = folder_.File("sub");
  std::filesystem::create_directory(subfolder);
  // A missing file is no failure: the load succeeds and shows no box.
  ASSERT_TRUE(LoadOptionsFrom(subfolder + "/Options.ini", kSection, environment_));
  std::filesystem::remove(subfolder);
  EXPECT_FALSE(SaveOptions());
  ASSERT_EQ(recorder.Boxes().size(), 2u);
  EXPECT_NE(recorder.Boxes().back().text.find("Options.ini"), std::string::npos);
}

TEST(OptionsWithoutFileTest, ConnectModesAreLookedUpByEngineName) {
  SearchEngineConnectModes.fill("");
  SearchEngineConnectModes[0] = "Google.com,Use internal web browser";
  SearchEngineConnectModes[1] = "nocomma";
  SearchEngineConnectModes[2] = "bing.com,Do not use this search engine";
  // Not found, because the search ends at the empty slot 3. The entry without a comma in slot 1 is
  // merely passed over.
  SearchEngineConnectModes[4] = "after.gap,Use internal web browser";
  EXPECT_EQ(GetSearchEngineConnectMode("GOOGLE.COM"), "Use internal web browser");
  EXPECT_EQ(GetSearchEngineConnectMode("bing.com"), "Do not use this search engine");
  EXPECT_EQ(GetSearchEngineConnectMode("other.com"), "Connect directly (faster)");
  EXPECT_EQ(GetSearchEngineConnectMode("after.gap"), "Connect directly (faster)");
}

// The height is the work area less 32, as in 738 - 32 = 706 and 568 - 32 = 536. The width is 786 +
// 100 = 886 where that fits, and 786 on a work area 800 wide. The last two arguments are the lower
// limits, as the empty work area shows.
TEST(OptionsWithoutFileTest, DefaultWindowSizeFollowsTheWorkArea) {
  EXPECT_EQ(DefaultMainWindowSize(1024, 738, 786, 492), (TWindowSize{886, 706}));
  EXPECT_EQ(DefaultMainWindowSize(800, 568, 786, 492), (TWindowSize{786, 536}));
  EXPECT_EQ(DefaultMainWindowSize(0, 0, 786, 492), (TWindowSize{786, 492}));
}

// The folder is removed first, so ".exe" inside a folder name has no effect. The ending is matched
// in any letter case, while the name keeps its own.
TEST(OptionsWithoutFileTest, SectionIsTheExecutableNameWithoutExe) {
  EXPECT_EQ(OptionsSectionName("/usr/bin/TUVARO"), "TUVARO");
  EXPECT_EQ(OptionsSectionName("/opt/x.exe.d/Tuvaro.EXE"), "Tuvaro");
  EXPECT_EQ(OptionsSectionName("TUVARO"), "TUVARO");
}

}  // namespace
}  // namespace tuvaro::core
