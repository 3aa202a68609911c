#include "ui/main_form.h"

namespace tuvaro::ui {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle("TUVARO");
}

}  // namespace tuvaro::ui
