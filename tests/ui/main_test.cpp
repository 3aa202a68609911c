// The program entry, run as the real program on a data folder of its own.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "dataset/session_fixture.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "partners/my_database_utilities.h"
#include "platform/user_data_folder.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"
#include "ui/support/single_instance_guard.h"
#include "x_server.h"

namespace tuvaro::ui {
namespace {

// Keys of the X keyboard (keysyms).
constexpr uint32_t kKeyEnd = 0xff57;
constexpr uint32_t kKeyBackSpace = 0xff08;

QDeadlineTimer Patience() { return QDeadlineTimer(test_support::kPatience); }

int Milliseconds(const QDeadlineTimer& deadline) {
  return static_cast<int>(deadline.remainingTime());
}

// Polls `done` until it holds or `deadline` passes; whether it held.
template <class Condition>
bool WaitUntil(const Condition& done, const QDeadlineTimer& deadline = Patience()) {
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(50);
  }
  return true;
}

// Waits until a file ending in `extension` is made in the folder `watch` watches (an inotify
// descriptor, non-blocking, watching IN_CREATE), and returns at once then; whether one was.
bool WaitForBirth(int watch, std::string_view extension, const QDeadlineTimer& deadline) {
  alignas(inotify_event) char events[4096];
  while (!deadline.hasExpired()) {
    pollfd ready{.fd = watch, .events = POLLIN, .revents = 0};
    if (poll(&ready, 1, Milliseconds(deadline)) <= 0) continue;
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
      for (const char* at = events; at < events + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if (event->len > 0 && std::string_view(event->name).ends_with(extension)) return true;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }
  return false;
}

// A temporary table's file: digits only before its extension.
bool IsTemporaryTableFile(const std::filesystem::path& file) {
  const std::string stem = file.stem().string();
  return !stem.empty() && std::all_of(stem.begin(), stem.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// A copy of the program on its own data folder ($XDG_DATA_HOME/TUVARO) and runtime folder.
class ProgramEntryTest : public dataset::testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    test_support::TestApplication();
    std::filesystem::create_directories(DataFolder());
    std::filesystem::create_directories(home_.File("runtime"));
    std::filesystem::permissions(home_.File("runtime"), std::filesystem::perms::owner_all);
  }

  std::string DataFolder() const { return home_.File("data") + "/TUVARO/"; }

  void SeedProject(const char* name) {
    platform::SetUserDataFolderOverride(DataFolder());
    core::Projects().push_back(std::make_unique<core::TProject>(name));
    core::SaveProjects();
    core::Projects().clear();
    platform::SetUserDataFolderOverride("");
    // The program would ask to check for updates and wait for the answer.
    std::ofstream(DataFolder() + "Options.ini") << "[TUVARO]\r\nCheckForUpdatesInterval=Never\r\n";
  }

  // On the tests' off-screen platform, or on the Wayland or X display named.
  std::unique_ptr<QProcess> StartProgram(bool asRootWithSandbox = false,
                                         const QString& waylandDisplay = {},
                                         const QString& xDisplay = {}) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!waylandDisplay.isEmpty()) {
      environment.insert("QT_QPA_PLATFORM", "wayland");
      environment.insert("WAYLAND_DISPLAY", waylandDisplay);
    }
    if (!xDisplay.isEmpty()) {
      environment.insert("QT_QPA_PLATFORM", "xcb");
      environment.insert("DISPLAY", xDisplay);
    }
    if (asRootWithSandbox) {
      environment.remove("QTWEBENGINE_DISABLE_SANDBOX");
      environment.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home_.File("data")));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home_.File("runtime")));
    // In the sanitizer build: Chromium's own findings inside Qt WebEngine are not the program's
    // (the same exceptions as the test executable's).
    std::ofstream(home_.File("leaks.supp")) << "leak:libQt6WebEngineCore\nleak:libfontconfig\n"
                                               "leak:libudev\n";
    // Qt's Wayland plugin leaves its compositor connection's objects at exit, out of reach of a
    // suppression; the program's own leaks are checked by the other tests of its entry. A finding
    // ends the program with a code of its own, apart from the program's own codes.
    environment.insert("ASAN_OPTIONS",
                       waylandDisplay.isEmpty()
                           ? "new_delete_type_mismatch=0:exitcode=86"
                           : "new_delete_type_mismatch=0:detect_leaks=0:exitcode=86");
    environment.insert("LSAN_OPTIONS",
                       QString::fromStdString("suppressions=" + home_.File("leaks.supp")));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(asRootWithSandbox ? QProcess::SeparateChannels
                                                     : QProcess::ForwardedErrorChannel);
    process->start(TUVARO_PROGRAM, {});
    return process;
  }

  // The exit code, or -1 when the program did not end by itself (or crashed).
  static int ExitCodeOf(QProcess& process) {
    if (!process.waitForFinished(Milliseconds(Patience()))) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  // The socket on which the first copy answers later copies.
  QString ServerSocket() const {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home_.File("runtime")));
    const QString socket = TSingleInstanceGuard::ServerPath(DataFolder());
    runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
    return socket;
  }

  // Waits until the first copy answers later copies.
  bool WaitUntilServing() const {
    const QString socket = ServerSocket();
    return WaitUntil([&socket] { return QFileInfo::exists(socket); });
  }

  // Waits for the program's sign that its start-up has ended: it catches the signals to end
  // (SIGTERM, SIGINT, SIGHUP) from then on. False when it ended before.
  static bool WaitUntilReady(QProcess& process) {
    const QDeadlineTimer deadline = Patience();
    if (!process.waitForStarted(Milliseconds(deadline))) return false;
    const std::string status = "/proc/" + std::to_string(process.processId()) + "/status";
    const auto catchesSigterm = [&status] {
      std::ifstream file(status);
      for (std::string line; std::getline(file, line);) {
        if (line.starts_with("SigCgt:"))
          return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
      }
      return false;
    };
    while (!catchesSigterm()) {
      // Waiting for the program's end paces the looks and sees an end before the start-up's.
      if (deadline.hasExpired() || process.waitForFinished(50)) return false;
    }
    return true;
  }

  // A headless Wayland compositor (weston, drawing with the CPU) listening in the program's
  // runtime folder on `socket`; null when it cannot start here.
  std::unique_ptr<QProcess> StartWeston(const QString& socket) const {
    auto weston = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home_.File("runtime")));
    weston->setProcessEnvironment(environment);
    weston->setProcessChannelMode(QProcess::MergedChannels);
    weston->start("weston",
                  {"--backend=headless-backend.so", "--use-pixman", "--no-config",
                   "--socket=" + socket, "--width=1280", "--height=800", "--idle-time=0"});
    if (!weston->waitForStarted(Milliseconds(Patience()))) return nullptr;
    const std::string path = home_.File("runtime") + "/" + socket.toStdString();
    const QDeadlineTimer deadline = Patience();
    while (!std::filesystem::exists(path) && !deadline.hasExpired() &&
           !weston->waitForFinished(50)) {
    }
    if (std::filesystem::exists(path) && weston->state() == QProcess::Running) return weston;
    weston->kill();
    weston->waitForFinished();
    return nullptr;
  }

  // Gives project `name` partners www.site-0.test ... with the relevance `relevance`.
  void SeedPartners(const char* name, int count, int relevance) {
    dataset::TVDBDatabase database;
    dataset::TVDBTable table;
    dataset::TVDBQuery query;
    ASSERT_TRUE(partners::ConnectProjectDatabase(&database, &table, &query,
                                                 DataFolder() + core::DatabaseFileNameFor(name)));
    ASSERT_TRUE(partners::DefineProjectTable(&table));
    table.Open();
    for (int partner = 0; partner < count; ++partner) {
      table.Append();
      for (const char* stamp :
           {"CrawlDate", "LastEmailDate", "LinkRequestDate", "LinksBackCheckDate"}) {
        table.FieldByName(stamp).SetAsString("00000000000000");
      }
      const std::string domain = "site-" + std::to_string(partner) + ".test";
      table.FieldByName("URL").SetAsString("http://www." + domain + "/");
      table.FieldByName("Domain").SetAsString(domain);
      table.FieldByName("Relevance").SetAsInteger(relevance);
      table.FieldByName("Status").SetAsString(core::kStatusUndecided);
      for (const char* flag : {"LinksBack", "IncludeInDirectory", "LinksToCompetitors"})
        table.FieldByName(flag).SetAsBoolean(false);
      table.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(0);
      table.Post();
    }
    table.Close();
    ASSERT_TRUE(partners::DisconnectProjectDatabase(&database, &table, &query));
  }

  // The relevance of every partner of project `name`, as stored.
  std::vector<int> StoredRelevances(const char* name) const {
    dataset::TVDBDatabase database;
    dataset::TVDBTable table;
    dataset::TVDBQuery query;
    std::vector<int> relevances;
    if (!partners::ConnectProjectDatabase(&database, &table, &query,
                                          DataFolder() + core::DatabaseFileNameFor(name))) {
      return relevances;
    }
    table.Open();
    for (table.First(); !table.Eof(); table.Next())
      relevances.push_back(table.FieldByName("Relevance").AsInteger());
    table.Close();
    partners::DisconnectProjectDatabase(&database, &table, &query);
    return relevances;
  }

  std::string Read(const std::string& name) const {
    std::ifstream file(DataFolder() + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  test_support::TemporaryFolder home_;
};

TEST_F(ProgramEntryTest, WithoutAProjectTheProgramWaitsInTheFirstStartWizard) {
  auto program = StartProgram();
  ASSERT_TRUE(program->waitForStarted(Milliseconds(Patience())));
  EXPECT_FALSE(program->waitForFinished(3000)) << "the wizard waits for the user";
  // Nothing is saved before the wizard is left.
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "Profiles.txt"));
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "Options.ini"));
  program->kill();
  program->waitForFinished();
}

