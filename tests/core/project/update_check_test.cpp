/*
 * Exercises updating data files from a web server: deciding whether a check is due, reading the
 * update script, judging file names and addresses, and downloading. The first tests call plain
 * functions, while the download tests run against a fake web server and a temporary program
 * folder. DownloadFile answers with an empty string on success and with the reason otherwise, so
 * the tests of refusals also look at the files on disk and at the requests the server saw. The
 * fixture's overrides are shared state, set before each download test and cleared after it.
 */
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
#include "core/project/text_scrambler.h"
#include "core/search/update_file_content.h"
#include "core/text/date_time.h"
#include "platform/user_data_folder.h"
#include "support/fake_web.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

using testing::FakeAnswer;
using testing::FakeWeb;

// Takes real calendar dates only: the optional is dereferenced unchecked, so a date like February
// 30 would be undefined behaviour here.
TDateTime UpdateTestDate(int year, int month, int day) {
  return *TryEncodeDateTime({.year = year, .month = month, .day = day});
}

// A search-source file the partner search takes.
std::string UpdateTestSources() { return ScrambleText("A:https://search.test/?q=SEARCHTERM\r\n"); }

// The downloader's own rules without a look at the content.
std::optional<std::string> AnyContent(std::string_view, std::string_view) { return std::nullopt; }

// Reads in binary so that the \r\n of the sources is compared unchanged. A file that is missing
// reads as an empty string, so a test that needs the file to be absent must ask exists() instead.
std::string UpdateTestFileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// No value and 0 are opposites: "Never" has no number of days and so is never due, while 0 days is
// due at every start. A text that isn't known, including one in the wrong case such as "every
// week", counts as 0, so a damaged setting leads to more checks and not to none.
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
  // An old date as the fallback makes an unreadable last date count as long past, so the next
  // check is due under any interval but "Never".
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

