#pragma once

#include <string>

namespace tuvaro::ui {

// The link count text of the status bar for `shown` listed partners of `total`, the numbers with
// the user's thousands separators.
std::string LinkCountText(int shown, int total);

}  // namespace tuvaro::ui