TEST_F(ProgramEntryTest, ASecondCopyEndsWithCodeZeroAndACopyAfterAKillStarts) {
  SeedProject("My Site");
  auto first = StartProgram();
  ASSERT_TRUE(first->waitForStarted(Milliseconds(Patience())));
  ASSERT_TRUE(WaitUntilServing());
  auto second = StartProgram();
  EXPECT_EQ(ExitCodeOf(*second), 0);
  EXPECT_FALSE(first->waitForFinished(500));
  // Killed once its start-up has ended: a kill while it still writes its new table's files
  // leaves a table cut short, which the next copy reports as damaged and waits for the user.
  ASSERT_TRUE(WaitUntilReady(*first));
  // The first copy selected the project and made its table.
  EXPECT_TRUE(std::filesystem::exists(DataFolder() + "DB-My-Site.DAT"));

  first->kill();
  first->waitForFinished();
  auto third = StartProgram();
  EXPECT_TRUE(WaitUntilReady(*third)) << "a copy after a kill opens its window";
  third->kill();
  third->waitForFinished();
}

// A copy killed while it makes its project's table (at the birth of the table's first data, index
// or BLOB file): the next copy starts, with no message about a damaged table in its way, and the
// table then opens; the file the killed creation was making goes with the next start.
TEST_F(ProgramEntryTest, ACopyKilledWhileItMakesItsTableLeavesTheNextOneToStart) {
  for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
    SCOPED_TRACE(std::string("killed at the birth of a ") + extension + " file");
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
      std::filesystem::remove_all(entry.path());
    }
    SeedProject("My Site");
    const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, DataFolder().c_str(), IN_CREATE), 0);
    auto first = StartProgram();
    ASSERT_TRUE(first->waitForStarted(Milliseconds(Patience())));
    const bool born = WaitForBirth(watch, extension, Patience());
    close(watch);
    ASSERT_TRUE(born) << "the program made no table";
    kill(static_cast<pid_t>(first->processId()), SIGKILL);
    first->waitForFinished();

    auto next = StartProgram();
    EXPECT_TRUE(WaitUntilReady(*next)) << "a copy after the kill opens its window";
    // The next copy ends as File, Exit ends it: killed as well, it would leave the temporary
    // tables of its own work, which are not the killed creation's.
    ASSERT_EQ(kill(static_cast<pid_t>(next->processId()), SIGTERM), 0);
    EXPECT_EQ(ExitCodeOf(*next), 0);
    if (next->state() != QProcess::NotRunning) next->kill();
    next->waitForFinished();
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "DB-My-Site.DAT"));
    EXPECT_EQ(StoredRelevances("My Site"), std::vector<int>()) << "the table opens, empty";
    for (const auto& entry : std::filesystem::directory_iterator(DataFolder())) {
      EXPECT_FALSE(IsTemporaryTableFile(entry.path())) << entry.path();
    }
  }
}

