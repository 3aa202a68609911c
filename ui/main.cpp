#include <QApplication>

#include "platform/qt/qt_blocking_call.h"
#include "platform/qt/qt_message_box.h"
#include "ui/main_form.h"
#include "ui/password_dialog.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  tuvaro::platform::InstallQtMessageBox();
  tuvaro::platform::InstallQtBlockingCalls();
  tuvaro::ui::InstallSessionPasswordDialog();
  tuvaro::ui::TMainForm mainForm;
  mainForm.show();
  return application.exec();
}
