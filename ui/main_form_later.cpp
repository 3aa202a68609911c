// Steps whose work belongs to parts of the window not built yet (update check, partner search).
// Each member moves to its part's unit when that part is built.

#include "ui/main_form.h"

namespace tuvaro::ui {

// Runs the update check when its interval has passed (update check).
void TMainForm::CheckForUpdatesIfDue() {}
// Cancels every worker and clears the search lists (partner search).
void TMainForm::MCancelAllLinkThreadsAndFreeMemory() {}

}  // namespace tuvaro::ui
