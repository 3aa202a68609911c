// Steps of start-up, selection and shutdown whose work belongs to parts of the window built on
// their own (partner grid and filters, record editor, categories, mail templates, link pages,
// partner search, update check). Each member is filled by its part.

#include "ui/main_form.h"

namespace tuvaro::ui {

// Runs the update check when its interval has passed (update check).
void TMainForm::CheckForUpdatesIfDue() {}
// Cancels every worker and clears the search lists (partner search).
void TMainForm::MCancelAllLinkThreadsAndFreeMemory() {}
// Removes the selected partners (batch removal).
void TMainForm::MRemoveSelectedWebSites() {}

}  // namespace tuvaro::ui
