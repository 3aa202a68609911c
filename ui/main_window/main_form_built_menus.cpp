#include <QAction>

#include "ui/main_window/main_form.h"

namespace tuvaro::ui {

void TMainForm::ConnectMenusOfBuiltParts() {
  for (const auto& [name, command] :
       {std::pair{"MenuToolsCheckDatabaseIntegrity",
                  &TMainForm::MenuToolsCheckDatabaseIntegrityClick},
        std::pair{"MenuToolsImportZeusDirectory", &TMainForm::MenuToolsImportZeusDirectoryClick}}) {
    connect(ComponentAs<QAction>(name), &QAction::triggered, this,
            [this, command = command] { (this->*command)(); });
  }
}

}  // namespace tuvaro::ui
