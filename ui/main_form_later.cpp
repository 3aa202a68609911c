// Steps whose work belongs to parts of the window not built yet (partner search, batch removal).
// Each member moves to its part's unit when that part is built.

#include "ui/main_form.h"

namespace tuvaro::ui {

// Cancels every worker and clears the search lists (partner search).
void TMainForm::MCancelAllLinkThreadsAndFreeMemory() {}
// Removes the selected partners (batch removal).
void TMainForm::MRemoveSelectedWebSites() {}

}  // namespace tuvaro::ui