// A check is due when the last date plus the interval's days is not after the present moment.
// Dates stand for midnight: with "Every Week", December 7 plus 7 is December 14, 0:00, which has
// passed by the morning, while December 8 plus 7 is December 15 and has not.
TEST(UpdateIntervalTest, ACheckIsDueOnceTheIntervalHasPassedSinceTheLastDate) {
  // A quarter of a day makes it six in the morning, so the limit is tested with a time of day in
  // the value and not just at midnight.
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

// A line starting with "*" opens a section that the following values belong to. "Application"
// fills the program's version and download page; any other name adds a file, whose "Version:" is
// kept as its date and whose required version is normalized from "2.5" to "2500". Blanks around
// names and values are trimmed, the blank after the colon may be absent, and both \r\n and \n end
// a line. Keys are case-sensitive, so "version: 2030-01-01" does not overwrite the date.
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

// Messages are compared with all those already gathered, not just the last one: the "Link:" line
// after "Version:" adds nothing new. They keep the order of their first appearance, and parsing
// goes on after a fault, so the file section at the end is still read.
TEST(UpdateScriptTest, AFaultyLineRepeatedWithoutEndGivesItsMessageOnce) {
  std::string text;
  for (int line = 0; line < 40000; ++line) text += "Link: https://a.test/\n";
  text += "Version: 1.0\nLink: https://b.test/\n* Sources.tuvaro\nLink: https://c.test/\n";
  const TUpdateScript script = ParseUpdateScript(text);
  EXPECT_EQ(script.Errors,
            (std::vector<std::string>{
                "Error in the update script! \"Link:\" found without corresponding file!",
                "Error in the update script! \"Version:\" found without corresponding file!"}));
  ASSERT_EQ(script.Files.size(), 1u);
  EXPECT_EQ(script.Files[0].Link, "https://c.test/");
}

// The check goes part by part between slashes: an empty part, "." and ".." are refused, which also
// covers a leading, trailing or doubled slash. Two dots inside a part, as in "a..b", are an
// ordinary name, and blanks are allowed.
TEST(UpdateScriptTest, OnlyPlainRelativeNamesMayBeWritten) {
  for (const char* safe : {"Sources.tuvaro", "Link Directory Templates/Simple.htm", "a..b"}) {
    EXPECT_TRUE(IsSafeUpdateFileName(safe)) << safe;
  }
  for (const char* unsafe : {"", "/etc/passwd", "../Options.ini", "a/../../b", "a//b", "./a", "a/",
                             "a\\b", "a\nb", "..", "a/."}) {
    EXPECT_FALSE(IsSafeUpdateFileName(unsafe)) << unsafe;
  }
}

TEST(UpdateScriptTest, OnlyTheSearchSourcesAndTheShippedDataFilesMayBeReplaced) {
  test_support::TemporaryFolder shipped;
  std::filesystem::create_directories(shipped.Path() + "/Help");
  std::filesystem::create_directories(shipped.Path() + "/Link Directory Templates");
  std::ofstream(shipped.File("Help/index.htm")) << "help";
  // The sample must really exist in the shipped folder; otherwise its refusal below would only
  // show that the file is missing.
  std::ofstream(shipped.File("Link Directory Templates/Simple.htm")) << "sample";
  const struct {
    const char* fileName;
    bool updatable;
  } cases[] = {
      {"Sources.tuvaro", true},
      {"SourcesCompetitors.tuvaro", true},
      {"Help/index.htm", true},
      {"Help", false},  // a shipped folder is no file
      {"Help/other.htm", false},
      {"sources.tuvaro", false},
      {"Options.ini", false},
      {"Profiles.txt", false},
      {"Profiles.bak", false},
      {"ListGrid.ini", false},
      {"DB-Alpha.DAT", false},
      {"Mail Templates/Request.txt", false},
      {"Link Directory Templates/Simple.htm", false},  // shipped, but the user's to edit
      {"link directory templates/Simple.htm", false},
      {"Help/../Options.ini", false},
      {"../Sources.tuvaro", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsUpdatableDataFile(c.fileName, shipped.Path()), c.updatable) << c.fileName;
  }
  EXPECT_FALSE(IsUpdatableDataFile("Help/index.htm", "")) << "no shipped folder: sources only";
}

TEST(UpdateScriptTest, OnlyHttpsAddressesCount) {
  for (const char* https : {"https://www.tuvaro.example/x", "HTTPS://a.test/"}) {
    EXPECT_TRUE(IsHttpsURL(https)) << https;
  }
  for (const char* other : {"", "https://", "http://a.test/", "file:///etc/passwd", "/etc/passwd",
                            "ftp://a.test/", " https://a.test/", "javascript:alert(1)"}) {
    EXPECT_FALSE(IsHttpsURL(other)) << other;
  }
}

// A program folder of its own and a hostile update server on 127.0.0.1 that speaks http and
// https on one port.
class UpdateDownloadTest : public ::testing::Test {
 protected:
  // Points the program folder at the temporary one and has the downloader accept certificates of
  // the fake server's own authority, without which the https requests would fail.
  void SetUp() override {
    platform::SetUserDataFolderOverride(folder_.Path());
    UpdateCertificateAuthorityFile = web_.CaFile();
  }
  // Both settings outlive the fixture object, so leaving them would send later tests to a folder
  // that has been removed.
  void TearDown() override {
    UpdateCertificateAuthorityFile.clear();
    platform::SetUserDataFolderOverride("");
  }

  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives no fixed order, and the tests compare whole lists taken before
    // and after a download.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Https(const std::string& path) const { return web_.Url(path, "https"); }
  void Serve(const std::string& path, const FakeAnswer& answer) {
    web_.SetRoute(FakeWeb::kDefaultSite, path, answer);
  }

  test_support::TemporaryFolder folder_;
  FakeWeb web_{testing::FakeWebOptions{.tls = true}};
};

TEST_F(UpdateDownloadTest, AWholeAnswerReplacesTheFileKeepingItsModeAndTheOldOneAsBackup) {
  const std::string sources = folder_.File("Sources.tuvaro");
  std::ofstream(sources, std::ios::binary) << "old";
  namespace fs = std::filesystem;
  // This is mode 0640, unlike the 0600 or 0644 a new file usually gets, so finding it again shows
  // that the mode was carried over from the old file.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(sources, mode);
  Serve("/Sources.tuvaro", FakeAnswer::Text(200, UpdateTestSources()));
  TUpdateDownloader downloader("", UpdateFileContentFault);
  EXPECT_EQ(downloader.DownloadFile(Https("/Sources.tuvaro"), "Sources.tuvaro"), "");
  EXPECT_EQ(UpdateTestFileText(sources), UpdateTestSources());
  EXPECT_EQ(UpdateTestFileText(folder_.File("Sources.bak")), "old");
  EXPECT_EQ(fs::status(sources).permissions(), mode);

  // A file the update adds gets no execute right.
  Serve("/SourcesCompetitors.tuvaro",
        FakeAnswer::Text(200, ScrambleText("https://a.test/?q=link:COMPETITOR-DOMAIN\r\n")));
  EXPECT_EQ(
      downloader.DownloadFile(Https("/SourcesCompetitors.tuvaro"), "SourcesCompetitors.tuvaro"),
      "");
  const auto added = fs::status(folder_.File("SourcesCompetitors.tuvaro")).permissions();
  EXPECT_EQ(added & fs::perms::owner_exec, fs::perms::none);
}

// An error page sent with status 200, or a file of another kind, is no update.
TEST_F(UpdateDownloadTest, AnAnswerTheFilesReaderRefusesLeavesTheFileWhole) {
  std::ofstream(folder_.File("Sources.tuvaro"), std::ios::binary) << UpdateTestSources();
  Serve("/error-page", FakeAnswer::Text(200, "<html><body>Service unavailable</body></html>"));
  GetAppFolder();
  const std::vector<std::string> entries = FolderEntries();
  TUpdateDownloader downloader("", UpdateFileContentFault);
  // The body arrives whole and with status 200, so only the content check can refuse it, and its
  // message is passed on as the result.
  EXPECT_EQ(downloader.DownloadFile(Https("/error-page"), "Sources.tuvaro"),
            "it is no search-source file");
  EXPECT_EQ(UpdateTestFileText(folder_.File("Sources.tuvaro")), UpdateTestSources());
  EXPECT_EQ(FolderEntries(), entries) << "no backup, no half-written file";
}

TEST_F(UpdateDownloadTest, ADamagedOrFailedAnswerLeavesTheFileWhole) {
  std::ofstream(folder_.File("Sources.tuvaro"), std::ios::binary) << "old";
  FakeAnswer cut = FakeAnswer::Text(200, std::string(4000, 'x'));
  cut.close = FakeAnswer::Close::kMidBody;
  Serve("/cut", cut);
  Serve("/error", FakeAnswer::Text(500, "server error page"));
  Serve("/empty", FakeAnswer::Text(200, ""));
  FakeAnswer closed;
  closed.close = FakeAnswer::Close::kBeforeHeaders;
  Serve("/closed", closed);
  GetAppFolder();  // the shipped files, if any, are in place before the entries are taken
  const std::vector<std::string> entries = FolderEntries();
  // With every content accepted, the failures below can come only from the transfer itself.
  TUpdateDownloader downloader("", AnyContent);
  const struct {
    const char* path;
    const char* failure;
  } cases[] = {
      {"/cut", "the download failed: "},
      {"/error", "the download failed: HTTP status 500"},
      {"/empty", "the server sent nothing"},
      {"/closed", "the download failed: "},
      {"/missing", "the download failed: HTTP status 404"},
  };
  for (const auto& c : cases) {
    // Only the beginning is compared, because the network library's own wording follows it for a
    // broken connection.
    EXPECT_TRUE(downloader.DownloadFile(Https(c.path), "Sources.tuvaro").starts_with(c.failure))
        << c.path;
  }
  EXPECT_EQ(UpdateTestFileText(folder_.File("Sources.tuvaro")), "old");
  EXPECT_EQ(FolderEntries(), entries) << "no backup, no half-written file";
}

TEST_F(UpdateDownloadTest, AHostileServerCannotReplaceOtherFilesOrSpeakPlainHttp) {
  const std::string options = folder_.File("Options.ini");
  std::ofstream(options, std::ios::binary) << "[TUVARO]\r\nUseProxy=false\r\n";
  std::ofstream(folder_.File("Sources.tuvaro"), std::ios::binary) << "old";
  Serve("/payload", FakeAnswer::Text(200, "payload"));
  Serve("/to-http", FakeAnswer::Redirect(302, web_.Url("/payload")));
  Serve("/to-file", FakeAnswer::Redirect(302, "file:///etc/hostname"));
  // Contents are accepted here too, so each refusal must come from the file name or the address.
  TUpdateDownloader downloader("", AnyContent);
  const struct {
    std::string url;
    const char* fileName;
  } cases[] = {
      {Https("/payload"), "Options.ini"},
      {Https("/payload"), "Profiles.txt"},
      {Https("/payload"), "DB-Alpha.DAT"},
      {Https("/payload"), "Mail Templates/Request.txt"},
      {Https("/payload"), "../escaped.txt"},
      {web_.Url("/payload"), "Sources.tuvaro"},  // plain http
      {Https("/to-http"), "Sources.tuvaro"},     // https, then a redirect to http
      {Https("/to-file"), "Sources.tuvaro"},
      {"file://" + options, "Sources.tuvaro"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(downloader.DownloadFile(c.url, c.fileName), "") << c.url << " " << c.fileName;
  }
  EXPECT_EQ(UpdateTestFileText(options), "[TUVARO]\r\nUseProxy=false\r\n");
  EXPECT_EQ(UpdateTestFileText(folder_.File("Sources.tuvaro")), "old");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Profiles.txt")));
  EXPECT_FALSE(std::filesystem::exists(folder_.Path() + "/../escaped.txt"));
  // Only the two https requests that were allowed to start reached the server, and nothing was
  // ever fetched in the clear.
  std::vector<std::string> requests;
  for (const auto& request : web_.Requests()) {
    requests.push_back(std::string(request.tls ? "https " : "http ") + request.path);
  }
  // The five forbidden names, the plain http address and the file address are refused before any
  // request. The two redirects show up with their first request only, since the address they lead
  // to is refused as well.
  EXPECT_EQ(requests, (std::vector<std::string>{"https /to-http", "https /to-file"}));
}

TEST_F(UpdateDownloadTest, AFileOrAnUpdateBeyondItsSizeCapIsRefused) {
  std::ofstream(folder_.File("Sources.tuvaro"), std::ios::binary) << "old";
  // One byte over the cap is the smallest size to be refused; "/full", exactly at the cap, is
  // accepted as a file further down.
  Serve("/huge", FakeAnswer{.fillerBytes = kMaxUpdateFileBytes + 1});
  Serve("/script", FakeAnswer{.fillerBytes = kMaxUpdateScriptBytes + 1});
  Serve("/full", FakeAnswer{.fillerBytes = kMaxUpdateFileBytes});
  TUpdateDownloader downloader("", AnyContent);
  EXPECT_EQ(downloader.DownloadFile(Https("/huge"), "Sources.tuvaro"),
            "the download is larger than an update may be");
  EXPECT_EQ(UpdateTestFileText(folder_.File("Sources.tuvaro")), "old");
  EXPECT_EQ(downloader.FetchScript(Https("/script")).Failure,
            "the download is larger than an update may be");
  EXPECT_EQ(downloader.FetchScript(Https("/full")).Body.size(), 0u) << "a script has its own cap";

  // Files within their own cap add up to the cap of one update; the rest are refused.
  const std::size_t fullFiles = kMaxUpdateBytes / kMaxUpdateFileBytes;
  for (std::size_t i = 0; i < fullFiles; ++i) {
    EXPECT_EQ(downloader.DownloadFile(Https("/full"), "Sources.tuvaro"), "") << i;
  }
  EXPECT_NE(downloader.DownloadFile(Https("/full"), "SourcesCompetitors.tuvaro"), "");
  EXPECT_FALSE(std::filesystem::exists(folder_.File("SourcesCompetitors.tuvaro")));
}

TEST_F(UpdateDownloadTest, AnAbortedCheckFetchesNothingMore) {
  Serve("/Sources.tuvaro", FakeAnswer::Text(200, "new"));
  TUpdateDownloader downloader("", AnyContent);
  // Aborting before the first fetch shows that the state lasts: both later calls fail without
  // sending a request, although the server has an answer ready.
  downloader.Abort();
  EXPECT_TRUE(downloader.Aborted());
  EXPECT_EQ(downloader.FetchScript(Https("/Sources.tuvaro")).Body, "");
  EXPECT_NE(downloader.DownloadFile(Https("/Sources.tuvaro"), "Sources.tuvaro"), "");
  EXPECT_TRUE(web_.Requests().empty());
}

}  // namespace
}  // namespace tuvaro::core
