// The program entry, run as the real program on a data folder of its own.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/project/project.h"
#include "core/project/project_file.h"
#include "platform/user_data_folder.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"
#include "ui/support/single_instance_guard.h"

namespace tuvaro::ui {
namespace {

// A copy of the program on its own data folder ($XDG_DATA_HOME/TUVARO) and runtime folder.
class ProgramEntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  std::unique_ptr<QProcess> StartProgram(bool asRootWithSandbox = false,
                                         const QString& waylandDisplay = {}) const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!waylandDisplay.isEmpty()) {
      environment.insert("QT_QPA_PLATFORM", "wayland");
      environment.insert("WAYLAND_DISPLAY", waylandDisplay);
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
    // suppression; the program's own leaks are checked by the other tests of its entry.
    environment.insert("ASAN_OPTIONS", waylandDisplay.isEmpty()
                                           ? "new_delete_type_mismatch=0"
                                           : "new_delete_type_mismatch=0:detect_leaks=0");
    environment.insert("LSAN_OPTIONS",
                       QString::fromStdString("suppressions=" + home_.File("leaks.supp")));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(asRootWithSandbox ? QProcess::SeparateChannels
                                                     : QProcess::ForwardedErrorChannel);
    process->start(TUVARO_PROGRAM, {});
    return process;
  }

  // The exit code, or -1 when the program did not end by itself within 30 s.
  static int ExitCodeOf(QProcess& process) {
    if (!process.waitForFinished(30000)) return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  }

  // Waits until the first copy answers later copies.
  bool WaitUntilServing() const {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(home_.File("runtime")));
    const QString socket = TSingleInstanceGuard::ServerPath(DataFolder());
    runtime.isNull() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtime);
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(socket) && clock.elapsed() < 30000) QThread::msleep(50);
    return QFileInfo::exists(socket);
  }

  // Waits until the process catches `signal` (its handlers are installed once the window is up).
  static bool WaitUntilCatching(const QProcess& process, int signal) {
    const std::string status = "/proc/" + std::to_string(process.processId()) + "/status";
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000) {
      std::ifstream file(status);
      for (std::string line; std::getline(file, line);) {
        if (line.starts_with("SigCgt:") &&
            (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) != 0) {
          return true;
        }
      }
      QThread::msleep(50);
    }
    return false;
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
    if (!weston->waitForStarted(10000)) return nullptr;
    const std::string path = home_.File("runtime") + "/" + socket.toStdString();
    QElapsedTimer clock;
    clock.start();
    while (!std::filesystem::exists(path) && weston->state() == QProcess::Running &&
           clock.elapsed() < 10000) {
      QThread::msleep(50);
    }
    if (std::filesystem::exists(path) && weston->state() == QProcess::Running) return weston;
    weston->kill();
    weston->waitForFinished(5000);
    return nullptr;
  }

  std::string Read(const std::string& name) const {
    std::ifstream file(DataFolder() + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  test_support::TemporaryFolder home_;
};

TEST_F(ProgramEntryTest, WithoutAProjectTheProgramWaitsInTheFirstStartWizard) {
  auto program = StartProgram();
  ASSERT_TRUE(program->waitForStarted(10000));
  EXPECT_FALSE(program->waitForFinished(3000)) << "the wizard waits for the user";
  // Nothing is saved before the wizard is left.
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "Profiles.txt"));
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "Options.ini"));
  program->kill();
  program->waitForFinished(10000);
}

TEST_F(ProgramEntryTest, ASecondCopyEndsWithCodeZeroAndACopyAfterAKillStarts) {
  SeedProject("My Site");
  auto first = StartProgram();
  ASSERT_TRUE(first->waitForStarted(10000));
  ASSERT_TRUE(WaitUntilServing());
  auto second = StartProgram();
  EXPECT_EQ(ExitCodeOf(*second), 0);
  EXPECT_FALSE(first->waitForFinished(500));
  // The first copy selected the project and made its table.
  QElapsedTimer clock;
  clock.start();
  while (!std::filesystem::exists(DataFolder() + "DB-My-Site.DAT") && clock.elapsed() < 10000) {
    QThread::msleep(50);
  }
  EXPECT_TRUE(std::filesystem::exists(DataFolder() + "DB-My-Site.DAT"));

  first->kill();
  first->waitForFinished(10000);
  auto third = StartProgram();
  EXPECT_FALSE(third->waitForFinished(3000)) << "a copy after a kill opens its window";
  third->kill();
  third->waitForFinished(10000);
}

// As root, with the web engine's sandbox on, the program says what to do before doing anything.
TEST_F(ProgramEntryTest, AsRootTheProgramAdvisesBeforeAnythingElse) {
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as root";
  SeedProject("My Site");
  const auto before = std::distance(std::filesystem::directory_iterator(DataFolder()),
                                    std::filesystem::directory_iterator());
  auto program = StartProgram(true);
  ASSERT_TRUE(program->waitForStarted(10000));
  QByteArray errors;
  QElapsedTimer clock;
  clock.start();
  while (!errors.contains("own risk") && clock.elapsed() < 20000) {
    program->waitForReadyRead(200);
    errors += program->readAllStandardError();
  }
  EXPECT_TRUE(errors.contains("QTWEBENGINE_DISABLE_SANDBOX=1")) << errors.toStdString();
  // The advice waits in its message box; nothing was started or written meanwhile.
  EXPECT_FALSE(program->waitForFinished(1000));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(DataFolder()),
                          std::filesystem::directory_iterator()),
            before);
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "DB-My-Site.DAT"));
  program->kill();
  program->waitForFinished(10000);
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
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(WaitUntilCatching(*program, signal));

    ASSERT_EQ(kill(static_cast<pid_t>(program->processId()), signal), 0);
    EXPECT_EQ(ExitCodeOf(*program), 0);
    // Written only by the shutdown: the selected project and the window placement.
    EXPECT_NE(Read("Options.ini").find("LastSelectedProjectName=My Site"), std::string::npos);
    EXPECT_NE(Read("Options.ini").find("MainWindowW="), std::string::npos);
    const std::string savedProjects = Read("Profiles.txt");
    EXPECT_NE(savedProjects, seededProjects) << "the projects were saved again";
    EXPECT_NE(savedProjects.find("My Site"), std::string::npos);
    if (program->state() != QProcess::NotRunning) program->kill();
    program->waitForFinished(10000);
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
  ASSERT_TRUE(program->waitForStarted(10000));
  // The handlers are installed once the main window is up and the splash time has passed.
  ASSERT_TRUE(WaitUntilCatching(*program, SIGTERM)) << "no main window";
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
  program->waitForFinished(10000);
  weston->terminate();
  if (!weston->waitForFinished(5000)) weston->kill();
}

}  // namespace
}  // namespace tuvaro::ui
