#include "core/search/site_texts.h"

#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kNoTitleText = "<no text>";

std::string Replace(std::string_view text, std::string_view oldText, std::string_view newText) {
  return ReplaceText(text, oldText, newText, true);
}

// Line breaks (CR LF, LF, CR) and both quote characters become blanks.
std::string BlankLineBreaksAndQuotes(std::string_view text) {
  std::string result = Replace(text, "\r\n", " ");
  for (const std::string_view mark : {"\n", "\r", "\"", "'"}) result = Replace(result, mark, " ");
  return result;
}

// One pass: each pair of blanks becomes one blank (so four blanks become two).
std::string HalveDoubleBlanks(std::string_view text) { return Replace(text, "  ", " "); }

}  // namespace

std::string CleanSiteTitle(std::string_view decodedTitle, std::string_view domain) {
  const std::string clean =
      platform::WithoutHiddenLayoutControls(platform::CleanUtf8Text(decodedTitle));
  std::string_view title = TrimBlanks(clean);
  if (title.empty()) title = domain;
  const std::string cleaned = StripQuotes(HalveDoubleBlanks(BlankLineBreaksAndQuotes(title)));
  const std::string_view trimmed = TrimBlanks(cleaned);
  return trimmed.empty() ? std::string(kNoTitleText) : std::string(trimmed);
}

std::string CleanSiteKeywords(std::string_view decodedKeywords) {
  if (decodedKeywords.empty()) return {};
  std::string keywords = HalveDoubleBlanks(
      platform::WithoutHiddenLayoutControls(platform::CleanUtf8Text(decodedKeywords)));
  if (keywords.find(',') == std::string::npos) keywords = Replace(keywords, " ", ",");
  keywords = Replace(Replace(keywords, " ,", ","), ", ", ",");
  keywords = HalveDoubleBlanks(BlankLineBreaksAndQuotes(keywords));
  return std::string(TrimBlanks(keywords));
}

std::string CleanSiteDescription(std::string_view decodedDescription, std::string_view title) {
  const std::string cleaned = HalveDoubleBlanks(BlankLineBreaksAndQuotes(
      platform::WithoutHiddenLayoutControls(platform::CleanUtf8Text(decodedDescription))));
  const std::string_view trimmed = TrimBlanks(cleaned);
  return trimmed.empty() ? std::string(title) : std::string(trimmed);
}

}  // namespace tuvaro::core
