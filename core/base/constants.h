#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

// The system's fixed vocabulary: the constant tables that other units index or search, and the
// shared user-visible texts (statuses, sort orders, connect modes, update intervals, message
// variables and the like). Everything here is a compile-time constant,
// so any thread may read it at any time.
namespace tuvaro::core {

// A constant table whose entries are numbered from 1, as the rest of the program counts them.
template <std::size_t N>
struct TConstantTable {
  std::array<std::string_view, N> items;

  // Entry `index` (1..Count()); raises std::out_of_range for other indexes.
  constexpr std::string_view operator[](std::size_t index) const { return items.at(index - 1); }
  static constexpr std::size_t Count() { return N; }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.end(); }
};

// --- Product

inline constexpr std::string_view kProductName = "TUVARO";
// The main window's caption without its version, the default caption of every message box and the
// second header line of the project file.
inline constexpr std::string_view kProductTitle = "TUVARO - Link Partner Manager";

// --- The five constant tables

// Captions of the partner-table fields in exports and in a project's export list.
inline constexpr TConstantTable<14> ExportFieldCaptions{{
    "Domain",
    "Include in Link Pages (yes/no)",
    "Last Email Date",
    "Links Back (yes/no)",
    "Links Back URL",
    "Links Page Category",
    "Links Page Description",
    "Links Page Link",
    "Links Page Link Text",
    "Links Page Sub Category",
    "Notes",
    "Relevance",
    "Status",
    "URL",
}};

// The two variables whose value needs the recipient's link page address.
inline constexpr std::string_view kCategoryFileNameVariable = "<<recipient-category-file-name>>";
inline constexpr std::string_view kSubCategoryFileNameVariable =
    "<<recipient-sub-category-file-name>>";

// The variables a link-request message may contain; each is replaced by the recipient's value.
inline constexpr TConstantTable<13> TemplateVariables{{
    "<<date-of-last-email-to-recipient-short>>",
    "<<date-of-last-email-to-recipient-long>>",
    kCategoryFileNameVariable,
    "<<recipient-domain>>",
    "<<recipient-email>>",
    "<<recipient-links-page-category>>",
    "<<recipient-links-page-link-description>>",
    "<<recipient-links-page-link-text>>",
    "<<recipient-links-page-sub-category>>",
    "<<recipient-name>>",
    "<<recipient-site-title>>",
    kSubCategoryFileNameVariable,
    "<<recipient-URL>>",
}};

// Texts whose occurrence in page text shows where an address begins.
inline constexpr TConstantTable<10> URLStartPatterns{
    {"http://", "www.", ".htm", ".asp", ".cfm", ".jsp", ".php", ".php3", ".phtml", ".pl"}};

// A harvested address that contains any of these (without regard to case) is dropped.
inline constexpr TConstantTable<65> ExcludedURLFragments{{
    // Addresses that are not pages worth analysing.
    "?",
    ".gif",
    ".jpg",
    ".jpeg",
    ".cgi",
    "cgibin",
    "cgi-bin",
    ".js",
    ".pdf",
    ".png",
    // Search engines and their result and redirect hosts.
    "google.",
    "googleusercontent.",
    "gstatic.",
    "yahoo.",
    "yimg.",
    "mojeek.",
    "marginalia.",
    "marginalia-search.",
    "lycos.",
    "excite.",
    "search.brave.",
    "dogpile.",
    "webcrawler.",
    "metacrawler.",
    "gigablast.",
    "baidu.",
    "yandex.",
    "duckduckgo.",
    // Labels that would also match inside other names ("plumbing."), so they must be whole labels.
    ".ask.",
    "/ask.",
    ".bing.",
    "/bing.",
    ".msn.",
    "/msn.",
    ".aol.",
    "/aol.",
    // Web directories.
    "dmoz.",
    "looksmart.",
    "joeant.",
    "botw.",
    "gimpsy.",
    // Pay-per-click and advertising networks.
    "overture.",
    "doubleclick.",
    "googlesyndication.",
    "googleadservices.",
    "adbrite.",
    "kanoodle.",
    "advertising.com",
    // Content-delivery and ad-serving networks.
    "akamai.",
    "akamaihd.",
    "cloudfront.",
    "fastly.",
    "atdmt.",
    "2mdn.",
    // Large portals and access providers.
    "netscape.",
    "earthlink.",
    "compuserve.",
    "prodigy.",
    "myway.",
    // An auction site and a software maker.
    "ebay.",
    "microsoft.",
    // Web-standards organisations.
    "w3.org",
    "whatwg.org",
    // Addresses cut short in page text.
    ".../",
    // A search engine's server network.
    "216.239.",
}};

// An empty fragment would match every address; every entry must be filled.
static_assert(std::none_of(ExcludedURLFragments.begin(), ExcludedURLFragments.end(),
                           [](std::string_view fragment) { return fragment.empty(); }));

