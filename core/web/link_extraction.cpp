#include "core/web/link_extraction.h"

#include <algorithm>
#include <array>
#include <vector>

#include "core/base/constants.h"
#include "core/web/url_resolution.h"
#include "core/web/url_rules.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kScriptStart = "<script ";
constexpr std::string_view kScriptEnd = "</script";
// Addresses of secure sites are harvested like plain ones; none of the start patterns finds
// "https://x.test/" by itself.
constexpr std::string_view kSecureSchemePattern = "https://";

enum class TExtractionKind { kHarvest, kContactSearch };

// Bytes below this code end an address on its left, and a contact link on its right too; a
// harvested address also ends at "()*+," on its right.
constexpr unsigned char kLowestAddressByte = 40;
constexpr unsigned char kLowestHarvestedRightByte = 45;

bool IsAddressStop(unsigned char c, unsigned char lowestKept) {
  return c < lowestKept || c == ';' || c == '<' || c == '=' || c == '>' || c == '?';
}

// A page without the SCRIPT blocks whose start tag has attributes ("<script " with the blank,
// in any case): each is cut from its start tag through the '>' after the next "</script", or to
// the end of the page. Holds an ASCII lower-case copy for searching, and the page as written when
// something was cut (a page without such scripts is used as it stands: a large page is copied
// once, not three times).
struct TPageWithoutScripts {
  std::string cut;
  std::string lower;
  bool anyCut = false;
};

TPageWithoutScripts CutScripts(std::string_view page) {
  std::string lowerPage = platform::AsciiLowerCase(page);
  TPageWithoutScripts kept;
  size_t start = lowerPage.find(kScriptStart);
  if (start == std::string::npos) {
    kept.lower = std::move(lowerPage);
    return kept;
  }
  kept.anyCut = true;
  auto keep = [&](size_t from, size_t count) {
    kept.cut.append(page.substr(from, count));
    kept.lower.append(std::string_view(lowerPage).substr(from, count));
  };
  size_t from = 0;
  while (from < lowerPage.size()) {
    if (start == std::string::npos) {
      keep(from, lowerPage.size() - from);
      break;
    }
    keep(from, start - from);
    const size_t end = lowerPage.find(kScriptEnd, start);
    const size_t close = end == std::string::npos ? end : lowerPage.find('>', end);
    from = close == std::string::npos ? lowerPage.size() : close + 1;
    start = lowerPage.find(kScriptStart, from);
  }
  return kept;
}

// Finds the earliest start pattern at or after an offset; each pattern's next occurrence is
// remembered, so one page is searched once per pattern however many links it holds.
class TStartPatternFinder {
 public:
  explicit TStartPatternFinder(std::string_view text) : text_(text) {
    for (size_t i = 0; i < URLStartPatterns.Count(); ++i) patterns_[i] = URLStartPatterns.items[i];
    patterns_.back() = kSecureSchemePattern;
    for (size_t i = 0; i < patterns_.size(); ++i) next_[i] = text_.find(patterns_[i]);
  }

  // The offset of the earliest pattern occurrence at or after `from`; npos when none.
  size_t Find(size_t from) {
    size_t earliest = std::string_view::npos;
    for (size_t i = 0; i < patterns_.size(); ++i) {
      if (next_[i] != std::string_view::npos && next_[i] < from) {
        next_[i] = text_.find(patterns_[i], from);
      }
      earliest = std::min(earliest, next_[i]);
    }
    return earliest;
  }

 private:
  std::string_view text_;
  std::array<std::string_view, URLStartPatterns.Count() + 1> patterns_{};
  std::array<size_t, URLStartPatterns.Count() + 1> next_{};
};

// Whether the address found at `start`, right after the byte that ended the previous address
// (at `from` - 1), continues that address: a harvested address ends at "()*+,", yet a path may
// hold them ("/pages/0,3417,00.html"), so a tail that is no address of its own belongs to the
// address before it. A contact link ends only at bytes that also end an address on its left, so
// it is never continued.
bool ContinuesPreviousAddress(std::string_view text, std::string_view lower, size_t from,
                              size_t start) {
  if (start != from || IsAddressStop(text[from - 1], kLowestAddressByte)) return false;
  const std::string_view tail = lower.substr(start);
  return !tail.starts_with("http://") && !tail.starts_with(kSecureSchemePattern) &&
         !tail.starts_with("www.");
}

// The address a found link stands for, or empty when it is dropped; the fragments are tested
// apart, on its lower-case form.
std::string ToAddress(std::string_view link, std::string_view pageURL, TExtractionKind kind) {
  if (link.find("://") != std::string_view::npos && !IsWebAddress(link)) return {};
  std::string address = ResolveURL(pageURL, link);
  if (address.empty() || !IsWebAddress(address)) return {};
  if (kind == TExtractionKind::kHarvest) {
    address = NormalizeURL(address);
    if (!IsValidURL(address) || address.ends_with("...") || address.ends_with(".css")) return {};
  }
  return address;
}

