#pragma once

#include <string>

namespace tuvaro::platform {

// The local date and time now as "YYYY-MM-DD hh:mm:ss", independent of the user's locale: the form
// logs are written in.
std::string CurrentLocalTimeText();

}  // namespace tuvaro::platform
