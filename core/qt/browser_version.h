#pragma once

#include <string>

namespace tuvaro::core {

// The version of the web browser engine that shows pages inside the program (Qt WebEngine's
// Chromium); empty when it cannot be read. Any thread.
std::string GetIEVersion();

}  // namespace tuvaro::core
