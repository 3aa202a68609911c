// The export manager's cell texts: separated-text cells stay one field of one line, spreadsheet
// texts stay well-formed XML, the format follows the extension.

#include "ui/partners/partner_export.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "partners/partner_record.h"
#include "support/patience.h"
#include "support/temporary_folder.h"
#include "ui/partners/grid_export.h"

namespace tuvaro::ui {
namespace {

struct PartnerExportCellCase {
  const char* Value;
  char Separator;
  const char* Cell;
};

TEST(PartnerExportTest, SeparatedCellsKeepQuotesAndQuoteWhatWouldSplitTheLine) {
  const PartnerExportCellCase cases[] = {
      {"Arts & Crafts", ',', "\"Arts & Crafts\""},
      {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
      {"\"quoted\"", '\t', "\"\"\"quoted\"\"\""},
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

// Titles, keywords and descriptions come from strangers' sites; a spreadsheet must not run them,
// wherever it starts a cell: at the value's start or after any separator it may split at.
TEST(PartnerExportTest, SeparatedCellsThatStartLikeAFormulaStayText) {
  const PartnerExportCellCase cases[] = {
      {"=HYPERLINK(\"http://evil.test/\",\"Click\")", ',',
       "\"'=HYPERLINK(\"\"http://evil.test/\"\",\"\"Click\"\")\""},
      {"\"=1+1\"", ',', "\"\"\"'=1+1\"\"\""},  // quotes before it do not hide it
      {"+1", '\t', "'+1"},
      {"-2+3", ',', "'-2+3"},
      {"@SUM(A1)", '\t', "'@SUM(A1)"},
      {"\t=1", ',', "\"\t'=1\""},
      {"\r=1", '\t', "\"\r'=1\""},
      {"=cmd|' /C calc'!A0", ',', "\"'=cmd|' /C calc'!A0\""},
      {"a=1", ',', "a=1"},
      {"Smith-Jones", ',', "Smith-Jones"},
      {"x;=1+1;y", ',', "\"x;'=1+1;y\""},
      {"x,=1+1", '\t', "\"x,'=1+1\""},
      {"x\t=1+1", ';', "\"x\t'=1+1\""},
      {"x, -2+3", ';', "\"x, '-2+3\""},  // a reader may trim the blank after the comma
      {" =1+1", ';', "\" '=1+1\""},
      {"\n@SUM(A1)", ',', "\"\n'@SUM(A1)\""},
      {"x;\"=1\"", ',', "\"x;\"\"'=1\"\"\""},
  };
  for (const PartnerExportCellCase& c : cases) {
    EXPECT_EQ(SeparatedCell(c.Value, c.Separator), c.Cell) << c.Value;
  }
}

// A spreadsheet trims control characters before a cell's text as it trims blanks, so a NUL, an
// escape or a bell before the formula's first character hides nothing.
TEST(PartnerExportTest, ControlCharactersBeforeAFormulaDoNotHideIt) {
  using namespace std::string_literals;
  const struct {
    std::string value;
    std::string safe;
  } cases[] = {
      {"\0=1+1"s, "\0'=1+1"s},
      {"\x01+1", "\x01'+1"},
      {"\x1b[0m-2+3", "\x1b[0m-2+3"},  // the bracket is text: no formula follows it
      {"\x1b-2+3", "\x1b'-2+3"},
      {"\a @SUM(A1)", "\a '@SUM(A1)"},
      {"\x7f\x1f\"=1", "\x7f\x1f\"'=1"},
      {"x;\0\0=1"s, "x;\0\0'=1"s},
      {"a\x01=1", "a\x01=1"},  // inside ordinary text nothing begins a cell
  };
  for (const auto& c : cases) EXPECT_EQ(FormulaSafeText(c.value), c.safe) << c.value;
}

// Ordinary text with dashes, plus signs, at signs and equals signs after blanks comes out as
// stored: no spreadsheet splits a file at blanks unless asked.
TEST(PartnerExportTest, SeparatedCellsKeepOrdinaryTextAsWritten) {
  const PartnerExportCellCase cases[] = {
      {"Gardening - tools", ',', "\"Gardening - tools\""},
      {"Phone: +49 30 1234567", '\t', "\"Phone: +49 30 1234567\""},
      {"Книги - лучшие +7 495", ';', "\"Книги - лучшие +7 495\""},
      {"Write to us @ the desk", ',', "\"Write to us @ the desk\""},
      {"2 + 2 = 4", '\t', "\"2 + 2 = 4\""},
      {"Smith-Jones", ',', "Smith-Jones"},
  };
  for (const PartnerExportCellCase& c : cases) {
    EXPECT_EQ(SeparatedCell(c.Value, c.Separator), c.Cell) << c.Value;
  }
}

// A stored value and what a reader gives back of it: from the partner file at its own separator,
// and from the grid's text, where tabs and line breaks are blanks.
struct ExportReadingCase {
  std::string Stored;
  std::string Read;
  std::string ReadFromGrid;
};

// Every text export (the partner file with commas and with tabs, the grid's text) read as a
// spreadsheet may read it: with Python's csv reader at commas, semicolons and tabs. No field
// begins a formula, also after the blanks and quotes a reader may drop; read at the file's own
// separator, every record gives its values back: ordinary text exactly as stored, text that
// would begin a formula after its guard.
TEST(PartnerExportTest, NoTextExportHoldsAFormulaWhateverTheSeparatorItIsReadWith) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const std::vector<ExportReadingCase> cases = {
      {"Gardening - tools", "Gardening - tools", "Gardening - tools"},
      {"Phone: +49 30 1234567", "Phone: +49 30 1234567", "Phone: +49 30 1234567"},
      {"Книги - лучшие +7 495", "Книги - лучшие +7 495", "Книги - лучшие +7 495"},
      {"Mail info @ site.test = fast", "Mail info @ site.test = fast",
       "Mail info @ site.test = fast"},
      {"Smith-Jones, Gardening - tools", "Smith-Jones, Gardening - tools",
       "Smith-Jones, Gardening - tools"},
      {"Best site -2+3 here", "Best site -2+3 here", "Best site -2+3 here"},
      {"say \"=1+1\" now", "say \"=1+1\" now", "say \"=1+1\" now"},
      {"x;=1+1;y", "x;'=1+1;y", "x;'=1+1;y"},
      {"=HYPERLINK(\"http://evil.test/?\"&A1,\"Click\")",
       "'=HYPERLINK(\"http://evil.test/?\"&A1,\"Click\")",
       "'=HYPERLINK(\"http://evil.test/?\"&A1,\"Click\")"},
      {"=CHAR(61)&CHAR(72)", "'=CHAR(61)&CHAR(72)", "'=CHAR(61)&CHAR(72)"},
      {"a,@SUM(A1)", "a,'@SUM(A1)", "a,'@SUM(A1)"},
      {"a, -1", "a, '-1", "a, '-1"},
      {"tab\t+1", "tab\\t'+1", "tab +1"},
      {"line\r\n=1+1", "line\\r\\n'=1+1", "line =1+1"},
      {"line\r-1", "line\\r'-1", "line -1"},
      {"\"=1+1\"", "\"'=1+1\"", "\"'=1+1\""},
      {"x;\"=1+1\";y", "x;\"'=1+1\";y", "x;\"'=1+1\";y"},
      {" =1", " '=1", " '=1"},
      {"\t=1", "\\t'=1", " '=1"},
      {"\r@A1", "\\r'@A1", " '@A1"},
      {"a;;\"\"\";-1", "a;;\"\"\";'-1", "a;;\"\"\";'-1"},
      {std::string("\0=1+1", 5), std::string("\0'=1+1", 6), std::string("\0'=1+1", 6)},
      {"\x1b\x07+1", "\x1b\x07'+1", "\x1b\x07'+1"},
      {"x,\x7f@A1", "x,\x7f'@A1", "x,\x7f'@A1"},
  };
  const core::TProject project("Alpha");
  const std::vector<std::string> captions = {"Links Page Description", "Relevance"};
  TPartnerExportDocument comma(TExportFormat::kCommaSeparated, captions, project, "x");
  TPartnerExportDocument tab(TExportFormat::kTabSeparated, captions, project, "x");
  TGridTexts grid{"Alpha", {"Description"}, {}};
  for (const ExportReadingCase& c : cases) {
    partners::TPartnerRecord record;
    record.LinksPageDescription = c.Stored;
    record.Relevance = 100;
    comma.AddRecord(record);
    tab.AddRecord(record);
    grid.Rows.push_back({c.Stored});
  }
  const test_support::TemporaryFolder folder;
  const struct {
    std::string path;
    std::string text;
    char separator;
    bool isGrid;
  } files[] = {{folder.File("partners.csv"), comma.Finish(), ',', false},
               {folder.File("partners.tab"), tab.Finish(), '\t', false},
               {folder.File("grid.txt"), GridAsText(grid), '\t', true}};
  const char* const kReader = R"(
import csv, sys
path, own = sys.argv[1], sys.argv[2]
for separator in [',', ';', '\t']:
    with open(path, newline='', encoding='utf-8') as f:
        for row in csv.reader(f, delimiter=separator):
            for field in row:
                bare = field.lstrip(''.join(map(chr, range(0x21))) + '\x7f"')
                if bare[:1] in ('=', '+', '-', '@'):
                    print('formula at %r: %r' % (separator, field))
with open(path, newline='', encoding='utf-8') as f:
    for row in list(csv.reader(f, delimiter=own))[1:]:
        print('row ' + '|'.join(row).replace('\r', '\\r').replace('\n', '\\n').replace('\t', '\\t'))
)";
  for (const auto& file : files) {
    SCOPED_TRACE(file.path);
    std::ofstream(file.path, std::ios::binary) << file.text;
    QProcess python;
    python.start("/usr/bin/python3", {"-c", kReader, QString::fromStdString(file.path),
                                      QString(QChar(file.separator))});
    ASSERT_TRUE(python.waitForFinished(test_support::kPatienceMs));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    std::size_t rows = 0;
    for (const QString& line : lines) {
      if (line.startsWith("formula")) ADD_FAILURE() << line.toStdString();
      if (!line.startsWith("row ") || rows >= cases.size()) continue;
      const ExportReadingCase& c = cases[rows++];
      EXPECT_EQ(line.toStdString(), "row " + (file.isGrid ? c.ReadFromGrid : c.Read + "|100"));
    }
    EXPECT_EQ(rows, cases.size());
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