// Index = the frequency digit of a keyword entry ("keyword~2").
inline constexpr TConstantTable<3> KeywordFrequencyTexts{{
    "should appear almost always on link partner sites",
    "should often appear on link partner sites",
    "should sometimes appear on link partner sites",
}};

// --- Partner statuses (stored in the partner table's Status field)

inline constexpr std::string_view kStatusUndecided = "Undecided";
inline constexpr std::string_view kStatusRequestNotSent =
    "The link request mail has not been sent yet";
inline constexpr std::string_view kStatusWaitingForAnswer =
    "Waiting for answer to link request mail";
inline constexpr std::string_view kStatusWaitingForSecondAnswer =
    "Waiting for answer to 2nd link request mail";
inline constexpr std::string_view kStatusWaitingForThirdAnswer =
    "Waiting for answer to 3rd link request mail";
inline constexpr std::string_view kStatusLinksBack = "Web site links back";
inline constexpr std::string_view kStatusWantsToLinkBack = "Web site wants to link back";
inline constexpr std::string_view kStatusDoesNotWantToLinkBack =
    "Web site doesn't want to link back";
inline constexpr std::string_view kStatusAskLaterAgain = "Web site wants to be asked later again";
inline constexpr std::string_view kStatusReciprocalLinkBroken =
    "Web site's reciprocal link doesn't work anymore";
inline constexpr std::string_view kStatusWebSiteDown = "Web site is down";
inline constexpr std::string_view kStatusOther = "Other (see Notes)";
inline constexpr std::string_view kStatusCompetitor = "Web site belongs to competitor";
inline constexpr std::string_view kStatusNotRelevant = "Web site is not relevant";
// Separates groups in the status pick list; never stored as a status.
inline constexpr std::string_view kStatusSeparator = "";

// The rows of every status pick list, separators included.
inline constexpr TConstantTable<17> PartnerStatusTexts{{
    kStatusUndecided,
    kStatusSeparator,
    kStatusRequestNotSent,
    kStatusWaitingForAnswer,
    kStatusWaitingForSecondAnswer,
    kStatusWaitingForThirdAnswer,
    kStatusSeparator,
    kStatusLinksBack,
    kStatusWantsToLinkBack,
    kStatusDoesNotWantToLinkBack,
    kStatusAskLaterAgain,
    kStatusReciprocalLinkBroken,
    kStatusWebSiteDown,
    kStatusSeparator,
    kStatusOther,
    kStatusCompetitor,
    kStatusNotRelevant,
}};

// --- Categories

inline constexpr std::string_view kDefaultCategory = "General";
inline constexpr std::string_view kDefaultSubCategory = "No sub category";

// --- Link directory

// The sort orders of a project's link directory (its LDSortText).
inline constexpr TConstantTable<5> LinkDirectorySortTexts{{
    "Sort by link title, then link URL, then relevance",
    "Sort by link title, then relevance, then link URL",
    "Sort by link URL",
    "Sort by relevance, then link title, then link URL",
    "Sort by relevance, then link URL, then link title",
}};

// Shown when the project names no folder for its link directory.
inline constexpr std::string_view kNoSaveDirectory = "<no save directory specified>";
// The templates folder in the program folder.
inline constexpr std::string_view kLinkDirectoryTemplatesFolder = "Link Directory Templates";

// --- Search-engine connect modes

inline constexpr std::string_view kConnectDirectly = "Connect directly (faster)";
inline constexpr std::string_view kUseInternalWebBrowser = "Use internal web browser";
inline constexpr std::string_view kDoNotUseSearchEngine = "Do not use this search engine";
// The text of earlier versions; reading the options turns it into kUseInternalWebBrowser.
inline constexpr std::string_view kConnectViaWebBrowser = "Connect via web browser";

// The modes a user can choose, the default first.
inline constexpr TConstantTable<3> ConnectModeTexts{
    {kConnectDirectly, kUseInternalWebBrowser, kDoNotUseSearchEngine}};

// The search engines (by domain) that an empty connect-mode table is seeded with, each with the
// mode kUseInternalWebBrowser.
inline constexpr TConstantTable<2> SeededSearchEngines{{"google.com", "bing.com"}};

// --- Update check

// The search-source files in the program folder, stored scrambled (ScrambleText); the update
// check may replace them.
inline constexpr std::string_view kSearchSourceFileName = "Sources.tuvaro";
inline constexpr std::string_view kCompetitorSourceFileName = "SourcesCompetitors.tuvaro";

