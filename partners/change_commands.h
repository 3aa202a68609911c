#pragma once

#include <string>
#include <string_view>
#include <vector>

// The change-command text that carries a batch change of partner rows: commands joined by "###",
// each a verb ("SETBOOL", "SETSTRING" or "DELETE", in any letter case) optionally followed by a
// blank and its argument. Pure functions; any thread.
namespace tuvaro::partners {

inline constexpr std::string_view kChangeCommandSeparator = "###";
inline constexpr std::string_view kDeleteCommand = "DELETE";

// The commands of `text` in their order. A "###" between double quotes belongs to the text of its
// command (a category name may hold one), so a name can never add a command of its own.
std::vector<std::string> SplitChangeCommands(std::string_view text);

// One command, read.
struct TChangeCommand {
  enum class TVerb { Ignored, SetBool, SetString, Delete };
  TVerb Verb = TVerb::Ignored;
  // SETBOOL and SETSTRING without "=": told to the user, and nothing changes.
  bool MissingEquals = false;
  std::string FieldName;
  // SETSTRING: the text, trimmed, one pair of enclosing quotes removed.
  std::string Text;
  // SETBOOL: true exactly when the value, upper-cased, is "TRUE".
  bool Value = false;
};

TChangeCommand ParseChangeCommand(std::string_view command);

}  // namespace tuvaro::partners
