/*
 * Turns change-command text into values in two stages: SplitChangeCommands cuts it at the
 * separators outside double quotes, then ParseChangeCommand reads one piece at a time. Quotes
 * survive the cut, and the parser takes them off a SETSTRING value. Neither keeps state between
 * calls, and a piece with an unknown verb comes back as Ignored.
 */
#include "partners/change_commands.h"

#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "platform/ascii_case.h"

namespace tuvaro::partners {

std::vector<std::string> SplitChangeCommands(std::string_view text) {
  std::vector<std::string> commands;
  if (text.empty()) return commands;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') quoted = !quoted;
    if (!quoted && text.substr(i, kChangeCommandSeparator.size()) == kChangeCommandSeparator) {
      commands.emplace_back(text.substr(start, i - start));
      // Skips all but the last character of the separator; the loop's own step passes that one. In
      // "SETBOOL A=TRUE###DELETE" the cut is at 14, so start becomes 17.
      i += kChangeCommandSeparator.size() - 1;
      start = i + 1;
    }
  }
  commands.emplace_back(text.substr(start));
  return commands;
}

TChangeCommand ParseChangeCommand(std::string_view command) {
  using TVerb = TChangeCommand::TVerb;
  TChangeCommand parsed;
  const std::size_t blank = command.find(' ');
  const std::string_view verb = command.substr(0, blank);
  const std::string_view argument =
      blank == std::string_view::npos ? std::string_view() : command.substr(blank + 1);
  if (platform::EqualsNoCase(verb, kDeleteCommand)) {
    parsed.Verb = TVerb::Delete;
    return parsed;
  }
  if (platform::EqualsNoCase(verb, "SETBOOL")) {
    parsed.Verb = TVerb::SetBool;
  } else if (platform::EqualsNoCase(verb, "SETSTRING")) {
    parsed.Verb = TVerb::SetString;
  } else {
    return parsed;
  }
  // The first "=" divides name and value, so a value may hold further ones.
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    parsed.MissingEquals = true;
    return parsed;
  }
  parsed.FieldName = core::TrimBlanks(argument.substr(0, equals));
  const std::string_view value = core::TrimBlanks(argument.substr(equals + 1));
  if (parsed.Verb == TVerb::SetBool) {
    parsed.Value = platform::EqualsNoCase(value, "TRUE");
  } else {
    parsed.Text = core::StripQuotes(value);
  }
  return parsed;
}

}  // namespace tuvaro::partners
