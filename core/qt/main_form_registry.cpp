/*
 * Defines the main window pointers, both null until that window registers itself.
 */
#include "core/qt/main_form_registry.h"

namespace tuvaro::core {

QWidget* MainForm = nullptr;
THelpRouter* MainFormHelpRouter = nullptr;

}  // namespace tuvaro::core
