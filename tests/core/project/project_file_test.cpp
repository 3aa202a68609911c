/*
 * Checks how the project list is read from and written to Profiles.txt, with Profiles.bak as its
 * backup. LoadProjects and SaveProjects take no path: the fixture points the user data folder at a
 * temporary one, and both work on the list behind Projects(), which outlives a test unless
 * cleared. A typical test writes a file body, loads it, looks at the list and the recorded message
 * boxes, then saves and compares the text. Loading adds to the list, so tests that load twice
 * clear it in between.
 */
#include "core/project/project_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "core/project/file_utilities.h"
#include "core/project/project.h"
#include "platform/message_box.h"
#include "platform/user_data_folder.h"
#include "support/message_box_recorder.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

using test_support::MessageBoxRecorder;
using test_support::TemporaryFolder;

// The time is fixed so that whole files can be compared; a save writes the current time there
// instead.
constexpr std::string_view kHeader =
    "*\r\n* TUVARO - Link Partner Manager\r\n* 2024-01-02 03:04:05\r\n*\r\n\r\n";

// Two projects as SaveProjects writes them: lists with several items, every kind of value,
// values holding colons.
constexpr std::string_view kTwoProjects =
    "# My Site\r\nCat:Business\r\nCat:General\r\nCheckMyLinksChangeStatus:yes\r\n"
    "CheckMyLinksChangeStatusText:Web site is down\r\nCheckMyLinksAddNotes:no\r\n"
    "CheckMyLinksAddNotesText:\r\nCheckMyLinksExcludeFromDirectory:no\r\n"
    "CheckMyLinksClearBannerURL:yes\r\nCheckPartnerLinksChangeStatus:yes\r\n"
    "CheckPartnerLinksChangeStatusText:Web site's reciprocal link doesn't work anymore\r\n"
    "CheckPartnerLinksAddNotes:no\r\nCheckPartnerLinksAddNotesText:checked: broken\r\n"
    "CheckPartnerLinksExcludeFromDirectory:no\r\nCheckPartnerLinksDeselectLinksBack:no\r\n"
    "CompanyOrganizationName:Example Ltd.\r\nC:http://www.rival-a.test/\r\n"
    "C:http://www.rival-b.test:8080/"
    "\r\nEmailAllowUnencryptedPassword:no\r\nEmailCertificateFile:/home/me/private-ca.pem\r\n"
    "EmailPOPImplicitTLS:yes\r\nEmailPOPPassword:p:ss\r\nEmailPOPPasswordKeyring:\r\n"
    "EmailPOPServer:pop.example.test\r\n"
    "EmailPOPServerPort:110\r\nEmailPOPUserID:me\r\nEmailSenderAddress:me@example.test\r\n"
    "EmailSenderName:Me\r\nEmailSMTPImplicitTLS:no\r\nEmailSMTPPassword:secret\r\n"
    "EmailSMTPPasswordKeyring:\r\nEmailSMTPServer:smtp.example.test\r\n"
    "EmailSMTPServerPort:587\r\nEmailSMTPServerRequiresPOPLogin:no\r\nEmailSMTPUserID:me\r\n"
    "ExportName:URL\tyes\r\nExportName:Domain\tno\r\nEmailWrapEmailMessage:yes\r\n"
    "EmailWrapPosition:72\r\nExportPath:/home/me/export.csv\r\nK:links~1\r\nK:partner~3\r\n"
    "KE:casino\r\nLastMessageSubject:\r\nLastMessageText:\r\nLastSearchRow:-1\r\n"
    "LastSearchTerm:\r\nLDAffiliateURL:\r\nLDDisplayLinkDirectory:no\r\n"
    "LDLinkBackImageURL:http://www.\r\nLDListWebSitesThatLinkBackFirst:yes\r\n"
    "LDSaveDirectory:/home/me/links/\r\nLDSortText:Sort by link URL\r\nLDTemplateName:Classic\r\n"
    "ListWebSitesFilter:List all web sites\r\nPlaySoundAfterSendingEmailMessage:no\r\n"
    "SendEmailCopyToYourself:yes\r\nSendMailStartTemplate:Automatically replace variables "
    "demo.txt\r\nSubCat:No sub category\r\nURL:http://www.example.test/\r\n"
    "UE:http://www.excluded.test/\r\n"
    "\r\n\r\n"
    "# Second\r\nCheckMyLinksChangeStatus:no\r\nCheckMyLinksChangeStatusText:\r\n"
    "CheckMyLinksAddNotes:no\r\nCheckMyLinksAddNotesText:\r\nCheckMyLinksExcludeFromDirectory:"
    "no\r\n"
    "CheckMyLinksClearBannerURL:no\r\nCheckPartnerLinksChangeStatus:no\r\n"
    "CheckPartnerLinksChangeStatusText:\r\nCheckPartnerLinksAddNotes:no\r\n"
    "CheckPartnerLinksAddNotesText:\r\nCheckPartnerLinksExcludeFromDirectory:no\r\n"
    "CheckPartnerLinksDeselectLinksBack:no\r\nCompanyOrganizationName:\r\n"
    "EmailAllowUnencryptedPassword:yes\r\nEmailCertificateFile:\r\nEmailPOPImplicitTLS:no\r\n"
    "EmailPOPPassword:\r\nEmailPOPPasswordKeyring:\r\n"
    "EmailPOPServer:\r\nEmailPOPServerPort:110\r\nEmailPOPUserID:\r\nEmailSenderAddress:\r\n"
    "EmailSenderName:\r\nEmailSMTPImplicitTLS:yes\r\nEmailSMTPPassword:\r\n"
    "EmailSMTPPasswordKeyring:\r\nEmailSMTPServer:\r\nEmailSMTPServerPort:25\r\n"
    "EmailSMTPServerRequiresPOPLogin:yes\r\nEmailSMTPUserID:\r\nEmailWrapEmailMessage:no\r\n"
    "EmailWrapPosition:60\r\nExportPath:\r\nLastMessageSubject:\r\nLastMessageText:\r\n"
    "LastSearchRow:12\r\nLastSearchTerm:shop\r\nLDAffiliateURL:\r\nLDDisplayLinkDirectory:yes\r\n"
    "LDLinkBackImageURL:\r\nLDListWebSitesThatLinkBackFirst:no\r\nLDSaveDirectory:\r\n"
    "LDSortText:\r\nLDTemplateName:\r\nListWebSitesFilter:\r\n"
    "PlaySoundAfterSendingEmailMessage:yes\r\nSendEmailCopyToYourself:no\r\n"
    "SendMailStartTemplate:\r\nURL:http://www.second.test/\r\n";