// As root, with the web engine's sandbox on, the program says what to do before doing anything.
TEST_F(ProgramEntryTest, AsRootTheProgramAdvisesBeforeAnythingElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  SeedProject("My Site");
  const auto before = std::distance(std::filesystem::directory_iterator(DataFolder()),
                                    std::filesystem::directory_iterator());
  auto program = StartProgram(true);
  ASSERT_TRUE(program->waitForStarted(Milliseconds(Patience())));
  QByteArray errors;
  program->setReadChannel(QProcess::StandardError);
  const QDeadlineTimer deadline = Patience();
  while (!errors.contains("own risk") && program->state() == QProcess::Running &&
         program->waitForReadyRead(Milliseconds(deadline))) {
    errors += program->readAllStandardError();
  }
  errors += program->readAllStandardError();
  EXPECT_TRUE(errors.contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << errors.toStdString();
  // The advice waits in its message box; nothing was started or written meanwhile.
  EXPECT_FALSE(program->waitForFinished(1000));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(DataFolder()),
                          std::filesystem::directory_iterator()),
            before);
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "DB-My-Site.DAT"));
  program->kill();
  program->waitForFinished();
}

// Logout, shutdown and Ctrl+C end the program as File, Exit does: the projects and the options
// are saved and the program ends by itself.
TEST_F(ProgramEntryTest, ASignalToEndClosesTheProgramAsFileExitDoes) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    SeedProject("My Site");
    std::filesystem::remove(DataFolder() + "Profiles.bak");
    const std::string seededProjects = Read("Profiles.txt");
    auto program = StartProgram();
    ASSERT_TRUE(program->waitForStarted(Milliseconds(Patience())));
    ASSERT_TRUE(WaitUntilReady(*program));

    ASSERT_EQ(kill(static_cast<pid_t>(program->processId()), signal), 0);
    EXPECT_EQ(ExitCodeOf(*program), 0);
    // Written only by the shutdown: the selected project and the window placement.
    EXPECT_NE(Read("Options.ini").find("LastSelectedProjectName=My Site"), std::string::npos);
    EXPECT_NE(Read("Options.ini").find("MainWindowW="), std::string::npos);
    const std::string savedProjects = Read("Profiles.txt");
    EXPECT_NE(savedProjects, seededProjects) << "the projects were saved again";
    EXPECT_NE(savedProjects.find("My Site"), std::string::npos);
    if (program->state() != QProcess::NotRunning) program->kill();
    program->waitForFinished();
  }
}

