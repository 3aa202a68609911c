#pragma once

#include <string>
#include <string_view>

// The message check run before a link request goes out: finds the features of a message that
// e-mail spam filters punish. Pure text analysis; re-entrant, any thread.
namespace tuvaro::core {

// The report on one message: one explanatory paragraph per finding, each beginning with "* ",
// in a fixed order (sender, subject, then the subject's and the message text's wording),
// separated by an empty line (CR LF CR LF) and with no empty line at the end. Empty when nothing
// was found. `checkSalutations` adds the tests for impersonal salutations and greetings. Every
// input gives a report; never raises.
std::string CheckEmailForSpamFilters(std::string_view senderName, std::string_view senderAddress,
                                     std::string_view subject, std::string_view messageText,
                                     bool checkSalutations);

}  // namespace tuvaro::core
