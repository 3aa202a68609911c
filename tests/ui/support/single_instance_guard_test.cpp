#include "ui/support/single_instance_guard.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalSocket>
#include <QProcess>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/qt_application.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

constexpr int kGuardCopyTimeoutMs = 15000;

// One started copy of the guard helper program with its own runtime and data folders.
class GuardCopy {
 public:
  GuardCopy(const std::string& runtimeFolder, const std::string& dataHome) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtimeFolder));
    Start(environment, dataHome);
  }
  // A copy without XDG_RUNTIME_DIR, with `tempFolder` as its temporary folder, run as `user`.
  GuardCopy(const std::string& tempFolder, const std::string& dataHome, uid_t user) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove("XDG_RUNTIME_DIR");
    environment.insert("TMPDIR", QString::fromStdString(tempFolder));
    if (user != geteuid()) {
      process_.setChildProcessModifier([user] {
        const passwd* entry = getpwuid(user);
        const gid_t group = entry != nullptr ? entry->pw_gid : user;
        if (setgroups(0, nullptr) != 0 || setgid(group) != 0 || setuid(user) != 0) _exit(99);
      });
    }
    Start(environment, dataHome);
  }
  ~GuardCopy() {
    process_.kill();
    process_.waitForFinished(kGuardCopyTimeoutMs);
  }

  void Start(QProcessEnvironment environment, const std::string& dataHome) {
    environment.insert("XDG_DATA_HOME", QString::fromStdString(dataHome));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(environment);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(TUVARO_GUARD_HELPER, {});
  }

  // The next line the copy prints, or "" when none comes in time.
  std::string NextLine() {
    QElapsedTimer waited;
    waited.start();
    while (!process_.canReadLine() && waited.elapsed() < kGuardCopyTimeoutMs) {
      if (!process_.waitForReadyRead(kGuardCopyTimeoutMs)) break;
    }
    return process_.readLine().trimmed().toStdString();
  }
  // The exit code once the copy has ended normally by itself; -1 otherwise.
  int ExitCode() {
    if (!process_.waitForFinished(kGuardCopyTimeoutMs)) return -1;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  // Ends the copy the way kill -9 does: no clean-up of its own runs.
  void KillHard() {
    process_.kill();
    process_.waitForFinished(kGuardCopyTimeoutMs);
  }

 private:
  QProcess process_;
};

class SingleInstanceGuardTest : public ::testing::Test {
 protected:
  SingleInstanceGuardTest() { test_support::TestApplication(); }

  std::vector<std::string> RuntimeFolderEntries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    return names;
  }

  test_support::TemporaryFolder runtime_;
  test_support::TemporaryFolder dataHome_;
};

TEST_F(SingleInstanceGuardTest, LaterCopiesOnTheSameFolderRaiseTheFirstAndEndWithZero) {
  GuardCopy first(runtime_.Path(), dataHome_.Path());
  ASSERT_EQ(first.NextLine(), "first");
  for (int attempt = 0; attempt < 2; ++attempt) {
    GuardCopy later(runtime_.Path(), dataHome_.Path());
    EXPECT_EQ(later.NextLine(), "second");
    EXPECT_EQ(later.ExitCode(), 0);
    EXPECT_EQ(first.NextLine(), "raised shown") << "attempt " << attempt;
  }
}

// su, ssh and cron start a copy with another runtime folder, or none: the lock in the data folder
// still stops it, and it still reaches the first copy.
TEST_F(SingleInstanceGuardTest, ACopyWithAnotherRuntimeFolderOrNoneIsStillStopped) {
  GuardCopy first(runtime_.Path(), dataHome_.Path());
  ASSERT_EQ(first.NextLine(), "first");
  test_support::TemporaryFolder otherRuntime;
  test_support::TemporaryFolder temp;
  {
    GuardCopy later(otherRuntime.Path(), dataHome_.Path());
    EXPECT_EQ(later.NextLine(), "second");
    EXPECT_EQ(later.ExitCode(), 0);
    EXPECT_EQ(first.NextLine(), "raised shown");
  }
  {
    GuardCopy withoutRuntime(temp.Path(), dataHome_.Path(), geteuid());
    EXPECT_EQ(withoutRuntime.NextLine(), "second");
    EXPECT_EQ(withoutRuntime.ExitCode(), 0);
    EXPECT_EQ(first.NextLine(), "raised shown");
  }
  EXPECT_TRUE(std::filesystem::exists(dataHome_.Path() + "/TUVARO/Instance.lock"));
}

TEST_F(SingleInstanceGuardTest, FolderReachedThroughALinkIsTheSameFolder) {
  GuardCopy first(runtime_.Path(), dataHome_.Path());
  ASSERT_EQ(first.NextLine(), "first");
  test_support::TemporaryFolder linkHolder;
  const std::string link = linkHolder.File("data-home");
  std::filesystem::create_directory_symlink(dataHome_.Path(), link);
  GuardCopy later(runtime_.Path(), link);
  EXPECT_EQ(later.NextLine(), "second");
  EXPECT_EQ(later.ExitCode(), 0);
  EXPECT_EQ(first.NextLine(), "raised shown");
}

TEST_F(SingleInstanceGuardTest, CopyOnAnotherDataFolderRunsItsOwn) {
  GuardCopy first(runtime_.Path(), dataHome_.Path());
  ASSERT_EQ(first.NextLine(), "first");
  test_support::TemporaryFolder otherDataHome;
  GuardCopy other(runtime_.Path(), otherDataHome.Path());
  EXPECT_EQ(other.NextLine(), "first");
  // Each answers the copies of its own folder.
  GuardCopy later(runtime_.Path(), otherDataHome.Path());
  EXPECT_EQ(later.ExitCode(), 0);
  EXPECT_EQ(other.NextLine(), "raised shown");
}

