/*
 * Checks which installed program is found for a MIME type, using desktop entries, default lists
 * and a cache written into a temporary tree. The fixture points the XDG variables and PATH into
 * that tree, so the machine's own programs play no part. Tests first create programs and the
 * entries that name them, then the lists that refer to those entries, and compare the result with
 * the program's full path.
 */
#include "platform/default_application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/file_io.h"
#include "support/temporary_folder.h"

namespace tuvaro::platform {
namespace {

using test_support::TemporaryFolder;

// Points every XDG folder into a private tree for the test's lifetime.
class DefaultApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* folder : {"config", "etc", "data/applications", "share/applications", "bin"}) {
      std::filesystem::create_directories(root_.File(folder));
    }
    setenv("XDG_CONFIG_HOME", root_.File("config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", root_.File("etc").c_str(), 1);
    setenv("XDG_DATA_HOME", root_.File("data").c_str(), 1);
    setenv("XDG_DATA_DIRS", root_.File("share").c_str(), 1);
    setenv("PATH", root_.File("bin").c_str(), 1);
  }
  void TearDown() override {
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS"}) {
      unsetenv(name);
    }
    setenv("PATH", savedPath_.c_str(), 1);
  }

  // Sets the execute bits because a program that is not executable does not count, and returns the
  // full path that a lookup is expected to give.
  std::string Program(const std::string& name) {
    const std::string path = root_.File("bin/" + name);
    SaveWholeFile(path, "#!/bin/sh\n");
    EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
    return path;
  }
  void Desktop(const std::string& folder, const std::string& id, const std::string& exec) {
    SaveWholeFile(root_.File(folder + "/" + id), "[Desktop Entry]\nExec=" + exec + "\n");
  }
  void Write(const std::string& file, const std::string& text) {
    SaveWholeFile(root_.File(file), text);
  }

  TemporaryFolder root_;
  // Initialised when the fixture is constructed, so it holds the real PATH before SetUp replaces
  // it.
  std::string savedPath_ = getenv("PATH") ? getenv("PATH") : "";
};

TEST_F(DefaultApplicationTest, UserDefaultsWinOverSystemDefaultsAndCaches) {
  const std::string user = Program("user-browser");
  const std::string system = Program("system-browser");
  const std::string cached = Program("cached-browser");
  // The bare name has to be found through PATH, while the next entry gives a full path with
  // arguments. Both must come back as the path alone, without "--new-window" or "%u".
  Desktop("data/applications", "user.desktop", "user-browser %u");
  Desktop("share/applications", "system.desktop", system + " --new-window %u");
  Desktop("share/applications", "cached.desktop", "cached-browser");
  Write("share/applications/mimeinfo.cache", "[MIME Cache]\ntext/html=cached.desktop;\n");
  // Each step adds a stronger source and leaves the weaker ones in place, so the order of the
  // writes shows which one wins.
  EXPECT_EQ(DefaultApplicationFor("text/html"), cached);

  Write("etc/mimeapps.list", "[Default Applications]\ntext/html=system.desktop\n");
  EXPECT_EQ(DefaultApplicationFor("text/html"), system);

  // No gone.desktop exists, so the lookup must pass over it and take the second entry of the list.
  Write("config/mimeapps.list", "[Default Applications]\ntext/html=gone.desktop;user.desktop;\n");
  EXPECT_EQ(DefaultApplicationFor("text/html"), user);
}

TEST_F(DefaultApplicationTest, NothingKnownGivesEmpty) {
  EXPECT_EQ(DefaultApplicationFor("text/html"), "");
  EXPECT_EQ(DefaultApplicationFor(""), "");
  // An entry whose program is not installed, or not executable, does not count.
  Desktop("data/applications", "ghost.desktop", "no-such-program %u");
  Write("config/mimeapps.list", "[Default Applications]\ntext/html=ghost.desktop\n");
  EXPECT_EQ(DefaultApplicationFor("text/html"), "");
}

}  // namespace
}  // namespace tuvaro::platform
