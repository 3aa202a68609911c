#pragma once

namespace tuvaro::ui {

class TMainForm;

// Ends the program as File, Exit does when a signal asks it to end (logout, shutdown, Ctrl+C), so
// that nothing made since the last save is lost: a running partner search, import or link check
// is told to stop (a link check as its Stop button does, keeping the results so far), and as soon
// as none runs any more every window is closed, the main window last (which saves the projects and
// options and stops the workers), and the event loop ends. A further signal meanwhile changes
// nothing. GUI thread only.
void CloseOnTerminationSignal(TMainForm& form);

}  // namespace tuvaro::ui
