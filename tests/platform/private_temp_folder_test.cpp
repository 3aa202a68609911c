#include "platform/private_temp_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "platform/file_io.h"
#include "support/temporary_folder.h"

namespace tuvaro::platform {
namespace {

// Sets TMPDIR (or unsets it, for nothing) for one test and puts the old value back.
class TmpDirSetting {
 public:
  explicit TmpDirSetting(const std::optional<std::string>& value) {
    if (const char* old = ::getenv("TMPDIR")) old_ = old;
    if (value) {
      ::setenv("TMPDIR", value->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  ~TmpDirSetting() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  TmpDirSetting(const TmpDirSetting&) = delete;
  TmpDirSetting& operator=(const TmpDirSetting&) = delete;

 private:
  std::optional<std::string> old_;
};

// The folder made, removed again when the test ends.
class MadeFolder {
 public:
  MadeFolder() : path_(MakePrivateTempFolder()) {}
  ~MadeFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  MadeFolder(const MadeFolder&) = delete;
  MadeFolder& operator=(const MadeFolder&) = delete;

  const std::string& Path() const { return path_; }
  std::string Parent() const {
    return std::filesystem::path(path_.substr(0, path_.size() - 1)).parent_path().string();
  }

 private:
  std::string path_;
};

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  EXPECT_TRUE(S_ISDIR(info.st_mode)) << path;
  return info.st_mode & 07777;
}

struct TRootCase {
  const char* what;
  std::optional<std::string> tmpDir;  // relative to the test's own folder when it starts with '@'
  bool underTmpDir;
};

// TMPDIR is honoured only where a folder can be made in it and only as an absolute path;
// otherwise the folder goes to /tmp. Wherever it goes, only its owner may enter it, whatever the
// process's umask allows.
TEST(PrivateTempFolderTest, GoesUnderAUsableTmpDirElseUnderTmpAndIsOwnerOnly) {
  const test_support::TemporaryFolder root;
  SaveWholeFile(root.File("a-file"), "not a folder");
  const TRootCase cases[] = {
      {"usable absolute TMPDIR", "@", true},
      {"TMPDIR with a trailing slash", "@/", true},
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"relative", ".", false},
      {"missing folder", "@/missing", false},
      {"a file, not a folder", "@/a-file", false},
  };
  const mode_t oldMask = ::umask(0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<std::string> tmpDir = c.tmpDir;
    if (tmpDir && tmpDir->starts_with('@')) tmpDir = root.Path() + tmpDir->substr(1);
    const TmpDirSetting setting(tmpDir);
    const MadeFolder folder;
    EXPECT_TRUE(folder.Path().ends_with('/'));
    EXPECT_EQ(ModeOf(folder.Path()), 0700u);
    EXPECT_TRUE(std::filesystem::equivalent(folder.Parent(), c.underTmpDir ? root.Path() : "/tmp"))
        << folder.Path();
  }
  ::umask(oldMask);
}

TEST(PrivateTempFolderTest, EveryCallMakesAFreshEmptyFolder) {
  const test_support::TemporaryFolder root;
  const TmpDirSetting setting(root.Path());
  const MadeFolder first;
  const MadeFolder second;
  EXPECT_NE(first.Path(), second.Path());
  EXPECT_TRUE(std::filesystem::is_empty(second.Path()));
}

}  // namespace
}  // namespace tuvaro::platform
