#include "core/mail/mail_recipients.h"

#include <algorithm>
#include <array>

#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::array<std::string_view, 4> kGenericMailboxes = {"info@", "sales@", "support@",
                                                               "webmaster@"};
constexpr std::string_view kWebmasterMailbox = "webmaster@";
constexpr std::string_view kWebmasterName = "Webmaster";
constexpr std::array<std::string_view, 6> kShortNameEndings = {".com", ".net", ".org",
                                                               ".edu", ".gov", ".biz"};
constexpr std::string_view kFoundOnSiteNote = "(email was on recipient's site)";
constexpr std::string_view kUnverifiedNote = "(email is unverified)";

// A list kept sorted without regard to case that ignores an entry it already holds.
class SortedAddressList {
 public:
  void Add(std::string_view address) {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), address,
                                     platform::TCaseInsensitiveLess{});
    if (at == entries_.end() || !platform::EqualsNoCase(*at, address)) {
      entries_.insert(at, std::string(address));
    }
  }

  // The entry equal to `address` without regard to case, as the list spells it; empty when none.
  std::string Find(std::string_view address) const {
    const auto at = std::lower_bound(entries_.begin(), entries_.end(), address,
                                     platform::TCaseInsensitiveLess{});
    return at != entries_.end() && platform::EqualsNoCase(*at, address) ? *at : std::string();
  }

  bool HasEntryStartingWith(std::string_view prefix) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const std::string& e) { return platform::StartsWithNoCase(e, prefix); });
  }

  std::vector<std::string>& Entries() { return entries_; }

 private:
  std::vector<std::string> entries_;
};

// The domain in lower case without a leading "www." and one trailing common top-level ending:
// "www.Widgets.net" gives "widgets".
std::string ShortNameOf(std::string_view domain) {
  std::string name = platform::AsciiLowerCase(domain);
  if (name.starts_with("www.")) name.erase(0, 4);
  for (std::string_view ending : kShortNameEndings) {
    if (name.ends_with(ending)) {
      name.resize(name.size() - ending.size());
      break;
    }
  }
  return name;
}

std::vector<std::string> RecipientNames(std::string_view selectedName, std::string_view domain) {
  std::vector<std::string> names = {std::string(domain)};
  std::string shortName = ShortNameOf(domain);
  if (!shortName.empty() && shortName != platform::AsciiLowerCase(domain)) {
    shortName[0] = platform::AsciiUpper(shortName[0]);
    names.push_back(std::move(shortName));
  }
  names.emplace_back(kWebmasterName);
  const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return platform::EqualsNoCase(name, selectedName);
  });
  if (!selectedName.empty() && !known) names.emplace_back(selectedName);
  return names;
}

}  // namespace

TRecipientChoices GetRecipientChoices(std::string_view selectedName,
                                      std::string_view selectedAddress, std::string_view domain,
                                      std::string_view foundAddresses) {
  std::string chosen(selectedAddress);
  SortedAddressList list;
  for (std::string_view rest = foundAddresses; !rest.empty();) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    const std::string_view address = TrimBlanks(rest.substr(0, comma));
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    // Empty entries (", ,") would only add blank lines to the box.
    if (address.empty()) continue;
    list.Add(address);
    if (chosen.empty() && FindPos(address, domain, false) > 0) chosen = address;
  }
  if (chosen.empty() && !list.Entries().empty()) chosen = list.Entries().front();
  for (std::string_view mailbox : kGenericMailboxes) {
    if (!list.HasEntryStartingWith(mailbox)) list.Add(std::string(mailbox).append(domain));
  }
  if (!selectedAddress.empty()) list.Add(selectedAddress);

  TRecipientChoices choices;
  choices.chosenAddress = list.Find(chosen);
  if (choices.chosenAddress.empty()) {
    choices.chosenAddress = list.Find(std::string(kWebmasterMailbox).append(domain));
  }
  if (choices.chosenAddress.empty()) choices.chosenAddress = list.Entries().front();
  choices.addresses = std::move(list.Entries());
  choices.names = RecipientNames(selectedName, domain);
  return choices;
}

std::string GetRecipientEmailNote(std::string_view address, std::string_view foundAddresses) {
  const bool found = address.size() > 4 && FindPos(foundAddresses, address, false) > 0;
  return std::string(found ? kFoundOnSiteNote : kUnverifiedNote);
}

std::string GetNameFromEmailAddress(std::string_view address) {
  const std::size_t at = address.find('@');
  if (at == address.npos) return {};
  std::string name;
  std::string_view rest = address.substr(0, at);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find_first_of(" .-_"), rest.size());
    const std::string_view word = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // Separators in a row make empty words, which add nothing.
    if (word.empty()) continue;
    if (!name.empty()) name += ' ';
    name += platform::AsciiUpper(word[0]);
    name += word.size() == 1 ? std::string_view(".") : word.substr(1);
  }
  return name;
}

}  // namespace tuvaro::core
