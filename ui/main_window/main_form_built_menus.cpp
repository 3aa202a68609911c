/*
 * Routes the triggered signal of the Zeus directory import item to the form's handler.
 */
#include <QAction>

#include "ui/main_window/main_form.h"

namespace tuvaro::ui {

void TMainForm::ConnectMenusOfBuiltParts() {
  connect(actions_.MenuToolsImportZeusDirectory, &QAction::triggered, this,
          [this] { MenuToolsImportZeusDirectoryClick(); });
}

}  // namespace tuvaro::ui
