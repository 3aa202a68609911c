/*
 * Collects facts about the desktop and the main window into an environment and loads the options
 * with it from the program folder. LoadOptions settles the folder first, since both the help file
 * and Options.ini are named from it. A failed folder lookup ends the load before either is
 * touched.
 */
#include "core/qt/load_options.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <string>

#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/options/system_proxy.h"
#include "core/project/folder_utilities.h"
#include "core/qt/help.h"
#include "core/qt/main_form_registry.h"
#include "core/qt/shell_utilities.h"
#include "core/qt/window_utilities.h"
#include "platform/file_io.h"

namespace tuvaro::core {
namespace {

// Without a primary screen this is an empty rectangle, so the default size is then computed from 0
// by 0.
QRect WorkAreaOrScreen() {
  const QRect workArea = GetWorkArea();
  if (!workArea.isEmpty()) return workArea;
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->geometry() : QRect();
}

TOptionsEnvironment RunningProgramEnvironment() {
  const QRect area = WorkAreaOrScreen();
  const int minimumWidth = MainForm != nullptr ? MainForm->minimumWidth() : kMainFormMinimumWidth;
  const int minimumHeight =
      MainForm != nullptr ? MainForm->minimumHeight() : kMainFormMinimumHeight;
  const TWindowSize size =
      DefaultMainWindowSize(area.width(), area.height(), minimumWidth, minimumHeight);
  TOptionsEnvironment environment;
  environment.defaultWindowWidth = size.width;
  environment.defaultWindowHeight = size.height;
  // Handed over as callables: building the environment runs none of these three lookups.
  environment.findWebBrowser = [] { return GetAssociatedProgram("html"); };
  environment.findFtpApplication = [] { return FindFTPApplication(); };
  environment.readSystemProxy = GetIEProxySettings;
  return environment;
}

}  // namespace

bool LoadOptions() {
  std::string folder;
  try {
    folder = GetAppFolder();
  } catch (const platform::FileError& error) {
    ShowMessageBox(nullptr, error.what(), 'S');
    return false;
  }
  // The file names are appended directly, so the folder must end with a separator.
  HelpFile = folder + "TUVARO.chm";
  const std::string section =
      OptionsSectionName(QCoreApplication::applicationFilePath().toStdString());
  return LoadOptionsFrom(folder + "Options.ini", section, RunningProgramEnvironment());
}

}  // namespace tuvaro::core
