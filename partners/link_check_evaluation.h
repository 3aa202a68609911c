#pragma once

#include <string>
#include <string_view>

#include "core/search/link_check.h"
#include "core/text/string_list.h"
#include "partners/partner_record.h"

namespace tuvaro::core {
class TProject;
}  // namespace tuvaro::core

// What one finished link check means for the partner it belongs to, and how the broken-links list
// shows it; the jobs a link check run makes of the partner rows. No widgets and no table here: the
// partner table reads and writes the row, these routines decide.
namespace tuvaro::partners {

// The link type texts of the broken-links list.
inline constexpr std::string_view kLinksPageLinkType = "link on your link pages";
inline constexpr std::string_view kLinksPageBannerURLType = "banner link on your link pages";
inline constexpr std::string_view kLinksBackURLType = "their link to your web site";

// The images of the broken-links list's rows.
inline constexpr int kWorkingLinkImage = 0;
inline constexpr int kBrokenLinkImage = 1;

// The outcome of one finished check.
struct TLinkCheckOutcome {
  std::string Key;        // the partner's URL
  std::string URL;        // the address checked ("http://" in front of a stored link without it)
  std::string FieldName;  // "LinksPageLink", "LinksPageBannerURL" or "LinksBackURL"
  int Status = 0;
  bool Broken = false;
  std::string OtherSiteURL{};  // a link back page that led to another site: where it ended
  // The user's side failed (the proxy, the network): the check says nothing about the partner.
  core::TUnreachedSide Unreached = core::TUnreachedSide::kNone;
};

// The fields of a partner row that a check may change.
struct TPartnerLinkState {
  std::string Status;
  std::string Notes;
  bool IncludeInDirectory = false;
  std::string LinksPageBannerURL;
  bool LinksBack = false;
  std::string LinksBackCheckDate;
  int LinksBackCheckHTTPCode = 0;

  bool operator==(const TPartnerLinkState&) const = default;
};

// Whether the last recorded check of the partner's link back (its `LinksBackCheckHTTPCode`) found
// it broken: a check was recorded (the code is not 0) and its code is no success (2xx). The
// "Links Back" flag may still be set then, as the link-check settings keep it by default.
bool LinkBackFoundBroken(int linksBackCheckHTTPCode);

// True for the partner's link back, false for the user's own links (link and banner).
bool IsLinkBackField(std::string_view fieldName);

// Whether the outcome is written into the partner row: a broken link as the project's settings
// say, and every check of a link back for its date and result (so the record editor never shows
// an old failure after the partner has mended the link). A check that failed on the user's side
// changes no partner.
bool OutcomeChangesPartner(const TLinkCheckOutcome& outcome);

// The partner after the check, as the project's link-check settings say; `checkTimestamp` (14
// digits) becomes the date of a link-back check. A working own link, and a check that failed on
// the user's side, change nothing.
void ApplyLinkCheckOutcome(const TLinkCheckOutcome& outcome, const core::TProject& project,
                           std::string_view checkTimestamp, TPartnerLinkState& partner);

// MConvertLinkTypeToEnglish and MConvertEnglishToLinkType: field name and link type text into each
// other; any other input raises EAssertionFailed.
std::string MConvertLinkTypeToEnglish(std::string_view fieldName);
std::string MConvertEnglishToLinkType(std::string_view linkType);

// The "Result" column: "OK", "your link was found" or an "Error:" text; a link back not found
// because its page led to another site (`otherSiteURL`) says so and names that page.
std::string LinkCheckResultText(std::string_view fieldName, int status,
                                std::string_view otherSiteURL = {});

// Why a run stopped at a check that failed on the user's side (`side` not kNone): names the proxy
// ("host:port") when it could not be reached, else the partner's site that could not be reached
// either (`partnerURL`); `error` is the socket error number of the failure.
std::string LinkCheckOutageText(core::TUnreachedSide side, std::string_view proxy,
                                std::string_view partnerURL, int error);

// The "Web Site" column: the partner's URL with its host in the form a user reads (URLForDisplay),
// without a leading "http://" (any letter case).
std::string BrokenLinkCaption(std::string_view key);

// --- The jobs of a run: "key TAB link TAB field name", one per link to check.

struct TLinkCheckJob {
  std::string Key;
  std::string URL;
  std::string FieldName;
};

// The links of one partner row that a run looks at.
struct TPartnerLinks {
  std::string Key;
  bool IncludeInDirectory = false;
  bool LinksBack = false;
  std::string LinksPageLink;
  std::string LinksPageBannerURL;
  std::string LinksBackURL;
};

std::string LinkCheckJobText(std::string_view key, std::string_view link,
                             std::string_view fieldName);
TLinkCheckJob SplitLinkCheckJob(std::string_view job);

// True when the partner is marked as linking back but the address of its link back is empty:
// a run has nothing to check for it.
bool LinkBackWithoutURL(const TPartnerLinks& partner);

// Adds the partner's jobs to `jobs` (a sorted list that ignores duplicates): its link and banner
// when it is in the directory, its link back when it links back; empty links are left out.
void AddLinkCheckJobs(const TPartnerLinks& partner, core::TStringList& jobs);

}  // namespace tuvaro::partners
