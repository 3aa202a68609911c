// The files an installation gives the desktop: the menu entry and the program's icon in the icon
// theme's sizes, as the build's install rules put them under a prefix.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QSettings>
#include <filesystem>
#include <string>

#include "support/patience.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"
#include "ui/support/logo.h"

namespace tuvaro::ui {
namespace {

TEST(DesktopEntryTest, TheInstallationGivesTheMenuEntryAndTheIconInEverySize) {
  test_support::TestApplication();
  test_support::TemporaryFolder prefix;
  QProcess install;
  install.setProcessChannelMode(QProcess::MergedChannels);
  install.start(TUVARO_CMAKE_COMMAND, {"--install", TUVARO_BUILD_ROOT, "--prefix",
                                       QString::fromStdString(prefix.Path())});
  ASSERT_TRUE(install.waitForFinished(test_support::kPatienceMs));
  ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();

  const std::string share = prefix.File("share");
  QSettings entry(QString::fromStdString(share + "/applications/tuvaro.desktop"),
                  QSettings::IniFormat);
  entry.beginGroup("Desktop Entry");
  EXPECT_EQ(entry.value("Type").toString(), "Application");
  EXPECT_EQ(entry.value("Name").toString(), "TUVARO");
  // The entry starts the installed program and names the installed icon.
  EXPECT_TRUE(
      std::filesystem::exists(prefix.File("bin/") + entry.value("Exec").toString().toStdString()));
  const std::string icon = entry.value("Icon").toString().toStdString();
  EXPECT_EQ(icon, "tuvaro");
  // The window system learns the entry's name from the program.
  ShowAsTheInstalledProgram();
  EXPECT_EQ(QGuiApplication::desktopFileName().toStdString() + ".desktop", "tuvaro.desktop");

  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    const std::string name = std::to_string(size) + "x" + std::to_string(size);
    const QImage picture(
        QString::fromStdString(share + "/icons/hicolor/" + name + "/apps/" + icon + ".png"));
    EXPECT_EQ(picture.size(), QSize(size, size)) << name;
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0) << name << ": the corners are transparent";
    EXPECT_EQ(qAlpha(picture.pixel(size / 2, size / 4)), 255) << name << ": the logo is drawn";
  }
  EXPECT_TRUE(std::filesystem::exists(share + "/icons/hicolor/scalable/apps/" + icon + ".svg"));
}

}  // namespace
}  // namespace tuvaro::ui
