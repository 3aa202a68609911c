// A copy of the program reduced to its single-instance guard, for the guard's tests. It prints
// "second" and ends with 0 when another copy serves its data folder ($XDG_DATA_HOME/TUVARO);
// otherwise it prints "first" and waits, printing "raised shown" each time a later copy has
// brought its main window, hidden and minimized before, to the front ("raised minimized" when it
// stayed minimized).

#include <stdlib.h>

#include <QApplication>
#include <QWidget>
#include <iostream>

#include "core/qt/main_form_registry.h"
#include "platform/user_data_folder.h"
#include "ui/support/single_instance_guard.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QWidget mainForm;
  mainForm.setWindowState(Qt::WindowMinimized);
  tuvaro::core::MainForm = &mainForm;
  tuvaro::ui::TSingleInstanceGuard guard(tuvaro::platform::UserDataFolder());
  if (!guard.Acquire()) {
    std::cout << "second" << std::endl;
    return 0;
  }
  QObject::connect(&guard, &tuvaro::ui::TSingleInstanceGuard::RaiseRequested, [&mainForm] {
    const char* state = !mainForm.isVisible()    ? "raised hidden"
                        : mainForm.isMinimized() ? "raised minimized"
                                                 : "raised shown";
    std::cout << state << std::endl;
    mainForm.hide();
    mainForm.setWindowState(Qt::WindowMinimized);
  });
  std::cout << "first" << std::endl;
  return application.exec();
}