// Searched for in an address's lower-case form, so they must have no capitals themselves.
constexpr bool HasNoCapitals(std::string_view text) {
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return platform::AsciiLower(c) != c; });
}
static_assert(std::all_of(ExcludedURLFragments.begin(), ExcludedURLFragments.end(), HasNoCapitals));

bool HasExcludedFragment(std::string_view lowerAddress) {
  return std::any_of(ExcludedURLFragments.begin(), ExcludedURLFragments.end(),
                     [&](std::string_view fragment) {
                       return lowerAddress.find(fragment) != std::string_view::npos;
                     });
}

// The addresses of one page, each once without regard to case (the first spelling found is
// kept). They join the sorted list together after one sort of their lower-case forms, which lie
// side by side in one buffer: a search of the list per address, or a hash table, would touch
// memory all over once a page strings thousands of addresses together, and the work would grow
// faster than the page.
class TFoundAddresses {
 public:
  void Add(std::string address, std::string_view lowerAddress) {
    if (!entries_.empty() && LowerOf(entries_.back()) == lowerAddress) return;  // said again
    entries_.push_back({lower_.size(), lowerAddress.size(), addresses_.size()});
    lower_.append(lowerAddress);
    addresses_.push_back(std::move(address));
  }

  // Adds the addresses to `links`; one already there in another case is not added.
  void MoveInto(TLinkList& links) {
    // Byte order of the lower-case forms is the list's order; among equal ones the first found
    // comes first and is the one kept.
    std::sort(entries_.begin(), entries_.end(), [&](const TEntry& a, const TEntry& b) {
      const int order = LowerOf(a).compare(LowerOf(b));
      return order != 0 ? order < 0 : a.index < b.index;
    });
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (i > 0 && LowerOf(entries_[i]) == LowerOf(entries_[i - 1])) continue;
      // In order, each address goes after the last one: no search of the list.
      links.insert(links.end(), std::move(addresses_[entries_[i].index]));
    }
  }

 private:
  struct TEntry {
    size_t offset;  // of the lower-case form in lower_
    size_t size;
    size_t index;  // in addresses_
  };

  std::string_view LowerOf(const TEntry& entry) const {
    return std::string_view(lower_).substr(entry.offset, entry.size);
  }

  std::vector<std::string> addresses_;
  std::string lower_;
  std::vector<TEntry> entries_;
};

// "http://" in front of a page address given without a scheme, so that links resolve against it.
std::string AbsolutePageURL(std::string_view pageURL) {
  if (HasScheme(pageURL)) return std::string(pageURL);
  return "http://" + std::string(pageURL);
}

void Extract(TLinkList& links, std::string_view page, std::string_view pageURL,
             TExtractionKind kind, const TTerminatedCheck& terminated) {
  if (page.empty()) {
    links.clear();
    return;
  }
  const TPageWithoutScripts kept = CutScripts(page);
  if (kept.lower.empty()) return;
  const std::string base = AbsolutePageURL(pageURL);
  const unsigned char lowestRight =
      kind == TExtractionKind::kHarvest ? kLowestHarvestedRightByte : kLowestAddressByte;
  const std::string_view text = kept.anyCut ? std::string_view(kept.cut) : page;
  TStartPatternFinder finder(kept.lower);
  // Bytes before `from` belong to addresses already read. An address reaches back over them only
  // to join the one address just before it, and a joined address is not joined again, so each
  // byte is looked at a bounded number of times however a page strings its addresses together
  // ("http://a.test,http://b.test,..." or "http://a.test(http://a.test(...").
  size_t from = 0;
  size_t joinableStart = std::string_view::npos;
  TFoundAddresses found;
  std::string lowerAddress;
  while (true) {
    if (IsTerminated(terminated)) {
      links.clear();
      return;
    }
    const size_t patternAt = finder.Find(from);
    if (patternAt == std::string::npos) break;
    size_t start = patternAt;
    while (start > from && !IsAddressStop(text[start - 1], kLowestAddressByte)) --start;
    const bool joins = joinableStart != std::string_view::npos &&
                       ContinuesPreviousAddress(text, kept.lower, from, start);
    if (joins) start = joinableStart;
    joinableStart = joins ? std::string_view::npos : start;
    size_t end = patternAt + 1;
    while (end < text.size() && !IsAddressStop(text[end], lowestRight)) ++end;
    from = end + 1;  // the byte that ends an address begins no other
    std::string address = ToAddress(text.substr(start, end - start), base, kind);
    if (address.empty()) continue;
    lowerAddress.resize(address.size());
    std::transform(address.begin(), address.end(), lowerAddress.begin(), platform::AsciiLower);
    if (!HasExcludedFragment(lowerAddress)) found.Add(std::move(address), lowerAddress);
  }
  found.MoveInto(links);
}

}  // namespace

void ExtractLinks(TLinkList& links, std::string_view page, std::string_view pageURL,
                  const TTerminatedCheck& terminated) {
  Extract(links, page, pageURL, TExtractionKind::kHarvest, terminated);
}

void ExtractPageLinks(TLinkList& links, std::string_view page, std::string_view pageURL,
                      const TTerminatedCheck& terminated) {
  Extract(links, page, pageURL, TExtractionKind::kContactSearch, terminated);
}

}  // namespace tuvaro::core
