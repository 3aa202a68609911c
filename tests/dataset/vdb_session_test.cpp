/*
 * Checks the rules of TVDBSession and of the session list: when the engine starts and stops, which
 * session is current, and how names, lock, passwords, settings and databases behave. The default
 * session leads: another session activates it first, and deactivating it takes the others down and
 * ends the engine. Databases are taken with OpenDatabase and given back with CloseDatabase, which
 * count the users. The closing tests fork a child that ends by std::exit with a table open,
 * because what happens during exit can be judged only from another process.
 */
#include "dataset/vdb_session.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <utility>

#include "dataset/data_link.h"
#include "dataset/data_source.h"
#include "dataset/database_error.h"
#include "dataset/database_error_text.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_table.h"
#include "engine/base/engine_error.h"
#include "engine/files/private_folder.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "session_fixture.h"
#include "support/temporary_folder.h"

namespace tuvaro::dataset {
namespace {

using testing::DatabaseErrorOf;

using testing::TTestDatabase;

// The tests expect a fresh start, with the default session inactive and the engine not yet
// running.
class VDBSessionTest : public testing::SessionFixture {};

// True when another thread could take the session lock now.
bool SessionLockIsFree() {
  // The lock is recursive, so the calling thread could take it again even while holding it; only
  // another thread can tell. std::launch::async forces that thread, where a deferred call would
  // run on this one inside get(). try_lock does not wait, so a held lock gives false and no
  // deadlock, and a lock that was taken is given back at once.
  return std::async(std::launch::async,
                    [] {
                      std::recursive_mutex& lock = SessionList().SessionLock();
                      if (!lock.try_lock()) return false;
                      lock.unlock();
                      return true;
                    })
      .get();
}

// Asking for the default session does not start anything; the first LockSession does. The session
// then stays active after UnlockSession until it is deactivated, which ends the engine and clears
// the handle.
TEST_F(VDBSessionTest, DefaultSessionStartsTheEngineOnFirstUse) {
  TVDBSession& session = DefaultSession();
  EXPECT_EQ(session.SessionName(), "Default");
  EXPECT_FALSE(session.Active());
  EXPECT_FALSE(engine::EngineInitialized());

  session.LockSession();
  session.UnlockSession();
  ASSERT_TRUE(session.Active());
  EXPECT_TRUE(engine::EngineInitialized());
  // The default session works on the engine object itself, while another session gets a handle of
  // its own, as the next test shows.
  EXPECT_EQ(session.Handle(), &engine::GetEngine());
  EXPECT_EQ(SessionList().CurrentEngineSession(), session.Handle());

  session.SetActive(false);
  EXPECT_FALSE(engine::EngineInitialized());
  EXPECT_EQ(session.Handle(), nullptr);
}

TEST_F(VDBSessionTest, AnotherSessionActivatesTheDefaultFirstAndGivesCurrencyBack) {
  TVDBSession work;
  work.SetSessionName("Work");
  // Locking Work is enough to activate both sessions, the default one first because it starts the
  // engine. The session activated last becomes the current one.
  work.LockSession();
  work.UnlockSession();
  ASSERT_TRUE(work.Active());
  ASSERT_TRUE(DefaultSession().Active());
  EXPECT_NE(work.Handle(), DefaultSession().Handle());
  EXPECT_EQ(SessionList().CurrentEngineSession(), work.Handle());

  // Work's handle ends here, so it must not stay current; the default session takes over again.
  // The engine runs on because the default session is still active.
  work.SetActive(false);
  EXPECT_EQ(SessionList().CurrentEngineSession(), DefaultSession().Handle());
  EXPECT_TRUE(engine::EngineInitialized());
  EXPECT_TRUE(DefaultSession().Active());
}

TEST_F(VDBSessionTest, DeactivatingTheDefaultSessionDeactivatesTheOthersFirst) {
  TVDBSession work;
  work.SetSessionName("Work");
  // The arguments are the session, the owner, the name and the folder. The database belongs to
  // Work and not to the default session.
  TTestDatabase database(work, nullptr, "Data", "/tmp");
  database.Open();
  ASSERT_NE(database.Handle(), nullptr);

  // The shutdown has to pass from the default session to Work and on to its database before the
  // engine stops. Otherwise the database would keep a handle into an engine that has ended.
  DefaultSession().SetActive(false);
  EXPECT_FALSE(work.Active());
  EXPECT_EQ(database.Handle(), nullptr);
  EXPECT_FALSE(engine::EngineInitialized());
}

TEST_F(VDBSessionTest, SettingsReachTheEngineAtActivationAndWhenChanged) {
  TVDBSession work;
  work.SetSessionName("Work");
  // While the session is inactive these values are merely stored; activation hands them to the
  // engine session. Once it is active, a change goes to the engine at once, as the second half
  // checks.
  work.SetForceBufferFlush(true);
  work.SetStrictChangeDetection(true);
  work.SetLockRetryCount(3);
  work.SetLockWaitTime(250);
  work.SetLockProtocol(TLockProtocol::lpOptimistic);
  work.SetProgressSteps(10);
  work.SetPrivateDir("/var/tmp");
  work.SetActive(true);

  engine::TDataSession& engine = *work.Handle();
  EXPECT_TRUE(engine.ForceBufferFlush());
  EXPECT_TRUE(engine.StrictChangeDetection());
  EXPECT_EQ(engine.LockRetryCount(), 3);
  EXPECT_EQ(engine.LockWaitTime(), 250);
  EXPECT_EQ(engine.LockProtocol(), 1);
  EXPECT_EQ(engine.ProgressSteps(), 10);
  // The engine adds the closing slash to the folder it was given.
  EXPECT_EQ(engine.GetPrivateDirectory(), "/var/tmp/");
  // No buffer size was set above, so these two are what a session passes on by default.
  EXPECT_EQ(engine.DataBufferSize(), 16384u);
  EXPECT_EQ(engine.BlobBufferSize(), 32768u);

  work.SetLockWaitTime(40);
  work.SetForceBufferFlush(false);
  work.SetPrivateDir("");
  EXPECT_EQ(engine.LockWaitTime(), 40);
  EXPECT_FALSE(engine.ForceBufferFlush());
  EXPECT_EQ(engine.GetPrivateDirectory(), engine::EnginePrivateFolder());
  // None of the setters above may leave the session lock held.
  EXPECT_TRUE(SessionLockIsFree());
}

TEST_F(VDBSessionTest, RemoteAccessSettingsStartLocalAndAreKeptWhileInactive) {
  // Has no name and is not activated. That is enough here, because the settings are only stored
  // and read back, with no connection made.
  TVDBSession work;
  EXPECT_EQ(work.SessionType(), TSessionType::stLocal);
  EXPECT_EQ(work.RemoteType(), TRemoteType::rtLAN);
  EXPECT_EQ(work.RemoteHost(), "");
  EXPECT_EQ(work.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(work.RemotePort(), 12005u);
  EXPECT_FALSE(work.RemoteTrace());
  // An unset handler converts to false, which is how the tests ask whether one is there.
  EXPECT_FALSE(work.OnRemoteLogin());

  work.SetRemoteType(TRemoteType::rtInternet);
  work.SetRemoteHost("db.example.net");
  work.SetRemotePort(12010);
  work.SetRemoteUser("admin");
  work.SetRemotePassword("secret");
  work.SetOnRemoteTrace([](TVDBSession&, std::string_view) {});
  EXPECT_EQ(work.RemoteType(), TRemoteType::rtInternet);
  EXPECT_EQ(work.RemoteHost(), "db.example.net");
  EXPECT_EQ(work.RemotePort(), 12010u);
  EXPECT_EQ(work.RemoteUser(), "admin");
  EXPECT_EQ(work.RemotePassword(), "secret");
  EXPECT_TRUE(work.OnRemoteTrace());
}

TEST_F(VDBSessionTest, AnActiveSessionRefusesRemoteAccessChangesButTracing) {
  TVDBSession work;
  work.SetSessionName("Work");
  work.SetActive(true);
  // Pairs each setter with its name, so that one loop can demand the same message from all and a
  // failure tells which setter let a change through.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"SessionType", [&] { work.SetSessionType(TSessionType::stRemote); }},
      {"RemoteType", [&] { work.SetRemoteType(TRemoteType::rtInternet); }},
      {"RemoteHost", [&] { work.SetRemoteHost("db.example.net"); }},
      {"RemoteAddress", [&] { work.SetRemoteAddress("10.0.0.1"); }},
      {"RemotePort", [&] { work.SetRemotePort(1); }},
      {"RemoteService", [&] { work.SetRemoteService("tuvaro"); }},
      {"RemoteUser", [&] { work.SetRemoteUser("admin"); }},
      {"RemotePassword", [&] { work.SetRemotePassword("secret"); }},
      {"OnRemoteLogin",
       [&] { work.SetOnRemoteLogin([](TVDBSession&, std::string&, std::string&, bool&) {}); }},
      {"OnRemoteTrace", [&] { work.SetOnRemoteTrace([](TVDBSession&, std::string_view) {}); }},
  };
  for (const auto& [name, change] : changes) {
    EXPECT_EQ(DatabaseErrorOf(change), "Cannot perform this operation on an active session.")
        << name;
  }
  // A refusal has to come before anything is stored, so the values are still those of a new
  // session.
  EXPECT_EQ(work.SessionType(), TSessionType::stLocal);
  EXPECT_EQ(work.RemoteType(), TRemoteType::rtLAN);
  EXPECT_EQ(work.RemoteAddress(), "127.0.0.1");
  EXPECT_EQ(work.RemotePort(), 12005u);
  EXPECT_EQ(work.RemoteUser(), "");
  EXPECT_EQ(work.RemotePassword(), "");
  EXPECT_FALSE(work.OnRemoteLogin());
  EXPECT_FALSE(work.OnRemoteTrace());
  EXPECT_FALSE(work.Handle()->Remote());

  // Switching the trace on or off is allowed while active, unlike replacing the trace handler
  // above.
  work.SetRemoteTrace(true);
  EXPECT_TRUE(work.RemoteTrace());
  // The refusals left the setters by an exception, and none of them may have kept the lock.
  EXPECT_TRUE(SessionLockIsFree());
}

TEST_F(VDBSessionTest, ProgressStepsAbove100AreIgnored) {
  // A step count of 101 is dropped without an error and the default of 20 stays; 100 is the
  // highest value accepted. An active session must also pass the accepted value on to its engine
  // session.
  for (const bool active : {false, true}) {
    TVDBSession work;
    work.SetSessionName("Work");
    work.SetActive(active);
    work.SetProgressSteps(101);
    EXPECT_EQ(work.ProgressSteps(), 20);
    work.SetProgressSteps(100);
    EXPECT_EQ(work.ProgressSteps(), 100);
    if (active) {
      EXPECT_EQ(work.Handle()->ProgressSteps(), 100);
    }
  }
}

TEST_F(VDBSessionTest, SessionNamesAreUniqueAndFoundWithoutRegardToCase) {
  TVDBSession work;
  // A new session has no name, and without one it cannot be activated.
  EXPECT_EQ(DatabaseErrorOf([&] { work.SetActive(true); }), "Session name is missing.");
  EXPECT_FALSE(work.Active());
  // Clashes with "Default" because case is ignored; the message repeats the name as the caller
  // wrote it.
  EXPECT_EQ(DatabaseErrorOf([&] { work.SetSessionName("DEFAULT"); }),
            "Session name DEFAULT already exists.");
  work.SetSessionName("Work");
  EXPECT_EQ(SessionList().FindSession("wORK"), &work);
  EXPECT_EQ(SessionList().FindSession(""), &DefaultSession());
  // FindSession answers an unknown name with null, whereas GetSession raises, so a caller of
  // GetSession needs no check.
  EXPECT_EQ(SessionList().FindSession("Other"), nullptr);
  EXPECT_EQ(DatabaseErrorOf([] { SessionList().GetSession("Other"); }),
            "Session name Other is not valid.");
  work.SetActive(true);
  // The name is fixed while the session is active; it has to be deactivated before it can be
  // renamed.
  EXPECT_EQ(DatabaseErrorOf([&] { work.SetSessionName("Else"); }),
            "Cannot perform this operation on an active session.");
}

// An automatic name is the component's name, an underscore and a number that is unique among the
// sessions. The sessions here have different owners, since an auto-session must be the only
// session of its owner.
TEST_F(VDBSessionTest, AutoSessionNamesTakeTheLowestFreeNumber) {
  TComponent formA;
  TComponent formB;
  auto first = std::make_unique<TVDBSession>(&formA);
  first->SetName("Sess");
  first->SetAutoSessionName(true);
  EXPECT_EQ(first->SessionName(), "Sess_1");
  // The name is now derived, so setting one by hand is refused until the automatic naming is
  // switched off.
  EXPECT_EQ(DatabaseErrorOf([&] { first->SetSessionName("Mine"); }),
            "Cannot perform this operation on the active auto-session.");
  // The owner already has an auto-session, so the constructor itself raises and no second session
  // comes into being.
  EXPECT_EQ(DatabaseErrorOf([&] { TVDBSession another(&formA); }),
            "This auto-session already exists.");

  TVDBSession second(&formB);
  second.SetName("Sess");
  second.SetAutoSessionName(true);
  EXPECT_EQ(second.SessionName(), "Sess_2");
  // Renaming the component renames the session but keeps its number: Sess_2 becomes Worker_2, not
  // Worker_1.
  second.SetName("Worker");
  EXPECT_EQ(second.SessionName(), "Worker_2");

  // Destroying the first session frees number 1. The third one takes it, although number 2 is
  // still in use.
  first.reset();
  TComponent formC;
  TVDBSession third(&formC);
  third.SetName("Sess");
  third.SetAutoSessionName(true);
  EXPECT_EQ(third.SessionName(), "Sess_1");
}

TEST_F(VDBSessionTest, AutoSessionNameIsRefusedOnActiveOrSharedOwners) {
  TComponent form;
  // Two sessions with one owner rule out an automatic name for either of them.
  TVDBSession one(&form);
  TVDBSession two(&form);
  EXPECT_EQ(DatabaseErrorOf([&] { one.SetAutoSessionName(true); }),
            "The active auto-session can be the only active session.");
  // Has no owner to share, so the refusal below comes from its being active: switching to an
  // automatic name would rename it.
  TVDBSession active;
  active.SetSessionName("Active");
  active.SetActive(true);
  EXPECT_EQ(DatabaseErrorOf([&] { active.SetAutoSessionName(true); }),
            "Cannot perform this operation on an active session.");
}

TEST_F(VDBSessionTest, TheSessionLockIsCountedPerSession) {
  TVDBSession& session = DefaultSession();
  // Two locks need two unlocks before another thread can get in. The count is what allows a method
  // that locks to call another one that locks too.
  session.LockSession();
  session.LockSession();
  EXPECT_FALSE(SessionLockIsFree());
  session.UnlockSession();
  EXPECT_FALSE(SessionLockIsFree());
  session.UnlockSession();
  EXPECT_TRUE(SessionLockIsFree());
  session.UnlockSession();  // an unbalanced unlock is ignored
  EXPECT_TRUE(SessionLockIsFree());
}

TEST_F(VDBSessionTest, AFailedActivationLeavesTheLockFree) {
  TVDBSession work;
  // The session has no name, so the activation inside LockSession raises. A caller that got an
  // exception will not call UnlockSession, so LockSession has to release the lock itself.
  EXPECT_THROW(work.LockSession(), EDatabaseError);
  EXPECT_TRUE(SessionLockIsFree());
}

TEST_F(VDBSessionTest, PasswordsGoToTheEngineSession) {
  TVDBSession& session = DefaultSession();
  // Adding a password activates the session, since the passwords are kept in the engine session.
  session.AddPassword("Secret");
  ASSERT_TRUE(session.Active());
  EXPECT_TRUE(session.Handle()->HasPassword("Secret"));
  // The engine session holds at most 255 characters of a password. Of these 300 the first 255 are
  // kept, so the checks have to ask for the shortened form.
  const std::string longPassword(300, 'p');
  session.AddPassword(longPassword);
  EXPECT_TRUE(session.Handle()->HasPassword(longPassword.substr(0, 255)));
  session.RemovePassword("Secret");
  EXPECT_FALSE(session.Handle()->HasPassword("Secret"));
  session.RemoveAllPasswords();
  EXPECT_FALSE(session.Handle()->HasPassword(longPassword.substr(0, 255)));
}

TEST_F(VDBSessionTest, PasswordRequestsGoToTheEventElseToTheDialog) {
  TVDBSession& session = DefaultSession();
  EXPECT_FALSE(session.PasswordCallback());  // no dialog installed: give up

  int dialogs = 0;
  // The dialog adds the password itself; its result says whether to try again.
  SetSessionPasswordDialog([&](TVDBSession& asked) {
    ++dialogs;
    asked.AddPassword("FromDialog");
    return true;
  });
  EXPECT_TRUE(session.PasswordCallback());
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(session.Handle()->HasPassword("FromDialog"));

  // Starts as true, so finding it false later proves that the handler ran and was given false. A
  // handler that leaves continueOpen alone therefore gives up.
  bool preset = true;
  session.OnPassword = [&](TVDBSession& sender, bool& continueOpen) {
    EXPECT_EQ(&sender, &session);
    preset = continueOpen;
  };
  EXPECT_FALSE(session.PasswordCallback());
  EXPECT_FALSE(preset);
  session.OnPassword = [](TVDBSession&, bool& continueOpen) { continueOpen = true; };
  EXPECT_TRUE(session.PasswordCallback());
  // Still one: with a handler set the dialog is not asked, not even after the handler has given
  // up.
  EXPECT_EQ(dialogs, 1);
}

TEST_F(VDBSessionTest, OpenDatabaseMakesOneTemporaryMemoryDatabase) {
  TVDBSession& session = DefaultSession();
  // The session has no database of this name yet, so it makes one, owns it and opens it.
  TSessionDatabase& memory = session.OpenDatabase("Memory", nullptr);
  EXPECT_TRUE(memory.Temporary());
  EXPECT_EQ(memory.Owner(), &session);
  EXPECT_EQ(static_cast<TVDBDatabase&>(memory).Directory(), "");
  ASSERT_NE(memory.Handle(), nullptr);
  EXPECT_EQ(memory.Handle()->Directory(), "");
  EXPECT_EQ(memory.UseCount(), 1);

  // The name is found in spite of the different case, so the same object comes back and only its
  // use count rises, from 1 to 2. Each of these calls needs its own CloseDatabase.
  EXPECT_EQ(&session.OpenDatabase("MEMORY", nullptr), &memory);
  EXPECT_EQ(memory.UseCount(), 2);
  EXPECT_EQ(session.FindDatabase("memory"), &memory);
}

TEST_F(VDBSessionTest, ATemporaryDatabaseForAFolderIsNamedAndPlacedByTheName) {
  TVDBSession& session = DefaultSession();
  // The name belongs to no database of the session, so it also serves as the folder. DatabaseName
  // keeps it as given, while the engine's directory gets a closing slash. The connection is kept
  // because the session was not told otherwise.
  TSessionDatabase& database = session.OpenDatabase("/tmp", nullptr);
  EXPECT_EQ(database.DatabaseName(), "/tmp");
  EXPECT_EQ(database.Handle()->Directory(), "/tmp/");
  EXPECT_TRUE(database.KeepConnection());
}

TEST_F(VDBSessionTest, ClosingTheLastUserFreesATemporaryDatabaseWithoutKeepConnection) {
  TVDBSession& session = DefaultSession();
  // With this switched off, a temporary database lives just as long as it has users; by default it
  // would stay connected after the last one.
  session.SetKeepConnections(false);
  TSessionDatabase& memory = session.OpenDatabase("Memory", nullptr);
  session.OpenDatabase("Memory", nullptr);
  // Two opens make a use count of 2. The first close leaves 1 and the database stays; the second
  // leaves 0 and frees it. After that the reference is dangling, so the test goes on by name.
  session.CloseDatabase(memory);
  EXPECT_EQ(session.FindDatabase("Memory"), &memory);
  session.CloseDatabase(memory);
  EXPECT_EQ(session.FindDatabase("Memory"), nullptr);
  EXPECT_TRUE(session.Databases().empty());
  // The engine's directory must go with the database, or the folder would stay open in the engine.
  EXPECT_TRUE(session.Handle()->Directories().empty());
}

TEST_F(VDBSessionTest, ClosingTheLastUserClosesAPersistentDatabaseWithoutKeepConnection) {
  TVDBSession& session = DefaultSession();
  TTestDatabase database(session, nullptr, "Data", "/tmp");
  // Decides what the last close does: the connection goes, but the object belongs to the program
  // and stays registered in the session under its name.
  database.SetKeepConnection(false);
  // Matches "Data" without regard to case, so no temporary database is made.
  EXPECT_EQ(&session.OpenDatabase("data", nullptr), &database);
  ASSERT_NE(database.Handle(), nullptr);
  session.CloseDatabase(database);
  session.CloseDatabase(database);  // never below zero
  EXPECT_EQ(database.Handle(), nullptr);
  EXPECT_EQ(database.UseCount(), 0);
  EXPECT_EQ(session.FindDatabase("Data"), &database);
}

TEST_F(VDBSessionTest, ATemporaryDatabaseThatFailsToOpenIsFreed) {
  TVDBSession& session = DefaultSession();
  // The temporary database comes into being inside OpenDatabase, out of the test's reach. The
  // kAdded event is the one moment to hook it: the handler installed there raises an engine error
  // just before it connects.
  session.OnDatabaseEvent = [](TDatabaseEvent event, TSessionDatabase& database) {
    if (event != TDatabaseEvent::kAdded) return;
    static_cast<TVDBDatabase&>(database).BeforeConnect = [](TVDBDatabase&) {
      engine::SignalEngineError(engine::VDB_OSENOENT);
    };
  };
  // The error passes through to the caller. The half-made database must be gone from the session,
  // or the next call with this name would find it, and the lock must be free again.
  EXPECT_THROW(session.OpenDatabase("/missing", nullptr), engine::EVDBEngineError);
  EXPECT_EQ(session.FindDatabase("/missing"), nullptr);
  EXPECT_TRUE(SessionLockIsFree());
}

TEST_F(VDBSessionTest, SharedHandlesAreFoundByNameAndOwner) {
  TVDBSession& session = DefaultSession();
  TComponent form;
  // Both databases have the same name and folder; they differ in the owner and in whether the
  // handle is shared.
  TTestDatabase plain(session, nullptr, "Data", "/tmp");
  TTestDatabase shared(session, &form, "Data", "/tmp");
  shared.SetHandleShared(true);
  EXPECT_EQ(session.FindOpenDirectory("Data"), nullptr);  // closed
  // The owner decides between equal names: the form gets its own database, a caller without an
  // owner gets the one without an owner.
  EXPECT_EQ(&session.OpenDatabase("DATA", &form), &shared);
  EXPECT_EQ(&session.OpenDatabase("DATA", nullptr), &plain);
  // Both are open now, and plain was registered first, yet the handle found is that of the
  // database that shares it.
  EXPECT_EQ(session.FindOpenDirectory("data"), shared.Handle());
}

TEST_F(VDBSessionTest, DeactivationFreesTemporaryAndClosesPersistentDatabases) {
  TVDBSession& session = DefaultSession();
  std::vector<TDatabaseEvent> events;
  // Set before the first database is made, so that its kAdded is recorded too.
  session.OnDatabaseEvent = [&](TDatabaseEvent event, TSessionDatabase&) {
    events.push_back(event);
  };
  TTestDatabase persistent(session, nullptr, "Data", "/tmp");
  persistent.Open();
  session.OpenDatabase("Memory", nullptr);
  session.SetActive(false);
  EXPECT_EQ(persistent.Handle(), nullptr);
  EXPECT_EQ(session.FindDatabase("Memory"), nullptr);
  EXPECT_EQ(session.Databases().size(), 1u);
  using enum TDatabaseEvent;
  // Data is added and opened, then Memory. At deactivation Memory is closing and removed, because
  // it is temporary; Data is closing without being removed, because it stays in the session.
  EXPECT_EQ(events, (std::vector{kAdded, kOpened, kAdded, kOpened, kClosing, kRemoved, kClosing}));
}

TEST_F(VDBSessionTest, DestroyingASessionDetachesItsDatabases) {
  auto work = std::make_unique<TVDBSession>();
  work->SetSessionName("Work");
  TTestDatabase database(*work, nullptr, "Data", "/tmp");
  database.Open();
  // The session goes first while the database lives on. It must be left closed and without a
  // session pointer, or its own destructor would later reach for a freed session.
  work.reset();
  EXPECT_EQ(database.Session(), nullptr);
  EXPECT_EQ(database.Handle(), nullptr);
  EXPECT_EQ(SessionList().FindSession("Work"), nullptr);
}

TEST_F(VDBSessionTest, OnStartupRunsAtEachActivation) {
  TVDBSession& session = DefaultSession();
  int startups = 0;
  session.OnStartup = [&](TVDBSession& sender) {
    EXPECT_EQ(&sender, &session);
    ++startups;
  };
  session.SetActive(true);
  // The session is active already, so this call starts nothing. Two real activations remain of the
  // three calls, hence 2.
  session.SetActive(true);
  session.SetActive(false);
  session.SetActive(true);
  EXPECT_EQ(startups, 2);
}

// The exit status of a child process that runs `body` and then ends by std::exit(0), as a
// program ends from inside its event loop: every object it made is still alive. 3 when `body`
// raised.
int ExitStatusOfChildEndingBy(const std::function<void()>& body) {
  // Must run in a child, since std::exit would end the test program as well. The result is -1 if
  // the fork or the wait fails or a signal ended the child, which no caller can mistake for
  // success.
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    try {
      body();
    } catch (...) {
      // Leaves without running static destructors, so the 3 reaches the parent whatever state the
      // failed body left behind.
      _exit(3);
    }
    // The body has returned and its locals are gone, so whatever has to be alive at exit must be
    // static or on the heap. Objects on the stack of the forked test are not destroyed here, so
    // the parent's temporary folder is removed by the parent alone.
    std::exit(0);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  // A crash in a static destructor shows up as a signal; reporting its number here tells more than
  // the -1 the caller compares.
  EXPECT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes the partner-like table "Partners" in `folder`.
void MakeTable(const std::string& folder) {
  // The maker is destroyed on return, so the table is closed again before the caller opens it with
  // a component of its own.
  TVDBTable maker;
  maker.SetDatabaseName(folder);
  maker.SetTableName("Partners");
  maker.FieldDefs().Add("Name", TFieldType::ftString, 40);
  maker.FieldDefs().Add("Notes", TFieldType::ftMemo);
  maker.CreateTable();
}

// Opens `table` on the table MakeTable made in `folder` and posts one record.
void OpenTableWithARecord(const std::string& folder, TVDBTable& table) {
  table.SetDatabaseName(folder);
  table.SetTableName("Partners");
  table.Open();
  // Leaves the table open after the Post. The record has a memo as well as a plain text, so the
  // exit has to cope with a table that holds BLOB data too.
  table.Append();
  table.FieldByName("Name").SetAsString("left open");
  table.FieldByName("Notes").SetAsString("a memo");
  table.Post();
}

// A program that returns without FinalizeSessions (an early exit, a failed start) ends the
// sessions unit, and with it the engine, in its static destructors: once, with tables open.
TEST(VDBSessionEndTest, EndingTheProcessWithoutFinalizeSessionsIsClean) {
  test_support::TemporaryFolder folder;
  EXPECT_EQ(ExitStatusOfChildEndingBy([&folder] {
              // Has deliberately no FinalizeSessions to match it; the end of the process has to do
              // that work.
              InitializeSessions();
              MakeTable(folder.Path());
              // Static, so it outlives the body and is still open when std::exit begins; its
              // destructor runs as part of the exit.
              static TVDBTable open;
              OpenTableWithARecord(folder.Path(), open);
            }),
            0);
}

// A window's data link that must hear nothing more once armed: at exit its toolkit may be gone.
class ExitingWhenToldLink : public TDataLink {
 public:
  // Off during the set-up, because connecting the link to an open table may itself notify it. It
  // is switched on as the last step before the exit.
  bool Armed = false;

 protected:
  void ActiveChanged() override { ExitIfArmed(); }
  void DataSetChanged() override { ExitIfArmed(); }
  void EditingChanged() override { ExitIfArmed(); }
  void RecordChanged(TField* /*field*/) override { ExitIfArmed(); }

 private:
  void ExitIfArmed() const {
    // Ends the child at once with a status of its own. Calling std::exit again while it is already
    // running is undefined, and an exception could not leave a static destructor.
    if (Armed) _exit(4);
  }
};

// A program ended by exit() while its windows still show a table (Qt does so when the display
// goes away) closes the table at exit without telling the windows. The components live on, as
// those of a window on the stack of the event loop do.
TEST(VDBSessionEndTest, ClosingTheSessionsAtExitTellsNoWindow) {
  test_support::TemporaryFolder folder;
  EXPECT_EQ(ExitStatusOfChildEndingBy([&folder] {
              InitializeSessions();
              // Heap objects that are not deleted: no destructor of theirs runs at exit, so the
              // table is still open and linked when the sessions are closed. Static objects would
              // be destroyed during the exit and could take the link apart first.
              static auto* const open = new TVDBTable;
              static auto* const source = new TDataSource;
              static auto* const window = new ExitingWhenToldLink;
              MakeTable(folder.Path());
              OpenTableWithARecord(folder.Path(), *open);
              source->SetDataSet(open);
              window->SetDataSource(source);
              // A link that was never connected would hear nothing and let the test pass for the
              // wrong reason. Status 5 sets this apart from 4, a notification at exit.
              if (!window->Active()) _exit(5);
              window->Armed = true;
            }),
            0);
}

}  // namespace
}  // namespace tuvaro::dataset