TEST_F(SingleInstanceGuardTest, StartAfterTheFirstWasKilledTakesOverItsLeftSocket) {
  {
    GuardCopy killed(runtime_.Path(), dataHome_.Path());
    ASSERT_EQ(killed.NextLine(), "first");
    killed.KillHard();
  }
  // The killed copy could not remove its socket file.
  const std::vector<std::string> left = RuntimeFolderEntries();
  EXPECT_TRUE(std::any_of(left.begin(), left.end(), [](const std::string& name) {
    return name.starts_with("TUVARO-") && !name.ends_with(".lock");
  }));

  GuardCopy next(runtime_.Path(), dataHome_.Path());
  ASSERT_EQ(next.NextLine(), "first");
  GuardCopy later(runtime_.Path(), dataHome_.Path());
  EXPECT_EQ(later.ExitCode(), 0);
  EXPECT_EQ(next.NextLine(), "raised shown");
}

// Where XDG_RUNTIME_DIR is not set, the usual stand-in is <tmp>/runtime-<user>, which any local
// user may make first. Such a folder, or one others may write to, is never used: a lock in it
// could switch the guard off (the program then started twice on one data folder) or stand in for
// the first copy. Run as root, the copies run as nobody, and root is the other user.
TEST_F(SingleInstanceGuardTest, AStandInRuntimeFolderThatIsNotTheUsersOwnIsNeverUsed) {
  const uid_t user = geteuid() == 0 ? getpwnam("nobody")->pw_uid : geteuid();
  test_support::TemporaryFolder temp;
  std::filesystem::permissions(temp.Path(),
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  if (user != geteuid()) {
    ASSERT_EQ(chown(dataHome_.Path().c_str(), user, static_cast<gid_t>(-1)), 0);
  }
  const std::string standIn = temp.Path() + "/runtime-" + getpwuid(user)->pw_name;
  const struct {
    const char* what;
    bool asRootOnly;
    std::function<void()> make;
  } cases[] = {
      {"a link to a folder of another user", false,
       [&] { std::filesystem::create_directory_symlink("/", standIn); }},
      {"a folder of the user's own that others may write to", false,
       [&] {
         std::filesystem::create_directory(standIn);
         ASSERT_EQ(chown(standIn.c_str(), user, static_cast<gid_t>(-1)), 0);
         std::filesystem::permissions(standIn, std::filesystem::perms::all);
       }},
      {"a private folder of another user", true,
       [&] {
         std::filesystem::create_directory(standIn);
         std::filesystem::permissions(standIn, std::filesystem::perms::owner_all);
       }},
      {"a folder of another user that others may write to", true,
       [&] {
         std::filesystem::create_directory(standIn);
         std::filesystem::permissions(standIn, std::filesystem::perms::all);
       }},
  };
  for (const auto& c : cases) {
    if (c.asRootOnly && user == geteuid()) continue;
    c.make();
    {
      GuardCopy first(temp.Path(), dataHome_.Path(), user);
      ASSERT_EQ(first.NextLine(), "first") << c.what;
      GuardCopy later(temp.Path(), dataHome_.Path(), user);
      EXPECT_EQ(later.NextLine(), "second") << c.what;
      EXPECT_EQ(later.ExitCode(), 0) << c.what;
      EXPECT_EQ(first.NextLine(), "raised shown") << c.what;
    }
    if (!std::filesystem::is_symlink(standIn)) {
      EXPECT_TRUE(std::filesystem::is_empty(standIn)) << c.what << ": nothing was put in it";
    }
    std::filesystem::remove(standIn);
  }
}

// Sets XDG_RUNTIME_DIR for this process while it lives.
class ScopedRuntimeFolder {
 public:
  explicit ScopedRuntimeFolder(const std::string& folder) {
    if (const char* old = getenv("XDG_RUNTIME_DIR"); old != nullptr) old_ = old;
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ~ScopedRuntimeFolder() {
    if (old_.empty()) {
      unsetenv("XDG_RUNTIME_DIR");
    } else {
      setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    }
  }

 private:
  std::string old_;
};

void SendToGuard(const QString& serverPath, const QByteArray& message) {
  QLocalSocket socket;
  socket.connectToServer(serverPath);
  ASSERT_TRUE(socket.waitForConnected(kGuardCopyTimeoutMs));
  socket.write(message);
  socket.waitForBytesWritten(kGuardCopyTimeoutMs);
  socket.disconnectFromServer();
}

TEST_F(SingleInstanceGuardTest, OnlyTheRaiseMessageRaises) {
  const ScopedRuntimeFolder runtimeFolder(runtime_.Path());
  TSingleInstanceGuard guard(dataHome_.Path());
  ASSERT_TRUE(guard.Acquire());
  int raises = 0;
  QObject::connect(&guard, &TSingleInstanceGuard::RaiseRequested, [&raises] { ++raises; });

  const QString serverPath = TSingleInstanceGuard::ServerPath(dataHome_.Path());
  EXPECT_TRUE(serverPath.startsWith(QString::fromStdString(runtime_.Path())));
  for (const QByteArray& ignored : {QByteArray(), QByteArray("rais"), QByteArray("raisee"),
                                    QByteArray("RAISE"), QByteArray(4096, 'r')}) {
    SendToGuard(serverPath, ignored);
  }
  SendToGuard(serverPath, "raise");
  QElapsedTimer waited;
  waited.start();
  while (raises == 0 && waited.elapsed() < kGuardCopyTimeoutMs) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(raises, 1);

  // A second guard on the same folder in this process is a later copy too.
  TSingleInstanceGuard later(dataHome_.Path());
  EXPECT_FALSE(later.Acquire());
}

}  // namespace
}  // namespace tuvaro::ui
