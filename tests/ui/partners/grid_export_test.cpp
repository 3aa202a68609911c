// The partner grid's exporters on a small grid holding markup, separators, line breaks and
// non-ASCII text.

#include "ui/partners/grid_export.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardItemModel>
#include <QXmlStreamReader>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file_io.h"
#include "support/patience.h"
#include "support/qt_application.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

// Opens in binary mode so that CR LF pairs and ZIP bytes arrive unchanged. A file that cannot be
// opened reads as an empty string, so the comparison in the calling test fails instead of
// throwing.
std::string ReadGridExportFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every test starts from the same two rows of three columns. The second row's text holds a tab and
// a CR LF, which each format renders in its own way: blanks in the text export, a kept tab and a
// `<br>` in HTML, a kept tab and a bare LF when the XML is read back.
class GridExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    model_.setHorizontalHeaderLabels({"URL", "Link Text", "Links Back"});
    AddRow("www.a.test/?x=1&y=2", "<b>Tom & \"Jerry\"</b>", true);
    AddRow("www.b.test", "Café\tBar\r\nnext line", false);
  }

  // The third item gets a check state but no text, so the "True" and "False" the tests expect must
  // come from the check state. The model takes ownership of the items.
  void AddRow(const char* url, const char* text, bool linksBack) {
    auto* check = new QStandardItem;
    check->setCheckable(true);
    check->setCheckState(linksBack ? Qt::Checked : Qt::Unchecked);
    model_.appendRow({new QStandardItem(QString::fromUtf8(url)),
                      new QStandardItem(QString::fromUtf8(text)), check});
  }

  // Reads the model anew on each call, so a test that changes rows first exports the changed rows.
  // The result is the caller's own value, which is how the HTML test can set a title on it.
  TGridTexts Grid() const { return GridTextsOf(model_); }

  QStandardItemModel model_;
  test_support::TemporaryFolder folder_;
};

// Blanks alone do not make a cell quoted: `Café Bar next line` stands bare, with its CR LF turned
// into one blank, while the cell holding quote marks is wrapped and its quotes are doubled.
TEST_F(GridExportTest, TheTextExportSeparatesColumnsWithATabAndKeepsEveryRowOnOneLine) {
  EXPECT_EQ(GridAsText(Grid()),
            "URL\tLink Text\tLinks Back\r\n"
            "www.a.test/?x=1&y=2\t\"<b>Tom & \"\"Jerry\"\"</b>\"\tTrue\r\n"
            "www.b.test\tCafé Bar next line\tFalse\r\n");
}

TEST_F(GridExportTest, TheTextExportKeepsTextsThatStartLikeAFormulaText) {
  // Removing the rows leaves the header labels in place, so the expected text still begins with
  // the header line.
  model_.removeRows(0, model_.rowCount());
  AddRow("www.evil.test", "=HYPERLINK(\"http://evil.test/\")", false);
  AddRow("-1+2", "@SUM(A1)", true);
  // The apostrophe goes directly before the formula character, not at the start of the cell: the
  // tab becomes a blank and `=1` after it gives ` '=1`. In the next row the guard follows the
  // semicolon inside the cell, giving `x;'=1+1`.
  AddRow("\t=1", "+cmd", false);
  AddRow("x;=1+1", " =2+2", false);
  AddRow("a,@SUM(A1)", "\r\n-3", false);
  EXPECT_EQ(GridAsText(Grid()),
            "URL\tLink Text\tLinks Back\r\n"
            "www.evil.test\t\"'=HYPERLINK(\"\"http://evil.test/\"\")\"\tFalse\r\n"
            "'-1+2\t'@SUM(A1)\tTrue\r\n"
            " '=1\t'+cmd\tFalse\r\n"
            "\"x;'=1+1\"\t '=2+2\tFalse\r\n"
            "\"a,'@SUM(A1)\"\t '-3\tFalse\r\n");
}

TEST_F(GridExportTest, TheHTMLExportIsTitledWithTheProjectAndEscapesMarkup) {
  TGridTexts grid = Grid();
  grid.Title = "Roses & <Tulips>";
  EXPECT_EQ(
      GridAsHTML(grid),
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n"
      "<title>Roses &amp; &lt;Tulips&gt;</title>\r\n</head>\r\n<body>\r\n<table border=\"1\">\r\n"
      "<tr><th>URL</th><th>Link Text</th><th>Links Back</th></tr>\r\n"
      "<tr><td>www.a.test/?x=1&amp;y=2</td><td>&lt;b&gt;Tom &amp; &quot;Jerry&quot;&lt;/b&gt;"
      "</td><td>True</td></tr>\r\n"
      "<tr><td>www.b.test</td><td>Café\tBar<br>next line</td><td>False</td></tr>\r\n"
      "</table>\r\n</body>\r\n</html>\r\n");
}

