#include "core/project/update_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "core/project/folder_utilities.h"
#include "core/text/date_time.h"
#include "platform/user_data_folder.h"
#include "support/fake_web.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

TDateTime UpdateTestDate(int year, int month, int day) {
  return *TryEncodeDateTime({.year = year, .month = month, .day = day});
}

std::string UpdateTestFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(UpdateIntervalTest, DaysOfEveryIntervalText) {
  const struct {
    const char* interval;
    std::optional<int> days;
  } cases[] = {
      {"Never", std::nullopt}, {"Every Day", 1},      {"Every Two Days", 2},
      {"Every Four Days", 4},  {"Every Week", 7},     {"Every Two Weeks", 14},
      {"Every Month", 30},     {"At Every Start", 0}, {"", 0},
      {"every week", 0},       {"Sometimes", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateIntervalDays(c.interval), c.days) << c.interval;
}

TEST(UpdateIntervalTest, DatesAreReadLenientlyAndAnUnreadableOneIsTheFirstOf2001) {
  const TDateTime fallback = UpdateTestDate(2001, 1, 1);
  const struct {
    const char* text;
    TDateTime date;
  } cases[] = {
      {"2026-12-14", UpdateTestDate(2026, 12, 14)},
      {"2026-02-30", fallback},
      {"no date", fallback},
      {"", fallback},
      {"2026-3-7", fallback},  // the month's characters are "3-": 3, the day's "-7": -7
      {"2026-03-x7", fallback},
  };
  for (const auto& c : cases) EXPECT_EQ(UpdateDateOf(c.text), c.date) << c.text;
  EXPECT_EQ(UpdateDateText(UpdateTestDate(2026, 3, 7)), "2026-03-07");
}

TEST(UpdateIntervalTest, ACheckIsDueOnceTheIntervalHasPassedSinceTheLastDate) {
  const TDateTime morning = UpdateTestDate(2026, 12, 14) + 0.25;
  EXPECT_FALSE(IsUpdateCheckDue("Every Day", "2026-12-14", morning));
  EXPECT_TRUE(IsUpdateCheckDue("Every Day", "2026-12-13", morning));
  EXPECT_FALSE(IsUpdateCheckDue("Every Week", "2026-12-08", morning));
  EXPECT_TRUE(IsUpdateCheckDue("Every Week", "2026-12-07", morning));
  EXPECT_TRUE(IsUpdateCheckDue("At Every Start", "2026-12-14", morning));
  EXPECT_TRUE(IsUpdateCheckDue("Every Month", "garbage", morning));
  EXPECT_FALSE(IsUpdateCheckDue("Never", "2000-01-01", morning));
}

TEST(UpdateScriptTest, VersionsAreComparedAsDigitsPaddedToFour) {
  EXPECT_EQ(NormalizedVersion("2.1"), "2100");
  EXPECT_EQ(NormalizedVersion("2.1.0.5"), "2105");
  EXPECT_EQ(NormalizedVersion("2.5.1"), "2510");
  EXPECT_EQ(NormalizedVersion(""), "0000");
  EXPECT_GT(NormalizedVersion("3.0"), NormalizedVersion("2.5.1"));
}

TEST(UpdateScriptTest, SectionsGatherTheirValuesAndOtherLinesAreIgnored) {
  const TUpdateScript script = ParseUpdateScript(
      "Version: 1.0\r\n"  // before any section: a file value without a file
      "* Application\r\n"
      "Version: 2.6 \r\n"
      "RequiresAppVersion: 9.9\r\n"
      "Link: https://www.tuvaro.example/new.htm\r\n"
      "# a remark\r\n"
      "*  Sources.tuvaro \r\n"
      "Version: 2026-12-01\r\n"
      "RequiresAppVersion: 2.5\r\n"
      "Link: https://files.tuvaro.example/Sources.tuvaro\r\n"
      "version: 2030-01-01\r\n"
      "* Templates/a.htm\n"
      "Link:http://files.tuvaro.example/a.htm");
  EXPECT_EQ(script.ProgramVersion, "2.6");
  EXPECT_EQ(script.DownloadPageURL, "https://www.tuvaro.example/new.htm");
  ASSERT_EQ(script.Files.size(), 2u);
  EXPECT_EQ(script.Files[0].FileName, "Sources.tuvaro");
  EXPECT_EQ(script.Files[0].Date, "2026-12-01");
  EXPECT_EQ(script.Files[0].RequiredVersion, "2500");
  EXPECT_EQ(script.Files[0].Link, "https://files.tuvaro.example/Sources.tuvaro");
  EXPECT_EQ(script.Files[1].FileName, "Templates/a.htm");
  EXPECT_EQ(script.Files[1].Date, "");
  EXPECT_EQ(script.Files[1].Link, "http://files.tuvaro.example/a.htm");
  EXPECT_EQ(script.Errors,
            std::vector<std::string>{"Error in the update script! \"Version:\" found without "
                                     "corresponding file!"});
}

TEST(UpdateScriptTest, OnlyPlainRelativeNamesMayBeWritten) {
  for (const char* safe : {"Sources.tuvaro", "Link Directory Templates/Simple.htm", "a..b"}) {
    EXPECT_TRUE(IsSafeUpdateFileName(safe)) << safe;
  }
  for (const char* unsafe : {"", "/etc/passwd", "../Options.ini", "a/../../b", "a//b", "./a", "a/",
                             "a\\b", "a\nb", "..", "a/."}) {
    EXPECT_FALSE(IsSafeUpdateFileName(unsafe)) << unsafe;
  }
}

class UpdateDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetUserDataFolderOverride(folder_.Path()); }
  void TearDown() override { platform::SetUserDataFolderOverride(""); }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  test_support::TemporaryFolder folder_;
  FakeWeb web_;
};

