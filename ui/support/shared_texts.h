#pragma once

#include <string_view>

// Texts and figures more than one ui unit shows or works with.
namespace tuvaro::ui {

inline constexpr std::string_view kHttpPrefix = "http://";
// What the status bar shows for a field that holds nothing.
inline constexpr std::string_view kEmptyStatusText = "<empty>";
// The text an empty URL edit starts with.
inline constexpr char kFirstURL[] = "http://www.";
inline constexpr std::string_view kLineBreak = "\r\n";
inline constexpr int kMaximumRelevance = 100;
inline constexpr int kPanel1MinimumHeight = 210;
// The pause between two passes of a worker loop, so the window stays responsive.
inline constexpr int kPassSleepMs = 20;

inline constexpr std::string_view kEnterValidURLMessage = "You must enter a valid URL.";
inline constexpr std::string_view kNoMemoryForSiteInfoMessage =
    "Sorry, there is not enough memory to get information for the web site.";
inline constexpr std::string_view kNotAccessedMessage =
    "The web site \"%0\" could not be accessed.";

}  // namespace tuvaro::ui
