#pragma once

#include <string>
#include <string_view>
#include <vector>

// The recipients the e-mail composer offers for one partner: the addresses found on the partner's
// site, the usual mailbox names of its domain, and names derived from them. Pure functions; any
// thread. The combo boxes are filled from these in ui/main_window/pages/recipient_combo_boxes.h.
namespace tuvaro::core {

// One entry of the addresses found on a partner's site: the address alone ("photos@site.test"),
// or behind the name the site gave it ("Photo Desk <photos@site.test>").
struct TFoundAddress {
  std::string name;
  std::string address;
};

// The entry's name and address; an entry without angle brackets is an address without name.
TFoundAddress SplitFoundAddress(std::string_view entry);

// The entry for `address` with `name` ("Photo Desk <photos@site.test>"); the address alone when
// the name is empty.
std::string FoundAddressEntry(std::string_view name, std::string_view address);

// What the two recipient boxes offer for one partner.
struct TRecipientChoices {
  // Sorted without regard to case, without duplicates (compared without regard to case).
  std::vector<std::string> addresses;
  // The address to preselect; always one of `addresses` (compared without regard to case), or
  // empty when `addresses` is empty.
  std::string chosenAddress;
  // In the order offered: the names the site gave its found addresses (that of the preselected
  // address first), the domain, its short name (when it has one), "Webmaster", then the selected
  // name when it is not yet among them.
  std::vector<std::string> names;
};

// The choices for a partner. `foundAddresses` is the comma-separated list the site analysis
// collected (entries as SplitFoundAddress reads them); the preselected address is
// `selectedAddress`, else the first found address that contains the domain, else "webmaster@" +
// domain when no address was found, else the first address. Generic "info@", "sales@", "support@"
// and "webmaster@" addresses of the domain are added for each prefix that no address has yet.
TRecipientChoices GetRecipientChoices(std::string_view selectedName,
                                      std::string_view selectedAddress, std::string_view domain,
                                      std::string_view foundAddresses);

// The note beside the address box: "(email was on recipient's site)" when `address` is longer
// than 4 characters and occurs in `foundAddresses` (without regard to case), else
// "(email is unverified)".
std::string GetRecipientEmailNote(std::string_view address, std::string_view foundAddresses);

// The name to offer for `address`: the name the site gave it among `foundAddresses`, else the one
// GetNameFromEmailAddress makes from it.
std::string GetRecipientName(std::string_view address, std::string_view foundAddresses);

// A contact name made from the local part of `address`: ".", "-" and "_" separate words, a
// one-letter word becomes an initial with a point, other words get an upper-case first letter (in
// every script)
// ("john.a.smith" gives "John A. Smith"). Empty when the address has no '@'.
std::string GetNameFromEmailAddress(std::string_view address);

}  // namespace tuvaro::core
