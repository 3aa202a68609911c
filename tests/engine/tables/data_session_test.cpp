/*
 * Checks what a data session keeps and what it passes on: its settings, private folder, passwords
 * and open directories, and the lifetime of the engine's default session. Local tests read the
 * values straight back from the session or look at the files on disk. Remote tests connect a
 * session to a scripted server in the same process, then compare the requests that server recorded
 * with the calls made. A setting changed before login stays in the session and travels with the
 * first change sent after it.
 */
#include "engine/tables/data_session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/file_lock_helper_process.h"
#include "engine/remote/request_codes.h"
#include "engine/remote/scripted_server.h"
#include "engine/tables/engine_library.h"
#include "engine/tables/partner_table.h"

namespace tuvaro::engine {
namespace {

using testing::AnswerAsUsual;
using testing::EngineErrorOf;
using testing::TReceivedRequest;
using testing::TScriptedServer;
using testing::TServerConnection;
using testing::U16;
using testing::U8;

// Sessions make the engine's private folder; the started engine removes it when it stops.
class DataSessionTest : public testing::EngineFixture {};

TEST_F(DataSessionTest, ProgressStepFollowsProgressSteps) {
  TDataSession session(false);
  EXPECT_EQ(session.ProgressSteps(), 20);
  // The step is 100 divided by the number of steps, rounded down: 3 steps give 33, and 200 give 0.
  // Zero steps cannot be divided by and count as one, giving 100.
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
  // Given a null buffer, getcwd allocates the string itself, so the test has to free it. The
  // session's form of the path ends in a slash.
  char* cwd = getcwd(nullptr, 0);
  EXPECT_EQ(session.CurrentDirectory(), std::string(cwd) + "/");
  free(cwd);
}

TEST_F(DataSessionTest, PrivateDirectoryIsAPrivateFolderUntilSet) {
  TDataSession session(false);
  struct stat status {};
  ASSERT_EQ(stat(session.GetPrivateDirectory().c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  // The mask drops the file type bits, leaving the permissions: the owner may do everything,
  // others nothing.
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // Blanks around the path are trimmed and the closing slash is added. An empty path, below,
  // selects the current directory and does not bring back the session's own folder.
  session.SetPrivateDirectory("  /var/tmp  ");
  EXPECT_EQ(session.GetPrivateDirectory(), "/var/tmp/");
  session.SetPrivateDirectory("");
  EXPECT_EQ(session.GetPrivateDirectory(), session.CurrentDirectory());
}

TEST_F(DataSessionTest, PasswordsAreKeptOnceAndMatchWithCase) {
  TDataSession session(false);
  // Added twice but removed once further down: the password is gone after that one removal, so the
  // second add stored nothing.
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
  // Folders are compared after trimming and adding the slash, so this finds the directory already
  // open. It keeps its first name, A, and only its use count rises, to 2.
  TDataDirectory* b = session.OpenDirectory("B", " /data/ ", false);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Name(), "A");
  EXPECT_EQ(a->Directory(), "/data/");
  EXPECT_EQ(a->UseCount(), 2);
  // Paths are compared with case, so this is a second directory although the name A is taken.
  EXPECT_NE(session.OpenDirectory("A", "/Data", false), a);
  // Each close gives back one use. The first takes the count from 2 to 1 and both directories
  // stay; the second drops this one and leaves /Data.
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
  // With an empty path the name decides: Memory, in either case used above, is the in-memory
  // database, while this name gets the current directory.
  TDataDirectory* current = session.OpenDirectory("Partners", "", false);
  EXPECT_EQ(current->Directory(), session.CurrentDirectory());
}

// A session working through a scripted server that answers as usual, as a server of `version`.
// What a killed ALTER TABLE or query leaves: temporary tables named as the engine names them.
// The next open of the folder removes those nobody has open, and nothing else.
TEST_F(DataSessionTest, OpeningAFolderRemovesStaleTemporaryTablesOnly) {
  const auto make = [this](const std::string& name) {
    std::ofstream(folder_.File(name), std::ios::binary) << "left behind";
  };
  const std::vector<std::string> stale = {"123450.DAT", "123450.IDX", "123450.BLB", "123450.JNL",
                                          "77770.DAT"};
  // The helper process holds 555551.DAT open. The others stay because of their names: 2024.DAT
  // shows that digits alone do not mark a temporary table, and 123450.TXT that the extension
  // counts too.
  const std::vector<std::string> kept = {"Partners.DAT", "DB-1.DAT",   "123450.TXT",
                                         "12a.DAT",      "555551.DAT", "2024.DAT"};
  for (const std::string& name : stale) make(name);
  for (const std::string& name : kept) make(name);
  // The file has to be held before the folder is opened, because the removal happens during
  // OpenDirectory.
  testing::TFileLockHelperProcess other(folder_.Path());
  ASSERT_EQ(other.Command("open shared " + folder_.File("555551.DAT")), "ok");

  TDataDirectory* directory = GetEngine().OpenDirectory("Work", folder_.Path(), false);
  for (const std::string& name : stale)
    EXPECT_FALSE(std::filesystem::exists(folder_.File(name))) << name;
  for (const std::string& name : kept)
    EXPECT_TRUE(std::filesystem::exists(folder_.File(name))) << name;
  GetEngine().CloseDirectory(directory, false);
}

class RemoteSessionTest : public testing::EngineFixture {
 protected:
  // Connects but does not log in, so a test can change settings in between. The handler copies the
  // version because it runs after this method has returned.
  void Start(int64_t version) {
    server_ = std::make_unique<TScriptedServer>(
        [version](const TReceivedRequest& request, TServerConnection& peer) {
          if (request.Code == REQUEST_ADDPASSWORD && request.Params.at(0) == "refused") {
            peer.Reply(VDB_REMOTENOTAUTH, {"user", "database", "", "", "", ""});
          } else {
            AnswerAsUsual(request, peer, version);
          }
        });
    session_ = std::make_unique<TDataSession>(false);
    TRemoteClient& client = session_->RemoteClient();
    client.SetRemote(true);
    client.SetRemotePort(server_->Port());
    client.SetRemoteUser("user");
    client.SetRemotePassword("password");
    client.Connect();
  }
  // Gives the parameters of the settings requests alone, in the order the server recorded them.
  std::vector<std::vector<std::string>> SentSettings() const {
    std::vector<std::vector<std::string>> sent;
    for (const TReceivedRequest& request : server_->Requests())
      if (request.Code == REQUEST_SESSIONPARAMS) sent.push_back(request.Params);
    return sent;
  }

  // Declared before the session so that it is destroyed after it: the session closes its
  // connection while the server still exists.
  std::unique_ptr<TScriptedServer> server_;
  std::unique_ptr<TDataSession> session_;
};

TEST_F(RemoteSessionTest, ChangedSettingsAreSentWhileLoggedIn) {
  Start(31100);
  session_->SetForceBufferFlush(true);  // not logged in yet: kept for later
  session_->RemoteClient().Login();
  session_->SetForceBufferFlush(true);  // unchanged
  session_->SetLockRetryCount(3);
  session_->SetLockProtocol(1);
  session_->SetLockWaitTime(50);
  session_->SetStrictChangeDetection(true);
  session_->SetProgressSteps(10);
  // Every change sends the whole set: buffer flush, strict detection, retry count, lock protocol's
  // neighbour the wait time, then the protocol and the progress steps. The first row already holds
  // the flush set before login, and the unchanged call adds no row.
  const std::vector<std::vector<std::string>> expected = {
      {U8(1), U8(0), U8(3), U16(100), U8(0), U16(20)},
      {U8(1), U8(0), U8(3), U16(100), U8(1), U16(20)},
      {U8(1), U8(0), U8(3), U16(50), U8(1), U16(20)},
      {U8(1), U8(1), U8(3), U16(50), U8(1), U16(20)},
      {U8(1), U8(1), U8(3), U16(50), U8(1), U16(10)},
  };
  EXPECT_EQ(SentSettings(), expected);

  // A remote session ends by closing its connection.
  session_.reset();
  server_->WaitForClosedConnections(1);
}

TEST_F(RemoteSessionTest, ServerWithoutVersionIsNeverSentTheLockProtocol) {
  Start(0);
  session_->RemoteClient().Login();
  EXPECT_EQ(session_->RemoteClient().ServerVersion(), 30300);
  // The session keeps the value, but a server taken as 30300 gets no request for it.
  session_->SetLockProtocol(1);
  EXPECT_EQ(session_->LockProtocol(), 1);
  EXPECT_TRUE(SentSettings().empty());
  // This request has five values instead of six: the protocol between the wait time and the
  // progress steps is left out.
  session_->SetLockWaitTime(50);
  EXPECT_EQ(SentSettings(),
            (std::vector<std::vector<std::string>>{{U8(0), U8(0), U8(15), U16(50), U16(20)}}));
}

TEST_F(RemoteSessionTest, PasswordsGoToTheServer) {
  Start(31100);
  session_->RemoteClient().Login();
  session_->AddPassword("abc");
  session_->RemovePassword("abc");
  session_->RemoveAllPasswords();
  EXPECT_FALSE(session_->HasPassword("abc"));
  const std::vector<TReceivedRequest> requests = server_->Requests();
  // Connecting and logging in account for the first two requests, the password calls for the other
  // three. HasPassword is answered without asking the server.
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[2].Code, REQUEST_ADDPASSWORD);
  EXPECT_EQ(requests[2].Params, std::vector<std::string>{"abc"});
  EXPECT_EQ(requests[3].Code, REQUEST_DELPASSWORD);
  EXPECT_EQ(requests[3].Params, std::vector<std::string>{"abc"});
  EXPECT_EQ(requests[4].Code, REQUEST_DELALLPASSWORDS);
  EXPECT_TRUE(requests[4].Params.empty());

  // The scripted reply supplies the error's user and database. It holds no server address, so that
  // part is filled in on the client's side.
  try {
    session_->AddPassword("refused");
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VDB_REMOTENOTAUTH);
    EXPECT_EQ(error.ErrorUser(), "user");
    EXPECT_EQ(error.ErrorDatabase(), "database");
    EXPECT_EQ(error.ErrorServer(), "127.0.0.1");
  }
}

TEST_F(DataSessionTest, LocalSessionConnectsNowhere) {
  TScriptedServer server([](const TReceivedRequest& request, TServerConnection& peer) {
    AnswerAsUsual(request, peer);
  });
  {
    // Remote details are set but SetRemote is not called, so the session stays local. The inner
    // block ends it before the connections are counted, which covers its closing as well.
    TDataSession session(false);
    session.RemoteClient().SetRemotePort(server.Port());
    session.RemoteClient().SetRemoteUser("user");
    session.RemoteClient().SetRemotePassword("password");
    session.SetLockProtocol(1);
    session.SetForceBufferFlush(true);
    session.AddPassword("abc");
    TDataDirectory* directory = session.OpenDirectory("Partners", folder_.Path(), false);
    TDataTable* table = nullptr;
    ASSERT_EQ(
        directory->CreateTable("Partners", false, false, testing::PartnerTableDefinition(), table),
        0);
    testing::AppendPartner(*table, "Alpha");
    ASSERT_EQ(directory->ReleaseTable(table, {.DiscardTemporary = true}), 0);
    session.RemoveAllPasswords();
    session.CloseDirectory(directory, false);
  }
  EXPECT_EQ(server.Connections(), 0);
}

TEST(EngineLibraryTest, DefaultSessionExistsOnlyWhileInitialized) {
  // Stops an engine that an earlier test may have left running, so the first check does not depend
  // on test order.
  FinalizeEngine();
  EXPECT_EQ(EngineErrorOf([] { GetEngine(); }), VDB_NOTINITIALIZED);
  InitializeEngine();
  TDataSession& session = GetEngine();
  // A second start keeps the existing session. Starts are not counted either: the single
  // FinalizeEngine below ends the engine after both.
  InitializeEngine();
  EXPECT_EQ(&GetEngine(), &session);
  FinalizeEngine();
  EXPECT_FALSE(EngineInitialized());
  EXPECT_EQ(EngineErrorOf([] { GetEngine(); }), VDB_NOTINITIALIZED);
}

}  // namespace
}  // namespace tuvaro::engine
