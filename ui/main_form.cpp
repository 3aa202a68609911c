#include "ui/main_form.h"

#include "core/constants.h"

namespace tuvaro::ui {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  setObjectName("MainForm");
  setWindowTitle(QString::fromUtf8(core::kProductTitle.data(), core::kProductTitle.size()));
}

}  // namespace tuvaro::ui