TEST_F(UpdateDownloadTest, AWholeAnswerReplacesTheFileAndKeepsTheOldOneAsBackup) {
  std::ofstream(folder_.File("Sources.tuvaro"), std::ios::binary) << "old";
  web_.SetRoute(FakeWeb::kDefaultSite, "/Sources.tuvaro", FakeAnswer::Text(200, "new sources"));
  EXPECT_TRUE(DownloadUpdateFile(web_.Url("/Sources.tuvaro"), "Sources.tuvaro"));
  EXPECT_EQ(UpdateTestFileText(folder_.File("Sources.tuvaro")), "new sources");
  EXPECT_EQ(UpdateTestFileText(folder_.File("Sources.bak")), "old");
  const auto mode = std::filesystem::status(folder_.File("Sources.tuvaro")).permissions();
  EXPECT_EQ(mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);
}

TEST_F(UpdateDownloadTest, ADamagedOrFailedAnswerLeavesTheFileWhole) {
  std::ofstream(folder_.File("Sources.tuvaro"), std::ios::binary) << "old";
  FakeAnswer cut = FakeAnswer::Text(200, std::string(4000, 'x'));
  cut.close = FakeAnswer::Close::kMidBody;
  web_.SetRoute(FakeWeb::kDefaultSite, "/cut", cut);
  web_.SetRoute(FakeWeb::kDefaultSite, "/error", FakeAnswer::Text(500, "server error page"));
  web_.SetRoute(FakeWeb::kDefaultSite, "/empty", FakeAnswer::Text(200, ""));
  FakeAnswer closed;
  closed.close = FakeAnswer::Close::kBeforeHeaders;
  web_.SetRoute(FakeWeb::kDefaultSite, "/closed", closed);
  GetAppFolder();  // the shipped files, if any, are in place before the entries are taken
  const std::vector<std::string> entries = FolderEntries();
  for (const char* path : {"/cut", "/error", "/empty", "/closed", "/missing"}) {
    EXPECT_FALSE(DownloadUpdateFile(web_.Url(path), "Sources.tuvaro")) << path;
  }
  EXPECT_EQ(UpdateTestFileText(folder_.File("Sources.tuvaro")), "old");
  EXPECT_EQ(FolderEntries(), entries) << "no backup, no half-written file";
}

TEST_F(UpdateDownloadTest, ANameLeavingTheProgramFolderIsNeverFetchedOrWritten) {
  web_.SetRoute(FakeWeb::kDefaultSite, "/x", FakeAnswer::Text(200, "payload"));
  EXPECT_FALSE(DownloadUpdateFile(web_.Url("/x"), "../escaped.txt"));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/../escaped.txt"));
  EXPECT_TRUE(web_.Requests().empty());
}

}  // namespace
}  // namespace tuvaro::core
