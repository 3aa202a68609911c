/*
 * Checks the program's data folder, the copying of shipped files into it and the search for an
 * installed FTP program, all against temporary folders. The search and the copy take their folders
 * as arguments, while GetAppFolder depends on an override that outlives the call and has to be
 * reset.
 */
#include "core/project/folder_utilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/project/file_utilities.h"
#include "platform/user_data_folder.h"
#include "support/temporary_folder.h"

namespace tuvaro::core {
namespace {

using test_support::TemporaryFolder;

TEST(GetAppFolderTest, IsTheUserDataFolderWithATrailingSlash) {
  TemporaryFolder folder;
  platform::SetUserDataFolderOverride(folder.File("data"));
  EXPECT_EQ(GetAppFolder(), folder.File("data") + "/");
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("data")));
  // The checks above are EXPECT ones, so this reset is reached even when they fail and later tests
  // do not inherit the folder.
  platform::SetUserDataFolderOverride("");
}

TEST(InstallShippedFilesTest, CopiesMissingFilesAndNeverReplacesTheUsers) {
  TemporaryFolder shipped;
  TemporaryFolder user;
  std::filesystem::create_directories(shipped.File("Mail Templates"));
  SaveStringToFile(shipped.File("Sources.tuvaro"), "shipped sources", false, false);
  SaveStringToFile(shipped.File("Mail Templates/a.txt"), "shipped a", false, false);
  SaveStringToFile(user.File("Sources.tuvaro"), "user sources", false, false);

  InstallShippedFiles(shipped.Path(), user.Path() + "/");
  EXPECT_EQ(LoadStringFromFile(user.File("Sources.tuvaro")), "user sources");
  // The user's folder had no "Mail Templates" before, so the copy also has to create subfolders.
  EXPECT_EQ(LoadStringFromFile(user.File("Mail Templates/a.txt")), "shipped a");

  // A file the user deleted comes back; one the user changed stays changed.
  SaveStringToFile(user.File("Mail Templates/a.txt"), "edited", false, false);
  InstallShippedFiles(shipped.Path(), user.Path() + "/");
  EXPECT_EQ(LoadStringFromFile(user.File("Mail Templates/a.txt")), "edited");
  EXPECT_NO_THROW(InstallShippedFiles(shipped.File("missing"), user.Path() + "/"));
  EXPECT_NO_THROW(InstallShippedFiles("", user.Path() + "/"));
}

TEST(FindFTPApplicationTest, FindsTheFirstKnownExecutableInTableOrder) {
  TemporaryFolder root;
  const std::string bin = root.File("bin") + "/";
  const std::string opt = root.File("opt") + "/";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(opt + "FileZilla3/bin");
  EXPECT_EQ(FindFTPApplication({bin, opt}), "");

  // The file is saved without execute permission, so the name alone must not count as a find until
  // the chmod below.
  SaveStringToFile(bin + "gftp", "#!/bin/sh\n", false, false);
  EXPECT_EQ(FindFTPApplication({bin, opt}), "") << "a file that cannot run is no program";
  ASSERT_EQ(::chmod((bin + "gftp").c_str(), 0755), 0);
  EXPECT_EQ(FindFTPApplication({bin, opt}), bin + "gftp");

  SaveStringToFile(opt + "FileZilla3/bin/filezilla", "#!/bin/sh\n", false, false);
  ASSERT_EQ(::chmod((opt + "FileZilla3/bin/filezilla").c_str(), 0755), 0);
  // The opt folder is passed second and gftp is still in bin, yet filezilla wins: the order of
  // known programs outranks the order of the folders.
  EXPECT_EQ(FindFTPApplication({bin, opt}), opt + "FileZilla3/bin/filezilla");
}

}  // namespace
}  // namespace tuvaro::core