// Gives each test an empty data folder and a recorder that keeps the message boxes and supplies
// their answers. GoogleTest builds a new fixture for each test, but the project list is shared, so
// TearDown has to empty it.
class ProjectFileTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetUserDataFolderOverride(folder_.Path()); }
  void TearDown() override {
    Projects().clear();
    platform::SetUserDataFolderOverride("");
  }

  std::string ProjectFile() const { return folder_.File("Profiles.txt"); }
  std::string BackupFile() const { return folder_.File("Profiles.bak"); }
  // Saves without a backup, so a Profiles.bak seen later was made by the code under test or by the
  // test itself.
  void WriteProjectFile(std::string_view body) {
    SaveStringToFile(ProjectFile(), std::string(kHeader) + std::string(body), false, false);
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
  }

  TemporaryFolder folder_;
  MessageBoxRecorder boxes_;
};

TEST_F(ProjectFileTest, LoadThenSaveGivesTheSameBytesButTheTime) {
  WriteProjectFile(kTwoProjects);
  ASSERT_TRUE(LoadProjects());
  ASSERT_EQ(Projects().size(), 2u);
  // The stored line is "EmailPOPPassword:p:ss": the first colon ends the key, and later ones
  // belong to the value.
  EXPECT_EQ(Projects()[0]->EmailPOPPassword, "p:ss");
  // The second block has no Cat line. A new TProject starts with a default category, so the loader
  // has to drop that default, or a list the user emptied would fill up again on the next start.
  EXPECT_EQ(Projects()[1]->Cat.Count(), 0);

  SaveProjects();
  std::string saved = LoadStringFromFile(ProjectFile());
  const std::string expected = std::string(kHeader) + std::string(kTwoProjects);
  // The time line starts at offset 36, after the 3 bytes of the first line and the 33 of the title
  // line. Everything before it must match as it is.
  const size_t timeLine = expected.find("* 2024");
  ASSERT_EQ(saved.substr(0, timeLine), expected.substr(0, timeLine));
  // The stamp is cut up to its own line end, so its length does not matter, and the fixed time
  // goes in. The comparison below then covers every other byte of the file.
  saved.replace(timeLine, saved.find("\r\n", timeLine) - timeLine, "* 2024-01-02 03:04:05");
  EXPECT_EQ(saved, expected);
  // The backup is the file as it was before the save, so it still carries the fixed time and needs
  // no patching.
  EXPECT_EQ(LoadStringFromFile(BackupFile()), expected);
  // Both hold passwords.
  EXPECT_EQ(ModeOf(ProjectFile()), 0600u);
  // WriteProjectFile did not ask for private access, so the save itself has to see to the mode of
  // the backup as well.
  EXPECT_EQ(ModeOf(BackupFile()), 0600u);
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ProjectFileTest, ReadingIsLenient) {
  using Check = std::function<void()>;
  // Looks the project up when a check runs, after its case was loaded, not when the table is
  // built. With an empty list at(0) throws, which fails the test instead of reading past the end.
  // The list keeps ownership of the returned pointer.
  const auto first = [] { return Projects().at(0).get(); };
  const std::pair<std::string, Check> cases[] = {
      {"", [] { EXPECT_TRUE(Projects().empty()); }},
      {"# A\r\nURL:http://a.test/\r\n",
       [&] {
         // Missing list keys leave the lists empty, while a missing number keeps its default, here
         // port 110.
         EXPECT_EQ(first()->Cat.Count(), 0);
         EXPECT_EQ(first()->SubCat.Count(), 0);
         EXPECT_EQ(first()->EmailPOPServerPort, 110);
       }},
      {"# A\r\nEmailPOPServerPort:0\r\nEmailSMTPServerPort:abc\r\nEmailWrapPosition:12,6x\r\n",
       [&] {
         // A port of 0 and a port that is no number both fall back to the default, 110 for POP and
         // 25 for SMTP.
         EXPECT_EQ(first()->EmailPOPServerPort, 110);
         EXPECT_EQ(first()->EmailSMTPServerPort, 25);
         // The comma counts as a decimal point and the trailing letter is dropped: "12,6x" is read
         // as 12.6 and rounded to 13.
         EXPECT_EQ(first()->EmailWrapPosition, 13);
       }},
      {"# A\r\nCheckMyLinksChangeStatus:Yes\r\nLDDisplayLinkDirectory:yes\r\n",
       [&] {
         // The value is compared with its case, so "Yes" does not switch the setting on.
         EXPECT_FALSE(first()->CheckMyLinksChangeStatus);
         EXPECT_TRUE(first()->LDDisplayLinkDirectory);
       }},
      {"# A\r\nURL:http://www.a.test:8080/x:y\r\nurl:ignored\r\nno colon\r\nUnknown:x\r\n",
       [&] { EXPECT_EQ(first()->URL, "http://www.a.test:8080/x:y"); }},
      {"# A\r\nK:links~1\r\nK:Links~1\r\nK:links~2\r\n",
       [&] {
         // K ignores case when it looks for duplicates, and the first spelling stays: "Links~1" is
         // dropped in favour of "links~1".
         EXPECT_EQ(first()->K.Items(), (std::vector<std::string>{"links~1", "links~2"}));
       }},
      // A key line before the first project is skipped, not fatal.
      {"URL:http://stray.test/\r\n# A\r\nURL:http://a.test/\r\n",
       [&] {
         ASSERT_EQ(Projects().size(), 1u);
         EXPECT_EQ(first()->URL, "http://a.test/");
       }},
      // Lines ended by LF alone, and names trimmed of blanks and control characters.
      {"#  \tSpaced Name \r\nURL:http://a.test/\n# B\nURL:http://b.test/\n",
       [&] {
         ASSERT_EQ(Projects().size(), 2u);
         EXPECT_EQ(first()->Name, "Spaced Name");
         EXPECT_EQ(first()->URL, "http://a.test/");
         EXPECT_EQ(Projects()[1]->URL, "http://b.test/");
       }},
      // A nameless project line starts no project; its keys are not read.
      {"#\r\nURL:http://x.test/\r\n# B\r\n", [&] { ASSERT_EQ(Projects().size(), 1u); }},
  };
  for (const auto& [body, check] : cases) {
    SCOPED_TRACE(body);
    // Without this the projects of the previous case would stay in front, and first() would return
    // one of them.
    Projects().clear();
    WriteProjectFile(body);
    ASSERT_TRUE(LoadProjects());
    check();
  }
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// A hand-edited file may name two projects so that they share one table; the first keeps it.
constexpr std::string_view kCollidingProjects =
    "# dup\r\nURL:http://first.test/\r\n# dup\r\nURL:http://second.test/\r\n"
    "# My Site\r\nK:links~1\r\n# My-Site\r\nK:other~2\r\nEmailSMTPPassword:kept\r\n# Last\r\n"
    "#\r\nURL:http://nameless.test/\r\n";

// Answered No, the later projects of each pair stay out of the list but in the file, through
// two saves (the file and its backup), as does a block without a name; no table file is touched.
TEST_F(ProjectFileTest, AProjectOnAnEarlierOnesTableThatIsNotLoadedStaysInTheFile) {
  // Each table file holds its own name as its content, so a file that was moved, swapped or
  // overwritten shows up in the check further down.
  for (const char* file : {"DB-dup.DAT", "DB-My-Site.DAT", "DB-My-Site.IDX"}) {
    SaveStringToFile(folder_.File(file), file, false, false);
  }
  WriteProjectFile(kCollidingProjects);
  boxes_.SetAnswer(platform::kButtonNo);

  ASSERT_TRUE(LoadProjects());

  // Six project lines have been read: "dup", "My Site" and "Last" are loaded, the second "dup" and
  // "My-Site" are held back, and the nameless block is kept as text.
  ASSERT_EQ(Projects().size(), 3u);
  EXPECT_EQ(Projects()[0]->URL, "http://first.test/");
  EXPECT_EQ(Projects()[1]->Name, "My Site");
  EXPECT_EQ(Projects()[1]->K.Items(), std::vector<std::string>{"links~1"});
  EXPECT_EQ(Projects()[2]->Name, "Last");
  // One question for each colliding pair; the nameless block is kept without asking.
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("\"dup\" and \"dup\""), std::string::npos);
  // The names differ, but a blank becomes a hyphen in the file name, so both lead to
  // "DB-My-Site.DAT".
  EXPECT_NE(boxes_.Boxes()[1].text.find(
                "\"My Site\" and \"My-Site\" in the file with the project information have the "
                "same name or would share one partner table (\"DB-My-Site.DAT\")"),
            std::string::npos)
      << boxes_.Boxes()[1].text;
  EXPECT_NE(boxes_.Boxes()[1].text.find("load \"My-Site\" as \"My-Site 2\"?"), std::string::npos);

  // Held-back blocks come after the loaded projects, in their old order and with two empty lines
  // between them. A password among their keys has to survive as well.
  const std::string heldBack =
      "# dup\r\nURL:http://second.test/\r\n\r\n\r\n# My-Site\r\nK:other~2\r\n"
      "EmailSMTPPassword:kept\r\n\r\n\r\n#\r\nURL:http://nameless.test/\r\n";
  SaveProjects();
  EXPECT_TRUE(LoadStringFromFile(ProjectFile()).ends_with(heldBack));
  // The second save shows that the held-back text is still there after being written once. It also
  // turns the first saved file into the backup, which until now held the hand-written text without
  // the empty lines.
  SaveProjects();
  EXPECT_TRUE(LoadStringFromFile(ProjectFile()).ends_with(heldBack));
  EXPECT_TRUE(LoadStringFromFile(BackupFile()).ends_with(heldBack));
  for (const char* file : {"DB-dup.DAT", "DB-My-Site.DAT", "DB-My-Site.IDX"}) {
    EXPECT_EQ(LoadStringFromFile(folder_.File(file)), file);
  }

  // Loaded again, the held-back projects are offered again, not doubled.
  Projects().clear();
  // Loading has to start with a fresh set of held-back blocks; adding to the old one would write
  // each block twice.
  ASSERT_TRUE(LoadProjects());
  SaveProjects();
  const std::string text = LoadStringFromFile(ProjectFile());
  EXPECT_TRUE(text.ends_with(heldBack));
  // The first and the last match are at the same place, so the block occurs exactly once.
  EXPECT_EQ(text.find("# My-Site\r\n"), text.rfind("# My-Site\r\n"));
  EXPECT_EQ(Projects().size(), 3u);
}

