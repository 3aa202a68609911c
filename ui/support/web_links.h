#pragma once

#include <string>
#include <string_view>

// The web addresses the main window opens besides the maker's site (core::kMakerSiteURL).
namespace tuvaro::ui {

// The details page of the web-traffic information service; the partner's address follows as the
// value of its "url" query key.
inline constexpr std::string_view kTrafficInformationURL =
    "https://traffic.example.net/data/details";

// The traffic information page for `url`, which is percent-encoded as the "url" value so that
// its own '&', '#' and '?' cannot change the query.
std::string TrafficInformationAddress(std::string_view url);

}  // namespace tuvaro::ui
