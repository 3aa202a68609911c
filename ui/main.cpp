#include <QApplication>

#include "platform/qt/qt_message_box.h"
#include "ui/main_form.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  tuvaro::platform::InstallQtMessageBox();
  tuvaro::ui::TMainForm mainForm;
  mainForm.show();
  return application.exec();
}
