#include "ui/partners/record_editor_texts.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/constants.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"

namespace tuvaro::ui {
namespace {

std::string RecordTextsToday() { return core::DateTimeToTimestamp(core::Now(), false); }

TEST(RecordEditorTextsTest, LinkBackCheckTextJoinsTheDateAndTheResultOfTheCheck) {
  const std::string today = RecordTextsToday();
  const std::string checkedOn = "Your link has been checked on " +
                                core::TimestampToDisplayDate("20040305", false, false) + ".";
  struct TCheckCase {
    std::string date;
    int code;
    std::string expected;
  };
  const TCheckCase cases[] = {
      {"00000000000000", 0, "Your link has not been checked yet."},
      {"00000000000000", 200,
       "Your link has not been checked yet. Your link works on their web site."},
      {today, 0, "Your link has been checked today."},
      // The not-found sentence brings its own leading blank.
      {today, 1,
       "Your link has been checked today. The link could not be found on their web site."},
      {today, 404,
       "Your link has been checked today. The link could not be checked because of web page error "
       "\"404\"."},
      {today, 204, "Your link has been checked today. Your link works on their web site."},
      {today, 2, "Your link has been checked today. Your link works on their web site."},
      {"20040305120000", 500,
       checkedOn + " The link could not be checked because of web page error \"500\"."},
      // A damaged date reads as no check rather than as a check on no day.
      {"2004ab05120000", 0, "Your link has not been checked yet."},
  };
  for (const TCheckCase& each : cases) {
    EXPECT_EQ(LinkBackCheckText(each.date, each.code), each.expected)
        << each.date << " " << each.code;
  }
}

TEST(RecordEditorTextsTest, ASentRequestMovesTheStatusOneStepOn) {
  using namespace core;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {kStatusUndecided, kStatusWaitingForAnswer},
      {kStatusRequestNotSent, kStatusWaitingForAnswer},
      {kStatusWaitingForAnswer, kStatusWaitingForSecondAnswer},
      {kStatusWaitingForSecondAnswer, kStatusWaitingForThirdAnswer},
      {kStatusWaitingForThirdAnswer, kStatusWaitingForThirdAnswer},
      {kStatusLinksBack, kStatusLinksBack},
      {"", ""},
  };
  for (const auto& [status, after] : cases) EXPECT_EQ(StatusAfterSending(status), after) << status;
}

}  // namespace
}  // namespace tuvaro::ui