// Answered Yes, each later project is loaded with its keys under the first free name that maps
// to a table file of its own.
TEST_F(ProjectFileTest, AProjectOnAnEarlierOnesTableMayBeLoadedUnderAFreeName) {
  // This project already has the name and the table that would be offered for "My-Site", so the
  // search has to go on to "My-Site 3".
  Projects().push_back(std::make_unique<TProject>("My-Site 2"));
  WriteProjectFile(kCollidingProjects);

  // No answer is set here, so the recorder's default one accepts both offers.
  ASSERT_TRUE(LoadProjects());

  std::vector<std::string> names;
  for (const auto& project : Projects()) names.push_back(project->Name);
  // A renamed project keeps its place in the file order, directly after the project it collided
  // with. The one added by the test stays first because loading appends.
  EXPECT_EQ(names, (std::vector<std::string>{"My-Site 2", "dup", "dup 2", "My Site", "My-Site 3",
                                             "Last"}));
  EXPECT_EQ(Projects()[2]->URL, "http://second.test/");
  EXPECT_EQ(Projects()[4]->K.Items(), std::vector<std::string>{"other~2"});
  EXPECT_EQ(Projects()[4]->DatabaseFileName, "DB-My-Site-3.DAT");
  SaveProjects();
  EXPECT_NE(LoadStringFromFile(ProjectFile()).find("\r\n# My-Site 3\r\n"), std::string::npos);
}

