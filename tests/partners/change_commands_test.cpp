/*
 * Checks how a text of change commands is cut into single commands and how one command is read
 * into its verb, field and value. The two steps are tested apart: splitting takes the whole text
 * and gives back strings with their quotes intact, and parsing takes one such string. Neither test
 * keeps state, so they can run in any order.
 */
#include "partners/change_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvaro::partners {
namespace {

using TCommandVerb = partners::TChangeCommand::TVerb;

TEST(ChangeCommandsTest, CommandsSplitAtTheSeparatorButNotInsideQuotedTexts) {
  EXPECT_TRUE(partners::SplitChangeCommands("").empty());
  EXPECT_EQ(partners::SplitChangeCommands("DELETE"), std::vector<std::string>{"DELETE"});
  EXPECT_EQ(
      partners::SplitChangeCommands("SETBOOL LinksBack = true###SETSTRING Status = \"Other\""),
      (std::vector<std::string>{"SETBOOL LinksBack = true", "SETSTRING Status = \"Other\""}));
  // A category named like a command list stays one text: it can never delete rows.
  EXPECT_EQ(
      partners::SplitChangeCommands("SETSTRING LinksPageCategory = \"A###DELETE###B\"###DELETE"),
      (std::vector<std::string>{"SETSTRING LinksPageCategory = \"A###DELETE###B\"", "DELETE"}));
  // Six # signs are two separators with nothing between them, so an empty command stays in the
  // list. The parser reads an empty command as Ignored.
  EXPECT_EQ(partners::SplitChangeCommands("DELETE######DELETE"),
            (std::vector<std::string>{"DELETE", "", "DELETE"}));
}

TEST(ChangeCommandsTest, EachVerbIsReadInAnyLetterCase) {
  struct Case {
    const char* command;
    TCommandVerb verb;
    bool missingEquals;
    const char* field;
    const char* text;
    bool value;
  };
  // SETBOOL and SETSTRING need an equals sign: without it MissingEquals is set and the field name
  // stays empty. For SETBOOL, "yes" gives false, not an error. A text without its closing quote
  // runs to the end of the command.
  const Case cases[] = {
      {"delete", TCommandVerb::Delete, false, "", "", false},
      {"SETBOOL LinksBack = TRUE", TCommandVerb::SetBool, false, "LinksBack", "", true},
      {"setbool  LinksBack=  true ", TCommandVerb::SetBool, false, "LinksBack", "", true},
      {"setbool LinksBack = yes", TCommandVerb::SetBool, false, "LinksBack", "", false},
      {"SetString Status = 'Other'", TCommandVerb::SetString, false, "Status", "Other", false},
      {"SETSTRING Notes =  \"a = b\" ", TCommandVerb::SetString, false, "Notes", "a = b", false},
      {"SETSTRING Notes = \"open", TCommandVerb::SetString, false, "Notes", "open", false},
      {"SETSTRING Notes", TCommandVerb::SetString, true, "", "", false},
      {"SETBOOL LinksBack true", TCommandVerb::SetBool, true, "", "", false},
      {"RENAME Status = x", TCommandVerb::Ignored, false, "", "", false},
      {"", TCommandVerb::Ignored, false, "", "", false},
  };
  for (const Case& c : cases) {
    const partners::TChangeCommand parsed = partners::ParseChangeCommand(c.command);
    EXPECT_EQ(parsed.Verb, c.verb) << c.command;
    EXPECT_EQ(parsed.MissingEquals, c.missingEquals) << c.command;
    EXPECT_EQ(parsed.FieldName, c.field) << c.command;
    EXPECT_EQ(parsed.Text, c.text) << c.command;
    EXPECT_EQ(parsed.Value, c.value) << c.command;
  }
}

}  // namespace
}  // namespace tuvaro::partners
