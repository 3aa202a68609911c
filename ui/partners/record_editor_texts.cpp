/*
 * Turns the stored result of a link check into one or two sentences, and moves a partner's status
 * one step along the waiting statuses. The check text starts with a date sentence, to which a
 * verdict on the HTTP code is added.
 */
#include "ui/partners/record_editor_texts.h"

#include "core/base/constants.h"
#include "core/text/text_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kToday = "today";
constexpr int kNoCheck = 0;
constexpr int kLinkNotFound = 1;

std::string CheckDateText(std::string_view checkDate) {
  // A damaged date reads as no check at all rather than as a check on no day.
  const std::string date = checkDate == core::kNeverTimestamp
                               ? std::string()
                               : core::TimestampToDisplayDate(checkDate.substr(0, 8), false, true);
  if (date.empty()) return "Your link has not been checked yet.";
  if (date == kToday) return "Your link has been checked today.";
  return core::ReplaceText("Your link has been checked on %0.", "%0", date, false);
}

}  // namespace

std::string LinkBackCheckText(std::string_view checkDate, int httpCode) {
  const std::string dateText = CheckDateText(checkDate);
  // With no code there is no verdict to add, so the date sentence stands alone.
  if (httpCode == kNoCheck) return dateText;
  if (httpCode == kLinkNotFound)
    return dateText + " The link could not be found on their web site.";
  const std::string code = std::to_string(httpCode);
  // Only the first digit counts: 204 reads as working, while 301 and 404 reach the error sentence
  // that quotes them.
  if (code.front() == '2') return dateText + " Your link works on their web site.";
  return dateText + " " +
         core::ReplaceText("The link could not be checked because of web page error \"%0\".", "%0",
                           code, false);
}

std::string StatusAfterSending(std::string_view status) {
  if (status == core::kStatusUndecided || status == core::kStatusRequestNotSent) {
    return std::string(core::kStatusWaitingForAnswer);
  }
  if (status == core::kStatusWaitingForAnswer)
    return std::string(core::kStatusWaitingForSecondAnswer);
  if (status == core::kStatusWaitingForSecondAnswer) {
    return std::string(core::kStatusWaitingForThirdAnswer);
  }
  // The third waiting status ends the chain and, like any status not tested above, comes back
  // unchanged.
  return std::string(status);
}

}  // namespace tuvaro::ui