TEST_F(ProjectFileTest, SavedBlocksAreSeparatedAndKeepValuesOnOneLine) {
  Projects().push_back(std::make_unique<TProject>("One"));
  Projects().push_back(std::make_unique<TProject>("Two"));
  Projects()[0]->ExportName.Add("URL\tyes");
  // Written as it is, this value would put a line "EmailSMTPServer:evil" into the file, and the
  // next load would take it for a setting of its own.
  Projects()[0]->LastSearchTerm = "a\r\nEmailSMTPServer:evil\nb";
  SaveProjects();
  const std::string text = LoadStringFromFile(ProjectFile());
  // The first line end closes the last key of "One"; the other two are the empty lines between
  // blocks.
  EXPECT_NE(text.find("\r\n\r\n\r\n# Two\r\n"), std::string::npos);
  EXPECT_NE(text.find("ExportName:URL\tyes\r\nEmailWrapEmailMessage:yes\r\n"), std::string::npos);

  Projects().clear();
  ASSERT_TRUE(LoadProjects());
  ASSERT_EQ(Projects().size(), 2u);
  // The CR LF pair becomes a single blank, and so does the LF on its own.
  EXPECT_EQ(Projects()[0]->LastSearchTerm, "a EmailSMTPServer:evil b");
  EXPECT_EQ(Projects()[0]->EmailSMTPServer, "");
}

