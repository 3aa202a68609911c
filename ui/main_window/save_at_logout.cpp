/*
 * Hooks the logout request to the form's exit saves and reports only when some of them failed.
 */
#include "ui/main_window/save_at_logout.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <iostream>

#include "ui/main_window/exit_failures.h"
#include "ui/main_window/exit_saves.h"
#include "ui/main_window/main_form.h"

namespace tuvaro::ui {

void SaveAtLogout(TMainForm& form) {
  // With the form as context, Qt drops the connection when the form is destroyed, so the captured
  // reference cannot dangle.
  QObject::connect(qGuiApp, &QGuiApplication::commitDataRequest, &form,
                   [&form](QSessionManager& manager) {
                     const TExitFailures failures = form.ExitSaves().Save();
                     if (failures.Lines().empty()) return;
                     if (!manager.allowsInteraction()) {
                       std::cerr << failures.Message() << std::endl;
                       return;
                     }
                     failures.Tell(&form);
                     // Ends the interaction that allowsInteraction granted.
                     manager.release();
                   });
}

}  // namespace tuvaro::ui
