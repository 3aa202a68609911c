/*
 * Checks which folder UserDataFolder() returns and that the call creates it. The path comes from
 * XDG_DATA_HOME, from HOME when that value is unusable, or from an override. Environment and
 * override both outlast a test, so ScopedEnvironment restores the former and each overriding test
 * resets the latter itself.
 */
#include "platform/user_data_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/file_io.h"
#include "support/temporary_folder.h"

namespace tuvaro::platform {
namespace {

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // Copied into a string because the setenv below may invalidate the pointer getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnvironment() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserDataFolderTest, FollowsXdgDataHomeAndCreatesTheFolder) {
  test_support::TemporaryFolder home;
  ScopedEnvironment homeVariable("HOME", home.Path().c_str());
  {
    const std::string dataHome = home.File("data");
    ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.c_str());
    EXPECT_EQ(UserDataFolder(), dataHome + "/TUVARO/");
    EXPECT_TRUE(std::filesystem::is_directory(dataHome + "/TUVARO"));
    EXPECT_EQ(std::filesystem::status(dataHome + "/TUVARO").permissions(),
              std::filesystem::perms::owner_all);
  }
  // A null value unsets the variable; a relative path is ignored, so both cases fall back to HOME.
  for (const char* unusable : {static_cast<const char*>(nullptr), "relative/path"}) {
    ScopedEnvironment xdg("XDG_DATA_HOME", unusable);
    EXPECT_EQ(UserDataFolder(), home.Path() + "/.local/share/TUVARO/");
  }
}

TEST(UserDataFolderTest, TestsCanChooseTheirOwnFolder) {
  test_support::TemporaryFolder folder;
  SetUserDataFolderOverride(folder.File("app"));
  EXPECT_EQ(UserDataFolder(), folder.File("app") + "/");
  EXPECT_TRUE(std::filesystem::is_directory(folder.File("app")));
  SetUserDataFolderOverride("");
  EXPECT_NE(UserDataFolder(), folder.File("app") + "/");
}

TEST(UserDataFolderTest, UncreatableFolderIsReported) {
  test_support::TemporaryFolder folder;
  const std::string blocker = folder.File("file");
  SaveWholeFile(blocker, "a file where the folder should go");
  // A regular file cannot have children, so creating "file/app" fails whatever the user's
  // permissions.
  SetUserDataFolderOverride(blocker + "/app");
  EXPECT_THROW(UserDataFolder(), FileError);
  SetUserDataFolderOverride("");
}

}  // namespace
}  // namespace tuvaro::platform
