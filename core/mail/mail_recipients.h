#pragma once

#include <string>
#include <string_view>
#include <vector>

// The recipients the e-mail composer offers for one partner: the addresses found on the partner's
// site, the usual mailbox names of its domain, and names derived from them. Pure functions; any
// thread. The combo boxes are filled from these in ui/main_window/pages/recipient_combo_boxes.h.
namespace tuvaro::core {

// What the two recipient boxes offer for one partner.
struct TRecipientChoices {
  // Sorted without regard to case, without duplicates (compared without regard to case).
  std::vector<std::string> addresses;
  // The address to preselect; always one of `addresses` (compared without regard to case), or
  // empty when `addresses` is empty.
  std::string chosenAddress;
  // In the order offered: the domain, its short name (when it has one), "Webmaster", then the
  // selected name when it is not yet among them.
  std::vector<std::string> names;
};

// The choices for a partner. `foundAddresses` is the comma-separated list the site analysis
// collected; the preselected address is `selectedAddress`, else the first found address that
// contains the domain, else "webmaster@" + domain when no address was found, else the first
// address. Generic "info@", "sales@", "support@" and "webmaster@" addresses of the domain are
// added for each prefix that no address has yet.
TRecipientChoices GetRecipientChoices(std::string_view selectedName,
                                      std::string_view selectedAddress, std::string_view domain,
                                      std::string_view foundAddresses);

// The note beside the address box: "(email was on recipient's site)" when `address` is longer
// than 4 characters and occurs in `foundAddresses` (without regard to case), else
// "(email is unverified)".
std::string GetRecipientEmailNote(std::string_view address, std::string_view foundAddresses);

// A contact name made from the local part of `address`: ".", "-" and "_" separate words, a
// one-letter word becomes an initial with a point, other words get an upper-case first letter
// ("john.a.smith" gives "John A. Smith"). Empty when the address has no '@'.
std::string GetNameFromEmailAddress(std::string_view address);

}  // namespace tuvaro::core
