#include <QApplication>

#include "ui/main_form.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  tuvaro::ui::TMainForm mainForm;
  mainForm.show();
  return application.exec();
}
