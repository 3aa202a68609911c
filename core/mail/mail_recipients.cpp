/*
 * Builds what a recipient picker offers: addresses, names, a preselected address and a note on
 * where an address came from. The input is one comma-separated text of addresses found on a site,
 * each entry either a bare address or "Name <address>". It is cut into entries that feed a sorted
 * address list and a list of names, and generic mailboxes and names made from the domain fill both
 * up. A name can also be looked up for a single address, and is then derived from its mailbox part
 * when the site gave none. Nothing is kept between calls.
 */
#include "core/mail/mail_recipients.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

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

  // Gives direct access to the storage, so a caller that changes entries must keep them sorted and
  // free of duplicates for Add and Find to keep working.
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
      // Only one ending goes: "a.net.com" becomes "a.net", not "a".
      break;
    }
  }
  return name;
}

// Calls `visit` with each non-empty entry of the comma-separated found addresses, trimmed.
template <typename Visit>
void ForEachFoundAddress(std::string_view foundAddresses, Visit visit) {
  for (std::string_view rest = foundAddresses; !rest.empty();) {
    // Without a further comma this is the rest's whole size, and the clamped removal below then
    // empties the rest and ends the loop.
    const std::size_t comma = std::min(rest.find(','), rest.size());
    const std::string_view entry = TrimBlanks(rest.substr(0, comma));
    rest.remove_prefix(std::min(comma + 1, rest.size()));
    // Empty entries (", ,") would only add blank lines to the box.
    if (!entry.empty()) visit(SplitFoundAddress(entry));
  }
}

// Adds `name` to `names` unless it is empty or there already (without regard to case).
void AddName(std::vector<std::string>& names, std::string_view name) {
  const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& entry) {
    return platform::EqualsNoCase(entry, name);
  });
  if (!name.empty() && !known) names.emplace_back(name);
}

std::vector<std::string> RecipientNames(std::string_view selectedName, std::string_view domain,
                                        std::vector<std::string> names) {
  names.emplace_back(domain);
  std::string shortName = ShortNameOf(domain);
  if (!shortName.empty() && shortName != platform::AsciiLowerCase(domain)) {
    shortName[0] = platform::AsciiUpper(shortName[0]);
    names.push_back(std::move(shortName));
  }
  names.emplace_back(kWebmasterName);
  // The selected name comes last and only if it is new: "webmaster" adds nothing after
  // "Webmaster".
  AddName(names, selectedName);
  return names;
}

}  // namespace

TRecipientChoices GetRecipientChoices(std::string_view selectedName,
                                      std::string_view selectedAddress, std::string_view domain,
                                      std::string_view foundAddresses) {
  std::string chosen(selectedAddress);
  SortedAddressList list;
  std::vector<TFoundAddress> named;
  ForEachFoundAddress(foundAddresses, [&](TFoundAddress found) {
    list.Add(found.address);
    if (chosen.empty() && FindPos(found.address, domain, false) > 0) chosen = found.address;
    // Moves the entry away, so this has to follow the uses of its address above.
    if (!found.name.empty()) named.push_back(std::move(found));
  });
  if (chosen.empty() && !list.Entries().empty()) chosen = list.Entries().front();
  for (std::string_view mailbox : kGenericMailboxes) {
    if (!list.HasEntryStartingWith(mailbox)) list.Add(std::string(mailbox).append(domain));
  }
  // Added after the generic mailboxes so that it does not keep one of them out.
  if (!selectedAddress.empty()) list.Add(selectedAddress);

  TRecipientChoices choices;
  // Takes the list's spelling, so that the preselected address matches an entry exactly even when
  // the selected one was typed in another case.
  choices.chosenAddress = list.Find(chosen);
  // With nothing selected and nothing found, the list holds just the four generic mailboxes, and
  // the webmaster's is preselected.
  if (choices.chosenAddress.empty()) {
    choices.chosenAddress = list.Find(std::string(kWebmasterMailbox).append(domain));
  }
  // The list has a first entry here, because each generic mailbox was either added or matched by
  // an existing entry.
  if (choices.chosenAddress.empty()) choices.chosenAddress = list.Entries().front();
  // Empties the list, so all lookups in it must come before.
  choices.addresses = std::move(list.Entries());
  // The name the site gave the preselected address comes first, then the others it gave.
  std::stable_partition(named.begin(), named.end(), [&](const TFoundAddress& found) {
    return platform::EqualsNoCase(found.address, choices.chosenAddress);
  });
  std::vector<std::string> names;
  for (const TFoundAddress& found : named) AddName(names, found.name);
  choices.names = RecipientNames(selectedName, domain, std::move(names));
  return choices;
}

std::string GetRecipientEmailNote(std::string_view address, std::string_view foundAddresses) {
  // Searches the undivided text rather than its entries; an address of four characters or fewer
  // counts as unverified without a search.
  const bool found = address.size() > 4 && FindPos(foundAddresses, address, false) > 0;
  return std::string(found ? kFoundOnSiteNote : kUnverifiedNote);
}

TFoundAddress SplitFoundAddress(std::string_view entry) {
  const std::size_t open = entry.rfind('<');
  // An entry that does not end in a bracketed part is taken whole as the address, with no name.
  if (open == std::string_view::npos || !entry.ends_with('>')) return {{}, std::string(entry)};
  return {std::string(TrimBlanks(entry.substr(0, open))),
          std::string(TrimBlanks(entry.substr(open + 1, entry.size() - open - 2)))};
}

std::string FoundAddressEntry(std::string_view name, std::string_view address) {
  if (name.empty()) return std::string(address);
  return std::string(name) + " <" + std::string(address) + ">";
}

std::string GetRecipientName(std::string_view address, std::string_view foundAddresses) {
  std::string name;
  ForEachFoundAddress(foundAddresses, [&](const TFoundAddress& found) {
    // The first matching entry that has a name wins; a matching bare address leaves the name
    // empty, so a later entry can still supply it.
    if (name.empty() && platform::EqualsNoCase(found.address, TrimBlanks(address)))
      name = found.name;
  });
  return name.empty() ? GetNameFromEmailAddress(address) : name;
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
    // The first character in upper case in every script (a mailbox may be "иван", RFC 6531).
    const auto length = static_cast<int32_t>(word.size());
    // This offset hides the outer text of the same name until the end of the loop body; U8_NEXT
    // moves it past the first character, however many bytes that takes.
    int32_t rest = 0;
    UChar32 first = 0;
    U8_NEXT(word.data(), rest, length, first);
    // A negative value marks malformed UTF-8, whose bytes are copied unchanged.
    if (first < 0) {
      name += word.substr(0, static_cast<std::size_t>(rest));
    } else {
      icu::UnicodeString(u_toupper(first)).toUTF8String(name);
    }
    // A word of a single character is taken as an initial and gets a full stop.
    name += rest == length ? std::string_view(".") : word.substr(static_cast<std::size_t>(rest));
  }
  return name;
}

}  // namespace tuvaro::core
