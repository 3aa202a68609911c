/*
 * Carries a partner's links through a check run: AddLinkCheckJobs packs each link into a
 * tab-delimited job, SplitLinkCheckJob takes it apart again, and the outcome of the check goes to
 * ApplyLinkCheckOutcome, which edits the partner's state as the project's settings say. The field
 * name travels along and decides whether the settings for the user's own links or those for the
 * link back apply. Other functions word the result for the user. Nothing is kept between calls.
 */
#include "partners/link_check_evaluation.h"

#include "core/base/assertion.h"
#include "core/project/project.h"
#include "core/search/link_check.h"
#include "core/text/text_utilities.h"
#include "core/web/host_identity.h"
#include "core/web/http_client.h"
#include "core/web/page_retrieval.h"
#include "platform/ascii_case.h"

namespace tuvaro::partners {
namespace {

constexpr int kOKStatus = 200;
constexpr int kNoLinkBackCheck = 0;
constexpr int kFirstSuccessStatus = 200;
constexpr int kLastSuccessStatus = 299;
constexpr int kLastLinkBackSuccessStatus = 300;
constexpr std::string_view kJobDelimiter = "\t";
constexpr std::string_view kHTTPPrefix = "http://";
constexpr std::string_view kNoteSeparator = "\r\n\r\n";
constexpr std::string_view kLinkBackMissingText =
    "Error: your link on their site couldn't be found";
// Why a link back page that answered does not count: "%0" is the page it led to.
constexpr std::string_view kOtherSiteReason = " (their page leads to another web site: %0)";
// A run stopped by a failure on the user's side; "%0" is the proxy ("host:port") or the partner's
// site, "%1" the failure.
constexpr std::string_view kProxyOutageMessage =
    "The link check stopped because the proxy server %0 could not be reached (%1), so no web site "
    "could be checked. The web sites not checked yet keep their status, notes and settings. "
    "Please check your proxy settings and Internet connection, then start the link check again.";
constexpr std::string_view kNetworkOutageMessage =
    "The link check stopped because neither %0 nor your own web site could be reached (%1): your "
    "Internet connection or name server seems to be down. The web sites not checked yet keep "
    "their status, notes and settings. Please check your Internet connection, then start the "
    "link check again.";

struct TLinkType {
  std::string_view FieldName;
  std::string_view Text;
};

// Searched in both directions, by field name and by text, with the first match taken, so both
// columns must stay free of repeats.
constexpr TLinkType kLinkTypes[] = {
    {kLinksPageLinkField, kLinksPageLinkType},
    {kLinksPageBannerURLField, kLinksPageBannerURLType},
    {core::kLinksBackURLField, kLinksBackURLType},
};

// A failure without an answer is told in the system's words: its number is a Windows socket
// error number, which means nothing to the user.
std::string ErrorText(int status) {
  if (const std::string_view failure = core::SocketErrorText(status); !failure.empty()) {
    return "Error: " + std::string(failure);
  }
  return "Error: " + std::to_string(status) + "/" + core::GetHTTPStatusText(status);
}

// Keeps what the partner's notes already hold: the new note follows after a blank line, or stands
// alone when there were none.
void AddNote(std::string& notes, const std::string& note) {
  notes = notes.empty() ? note : notes + std::string(kNoteSeparator) + note;
}

// What the settings say for a broken link of the user's own (link or banner).
void ApplyBrokenOwnLink(const TLinkCheckOutcome& outcome, const core::TProject& project,
                        TPartnerLinkState& partner) {
  if (project.CheckMyLinksChangeStatus) partner.Status = project.CheckMyLinksChangeStatusText;
  if (project.CheckMyLinksAddNotes) AddNote(partner.Notes, project.CheckMyLinksAddNotesText);
  if (project.CheckMyLinksExcludeFromDirectory) partner.IncludeInDirectory = false;
  // Only a broken banner clears the banner address; a broken text link leaves it.
  if (outcome.FieldName == kLinksPageBannerURLField && project.CheckMyLinksClearBannerURL) {
    partner.LinksPageBannerURL.clear();
  }
}

// What the settings say for a broken link back.
void ApplyBrokenLinkBack(const core::TProject& project, TPartnerLinkState& partner) {
  if (project.CheckPartnerLinksChangeStatus) {
    partner.Status = project.CheckPartnerLinksChangeStatusText;
  }
  if (project.CheckPartnerLinksAddNotes) {
    AddNote(partner.Notes, project.CheckPartnerLinksAddNotesText);
  }
  if (project.CheckPartnerLinksExcludeFromDirectory) partner.IncludeInDirectory = false;
  // With the flag off, AddLinkCheckJobs makes no link-back job for the partner, so later runs pass
  // over that link until the flag is set again.
  if (project.CheckPartnerLinksDeselectLinksBack) partner.LinksBack = false;
}

}  // namespace

bool LinkBackFoundBroken(int linksBackCheckHTTPCode) {
  // Zero has to be ruled out first, since it also lies below 200 and would make a partner never
  // checked look broken. 204 passes; 404 and a socket error such as 10060 count as broken.
  return linksBackCheckHTTPCode != kNoLinkBackCheck &&
         (linksBackCheckHTTPCode < kFirstSuccessStatus ||
          linksBackCheckHTTPCode > kLastSuccessStatus);
}

bool IsLinkBackField(std::string_view fieldName) { return fieldName == core::kLinksBackURLField; }

bool OutcomeChangesPartner(const TLinkCheckOutcome& outcome) {
  if (outcome.Unreached != core::TUnreachedSide::kNone) return false;
  // True for a broken own link even if no setting asks for a change; ApplyLinkCheckOutcome then
  // leaves the partner as it was.
  return outcome.Broken || IsLinkBackField(outcome.FieldName);
}

void ApplyLinkCheckOutcome(const TLinkCheckOutcome& outcome, const core::TProject& project,
                           std::string_view checkTimestamp, TPartnerLinkState& partner) {
  if (outcome.Unreached != core::TUnreachedSide::kNone) return;
  const bool linkBack = IsLinkBackField(outcome.FieldName);
  if (outcome.Broken) {
    if (linkBack) {
      ApplyBrokenLinkBack(project, partner);
    } else {
      ApplyBrokenOwnLink(outcome, project, partner);
    }
  }
  // Done for working and broken links back alike: a 200 overwrites an earlier 404, after which
  // LinkBackFoundBroken answers false.
  if (linkBack) {
    partner.LinksBackCheckDate = checkTimestamp;
    partner.LinksBackCheckHTTPCode = outcome.Status;
  }
}

std::string MConvertLinkTypeToEnglish(std::string_view fieldName) {
  for (const TLinkType& type : kLinkTypes) {
    if (type.FieldName == fieldName) return std::string(type.Text);
  }
  core::FailAssertion("Error in MConvertLinkTypeToEnglish!");
}

std::string MConvertEnglishToLinkType(std::string_view linkType) {
  for (const TLinkType& type : kLinkTypes) {
    if (type.Text == linkType) return std::string(type.FieldName);
  }
  core::FailAssertion("Error in MConvertEnglishToLinkType!");
}

std::string LinkCheckResultText(std::string_view fieldName, int status,
                                std::string_view otherSiteURL) {
  if (!IsLinkBackField(fieldName)) return status == kOKStatus ? "OK" : ErrorText(status);
  if (status == core::kLinkBackMissingStatus) {
    std::string text(kLinkBackMissingText);
    if (!otherSiteURL.empty()) {
      text += core::ReplaceText(kOtherSiteReason, "%0", core::URLForDisplay(otherSiteURL), false);
    }
    return text;
  }
  // Socket error numbers such as 10060 lie far above the limit, so a site that gave no answer is
  // reported as an error here.
  if (status > kLastLinkBackSuccessStatus) return ErrorText(status);
  return "your link was found";
}

std::string LinkCheckOutageText(core::TUnreachedSide side, std::string_view proxy,
                                std::string_view partnerURL, int error) {
  const bool proxyDown = side == core::TUnreachedSide::kProxy;
  const std::string_view failure = core::SocketErrorText(error);
  // The failure goes in first: an address may hold "%1" (an escaped byte).
  const std::string text = core::ReplaceText(
      proxyDown ? kProxyOutageMessage : kNetworkOutageMessage, "%1",
      failure.empty() ? "error " + std::to_string(error) : std::string(failure), false);
  return core::ReplaceText(text, "%0",
                           proxyDown ? std::string(proxy) : BrokenLinkCaption(partnerURL), false);
}

std::string BrokenLinkCaption(std::string_view key) {
  std::string shown = core::URLForDisplay(key);
  if (platform::StartsWithNoCase(shown, kHTTPPrefix)) shown.erase(0, kHTTPPrefix.size());
  return shown;
}

std::string LinkCheckJobText(std::string_view key, std::string_view link,
                             std::string_view fieldName) {
  // The order key, link, field name is the one SplitLinkCheckJob reads back; a tab inside the key
  // or link would push the later parts out of place.
  std::string job(key);
  job += kJobDelimiter;
  job += link;
  job += kJobDelimiter;
  job += fieldName;
  return job;
}

TLinkCheckJob SplitLinkCheckJob(std::string_view job) {
  return {core::GetNthField(job, kJobDelimiter, 1), core::GetNthField(job, kJobDelimiter, 2),
          core::GetNthField(job, kJobDelimiter, 3)};
}

// AddLinkCheckJobs drops such a partner's link back without a word; this test is how a caller can
// tell.
bool LinkBackWithoutURL(const TPartnerLinks& partner) {
  return partner.LinksBack && partner.LinksBackURL.empty();
}

void AddLinkCheckJobs(const TPartnerLinks& partner, core::TStringList& jobs) {
  const auto add = [&](const std::string& link, std::string_view fieldName) {
    // The field name is part of the job, so one address used as both link and banner makes two
    // different jobs, and the list keeps both.
    if (!link.empty()) jobs.Add(LinkCheckJobText(partner.Key, link, fieldName));
  };
  if (partner.IncludeInDirectory) {
    add(partner.LinksPageLink, kLinksPageLinkField);
    add(partner.LinksPageBannerURL, kLinksPageBannerURLField);
  }
  // Does not depend on the directory flag: a partner left out of the directory still has its link
  // back checked.
  if (partner.LinksBack) add(partner.LinksBackURL, core::kLinksBackURLField);
}

}  // namespace tuvaro::partners