// On Wayland the compositor may close the splash under the start-up, and a window cannot read its
// place: the program reaches its main window, ends on SIGTERM as on X11 and keeps the stored place.
TEST_F(ProgramEntryTest, OnAWaylandCompositorTheProgramStartsAndEndsOnASignal) {
  const std::unique_ptr<QProcess> weston = StartWeston("tuvaro-test-wayland");
  if (weston == nullptr) GTEST_SKIP() << "weston (headless backend, pixman renderer) cannot start";
  SeedProject("My Site");
  std::ofstream(DataFolder() + "Options.ini", std::ios::app)
      << "MainWindowX=120\r\nMainWindowY=80\r\n";
  auto program = StartProgram(false, "tuvaro-test-wayland");
  ASSERT_TRUE(program->waitForStarted(Milliseconds(Patience())));
  // The start-up ends with the main window up and the splash time passed.
  ASSERT_TRUE(WaitUntilReady(*program)) << "no main window";
  EXPECT_FALSE(program->waitForFinished(1000)) << "the program ended by itself";
  if (program->state() == QProcess::Running) {
    ASSERT_EQ(kill(static_cast<pid_t>(program->processId()), SIGTERM), 0);
  }
  EXPECT_EQ(ExitCodeOf(*program), 0);
  const std::string options = Read("Options.ini");
  EXPECT_NE(options.find("LastSelectedProjectName=My Site"), std::string::npos);
  EXPECT_NE(options.find("MainWindowX=120\r\n"), std::string::npos) << options;
  EXPECT_NE(options.find("MainWindowY=80\r\n"), std::string::npos) << options;
  if (program->state() != QProcess::NotRunning) program->kill();
  program->waitForFinished();
  weston->terminate();
  if (!weston->waitForFinished(Milliseconds(Patience()))) weston->kill();
}

