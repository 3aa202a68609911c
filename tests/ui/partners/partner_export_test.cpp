// The export manager's cell texts: separated-text cells stay one field of one line, spreadsheet
// texts stay well-formed XML, the format follows the extension.

#include "ui/partners/partner_export.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <string>

namespace tuvaro::ui {
namespace {

struct PartnerExportCellCase {
  const char* Value;
  char Separator;
  const char* Cell;
};

TEST(PartnerExportTest, SeparatedCellsDropQuotesAndQuoteWhatWouldSplitTheLine) {
  const PartnerExportCellCase cases[] = {
      {"Arts & Crafts", ',', "\"Arts & Crafts\""},
      {"say \"hi\"", ',', "\"say hi\""},
      {"\"quoted\"", '\t', "quoted"},
      {"a,b", ',', "\"a,b\""},     // a comma would start another field
      {"a,b", '\t', "\"a,b\""},    // also in tab-separated text, read with commas as well
      {"a;b", ',', "\"a;b\""},     // and a semicolon, which spreadsheets offer beside them
      {"a\tb", '\t', "\"a\tb\""},  // a tab would in tab-separated text
      {"a\tb", ';', "\"a\tb\""},   // and in any other
      {"line\r\nnext", ',', "\"line\r\nnext\""},
      {"Zoë", ',', "Zoë"},
      {"", ',', ""},
  };
  for (const PartnerExportCellCase& c : cases) {
    EXPECT_EQ(SeparatedCell(c.Value, c.Separator), c.Cell) << c.Value;
  }
}

// Titles, keywords and descriptions come from strangers' sites; a spreadsheet must not run them.
TEST(PartnerExportTest, SeparatedCellsThatStartLikeAFormulaStayText) {
  const PartnerExportCellCase cases[] = {
      {"=HYPERLINK(\"http://evil.test/\",\"Click\")", ',',
       "\"'=HYPERLINK(http://evil.test/,Click)\""},
      {"=HYPERLINK(\"http://evil.test/\",\"Click\")", '\t',
       "\"'=HYPERLINK(http://evil.test/,Click)\""},
      {"\"=1+1\"", ',', "'=1+1"},  // the dropped quotes do not hide it
      {"+1", '\t', "'+1"},
      {"-2+3", ',', "'-2+3"},
      {"@SUM(A1)", '\t', "'@SUM(A1)"},
      {"\t=1", ',', "\"'\t=1\""},
      {"\t=1", '\t', "\"'\t=1\""},
      {"\r=1", ',', "\"'\r=1\""},
      {"=cmd|' /C calc'!A0", ',', "\"'=cmd|' /C calc'!A0\""},
      {"a=1", ',', "a=1"},
      {"Smith-Jones", ',', "Smith-Jones"},
      // What follows a separator a spreadsheet splits at is a cell's start: the cell is quoted.
      {"x;=1+1", ',', "\"x;=1+1\""},
      {"x;=1+1", '\t', "\"x;=1+1\""},
      {"x,=1+1", '\t', "\"x,=1+1\""},
      {"x\t=1+1", ';', "\"x\t=1+1\""},
      // Spreadsheets trim leading blanks: the first character that is not one decides.
      {" =1+1", ';', "\"' =1+1\""},
      {"\n@SUM(A1)", ',', "\"'\n@SUM(A1)\""},
      {"\r\n-1", ',', "\"'\r\n-1\""},
      {"  +1", ',', "\"'  +1\""},
      {"x =1", ',', "\"x =1\""},
  };
  for (const PartnerExportCellCase& c : cases) {
    EXPECT_EQ(SeparatedCell(c.Value, c.Separator), c.Cell) << c.Value;
  }
}

TEST(PartnerExportTest, SpreadsheetTextsAreEscapedForXML) {
  EXPECT_EQ(SpreadsheetSafeText("{a|b} <i>\"Tom\" & Jerry</i>"),
            "(a b) &lt;i&gt;&quot;Tom&quot; &amp; Jerry&lt;/i&gt;");
  // Non-ASCII stays UTF-8: named HTML entities such as "&eacute;" are no XML.
  EXPECT_EQ(SpreadsheetSafeText("Café"), "Café");
  EXPECT_EQ(SpreadsheetSafeText("one\r\ntwo\nthree\rfour"), "one&#10;two&#10;three&#10;four");
  EXPECT_EQ(SpreadsheetSafeText(std::string("bell\x07", 5) + "\ttab"), "bell&#9;tab");
}

TEST(PartnerExportTest, TheExtensionNamesTheFormatInAnyLetterCase) {
  EXPECT_EQ(ExportFormatOf("/x/Partners.CSV"), TExportFormat::kCommaSeparated);
  EXPECT_EQ(ExportFormatOf("/x/Partners.tab"), TExportFormat::kTabSeparated);
  EXPECT_EQ(ExportFormatOf("/x/Partners.Xls"), TExportFormat::kXMLSpreadsheet);
  EXPECT_EQ(ExportFormatOf("/x/Partners.txt"), TExportFormat::kNone);
  EXPECT_EQ(ExportFormatOf("/x.csv/Partners"), TExportFormat::kNone);
}

TEST(PartnerExportTest, MailDatesInTheShortDateFormat) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(ShortDateOfTimestamp("20240305143000"), "3/5/24");
  EXPECT_EQ(ShortDateOfTimestamp("20241399000000"), "");
  QLocale::setDefault(before);
}

}  // namespace
}  // namespace tuvaro::ui