inline constexpr std::string_view kUpdateAtEveryStart = "At Every Start";
inline constexpr std::string_view kUpdateEveryDay = "Every Day";
inline constexpr std::string_view kUpdateEveryTwoDays = "Every Two Days";
inline constexpr std::string_view kUpdateEveryFourDays = "Every Four Days";
inline constexpr std::string_view kUpdateEveryWeek = "Every Week";  // the default
inline constexpr std::string_view kUpdateEveryTwoWeeks = "Every Two Weeks";
inline constexpr std::string_view kUpdateEveryMonth = "Every Month";
inline constexpr std::string_view kUpdateNever = "Never";

// The update check's result: the files that were not installed follow in a list, one line each
// naming the file and why ("%0" their number).
inline constexpr std::string_view kNoFileUpdated = "No file has been updated.";
inline constexpr std::string_view kOneFileNotInstalled = "One file was not installed:";
inline constexpr std::string_view kFilesNotInstalled = "%0 files were not installed:";
// An answer that arrived whole but holds no update script (the error page of a proxy or of a
// captive portal); "%0" is the maker's site.
inline constexpr std::string_view kNoUpdateInformationMessage =
    "Sorry, no update information could be read: the answer of the update server holds none.\r\n"
    "\r\nPlease try again later, or go to %0 to look for updates.";

// Asked before an update check.
inline constexpr std::string_view kCheckForUpdatesQuestion =
    "TUVARO can automatically check for updates to the application itself and to the search "
    "engine scripts.\n"
    "If available, TUVARO will update the internal search engine scripts (for free).\n"
    "\n"
    "Do you want to check now?";

// --- Failures told to the user

// Add Site when the new partner could not be stored; "%0" is the reason.
inline constexpr std::string_view kPartnerNotStoredMessage =
    "The web site could not be added to the list: %0";
// An import, a search or the adding of found pages that stopped at a partner it could not store;
// "%0" is the reason, "%1" the number of partners added before it.
inline constexpr std::string_view kAddingStoppedMessage =
    "Adding partners stopped because a partner could not be stored: %0\n"
    "%1 partners were added before it stopped.";
inline constexpr std::string_view kSearchStoppedMessage =
    "The search stopped because a partner could not be stored: %0\n"
    "%1 partners were added before it stopped.";
// Find More Link Partners when no query of a round reached its search engine.
inline constexpr std::string_view kSearchEnginesUnreachableMessage =
    "The search stopped because none of the search engines could be reached. Please check your "
    "Internet connection and proxy settings, then try again.";

// At start when changes cannot be kept: "%0" is the data folder, "%1" why it cannot be written.
inline constexpr std::string_view kDataFolderReadOnlyMessage =
    "Your data folder \"%0\" cannot be written (%1). You can look at your projects, but changes "
    "you make will not be kept.";
// "%0" is the project's name.
inline constexpr std::string_view kProjectTableReadOnlyMessage =
    "The partner list of the project \"%0\" can only be read. You can look at it, but changes "
    "you make to it will not be kept.";
// At exit, once for everything that could not be saved; "%0" is one line per item, each naming it
// and why (kProjectsNotSaved, kOptionsNotSaved).
inline constexpr std::string_view kNotSavedAtExitMessage =
    "Some of your changes could not be saved and are lost:\n%0";
inline constexpr std::string_view kProjectsNotSaved = "Your projects: %0";
inline constexpr std::string_view kOptionsNotSaved = "Your options: %0";

// --- Text variables of the main window's variable replacement

// Eleven about the recipient, then seven about the user.
inline constexpr TConstantTable<18> TextVariableNames{{
    "recipient category",
    "recipient category file name",
    "recipient domain",
    "recipient domain without top level domain",
    "recipient email address",
    "recipient first name",
    "recipient full name",
    "recipient last name",
    "recipient sub category",
    "recipient sub category file name",
    "recipient URL",
    "your company/organization name",
    "your domain",
    "your email address",
    "your first name",
    "your full name",
    "your last name",
    "your URL",
}};

// --- Other texts

// The mail templates folder in the program folder.
inline constexpr std::string_view kMailTemplatesFolder = "Mail Templates";
// The placeholder of the add-partner dialog's entry fields.
inline constexpr std::string_view kEditEntry = "<edit entry>";
// The options window's colour choice.
inline constexpr std::string_view kCustomColor = "Custom Color";

// --- The maker's web site

// The maker's domain is
// reserved (.example) until the real one is chosen; nothing is fetched from or opened at an address
// of a stranger meanwhile.

// The maker's home page without a trailing '/': web links are this address followed by their
// path and query ("/?tuvaro").
inline constexpr std::string_view kMakerSiteURL = "https://www.tuvaro.example";
inline constexpr std::string_view kSupportURL = "https://www.tuvaro.example/support/";
inline constexpr std::string_view kUpdateScriptURL =
    "https://www.tuvaro.example/updates/voroduzodadiv.txt";

// The highest TCP port number.
inline constexpr int kHighestPort = 65535;

}  // namespace tuvaro::core