// The X display going away under the program (an X server that dies, an ssh -X link dropped, a
// logout without a session manager) ends it as a signal to end does: Qt ends it by exit(1), and
// the window's new size, a value typed into a grid cell without Enter, the projects and the
// options are saved, its tables closed and the next copy finds no socket left behind.
TEST_F(ProgramEntryTest, LosingTheDisplayEndsTheProgramInOrder) {
  QString display;
  const std::unique_ptr<QProcess> xvfb = StartXvfb(display, Patience());
  if (xvfb == nullptr) GTEST_SKIP() << "Xvfb cannot start";
  SeedProject("My Site");
  SeedPartners("My Site", 20, 42);
  const std::string seededProjects = Read("Profiles.txt");
  auto program = StartProgram(false, {}, display);
  ASSERT_TRUE(program->waitForStarted(Milliseconds(Patience())));
  ASSERT_TRUE(WaitUntilReady(*program));
  {
    XConnection x(display);
    ASSERT_TRUE(x.Connected());
    const xcb_window_t mainWindow = x.FindShownWindow("TUVARO - ");
    ASSERT_NE(mainWindow, XCB_NONE);
    ASSERT_TRUE(x.Resize(mainWindow, 1000, 640, Patience()));
    // A double click on a relevance cell among the grid's rows opens its editor; 42 becomes 77,
    // and the editor stays open.
    x.DoubleClick(mainWindow, 40, 190);
    ASSERT_TRUE(x.Answers(mainWindow, Patience()));
    ASSERT_TRUE(
        x.Type(mainWindow, {kKeyEnd, kKeyBackSpace, kKeyBackSpace, kKeyBackSpace, '7', '7'}));
    ASSERT_TRUE(x.Answers(mainWindow, Patience()));
  }

  xvfb->kill();
  xvfb->waitForFinished();
  ASSERT_TRUE(program->waitForFinished(Milliseconds(Patience())));
  EXPECT_EQ(program->exitStatus(), QProcess::NormalExit) << "the program crashed";
  EXPECT_EQ(program->exitCode(), 1);
  const std::string options = Read("Options.ini");
  EXPECT_NE(options.find("MainWindowW=1000\r\n"), std::string::npos) << options;
  EXPECT_NE(options.find("MainWindowH=640\r\n"), std::string::npos) << options;
  EXPECT_NE(options.find("LastSelectedProjectName=My Site"), std::string::npos);
  EXPECT_NE(Read("Profiles.txt"), seededProjects) << "the projects were saved again";
  EXPECT_FALSE(QFileInfo::exists(ServerSocket())) << "the socket was left behind";
  const std::vector<int> relevances = StoredRelevances("My Site");
  EXPECT_EQ(relevances.size(), 20u);
  EXPECT_EQ(std::count(relevances.begin(), relevances.end(), 77), 1) << "the typed value is lost";
  EXPECT_EQ(std::count(relevances.begin(), relevances.end(), 42), 19);
}

}  // namespace
}  // namespace tuvaro::ui
