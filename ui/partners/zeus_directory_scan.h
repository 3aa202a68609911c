#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tuvaro::core {
class TStringList;
}  // namespace tuvaro::core

// Reading a link directory made with the directory program Zeus: the categories on its start page
// and the entries on each category page. Pages come from the web and may be damaged or hostile:
// whatever does not match the markers is skipped piece by piece, and every scan reads each byte of
// a page a bounded number of times. Pure functions; any thread.
namespace tuvaro::ui {

// Joins a category page's URL and the category's name in an entry of the category list.
inline constexpr std::string_view kZeusCategorySeparator = "#*~+!";

// One entry of a category page.
struct TZeusEntry {
  std::string URL;
  std::string Title;
  std::string Description;
  std::string BannerURL;
};

// Fills `categories` (a sorted list without duplicates, emptied first) with the categories of a
// start page: links followed by their entry count, then the options of a category selection list
// (an option without a count must point into "/links/" on `startDomain`, the start page's
// registrable domain, named as a whole name: core::NamesDomain). `found` is told each name after
// its entry joined the list. `keepGoing` is asked before each step of the link scan; when it says
// no the list is emptied and the result is false. True otherwise, also for a page without
// categories.
bool ParseZeusCategories(std::string_view page, std::string_view startDomain,
                         core::TStringList& categories, const std::function<bool()>& keepGoing,
                         const std::function<void(const std::string& name)>& found);

// Whether `url` lies on the site of the start page `startURL` as a browser reads both
// (core::SiteOfURL: the same scheme, host and port, however spelt; an address naming a user
// lies on no site). A start page may name category pages on any host and port, a printer's or
// router's on 127.0.0.1 among them; only its own site is followed.
bool IsOnStartSite(std::string_view url, std::string_view startURL);

// Hands each entry of a category page to `found`, in page order: a definition list block with a
// plausible link and a description. Link and banner are taken as a browser follows them
// (core::WebLinkURL of the decoded attribute): a block whose link is no absolute http or https
// address is no entry, and such a banner is none. `keepGoing` is asked before each block; false
// when it said no.
bool ScanZeusEntries(std::string_view page, const std::function<bool()>& keepGoing,
                     const std::function<void(const TZeusEntry& entry)>& found);

}  // namespace tuvaro::ui