// One stray byte that is not UTF-8 (an address taken from a page) must not make the reader take
// the whole file for Windows-1252 and garble every other project's text.
TEST_F(ProjectFileTest, AValueThatIsNotUtf8DoesNotGarbleTheOtherTexts) {
  Projects().push_back(std::make_unique<TProject>("M\xC3\xBCller"));
  // E9 is é in Windows-1252, but followed by a dot it is not valid UTF-8.
  Projects()[0]->UE.Add("http://caf\xE9.test/");
  SaveProjects();

  Projects().clear();
  ASSERT_TRUE(LoadProjects());
  ASSERT_EQ(Projects().size(), 1u);
  EXPECT_EQ(Projects()[0]->Name, "M\xC3\xBCller");
  // The é is now the UTF-8 pair C3 A9: the stray byte was converted within its own value, and the
  // name above kept its bytes.
  EXPECT_EQ(Projects()[0]->UE.Items(), std::vector<std::string>{"http://caf\xC3\xA9.test/"});
}

TEST_F(ProjectFileTest, MissingOrEmptyFileFallsBackToTheBackupOnce) {
  // The first round has no project file at all, the second has one of zero bytes; both must end in
  // the same recovery. The file is removed at the end of each round, because the recovery puts a
  // new one in place.
  for (const bool emptyFile : {false, true}) {
    Projects().clear();
    SaveStringToFile(BackupFile(), std::string(kHeader) + "# From Backup\r\n", false, false);
    if (emptyFile) SaveStringToFile(ProjectFile(), "", false, false);
    // The recorder keeps the boxes of both rounds, so the new one is counted from here.
    const size_t boxesBefore = boxes_.Boxes().size();
    ASSERT_TRUE(LoadProjects());
    ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, kProjectFileRestoredMessage);
    ASSERT_EQ(Projects().size(), 1u);
    EXPECT_EQ(Projects()[0]->Name, "From Backup");
    // The project file is filled again by the load itself, before any save, so the next start
    // finds it in order.
    EXPECT_GT(GetFileSize64(ProjectFile()), 0);
    ::unlink(ProjectFile().c_str());
  }
  // Without either file there is simply no project.
  Projects().clear();
  ::unlink(BackupFile().c_str());
  // Having neither file is the normal first start: the load succeeds with an empty list.
  EXPECT_TRUE(LoadProjects());
  EXPECT_TRUE(Projects().empty());
}

TEST_F(ProjectFileTest, UnreadableFileIsReportedAndStopsTheProgram) {
  // A folder under the file's name exists but cannot be read as a file. This must not be taken for
  // a missing file, which would load as an empty list.
  std::filesystem::create_directory(ProjectFile());
  EXPECT_FALSE(LoadProjects());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_NE(boxes_.Boxes()[0].text.find("Profiles.txt"), std::string::npos);
  // Saving fails with an exception instead of a message box, so the caller has to handle it.
  EXPECT_THROW(SaveProjects(), platform::FileError);
}

}  // namespace
}  // namespace tuvaro::core
