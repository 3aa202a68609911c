#pragma once

#include <string>
#include <string_view>

// Showing the program's help. GUI thread only.
namespace tuvaro::core {

// The application's help file; set by LoadOptions.
extern std::string HelpFile;

// Shows the help's contents: through the main window's help router when it reports the help
// available, else by opening HelpFile with the desktop's viewer.
void ShowHelpContents();

// Shows `topic` through the main window's help router when it reports the help available, else
// opens HelpFile with the desktop's viewer.
void ShowHelpTopic(std::string_view topic);

// Closes the help window of the main window's help router, if any (at shutdown).
void CloseHelp();

}  // namespace tuvaro::core
