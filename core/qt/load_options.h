#pragma once

// Loading the options of the running program. GUI thread (the main window's creation).
namespace tuvaro::core {

// Sets HelpFile to the program folder's "TUVARO.chm" and loads the options (core/options/options.h)
// from the program folder's "Options.ini", section named after the executable. Missing options take
// their defaults: the window size from the work area (the whole screen when it cannot be read)
// and the main window's minimum size, the browser registered for "html" files, an installed FTP
// program and, while no proxy choice is stored, the system proxy. Shows the reason and returns
// false when the program folder or the file cannot be read (the defaults stay).
bool LoadOptions();

}  // namespace tuvaro::core
