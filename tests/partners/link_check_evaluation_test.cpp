/*
 * Checks what the result of a link check does to a partner and how links and results are worded
 * for the user. The largest test runs a table of cases through ApplyLinkCheckOutcome, which
 * changes a partner state in place according to the project's settings, and compares the whole
 * state with the expected one. The others cover the result, outage and caption texts, the
 * conversion of link types, and the building and splitting of the job lines that name the links to
 * check. Each test builds its own data, so no order between them is needed.
 */
#include "partners/link_check_evaluation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/search/link_check.h"
#include "core/web/page_retrieval.h"

namespace tuvaro::partners {
namespace {

// Passed as the time of the check. It must differ from the stamp in the starting state, or a check
// that was wrongly recorded or left out would not show.
constexpr char kEvaluationStamp[] = "20261214223000";
constexpr char kEvaluationNeverStamp[] = "00000000000000";

// The starting state has its flags on and its banner URL filled, so that a setting which clears
// one of them leaves a visible difference. Notes start empty, so a first note must appear without
// blank lines before it.
partners::TPartnerLinkState EvaluationPartnerBefore() {
  return {.Status = std::string(core::kStatusLinksBack),
          .Notes = "",
          .IncludeInDirectory = true,
          .LinksPageBannerURL = "http://www.partner.test/banner.gif",
          .LinksBack = true,
          .LinksBackCheckDate = kEvaluationNeverStamp,
          .LinksBackCheckHTTPCode = 0};
}

// Key and URL are the same for all outcomes: the cases differ in field, status and the broken
// flag. Unreached keeps its default here, and UnreachedOutcome below sets it.
partners::TLinkCheckOutcome EvaluationOutcome(std::string_view field, int status, bool broken) {
  return {.Key = "http://www.partner.test/",
          .URL = "http://www.partner.test/x",
          .FieldName = std::string(field),
          .Status = status,
          .Broken = broken};
}

// One row of the table. `settings` adjusts a new project, `before` adjusts the starting partner,
// and `after` is applied to a copy of that adjusted partner, so a case names just the fields that
// should change. All three are called without a check and must not be empty; a case with nothing
// to do passes a function that does nothing.
struct TEvaluationCase {
  const char* what;
  partners::TLinkCheckOutcome outcome;
  std::function<void(core::TProject&)> settings;
  std::function<void(partners::TPartnerLinkState&)> before;
  std::function<void(partners::TPartnerLinkState&)> after;  // the changes from `before`
};

// A check that got no answer because the user's side failed, as the worker reports it.
partners::TLinkCheckOutcome UnreachedOutcome(std::string_view field, core::TUnreachedSide side) {
  // Starts from an ordinary broken outcome, status and flag included, so that the side alone
  // decides that the partner is left as it was.
  partners::TLinkCheckOutcome outcome = EvaluationOutcome(field, core::kConnectionRefused, true);
  outcome.Unreached = side;
  return outcome;
}

TEST(LinkCheckEvaluationTest, ABrokenLinkChangesThePartnerAsTheSettingsSay) {
  // The auto& parameter lets one lambda serve as the settings function, which takes a project, and
  // as the two partner functions.
  const auto none = [](auto&) {};
  // The settings that change the status are not switched on here, because the cases with the
  // defaults show that they already are. Together with these, an outcome that was judged by
  // mistake would change several fields at once.
  const auto everySetting = [](core::TProject& p) {
    p.CheckMyLinksAddNotes = p.CheckMyLinksExcludeFromDirectory = true;
    p.CheckMyLinksClearBannerURL = p.CheckPartnerLinksAddNotes = true;
    p.CheckPartnerLinksExcludeFromDirectory = p.CheckPartnerLinksDeselectLinksBack = true;
  };
  const std::vector<TEvaluationCase> cases = {
      {"working own link: nothing changes",
       EvaluationOutcome(partners::kLinksPageLinkField, 200, false), none, none, none},
      {"working banner with every setting on: nothing changes",
       EvaluationOutcome(partners::kLinksPageBannerURLField, 200, false),
       [](core::TProject& p) {
         // These settings act on a broken link only, so a status of 200 must leave the notes, the
         // directory flag and the banner URL as they were.
         p.CheckMyLinksAddNotes = p.CheckMyLinksExcludeFromDirectory = true;
         p.CheckMyLinksClearBannerURL = true;
       },
       none, none},
      {"own link 404 with the defaults: status only",
       EvaluationOutcome(partners::kLinksPageLinkField, 404, true), none, none,
       [](partners::TPartnerLinkState& p) { p.Status = core::kStatusWebSiteDown; }},
      {"own link broken, status change off",
       EvaluationOutcome(partners::kLinksPageLinkField, 500, true),
       [](core::TProject& p) { p.CheckMyLinksChangeStatus = false; }, none, none},
      {"own link broken, every own setting on",
       EvaluationOutcome(partners::kLinksPageLinkField, 10061, true),
       [](core::TProject& p) {
         // The status to set comes from the project: with this text a broken own link gives
         // kStatusOther in place of the default kStatusWebSiteDown.
         p.CheckMyLinksChangeStatusText = std::string(core::kStatusOther);
         p.CheckMyLinksAddNotes = p.CheckMyLinksExcludeFromDirectory = true;
         p.CheckMyLinksAddNotesText = "link gone";
         p.CheckMyLinksClearBannerURL = true;  // the banner only for a broken banner
       },
       none,
       [](partners::TPartnerLinkState& p) {
         p.Status = core::kStatusOther;
         p.Notes = "link gone";
         p.IncludeInDirectory = false;
       }},
      {"banner broken clears the banner",
       EvaluationOutcome(partners::kLinksPageBannerURLField, 404, true),
       [](core::TProject& p) { p.CheckMyLinksClearBannerURL = true; }, none,
       [](partners::TPartnerLinkState& p) {
         p.Status = core::kStatusWebSiteDown;
         p.LinksPageBannerURL.clear();
       }},
      {"second note after a blank line",
       EvaluationOutcome(partners::kLinksPageBannerURLField, 404, true),
       [](core::TProject& p) {
         // With the status change off, the note is the one expected difference. The old note
         // "first" is kept, and the new one follows after two CR LF pairs.
         p.CheckMyLinksChangeStatus = false;
         p.CheckMyLinksAddNotes = true;
         p.CheckMyLinksAddNotesText = "banner gone";
       },
       [](partners::TPartnerLinkState& p) { p.Notes = "first"; },
       [](partners::TPartnerLinkState& p) { p.Notes = "first\r\n\r\nbanner gone"; }},
      {"own settings leave the link back alone",
       EvaluationOutcome(partners::kLinksPageLinkField, 404, true),
       [](core::TProject& p) {
         // The partner settings are all about the link back. With the own status change off, a
         // broken own link therefore changes nothing, even though three partner settings are on.
         p.CheckMyLinksChangeStatus = false;
         p.CheckPartnerLinksDeselectLinksBack = p.CheckPartnerLinksAddNotes = true;
         p.CheckPartnerLinksExcludeFromDirectory = true;
       },
       none, none},
      {"link back missing with the defaults", EvaluationOutcome(core::kLinksBackURLField, 1, true),
       none, none,
       [](partners::TPartnerLinkState& p) {
         // Status 1 stands for a page that was read but did not hold the link. Unlike the own
         // links, a link back also records the date and the code of its check.
         p.Status = core::kStatusReciprocalLinkBroken;
         p.LinksBackCheckDate = kEvaluationStamp;
         p.LinksBackCheckHTTPCode = 1;
       }},
      {"link back page gone, every partner setting on",
       EvaluationOutcome(core::kLinksBackURLField, 404, true),
       [](core::TProject& p) {
         // The date and code are recorded even with the status change off, and the status then
         // stays at kStatusLinksBack while the note and both flags follow their settings.
         p.CheckPartnerLinksChangeStatus = false;
         p.CheckPartnerLinksAddNotes = true;
         p.CheckPartnerLinksAddNotesText = "no link back";
         p.CheckPartnerLinksExcludeFromDirectory = p.CheckPartnerLinksDeselectLinksBack = true;
         p.CheckMyLinksClearBannerURL = true;  // an own-link setting: no effect here
       },
       none,
       [](partners::TPartnerLinkState& p) {
         p.Notes = "no link back";
         p.IncludeInDirectory = false;
         p.LinksBack = false;
         p.LinksBackCheckDate = kEvaluationStamp;
         p.LinksBackCheckHTTPCode = 404;
       }},
      {"working link back records its check only",
       EvaluationOutcome(core::kLinksBackURLField, 200, false),
       [](core::TProject& p) { p.CheckPartnerLinksAddNotes = true; },
       [](partners::TPartnerLinkState& p) {
         // The partner was marked as broken by an earlier check. A working link back replaces code
         // 1 with 200 and sets the date, but does not restore the status, and the note setting has
         // no effect without a failure.
         p.LinksBackCheckHTTPCode = 1;
         p.Status = core::kStatusReciprocalLinkBroken;
       },
       [](partners::TPartnerLinkState& p) {
         p.LinksBackCheckDate = kEvaluationStamp;
         p.LinksBackCheckHTTPCode = 200;
       }},
      // The proxy or the network down: the partner is not judged, whatever the settings say.
      {"link back unreached through a proxy that is down: nothing changes",
       UnreachedOutcome(core::kLinksBackURLField, core::TUnreachedSide::kProxy), everySetting, none,
       none},
      {"own link unreached without a network: nothing changes",
       UnreachedOutcome(partners::kLinksPageBannerURLField, core::TUnreachedSide::kNetwork),
       everySetting, none, none},
  };
  // Project and partner are built anew for each case, so no setting or change carries over to the
  // next. The expected state is copied after `before` has run and ahead of the call under test,
  // which changes `partner` in place.
  for (const TEvaluationCase& test : cases) {
    core::TProject project("Widgets");
    test.settings(project);
    partners::TPartnerLinkState partner = EvaluationPartnerBefore();
    test.before(partner);
    partners::TPartnerLinkState expected = partner;
    test.after(expected);
    partners::ApplyLinkCheckOutcome(test.outcome, project, kEvaluationStamp, partner);
    EXPECT_EQ(partner, expected) << test.what;
    // The run writes the row only for outcomes that change it: none may be lost.
    if (!partners::OutcomeChangesPartner(test.outcome)) {
      // The starting state is built again because `partner` may have been changed by now. The
      // check goes one way: an outcome reported as changing the partner may still leave it equal,
      // as with the status change off.
      partners::TPartnerLinkState unchanged = EvaluationPartnerBefore();
      test.before(unchanged);
      EXPECT_EQ(partner, unchanged) << test.what;
    }
  }
}

TEST(LinkCheckEvaluationTest, ResultTextsFollowTheFieldAndStatus) {
  struct TResultCase {
    std::string_view field;
    int status;
    std::string expected;
  };
  // What counts as success depends on the field. A link back is found at 200 and still at 300, but
  // 301 is an error, while 204 is already an error for a banner. Connection failures such as 10061
  // are told in words without their number, whereas HTTP errors show number and text.
  const TResultCase cases[] = {
      {partners::kLinksPageLinkField, 200, "OK"},
      {partners::kLinksPageLinkField, 404, "Error: 404/" + core::GetHTTPStatusText(404)},
      {partners::kLinksPageBannerURLField, 10061, "Error: Connection refused"},
      {partners::kLinksPageLinkField, 10054, "Error: Connection reset by peer"},
      {partners::kLinksPageLinkField, 10060, "Error: Connection timed out"},
      {core::kLinksBackURLField, 11001, "Error: Host not found"},
      {partners::kLinksPageBannerURLField, 204, "Error: 204/" + core::GetHTTPStatusText(204)},
      {core::kLinksBackURLField, 1, "Error: your link on their site couldn't be found"},
      {core::kLinksBackURLField, 200, "your link was found"},
      {core::kLinksBackURLField, 300, "your link was found"},
      {core::kLinksBackURLField, 301, "Error: 301/" + core::GetHTTPStatusText(301)},
      {core::kLinksBackURLField, 404, "Error: 404/" + core::GetHTTPStatusText(404)},
  };
  for (const TResultCase& test : cases) {
    EXPECT_EQ(partners::LinkCheckResultText(test.field, test.status), test.expected)
        << test.field << " " << test.status;
  }
  // The table takes its HTTP texts from this same function, so one of them is pinned here to its
  // literal words: a 404 reads "Error: 404/Not Found".
  EXPECT_EQ(core::GetHTTPStatusText(404), "Not Found");
  // A link back page that led to another site names that page, its host as the user reads it.
  EXPECT_EQ(partners::LinkCheckResultText(core::kLinksBackURLField, 1,
                                          "http://xn--mller-fotos-thb.test/"),
            "Error: your link on their site couldn't be found (their page leads to another web "
            "site: http://müller-fotos.test/)");
}

// The message of a run stopped by the user's side names the proxy when it was the proxy, else the
// partner's site, and the failure in the system's words.
TEST(LinkCheckEvaluationTest, AnOutageOnTheUsersSideIsToldWithWhatFailed) {
  // The whole message is compared. The proxy is named with its port and the partner's URL is not
  // mentioned, though it is passed in.
  const std::string proxy = partners::LinkCheckOutageText(
      core::TUnreachedSide::kProxy, "proxy.lan:3128", "http://www.partner.test/", 10061);
  EXPECT_EQ(proxy,
            "The link check stopped because the proxy server proxy.lan:3128 could not be reached "
            "(Connection refused), so no web site could be checked. The web sites not checked yet "
            "keep their status, notes and settings. Please check your proxy settings and "
            "Internet connection, then start the link check again.");
  // The %10x in the address looks like a printf conversion and must come out unchanged, so the
  // address may not be used as part of a format string. The scheme is dropped and the host is
  // shown in Unicode, as in a caption.
  const std::string network = partners::LinkCheckOutageText(
      core::TUnreachedSide::kNetwork, "", "http://xn--mller-fotos-thb.test/%10x", 11001);
  EXPECT_TRUE(
      network.starts_with("The link check stopped because neither "
                          "müller-fotos.test/%10x nor your own web site could be reached "
                          "(Host not found)"))
      << network;
}

// The conversion must be reversible for all three link fields. Field names are matched with their
// letter case, so "linksbackurl" is refused just like the unknown "URL", and an empty text is no
// link type either.
TEST(LinkCheckEvaluationTest, LinkTypesConvertBothWaysAndRefuseOtherTexts) {
  for (std::string_view field : {partners::kLinksPageLinkField, partners::kLinksPageBannerURLField,
                                 core::kLinksBackURLField}) {
    EXPECT_EQ(partners::MConvertEnglishToLinkType(partners::MConvertLinkTypeToEnglish(field)),
              field);
  }
  EXPECT_EQ(partners::MConvertLinkTypeToEnglish("LinksBackURL"), "their link to your web site");
  EXPECT_THROW(partners::MConvertLinkTypeToEnglish("URL"), core::EAssertionFailed);
  EXPECT_THROW(partners::MConvertLinkTypeToEnglish("linksbackurl"), core::EAssertionFailed);
  EXPECT_THROW(partners::MConvertEnglishToLinkType(""), core::EAssertionFailed);
}

// The scheme is matched in any letter case and cut off only when it is complete: "http:/" lacks
// its second slash and stays whole. With https the scheme is kept, so the user can tell the two
// apart.
TEST(LinkCheckEvaluationTest, CaptionShowsTheHostInUnicodeAndDropsOnlyALeadingPlainHTTPScheme) {
  EXPECT_EQ(partners::BrokenLinkCaption("http://www.partner.test/"), "www.partner.test/");
  EXPECT_EQ(partners::BrokenLinkCaption("HTTP://www.partner.test/"), "www.partner.test/");
  EXPECT_EQ(partners::BrokenLinkCaption("https://www.partner.test/"), "https://www.partner.test/");
  EXPECT_EQ(partners::BrokenLinkCaption("www.partner.test"), "www.partner.test");
  EXPECT_EQ(partners::BrokenLinkCaption("http:/"), "http:/");
  EXPECT_EQ(partners::BrokenLinkCaption("http://xn--mnchen-partner-gsb.test/Links.htm"),
            "münchen-partner.test/Links.htm");
  // An encoded host in capitals is decoded as well, and the result is in small letters.
  EXPECT_EQ(partners::BrokenLinkCaption("HTTP://XN--E1AFMKFD.TEST/"), "пример.test/");
  // A host stored in Unicode that could pass for an ASCII one shows in its ASCII form.
  EXPECT_EQ(partners::BrokenLinkCaption("http://аррӏе.test/Links.htm"),
            "xn--80ak6aa92e.test/Links.htm");
}

TEST(LinkCheckEvaluationTest, JobsComeFromTheFlagsAndNonEmptyLinksInSortedOrder) {
  // The jobs for b.test are added first but must come out after those for a.test, and a repeated
  // job must not appear twice. Both depend on how this list is set up.
  core::TStringList jobs(true);
  const partners::TPartnerLinks linkingBack{.Key = "http://b.test/",
                                            .IncludeInDirectory = true,
                                            .LinksBack = true,
                                            .LinksPageLink = "http://b.test/",
                                            .LinksPageBannerURL = "",
                                            .LinksBackURL = "http://b.test/links.htm"};
  partners::AddLinkCheckJobs(linkingBack, jobs);
  // With both flags off, this row adds no job although all three of its links are filled.
  partners::AddLinkCheckJobs({.Key = "http://a.test/",
                              .IncludeInDirectory = false,
                              .LinksBack = false,
                              .LinksPageLink = "http://a.test/",
                              .LinksPageBannerURL = "http://a.test/b.gif",
                              .LinksBackURL = "http://a.test/l.htm"},
                             jobs);
  // IncludeInDirectory brings in the two own links and LinksBack the link back, so this row gives
  // two jobs and its LinksBackURL is left out.
  partners::AddLinkCheckJobs({.Key = "http://a.test/",
                              .IncludeInDirectory = true,
                              .LinksBack = false,
                              .LinksPageLink = "a.test",
                              .LinksPageBannerURL = "http://a.test/b.gif",
                              .LinksBackURL = "http://a.test/l.htm"},
                             jobs);
  // The same row read twice adds nothing.
  partners::AddLinkCheckJobs(linkingBack, jobs);
  const std::vector<std::string> expected = {
      "http://a.test/\ta.test\tLinksPageLink",
      "http://a.test/\thttp://a.test/b.gif\tLinksPageBannerURL",
      "http://b.test/\thttp://b.test/\tLinksPageLink",
      "http://b.test/\thttp://b.test/links.htm\tLinksBackURL",
  };
  EXPECT_EQ(jobs.Items(), expected);
  // Splitting gives the three parts back as they were stored: the URL without a scheme is not
  // completed.
  const partners::TLinkCheckJob job = partners::SplitLinkCheckJob(jobs[0]);
  EXPECT_EQ(job.Key, "http://a.test/");
  EXPECT_EQ(job.URL, "a.test");
  EXPECT_EQ(job.FieldName, "LinksPageLink");
}

}  // namespace
}  // namespace tuvaro::partners
