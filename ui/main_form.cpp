#include "ui/main_form.h"

#include "core/constants.h"
#include "core/qt/main_form_registry.h"

namespace tuvaro::ui {

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  // The core finds the main window through this variable, also while the creation below runs.
  core::MainForm = this;
  setObjectName("MainForm");
  setMinimumSize(core::kMainFormMinimumWidth, core::kMainFormMinimumHeight);
  setWindowTitle(QString::fromUtf8(core::kProductTitle.data(), core::kProductTitle.size()));
}

TMainForm::~TMainForm() {
  if (core::MainForm == this) core::MainForm = nullptr;
}

}  // namespace tuvaro::ui
