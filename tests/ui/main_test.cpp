// The program entry, run as the real program on a data folder of its own.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <filesystem>
#include <fstream>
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

  std::unique_ptr<QProcess> StartProgram() const {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_DATA_HOME", QString::fromStdString(home_.File("data")));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(home_.File("runtime")));
    // In the sanitizer build: Chromium's own findings inside Qt WebEngine are not the program's
    // (the same exceptions as the test executable's).
    std::ofstream(home_.File("leaks.supp")) << "leak:libQt6WebEngineCore\nleak:libfontconfig\n"
                                               "leak:libudev\n";
    environment.insert("ASAN_OPTIONS", "new_delete_type_mismatch=0");
    environment.insert("LSAN_OPTIONS",
                       QString::fromStdString("suppressions=" + home_.File("leaks.supp")));
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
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

}  // namespace
}  // namespace tuvaro::ui
