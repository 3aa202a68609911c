// A copy of the program reduced to its single-instance guard, for the guard's tests. It prints
// "second" and ends with 0 when another copy serves its data folder ($XDG_DATA_HOME/TUVARO);
// otherwise it prints "first" and waits, printing "raised shown" each time a later copy has
// brought its (hidden) main window to the front.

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
  tuvaro::core::MainForm = &mainForm;
  tuvaro::ui::TSingleInstanceGuard guard(tuvaro::platform::UserDataFolder());
  if (!guard.Acquire()) {
    std::cout << "second" << std::endl;
    return 0;
  }
  QObject::connect(&guard, &tuvaro::ui::TSingleInstanceGuard::RaiseRequested, [&mainForm] {
    std::cout << (mainForm.isVisible() ? "raised shown" : "raised hidden") << std::endl;
    mainForm.hide();
  });
  std::cout << "first" << std::endl;
  return application.exec();
}
