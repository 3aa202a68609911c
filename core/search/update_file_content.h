#pragma once

#include <optional>
#include <string>
#include <string_view>

// What a data file fetched by the update check must be before it replaces the program folder's
// copy: what the program's own reader of that file takes. It stands beside the search-source
// readers, which it uses; the update check (core/project/update_check.h) is handed it. Pure
// function; any thread.
namespace tuvaro::core {

// Why `data` may not become the file `fileName` (relative to the program folder), or nothing
// when it may: a search-source file must descramble to templates that the partner or competitor
// search takes, with no line it would refuse; a help page (.htm, .html) must be an HTML document
// and its style sheet (.css) text that is no HTML page; a file of any other type is never taken,
// since nothing can tell what it holds.
std::optional<std::string> UpdateFileContentFault(std::string_view fileName, std::string_view data);

}  // namespace tuvaro::core
