/*
 * Cleans the texts of a site by chains of plain replacements whose order matters. Title and
 * description share the same path: one line, quotes to blanks, double blanks halved, trimmed, then
 * a fallback if nothing is left. Keywords first get their separators settled and join that path
 * afterwards.
 */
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

// Both quote characters become blanks.
std::string BlankQuotes(std::string_view text) {
  return Replace(Replace(text, "\"", " "), "'", " ");
}

// One pass: each pair of blanks becomes one blank (so four blanks become two).
std::string HalveDoubleBlanks(std::string_view text) { return Replace(text, "  ", " "); }

}  // namespace

std::string SiteTextOnOneLine(std::string_view decoded) {
  // CR LF is replaced before the single characters, so a Windows line break gives one blank and
  // not two.
  std::string text =
      Replace(platform::WithoutHiddenLayoutControls(platform::CleanUtf8Text(decoded)), "\r\n", " ");
  for (const std::string_view lineBreak : {"\n", "\r"}) text = Replace(text, lineBreak, " ");
  return text;
}

std::string CleanSiteTitle(std::string_view decodedTitle, std::string_view domain) {
  const std::string clean = SiteTextOnOneLine(decodedTitle);
  std::string_view title = TrimBlanks(clean);
  // The domain takes the page title's place before the cleaning, so it passes through the same
  // steps.
  if (title.empty()) title = domain;
  const std::string cleaned = StripQuotes(HalveDoubleBlanks(BlankQuotes(title)));
  const std::string_view trimmed = TrimBlanks(cleaned);
  return trimmed.empty() ? std::string(kNoTitleText) : std::string(trimmed);
}

std::string CleanSiteKeywords(std::string_view decodedKeywords) {
  if (decodedKeywords.empty()) return {};
  // Without the halving, "a  b" would become "a,,b" below.
  std::string keywords = HalveDoubleBlanks(
      platform::WithoutHiddenLayoutControls(platform::CleanUtf8Text(decodedKeywords)));
  // A comma anywhere means that blanks belong to phrases: "red ski , boots" keeps "red ski"
  // together and becomes "red ski,boots".
  if (keywords.find(',') == std::string::npos) keywords = Replace(keywords, " ", ",");
  keywords = Replace(Replace(keywords, " ,", ","), ", ", ",");
  keywords = HalveDoubleBlanks(BlankQuotes(SiteTextOnOneLine(keywords)));
  return std::string(TrimBlanks(keywords));
}

std::string CleanSiteDescription(std::string_view decodedDescription, std::string_view title) {
  const std::string cleaned = HalveDoubleBlanks(BlankQuotes(SiteTextOnOneLine(decodedDescription)));
  const std::string_view trimmed = TrimBlanks(cleaned);
  // The title is returned as passed in, without further cleaning.
  return trimmed.empty() ? std::string(title) : std::string(trimmed);
}

}  // namespace tuvaro::core
