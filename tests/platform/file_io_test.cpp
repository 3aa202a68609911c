#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temporary_folder.h"

namespace tuvaro::platform {
namespace {

TEST(FileIoTest, SavesReplacesAndReadsBack) {
  test_support::TemporaryFolder folder;
  const std::string path = folder.File("data.txt");
  EXPECT_EQ(ReadWholeFile(path), std::nullopt);
  SaveWholeFile(path, std::string("first\0bytes", 11));
  EXPECT_EQ(ReadWholeFile(path), std::string("first\0bytes", 11));
  SaveWholeFile(path, "");
  EXPECT_EQ(ReadWholeFile(path), "");
  // Only the target remains: no temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(FileIoTest, PrivateFilesAreOwnerOnly) {
  test_support::TemporaryFolder folder;
  const std::string path = folder.File("Profiles.txt");
  SaveWholeFile(path, "secret", FileAccess::Private);
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(FileIoTest, FailuresAreReportedAndLeaveNothingBehind) {
  test_support::TemporaryFolder folder;
  EXPECT_THROW(SaveWholeFile(folder.File("no/such/file"), "x"), FileError);
  EXPECT_THROW(ReadWholeFile(folder.Path()), FileError);  // a folder cannot be read as a file

  // The new file is written, but it cannot replace a folder: the folder stays and the written
  // file is removed again.
  const std::string occupied = folder.File("occupied");
  std::filesystem::create_directory(occupied);
  std::filesystem::create_directory(occupied + "/inner");
  EXPECT_THROW(SaveWholeFile(occupied, "new"), FileError);
  EXPECT_TRUE(std::filesystem::is_directory(occupied + "/inner"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

}  // namespace
}  // namespace tuvaro::platform
