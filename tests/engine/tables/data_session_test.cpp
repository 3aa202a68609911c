#include "engine/tables/data_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/engine_fixture.h"
#include "engine/tables/engine_library.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;

// Sessions make the engine's private folder; the started engine removes it when it stops.
class DataSessionTest : public testing::EngineFixture {};

TEST_F(DataSessionTest, ProgressStepFollowsProgressSteps) {
  TDataSession session(false);
  EXPECT_EQ(session.ProgressSteps(), 20);
  const struct {
    uint16_t steps;
    int step;
  } cases[] = {{20, 5}, {0, 100}, {3, 33}, {1, 100}, {200, 0}};
  for (const auto& c : cases) {
    session.SetProgressSteps(c.steps);
    EXPECT_EQ(session.GetProgressStep(), c.step) << c.steps;
  }
}

TEST_F(DataSessionTest, DefaultsOfTheSettings) {
  TDataSession session(false);
  EXPECT_FALSE(session.ForceBufferFlush());
  EXPECT_FALSE(session.StrictChangeDetection());
  EXPECT_EQ(session.LockRetryCount(), 15);
  EXPECT_EQ(session.LockWaitTime(), 100);
  EXPECT_EQ(session.LockProtocol(), 0);
  EXPECT_EQ(session.DataBufferSize(), 16384u);
  EXPECT_EQ(session.DataBufferCount(), 8192u);
  EXPECT_EQ(session.BlobBufferSize(), 32768u);
  EXPECT_EQ(session.BlobBufferCount(), 8192u);
  char* cwd = getcwd(nullptr, 0);
  EXPECT_EQ(session.CurrentDirectory(), std::string(cwd) + "/");
  free(cwd);
}

TEST_F(DataSessionTest, PrivateDirectoryIsAPrivateFolderUntilSet) {
  TDataSession session(false);
  struct stat status {};
  ASSERT_EQ(stat(session.GetPrivateDirectory().c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  session.SetPrivateDirectory("  /var/tmp  ");
  EXPECT_EQ(session.GetPrivateDirectory(), "/var/tmp/");
  session.SetPrivateDirectory("");
  EXPECT_EQ(session.GetPrivateDirectory(), session.CurrentDirectory());
}

TEST_F(DataSessionTest, PasswordsAreKeptOnceAndMatchWithCase) {
  TDataSession session(false);
  session.AddPassword("Secret");
  session.AddPassword("Secret");
  session.AddPassword("");
  EXPECT_TRUE(session.HasPassword("Secret"));
  EXPECT_FALSE(session.HasPassword("secret"));
  EXPECT_FALSE(session.HasPassword(""));
  session.AddPassword("Other");
  session.RemovePassword("Secret");
  EXPECT_FALSE(session.HasPassword("Secret"));
  EXPECT_TRUE(session.HasPassword("Other"));
  session.RemoveAllPasswords();
  EXPECT_FALSE(session.HasPassword("Other"));
}

TEST_F(DataSessionTest, OneFolderIsOneDirectory) {
  TDataSession session(false);
  TDataDirectory* a = session.OpenDirectory("A", "/data", false);
  TDataDirectory* b = session.OpenDirectory("B", " /data/ ", false);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Name(), "A");
  EXPECT_EQ(a->Directory(), "/data/");
  EXPECT_EQ(a->UseCount(), 2);
  EXPECT_NE(session.OpenDirectory("A", "/Data", false), a);
  session.CloseDirectory(a, false);
  EXPECT_EQ(session.Directories().size(), 2u);
  session.CloseDirectory(a, false);
  EXPECT_EQ(session.Directories().size(), 1u);
}

TEST_F(DataSessionTest, MemoryNameOpensTheInMemoryDatabase) {
  TDataSession session(false);
  TDataDirectory* memory = session.OpenDirectory("Memory", "", false);
  EXPECT_EQ(memory->Directory(), "");
  EXPECT_EQ(session.OpenDirectory("MEMORY", "", false), memory);
  TDataDirectory* current = session.OpenDirectory("Partners", "", false);
  EXPECT_EQ(current->Directory(), session.CurrentDirectory());
}

TEST(EngineLibraryTest, DefaultSessionExistsOnlyWhileInitialized) {
  FinalizeEngine();
  EXPECT_EQ(EngineErrorOf([] { GetEngine(); }), VDB_NOTINITIALIZED);
  InitializeEngine();
  TDataSession& session = GetEngine();
  InitializeEngine();
  EXPECT_EQ(&GetEngine(), &session);
  FinalizeEngine();
  EXPECT_FALSE(EngineInitialized());
  EXPECT_EQ(EngineErrorOf([] { GetEngine(); }), VDB_NOTINITIALIZED);
}

}  // namespace
}  // namespace tuvaro::engine
