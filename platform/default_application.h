#pragma once

#include <string>
#include <string_view>

namespace tuvaro::platform {

// The program the desktop opens files of `mimeType` with, as the freedesktop.org rules choose
// it: the first installed entry for the type in the "[Default Applications]" sections of the
// mimeapps.list files ($XDG_CONFIG_HOME, $XDG_CONFIG_DIRS, then the applications folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS), else the first in their "[MIME Cache]" lists. Returns the
// full path of the executable its desktop entry starts ("Exec", found through PATH when not a
// path); empty when no installed program is known. Unreadable files count as missing. Any thread.
std::string DefaultApplicationFor(std::string_view mimeType);

}  // namespace tuvaro::platform
