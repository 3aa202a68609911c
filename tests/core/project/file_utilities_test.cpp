/*
 * Runs the file helpers on real files and checks what reaches the disk: contents, permission bits,
 * write times and leftovers. Tests that name their own files put them in a fresh TemporaryFolder,
 * so they do not meet one another's files. SaveStringToFile and LoadStringFromFile also serve as
 * set-up and read-back for other helpers, so a change in either can break tests that are not about
 * saving. Errors are told apart by form: an exception, a false result, or an empty or zero answer.
 */
#include "core/project/file_utilities.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/base/assertion.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

using test_support::TemporaryFolder;

// A failed stat is recorded but the function still returns, with mode 0 from the zeroed struct;
// ASSERT_EQ cannot be used here because it needs a void function. The mask drops the file type
// bits, so the result compares directly with values such as 0600.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The first entry is the access time, left alone by UTIME_OMIT, and the second is the write time.
// The ASSERT ends this helper only, not the test that called it.
void SetWriteTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(SaveStringToFileTest, BackupKeepsThePreviousVersion) {
  TemporaryFolder folder;
  const std::string file = folder.File("a.txt");
  SaveStringToFile(file, "first", false, false);
  EXPECT_FALSE(std::filesystem::exists(folder.File("a.bak")));
  SaveStringToFile(file, "second", true, false);
  EXPECT_EQ(LoadStringFromFile(file), "second");
  EXPECT_EQ(LoadStringFromFile(folder.File("a.bak")), "first");
  // There is one generation of backup: this save puts "second" over "first" in a.bak.
  SaveStringToFile(file, "third", true, false);
  EXPECT_EQ(LoadStringFromFile(file), "third");
  EXPECT_EQ(LoadStringFromFile(folder.File("a.bak")), "second");
}

TEST(SaveStringToFileTest, BackupOfAFileWithoutExtensionAddsOne) {
  TemporaryFolder folder;
  // The dot in the folder name is the point of the test: cutting at the last dot of the whole path
  // would give "x.bak" instead of "x.d/plain.bak".
  std::filesystem::create_directory(folder.File("x.d"));
  const std::string file = folder.File("x.d/plain");
  SaveStringToFile(file, "old", false, false);
  SaveStringToFile(file, "new", true, false);
  EXPECT_EQ(LoadStringFromFile(folder.File("x.d/plain.bak")), "old");
}

