#pragma once

namespace tuvaro::ui {

class TMainForm;

// Answers the session manager's request at logout to save the user's work (commitDataRequest): the
// main window saves as File, Exit does and stays open, as the logout may yet be cancelled; the
// session manager ends the program afterwards. What could not be saved is told in a message box
// when the session manager lets the program ask the user, else written to stderr. GUI thread
// only; the answer lives as long as `form`.
void SaveAtLogout(TMainForm& form);

}  // namespace tuvaro::ui
