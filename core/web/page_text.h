#pragma once

#include <string>
#include <string_view>

#include "core/base/terminated_check.h"

// The text of a page as the relevance score reads it.
namespace tuvaro::core {

// The text runs of `html` joined and entity-decoded, with the tags thrown away. Whitespace in text
// collapses to one blank (also across tags). Tags end as the tokenizer ends them, except that a '>'
// ends a tag even inside quotes (not in a tag beginning with '@' while a quote is open) and an
// empty tag "<>" does not end at its '>'; comments and SCRIPT/STYLE blocks are skipped whole.
// Returns an empty text as soon as `terminated` says so.
std::string ExtractPageText(std::string_view html, const TTerminatedCheck& terminated = {});

}  // namespace tuvaro::core