TEST(SaveStringToFileTest, ReplacesAReadOnlyFileAndWritesEmptyText) {
  TemporaryFolder folder;
  const std::string file = folder.File("ro.txt");
  SaveStringToFile(file, "locked", false, false);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  // Replacing a file by rename needs write permission on its folder, not on the file, so mode 0444
  // does not stop the save.
  SaveStringToFile(file, "", false, false);
  EXPECT_EQ(LoadStringFromFile(file), "");
  EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(SaveStringToFileTest, KeepDateKeepsTheLastWriteTime) {
  TemporaryFolder folder;
  const std::string file = folder.File("dated.txt");
  SaveStringToFile(file, "v1", false, false);
  // A date in 2001 lies far enough back that the plain save below must give a later one, whatever
  // the resolution of the file system's clock.
  SetWriteTime(file, 1000000000);
  const TDateTime before = GetFileDateTime(file);
  SaveStringToFile(file, "v2", false, true);
  EXPECT_EQ(GetFileDateTime(file), before);
  SaveStringToFile(file, "v3", false, false);
  EXPECT_GT(GetFileDateTime(file), before);
}

TEST(SaveStringToFileTest, PrivateFilesAndTheirBackupsAreOwnerOnly) {
  TemporaryFolder folder;
  const std::string file = folder.File("secret.txt");
  SaveStringToFile(file, "v1", false, false);
  // Starting from a file others can read shows that the private save narrows both the new file and
  // the backup of the old one.
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  SaveStringToFile(file, "v2", true, false, platform::FileAccess::Private);
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_EQ(ModeOf(folder.File("secret.bak")), 0600u);
}

TEST(SaveStringToFileTest, FailureRaisesAndLeavesTheOldFileWhole) {
  TemporaryFolder folder;
  const std::string file = folder.File("kept.txt");
  SaveStringToFile(file, "precious", false, false);
  EXPECT_THROW(SaveStringToFile(folder.File("missing/new.txt"), "x", false, false),
               platform::FileError);
  // A folder where the file should be: the rename fails, nothing else changes.
  std::filesystem::create_directory(folder.File("dir.txt"));
  EXPECT_THROW(SaveStringToFile(folder.File("dir.txt"), "x", false, false), platform::FileError);
  EXPECT_EQ(LoadStringFromFile(file), "precious");
  // The two entries are kept.txt and dir.txt; a third would be a temporary file left by a failed
  // save.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 2);
  EXPECT_THROW(SaveStringToFile("", "x", false, false), EAssertionFailed);
}

TEST(LoadStringFromFileTest, MissingFileIsEmptyAndBytesStayAsTheyAre) {
  TemporaryFolder folder;
  EXPECT_EQ(LoadStringFromFile(folder.File("none.txt")), "");
  // The length is given because the text holds a zero byte, at which the constructor without a
  // length would stop after four bytes.
  const std::string bytes("a\r\nb\0\xff", 6);
  SaveStringToFile(folder.File("raw.bin"), bytes, false, false);
  EXPECT_EQ(LoadStringFromFile(folder.File("raw.bin")), bytes);
  EXPECT_THROW(LoadStringFromFile(folder.Path()), platform::FileError);
}

TEST(AppendLineToFileTest, CreatesThenAppendsLinesWithCrLf) {
  TemporaryFolder folder;
  const std::string file = folder.File("log.txt");
  EXPECT_TRUE(AppendLineToFile(file, "one"));
  EXPECT_TRUE(AppendLineToFile(file, "two"));
  EXPECT_EQ(LoadStringFromFile(file), "one\r\ntwo\r\n");
  // Unlike SaveStringToFile, appending reports a missing folder by returning false; an empty name
  // raises in both.
  EXPECT_FALSE(AppendLineToFile(folder.File("missing/log.txt"), "x"));
  EXPECT_THROW(AppendLineToFile("", "x"), EAssertionFailed);
}

TEST(DeleteFileForcedTest, DeletesReadOnlyFilesOnly) {
  TemporaryFolder folder;
  const std::string file = folder.File("ro.txt");
  SaveStringToFile(file, "x", false, false);
  ASSERT_EQ(::chmod(file.c_str(), 0400), 0);
  EXPECT_TRUE(DeleteFileForced(file));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(DeleteFileForced(file));
  EXPECT_FALSE(DeleteFileForced(""));
  EXPECT_FALSE(DeleteFileForced(folder.Path()));
  EXPECT_TRUE(std::filesystem::is_directory(folder.Path()));
}

TEST(FileFactsTest, SizeAndDateAreZeroForMissingFiles) {
  TemporaryFolder folder;
  const std::string file = folder.File("five.txt");
  EXPECT_EQ(GetFileSize64(file), 0);
  EXPECT_EQ(GetFileDateTime(file), 0);
  SaveStringToFile(file, "12345", false, false);
  EXPECT_EQ(GetFileSize64(file), 5);
  // Dates count in days, so 1.0 / 24 / 60 allows one minute between the save and the call of
  // Now().
  EXPECT_NEAR(GetFileDateTime(file), Now(), 1.0 / 24 / 60);
}

TEST(TempFolderTest, IsPrivateAndNamesAreFreshWithThePrefix) {
  const std::string temp = GetTempFolder();
  EXPECT_TRUE(temp.ends_with('/'));
  EXPECT_EQ(ModeOf(temp), 0700u);
  EXPECT_EQ(GetTempFolder(), temp);

  const std::string name = GetUniqueTempFileName("");
  EXPECT_TRUE(name.starts_with(temp + "TUVARO-")) << name;
  EXPECT_FALSE(std::filesystem::exists(name));
  EXPECT_TRUE(GetUniqueTempFileName("Mine").starts_with(temp + "Mine-"));
  // A name handed out and then created is never handed out again.
  for (int i = 0; i < 50; ++i) {
    const std::string fresh = GetUniqueTempFileName("Busy");
    ASSERT_FALSE(std::filesystem::exists(fresh));
    SaveStringToFile(fresh, "", false, false);
  }
}

TEST(GetParentFolderTest, Cases) {
  // A trailing slash belongs to the last name, so "/a/b/" gives "/a/" and not "/a/b/". The root is
  // its own parent, "a/" comes back unchanged, and a path without a slash gives an empty string.
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b/", "/a/"}, {"/a/b.txt", "/a/"}, {"/a/", "/"}, {"/", "/"},
      {"a/", "a/"},     {"b.txt", ""},       {"", ""},
  };
  for (const auto& [path, parent] : cases) EXPECT_EQ(GetParentFolder(path), parent) << path;
}

}  // namespace
}  // namespace tuvaro::core
