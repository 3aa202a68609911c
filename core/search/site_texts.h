#pragma once

#include <string>
#include <string_view>

// How the candidate analysis cleans the title, META keywords and META description of a site
// before they are scored and stored in the partner table. Each first becomes clean UTF-8
// (platform::CleanUtf8Text): references may have decoded to control characters; and the hidden
// layout controls (bidi overrides, line separators) go, which would make a title read backwards.
// Pure functions; any thread may call them.
namespace tuvaro::core {

// A text of a stranger's page on one line, as every stored text of it starts: clean UTF-8
// (platform::CleanUtf8Text), the hidden layout controls gone (bidi overrides, line separators) and
// each line break (CR LF, CR or LF) a blank. Also the cleaning of a category name from the web.
std::string SiteTextOnOneLine(std::string_view decoded);

// The title as stored: the page's decoded TITLE content trimmed (`domain` when empty), line breaks
// and quote characters made blanks, double blanks halved once, enclosing quotes removed, trimmed;
// "<no text>" when nothing is left.
std::string CleanSiteTitle(std::string_view decodedTitle, std::string_view domain);

// The META keywords as stored, comma-separated: a list written with blanks only ("a b c") becomes
// "a,b,c"; blanks around commas, line breaks and quotes go. Empty stays empty.
std::string CleanSiteKeywords(std::string_view decodedKeywords);

// The META description as stored: line breaks and quotes made blanks, double blanks halved once,
// trimmed; `title` when nothing is left.
std::string CleanSiteDescription(std::string_view decodedDescription, std::string_view title);

}  // namespace tuvaro::core
