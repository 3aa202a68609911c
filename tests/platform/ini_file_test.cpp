/*
 * Checks how INI text is read, edited and written back. Most tests load text through the fixture,
 * or start from an empty IniFile, and then compare single values, the contents in memory or the
 * bytes on disk. Edits stay in memory until Save. What was not edited must keep its bytes, and
 * names or values that a line could not give back unchanged are refused at Write.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>

#include "support/temporary_folder.h"

namespace tuvaro::platform {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  IniFile LoadText(const std::string& text) {
    SaveWholeFile(path_, text);
    return IniFile::Load(path_);
  }
  std::string FileText() { return ReadWholeFile(path_).value(); }

  test_support::TemporaryFolder folder_;
  // Built from folder_, so it must stay declared after it.
  std::string path_ = folder_.File("Options.ini");
};

TEST_F(IniFileTest, ReadsWithProfileRules) {
  // Blanks around names and values are dropped, then one matching pair of quotes, so the blanks
  // inside "  spaced  " survive. Half has no closing quote and keeps its opening one.
  const IniFile ini = LoadText(
      "; options\r\n"
      "[TUVARO]\r\n"
      "  Proxy Server  =  proxy.example  \r\n"
      "Quoted=\"  spaced  \"\r\n"
      "Single='x'\r\n"
      "Half=\"x\r\n"
      "Twice=first\r\n"
      "TWICE=second\r\n"
      "Empty=\r\n"
      "no equals sign\r\n"
      "[Other]\r\n"
      "Twice=other\r\n"
      "[tuvaro]\r\n"
      "Later=hidden\r\n");
  struct Case {
    std::string section, key;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"TUVARO", "Proxy Server", "proxy.example"},
      {"tuvaro", "PROXY SERVER", "proxy.example"},  // names in another letter case
      {"TUVARO", "Quoted", "  spaced  "},
      {"TUVARO", "Single", "x"},
      {"TUVARO", "Half", "\"x"},
      {"TUVARO", "Twice", "first"},  // first key wins
      {"TUVARO", "Empty", ""},
      {"TUVARO", "Later", std::nullopt},  // first section wins
      {"Other", "Twice", "other"},
      {"TUVARO", "Missing", std::nullopt},
      {"Missing", "Twice", std::nullopt},
      {"TUVARO", "no equals sign", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.Read(c.section, c.key), c.expected) << c.section << "/" << c.key;
  }
  EXPECT_EQ(ini.ReadString("TUVARO", "Missing", "default"), "default");
  EXPECT_TRUE(ini.SectionExists("OTHER"));
  EXPECT_FALSE(ini.SectionExists("Missing"));
  // Keys come in file order and in their written spelling. TWICE repeats Twice and is not listed
  // again, a line without an equals sign is no key, and Later belongs to the second section of
  // that name.
  EXPECT_EQ(ini.ReadKeys("Tuvaro"), (std::vector<std::string>{"Proxy Server", "Quoted", "Single",
                                                              "Half", "Twice", "Empty"}));
}

TEST_F(IniFileTest, UnchangedFileSavesByteForByte) {
  // Mixed line ends, odd spacing and a last line without an end would all be lost if saving
  // rebuilt the text from parsed values.
  const std::string text =
      "\r\n; comment\r\n[A]\r\nk = v \r\nunknown=kept\n\n# other comment\r\n[B]\r\nx=\"q\"";
  LoadText(text).Save();
  EXPECT_EQ(FileText(), text);
}

TEST_F(IniFileTest, UpdatesInPlaceAndKeepsEverythingElse) {
  IniFile ini = LoadText(
      "; keep me\r\n"
      "[Main]\r\n"
      "Key = old\r\n"
      "Unknown=kept\r\n"
      "\r\n"
      "[Next]\r\n"
      "n=1");
  // The line keeps its own spelling "Key" and the blanks around the equals sign; only the value
  // changes.
  ini.Write("MAIN", "key", "new");
  // A new key goes after the section's last key, before the blank line that separates it from
  // [Next].
  ini.Write("main", "Added", "a");
  // "n=1" ends the file without a line end, so one has to be added before "m=2" can follow.
  ini.Write("Next", "m", "2");
  ini.Write("New Section", "k", "v");
  ini.Save();
  EXPECT_EQ(FileText(),
            "; keep me\r\n"
            "[Main]\r\n"
            "Key = new\r\n"
            "Unknown=kept\r\n"
            "Added=a\r\n"
            "\r\n"
            "[Next]\r\n"
            "n=1\r\n"
            "m=2\r\n"
            "[New Section]\r\n"
            "k=v\r\n");
}

TEST_F(IniFileTest, WrittenValuesReadBackByteForByte) {
  // Written bare, many of these would change on reading: " lead" would lose its blank and
  // "'single'" its quotes.
  const std::string values[] = {"",         " lead",  "trail\t", "\"quoted\"",
                                "'single'", "\"half", "a=b;c",   "ümlaut €",
                                "  ",       "\"",     "x\"",     "'mixed\""};
  IniFile ini(path_);
  for (size_t i = 0; i < std::size(values); ++i) ini.Write("S", "k" + std::to_string(i), values[i]);
  ini.Save(FileAccess::Private);
  const IniFile reread = IniFile::Load(path_);
  for (size_t i = 0; i < std::size(values); ++i) {
    EXPECT_EQ(reread.Read("S", "k" + std::to_string(i)), values[i]) << i;
  }
  struct stat info {};
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, RefusesWhatALineCannotHold) {
  IniFile ini(path_);
  // Each name would be read back as something else or is not valid text: "a=b" would split into
  // key "a", ";k" would be a comment, "k " would lose its blank, and the byte FF never occurs in
  // UTF-8.
  const std::pair<std::string, std::string> names[] = {
      {"", "k"},   {"S]", "k"}, {" S", "k"}, {"S", ""},    {"S", "a=b"},
      {"S", "[k"}, {"S", ";k"}, {"S", "k "}, {"S\n", "k"}, {"S", "\xFF"}};
  for (const auto& [section, key] : names) {
    EXPECT_THROW(ini.Write(section, key, "v"), std::invalid_argument) << section << "/" << key;
  }
  EXPECT_THROW(ini.Write("S", "k", "two\r\nlines"), std::invalid_argument);
  EXPECT_THROW(ini.Write("S", "k", "\xC3("), std::invalid_argument);
  // A refused write must not leave even the header of section S behind.
  EXPECT_EQ(ini.Contents(), "");
}

TEST_F(IniFileTest, DeletesKeysAndSections) {
  IniFile ini = LoadText("[A]\nx=1\ny=2\n[B]\nz=3\n[C]\n");
  // Names match in either letter case, and deleting a missing key or section changes nothing.
  ini.DeleteKey("a", "X");
  ini.EraseSection("b");
  ini.DeleteKey("Missing", "x");
  ini.EraseSection("Missing");
  EXPECT_EQ(ini.Contents(), "[A]\ny=2\n[C]\n");
}

TEST_F(IniFileTest, MissingFileIsEmptyAndWindows1252IsConverted) {
  EXPECT_FALSE(IniFile::Load(folder_.File("none.ini")).SectionExists("A"));
  // The lone byte FC is not valid UTF-8, so the text is taken as Windows-1252: FC becomes C3 BC,
  // and 80, the euro sign, becomes E2 82 AC.
  const IniFile ini = LoadText("[A]\r\nName=M\xFCller \x80\r\n");
  EXPECT_EQ(ini.Read("A", "Name"), "M\xC3\xBCller \xE2\x82\xAC");
}

TEST_F(IniFileTest, FailedSaveIsReported) {
  IniFile ini(folder_.File("missing-folder/Options.ini"));
  // Succeeds without the folder, since only Save touches the disk.
  ini.Write("A", "k", "v");
  EXPECT_THROW(ini.Save(), FileError);
}

}  // namespace
}  // namespace tuvaro::platform
