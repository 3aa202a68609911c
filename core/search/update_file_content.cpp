/*
 * Checks whether the content of an update file fits its name; no value means accepted, a text
 * gives the reason for refusal. The two source files are parsed with the same Fill functions that
 * the searches use, so what passes here can also be read there. HTML pages and style sheets get a
 * check of their start and for null characters, and any other name is refused.
 */
#include "core/search/update_file_content.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/constants.h"
#include "core/project/text_scrambler.h"
#include "core/search/search_queries.h"
#include "core/text/ascii_text.h"
#include "core/text/string_list.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

constexpr std::string_view kNoSearchSourceFault = "it is no search-source file";
// The line itself is not quoted: a hostile file's line may be long and is no readable text.
constexpr std::string_view kRefusedLineFault =
    "it is no search-source file: one of its lines holds no variable to replace";
constexpr std::string_view kNoTemplatesFault = "it holds no search templates";

std::optional<std::string> SearchSourceFault(std::string_view data) {
  // The marker is tested before ScrambleText is called, so data without it is never parsed.
  if (!data.starts_with(kScrambledTextMarker)) return std::string(kNoSearchSourceFault);
  TStringList primary(false);
  TStringList secondary(false);
  if (FillSearchSources(ScrambleText(data), primary, secondary))
    return std::string(kRefusedLineFault);
  // A text with nothing but the title line or empty lines has no refused line, yet gives no
  // template either.
  if (primary.Count() + secondary.Count() == 0) return std::string(kNoTemplatesFault);
  return std::nullopt;
}

std::optional<std::string> CompetitorSourceFault(std::string_view data) {
  if (!data.starts_with(kScrambledTextMarker)) return std::string(kNoSearchSourceFault);
  std::vector<std::string> templates;
  if (FillCompetitorSources(ScrambleText(data), templates)) return std::string(kRefusedLineFault);
  // Reached with no templates when, for example, each line is a "//" comment that holds a
  // placeholder.
  if (templates.empty()) return std::string(kNoTemplatesFault);
  return std::nullopt;
}

// The text after a byte order mark and leading blanks.
std::string_view TextStart(std::string_view data) {
  // The mark goes first, since blanks that follow it are leading blanks only once it is removed.
  if (data.starts_with(kUtf8ByteOrderMark)) data.remove_prefix(kUtf8ByteOrderMark.size());
  return TrimBlanks(data);
}

bool IsHtmlDocument(std::string_view data) {
  const std::string_view start = TextStart(data);
  return platform::StartsWithNoCase(start, "<!DOCTYPE html") ||
         platform::StartsWithNoCase(start, "<html");
}

bool IsText(std::string_view data) { return data.find('\0') == std::string_view::npos; }

bool HasExtension(std::string_view fileName, std::string_view extension) {
  // The strict comparison keeps the subtraction below from wrapping and refuses a name that is
  // just the extension, such as ".css".
  return fileName.size() > extension.size() &&
         platform::EqualsNoCase(fileName.substr(fileName.size() - extension.size()), extension);
}

}  // namespace

std::optional<std::string> UpdateFileContentFault(std::string_view fileName,
                                                  std::string_view data) {
  // These names are compared exactly, with regard to case, and before the extensions, which ignore
  // case.
  if (fileName == kSearchSourceFileName) return SearchSourceFault(data);
  if (fileName == kCompetitorSourceFileName) return CompetitorSourceFault(data);
  if (HasExtension(fileName, ".htm") || HasExtension(fileName, ".html")) {
    if (IsText(data) && IsHtmlDocument(data)) return std::nullopt;
    return "it is no HTML page";
  }
  if (HasExtension(fileName, ".css")) {
    // A first character of '<' points to markup, such as an HTML error page delivered in place of
    // the style sheet.
    if (IsText(data) && !TextStart(data).starts_with('<')) return std::nullopt;
    return "it is no style sheet";
  }
  return "the program cannot check a file of this type";
}

}  // namespace tuvaro::core