TEST_F(GridExportTest, TheXMLExportIsWellFormedAndGivesTheTextsBack) {
  const std::string xml = GridAsXML(Grid());
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  std::vector<std::pair<std::string, std::string>> cells;
  // The reader also reports its end on malformed input, so the loop stops there and the error
  // check after it tells the two cases apart.
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"Cell") {
      const std::string column = reader.attributes().value("Column").toString().toStdString();
      cells.emplace_back(column, reader.readElementText().toStdString());
    }
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << xml;
  // Two rows of three columns give six cells, the header texts being found only in the Column
  // attributes. A cell's index is row * 3 + column, so 4 is the link text of the second row. The
  // assertion must come before the indexing.
  ASSERT_EQ(cells.size(), 6u);
  using GridExportCell = std::pair<std::string, std::string>;
  EXPECT_EQ(cells[1], GridExportCell("Link Text", "<b>Tom & \"Jerry\"</b>"));
  EXPECT_EQ(cells[4].second, "Café\tBar\nnext line");
  EXPECT_EQ(cells[5], GridExportCell("Links Back", "False"));
}

TEST_F(GridExportTest, TheWorkbookHoldsTheTexts) {
  const std::string path = folder_.File("grid.xlsx");
  SaveGridExport(Grid(), TGridExportKind::kExcel, path);
  const std::string bytes = ReadGridExportFile(path);
  // An .xlsx file is a ZIP archive, which starts with this signature. Checking it first means it
  // is still tested where Python is absent and the rest is skipped.
  ASSERT_EQ(bytes.substr(0, 4), std::string("PK\x03\x04", 4));
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  QProcess python;
  python.start("/usr/bin/python3",
               {"-c",
                "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                "sys.stdout.write(z.read('xl/sharedStrings.xml').decode('utf-8'))",
                QString::fromStdString(path)});
  ASSERT_TRUE(python.waitForFinished(test_support::kPatienceMs));
  const std::string strings = python.readAllStandardOutput().toStdString();
  // Quotes need no escaping in XML element text, so they stay plain here, unlike in the HTML
  // export.
  EXPECT_NE(strings.find("&lt;b&gt;Tom &amp; \"Jerry\"&lt;/b&gt;"), std::string::npos) << strings;
  EXPECT_NE(strings.find("Café"), std::string::npos) << strings;
  // The angle brackets make this match a whole string, showing that the check box was stored as
  // the text "True".
  EXPECT_NE(strings.find(">True<"), std::string::npos) << strings;
}

// The process's number format while it lives: the user's locale, as the program runs under it.
class TProcessLocale {
 public:
  // Passing null only queries the locale. The returned buffer may be overwritten by the next
  // setlocale call, so the name is copied before the body switches.
  explicit TProcessLocale(const char* name) : previous_(setlocale(LC_ALL, nullptr)) {
    // For a locale the system lacks, setlocale returns null and changes nothing.
    available_ = setlocale(LC_ALL, name) != nullptr;
  }
  ~TProcessLocale() { setlocale(LC_ALL, previous_.c_str()); }
  bool Available() const { return available_; }

 private:
  std::string previous_;
  bool available_ = false;
};

