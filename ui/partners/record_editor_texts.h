#pragma once

#include <string>
#include <string_view>

// Texts of the record pages that follow the focused partner: the result of the last check of its
// link back, and the status a sent link request will give it.
namespace tuvaro::ui {

// The sentence under the reciprocal link's address for a check on `checkDate` (14-digit time
// stamp, "00000000000000" for never) that gave `httpCode` (0 none, 1 link not found, else the
// page's HTTP status).
std::string LinkBackCheckText(std::string_view checkDate, int httpCode);

// The status a link request sent now gives a partner whose status is `status`; empty for an empty
// status (the choice is left as it is).
std::string StatusAfterSending(std::string_view status);

}  // namespace tuvaro::ui
