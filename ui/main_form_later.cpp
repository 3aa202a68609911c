// Steps of start-up, selection and shutdown whose work belongs to parts of the window built on
// their own (partner grid and filters, record editor, categories, mail templates, link pages,
// partner search, update check). Each member is filled by its part.

#include "ui/main_form.h"

namespace tuvaro::ui {

// Posts a pending edit of the current record (record editor).
void TMainForm::MPostChanges() {}
// Refills every category and sub-category pick list from the current project (categories).
void TMainForm::ReadCategoryLists() {}
// Loads the mail templates into the four template lists (mail templates).
void TMainForm::LoadMailTemplates() {}
// Fills the list filter box and applies the project's filter; the grid's colour (partner list).
void TMainForm::FillListFilterBox() {}
// Refills the link-page template list (link pages).
void TMainForm::RefillTemplateList() {}
// Binds the grid's columns and its run-time row handler (partner grid).
void TMainForm::InstallGridRowHandler() {}
// Loads the grid's layout from "ListGrid.ini" (partner grid).
void TMainForm::LoadGridLayout() {}
// Fills the status pick lists of the grid, the record editor and the mail page (record editor,
// mail page).
void TMainForm::FillStatusPickLists() {}
// Runs the update check when its interval has passed (update check).
void TMainForm::CheckForUpdatesIfDue() {}
// Cancels every worker and clears the search lists (partner search).
void TMainForm::MCancelAllLinkThreadsAndFreeMemory() {}
// Shows the number of listed partners in the status bar (partner list).
void TMainForm::MUpdateLinkCountText() {}
// Removes the selected partners (batch removal).
void TMainForm::MRemoveSelectedWebSites() {}
// Sends the message of the mail page (link requests).
void TMainForm::MSendEmailMessage() {}

}  // namespace tuvaro::ui