// Under a locale with a decimal comma the workbook still holds numbers a spreadsheet program
// reads: openpyxl refuses "0,7" as a page margin.
TEST_F(GridExportTest, TheWorkbookIsTheSameUnderEveryLocale) {
  std::string missing;
  const bool openpyxl = QProcess::execute("/usr/bin/python3", {"-c", "import openpyxl"}) == 0;
  for (const char* locale : {"de_DE.UTF-8", "ru_RU.UTF-8"}) {
    SCOPED_TRACE(locale);
    std::string path;
    {
      // The locale applies to the whole process, so this scope ends right after the export. The
      // destructor also restores it when the `continue` or a failed assertion leaves early.
      const TProcessLocale user(locale);
      if (!user.Available()) {
        missing += std::string(missing.empty() ? "" : ", ") + locale;
        continue;
      }
      // 0.5 must format as `0,500000`, with the comma at index 1. Otherwise the checks below would
      // pass without testing anything.
      ASSERT_EQ(std::to_string(0.5).find(','), 1u) << "the locale formats with a decimal comma";
      path = folder_.File(std::string(locale) + ".xlsx");
      SaveGridExport(Grid(), TGridExportKind::kExcel, path);
    }
    QProcess python;
    python.start("/usr/bin/python3",
                 {"-c",
                  "import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                  "sys.stdout.write(z.read('xl/worksheets/sheet1.xml').decode('utf-8'))",
                  QString::fromStdString(path)});
    ASSERT_TRUE(python.waitForFinished(test_support::kPatienceMs));
    const std::string sheet = python.readAllStandardOutput().toStdString();
    EXPECT_NE(sheet.find("left=\"0.7\""), std::string::npos) << sheet;
    EXPECT_EQ(sheet.find("0,7"), std::string::npos) << sheet;
    if (!openpyxl) continue;
    QProcess reader;
    reader.start("/usr/bin/python3",
                 {"-c",
                  "import sys, openpyxl; s = openpyxl.load_workbook(sys.argv[1]).active; "
                  "print(s.page_margins.left, s['A2'].value)",
                  QString::fromStdString(path)});
    ASSERT_TRUE(reader.waitForFinished(test_support::kPatienceMs));
    EXPECT_EQ(reader.exitCode(), 0) << reader.readAllStandardError().toStdString();
    // Row 1 holds the headers, so A2 is the URL of the first partner.
    EXPECT_EQ(reader.readAllStandardOutput().toStdString(), "0.7 www.a.test/?x=1&y=2\n");
  }
  // Skipping waits until after the loop, so a missing locale does not keep the other from being
  // checked.
  if (!missing.empty()) {
    GTEST_SKIP() << "locale not generated here (tools/setup.sh generates it): " << missing;
  }
  if (!openpyxl) GTEST_SKIP() << "python3-openpyxl is not installed: the sheet XML was checked";
}

// A file's name and its content agree: a spreadsheet program picks its reader by the name.
TEST_F(GridExportTest, TheExcelExportWritesTheWorkbookItsNameSays) {
  const struct {
    const char* name;
    std::string firstBytes;
  } cases[] = {
      {"grid.xls", "<?xml version=\"1.0\"?>\r\n<Workbook "},
      {"GRID.XLS", "<?xml version=\"1.0\"?>\r\n<Workbook "},
      {"grid.xlsx", std::string("PK\x03\x04", 4)},
  };
  // The export kind is the same for all three files, so only the extension, in either letter case,
  // selects the format.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_.File(c.name);
    SaveGridExport(Grid(), TGridExportKind::kExcel, path);
    EXPECT_EQ(ReadGridExportFile(path).substr(0, c.firstBytes.size()), c.firstBytes);
  }
}

TEST_F(GridExportTest, TheXMLSpreadsheetIsWellFormedAndGivesTheTextsBack) {
  const std::string sheet = GridAsXMLSpreadsheet(Grid(), "Partners & Co");
  QXmlStreamReader reader(QByteArray::fromStdString(sheet));
  std::vector<std::string> texts;
  QString sheetName;
  while (!reader.atEnd()) {
    if (reader.readNext() != QXmlStreamReader::StartElement) continue;
    if (reader.name() == u"Worksheet") sheetName = reader.attributes().value("ss:Name").toString();
    if (reader.name() == u"Data") texts.push_back(reader.readElementText().toStdString());
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << sheet;
  EXPECT_EQ(sheetName, "Partners & Co");
  // Here the headers are cells too: 3 + 2 * 3 = 9. Index 4 is therefore the first row's link text
  // and 7 the second row's.
  ASSERT_EQ(texts.size(), 9u);
  EXPECT_EQ(texts[0], "URL");
  EXPECT_EQ(texts[4], "<b>Tom & \"Jerry\"</b>");
  EXPECT_EQ(texts[7], "Café\tBar\nnext line");
  EXPECT_EQ(texts[8], "False");
}

TEST_F(GridExportTest, AnUnwritableTargetRaisesAndLeavesNoFile) {
  // The folder `missing` is never created, so the file cannot be opened for either kind.
  const std::string path = folder_.File("missing/grid.txt");
  for (TGridExportKind kind : {TGridExportKind::kText, TGridExportKind::kExcel}) {
    EXPECT_THROW(SaveGridExport(Grid(), kind, path), platform::FileError);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

}  // namespace
}  // namespace tuvaro::ui
