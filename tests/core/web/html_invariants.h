#pragma once

#include <string>
#include <string_view>

#include "core/web/html_entities.h"
#include "core/web/html_extraction.h"
#include "core/web/html_parser.h"

namespace tuvaro::core {

// Runs every HTML routine on `page` and returns what broken promise it found: "" when the
// tokenizer kept its lists parallel, its tag positions on '<', its Text equal to the decoded
// join of its runs, and the extraction routines ran. Shared by the mutation test and the fuzzer.
inline std::string CheckHTMLRoutines(std::string_view page) {
  const THTMLParser parser{std::string(page), true};
  const std::size_t count = parser.Tags().size();
  if (parser.TagParams().size() != count || parser.TagPositions().size() != count ||
      parser.Texts().size() != count || parser.TextPositions().size() != count ||
      parser.UpperTags().size() != count || parser.UpperTagParams().size() != count ||
      parser.UpperTexts().size() != count) {
    return "lists differ in length";
  }
  std::string joined;
  for (std::size_t k = 0; k < count; ++k) {
    const int position = parser.TagPositions()[k];
    const bool closingEmptyTag = k + 1 == count && parser.Tags()[k].empty();
    if (!closingEmptyTag && (position < 1 || static_cast<std::size_t>(position) > page.size() ||
                             page[position - 1] != '<')) {
      return "tag position off its '<'";
    }
    joined += parser.Texts()[k];
  }
  if (parser.Text() != DecodeHTMLEntities(joined)) return "Text is not the decoded runs";
  GetHTMLTitle(page);
  GetMetaContent("description", page);
  GetMetaKeywordList(page);
  const std::string decoded = DecodeHTMLEntities(page);
  EncodeHTMLEntities(decoded);
  return {};
}

}  // namespace tuvaro::core
