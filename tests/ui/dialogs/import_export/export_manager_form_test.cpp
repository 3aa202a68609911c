// The Export Manager on a seeded project: the field list and its order kept with the project, and
// the exact files it writes from partners holding quotes, separators, line breaks, markup and
// non-ASCII text.

#include "ui/dialogs/import_export/export_manager_form.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <filesystem>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "ui/partners/partner_export.h"
#include "ui/seeded_partners_fixture.h"
#include "ui/support/file_dialogs.h"

namespace tuvaro::ui {
namespace {

// Seeds a project with partners, opens the export window on it and compares the written files byte
// for byte. The field list and the target path live in the current project, so one window can
// store them and a later one read them back. Seeding has to come before OpenForm, which takes its
// partners and project from the main form.
class ExportManagerFormTest : public SeededPartnersTest {
 protected:
  void SetUp() override {
    SeededPartnersTest::SetUp();
    // Exported dates follow the default locale: 20240305120000 is expected as 3/5/24, which
    // another locale would write differently.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    // The default locale belongs to the process, so it goes back to the system's before the base
    // class cleans up.
    QLocale::setDefault(QLocale::system());
    SeededPartnersTest::TearDown();
  }

  // Two partners and the project's field choice; the window started on them.
  void StartOnSeededSite(const std::vector<std::string>& exportName = {}) {
    // The two records differ in each exported column: the first has awkward notes, no email date,
    // relevance 80 and yes for link pages; the second has a comma in its address, no notes, a
    // date, relevance 5 and no.
    SeedSite({{"http://www.arts.test/",
               {{"LinksPageCategory", "Arts & Crafts"},
                {"Notes", "Said \"yes\",\r\nthen <left>"},
                {"LinksBackURL", "http://www.arts.test/links.htm?a=1&b=2"}},
               true,
               true,
               80},
              {"http://www.b.test/?a=1,b=2",
               {{"LinksPageCategory", "Café"}, {"LastEmailDate", "20240305120000"}},
               false,
               false,
               5}},
             [&exportName](core::TProject& project) {
               project.CompanyOrganizationName = "Smith & Sons";
               // Cleared first so that the list holds just the given lines. With no argument it
               // stays empty, as in a new project.
               project.ExportName.Clear();
               for (const std::string& line : exportName) project.ExportName.Add(line);
             });
    // A failed assertion here leaves only this helper; a caller that must stop as well has to wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(Start());
  }

  // One site with the given texts, exported with them and `lastColumn` (an export-list line).
  void StartOnHostileSite(const std::string& linkText, const std::string& description,
                          const std::string& notes, const char* lastColumn) {
    SeedSite({{"http://www.evil.test/",
               {{"LinksPageLinkText", linkText},
                {"LinksPageDescription", description},
                {"Notes", notes}},
               false,
               false,
               0}},
             [lastColumn](core::TProject& project) {
               project.ExportName.Clear();
               for (const char* line : {"Links Page Link Text\tyes", "Links Page Description\tyes",
                                        "Notes\tyes", lastColumn}) {
                 // The order of the lines is the order of the columns, so the caller's field ends
                 // up fourth.
                 project.ExportName.Add(line);
               }
             });
    ASSERT_TRUE(Start());
  }

  // Makes a new window per call, filled from what the project holds at that moment. Opening a
  // second one therefore shows what the first has stored.
  std::unique_ptr<TExportManagerForm> OpenForm() {
    auto form = std::make_unique<TExportManagerForm>(form_.get());
    form->Setup(form_->Partners(), form_->CurrentProject());
    return form;
  }

  // Gives a ticked row a plus and an unticked one a minus, for example "+Status", so that one
  // comparison covers order and ticks.
  static std::vector<std::string> Rows(const TExportManagerForm& form) {
    std::vector<std::string> rows;
    for (int i = 0; i < form.ExportListView->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* item = form.ExportListView->topLevelItem(i);
      rows.push_back((item->checkState(0) == Qt::Checked ? "+" : "-") +
                     item->text(0).toStdString());
    }
    return rows;
  }

  // Makes the row current, as a click would, without changing its tick. The move buttons and the
  // drop act on the current row.
  static void Select(TExportManagerForm& form, int row) {
    form.ExportListView->setCurrentItem(form.ExportListView->topLevelItem(row));
  }

  // Exports the fields below to `name` in the data folder; the file's bytes.
  std::string ExportTo(const std::string& name) {
    // ExportProject writes to the stored path without asking, and the extension of the name picks
    // the format.
    form_->CurrentProject()->ExportPath = DataFile(name);
    OpenForm()->ExportProject();
    return ReadMainFormTestFile(DataFile(name));
  }

  // Six fields are ticked; Domain is listed but not ticked, so a Domain column in the output would
  // show that ticks are ignored.
  static std::vector<std::string> ExportedFields() {
    return {"URL\tyes",       "Links Page Category\tyes",
            "Notes\tyes",     "Last Email Date\tyes",
            "Relevance\tyes", "Include in Link Pages (yes/no)\tyes",
            "Domain\tno"};
  }
};

TEST_F(ExportManagerFormTest, ANewProjectListsTheFourteenFieldsUntickedInTheStandardOrder) {
  StartOnSeededSite();
  const auto form = OpenForm();
  std::vector<std::string> expected;
  for (std::string_view caption : core::ExportFieldCaptions)
    expected.push_back("-" + std::string(caption));
  EXPECT_EQ(Rows(*form), expected);
  // No row is current in a fresh window, so there is nothing to move in either direction.
  EXPECT_FALSE(form->UpBitBtn->isEnabled());
  EXPECT_FALSE(form->DownBitBtn->isEnabled());
}

TEST_F(ExportManagerFormTest, TheProjectsChoiceComesFirstAndMissingFieldsFollowUnticked) {
  StartOnSeededSite({"Status\tyes", "url\tno", "Notes\tYES", "Unknown\tyes"});
  const std::vector<std::string> rows = Rows(*OpenForm());
  // Four lines come from the project, three of them standard fields, and the other eleven of the
  // fourteen are added behind them: 4 + 11 = 15.
  ASSERT_EQ(rows.size(), 15u);  // "url" stands for "URL" (case ignored); "Unknown" is kept
  // Notes is unticked although its line says YES: the field name is compared without regard to
  // case, the tick is not.
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 5),
            (std::vector<std::string>{"+Status", "-url", "-Notes", "+Unknown", "-Domain"}));
  EXPECT_EQ(rows.back(), "-Relevance");
}

TEST_F(ExportManagerFormTest, MovedFieldsAndTicksStayWithTheProjectWhenTheWindowCloses) {
  StartOnSeededSite();
  {
    const auto form = OpenForm();
    // The standard order starts with Domain, Include in Link Pages and Last Email Date and ends
    // with URL. Moving row 1 up puts Include in Link Pages first and Domain second.
    Select(*form, 1);
    EXPECT_TRUE(form->UpBitBtn->isEnabled());
    form->UpBitBtn->click();
    EXPECT_EQ(form->ExportListView->currentItem()->text(0).toStdString(),
              core::ExportFieldCaptions[2]);
    form->ExportListView->topLevelItem(0)->setCheckState(0, Qt::Checked);
    Select(*form, 13);
    // Row 13 is the last of the fourteen, so it cannot go further down.
    EXPECT_FALSE(form->DownBitBtn->isEnabled());
    // A drop swaps two rows and shifts none between them: URL goes from row 13 to row 2 and Last
    // Email Date takes its place at the end.
    form->ExportListViewDragDrop(2);  // URL dropped on the third row: the two change places
    // Dismissing the window stores the list too; there is no separate step to save it.
    form->reject();
  }
  const core::TStringList& saved = form_->CurrentProject()->ExportName;
  ASSERT_EQ(saved.Count(), 14);
  EXPECT_EQ(saved[0], "Include in Link Pages (yes/no)\tyes");
  EXPECT_EQ(saved[1], "Domain\tno");
  EXPECT_EQ(saved[2], "URL\tno");
  EXPECT_EQ(saved[13], "Last Email Date\tno");
  // Read through a new window, which shows that the stored lines also load back with their order
  // and tick.
  EXPECT_EQ(Rows(*OpenForm())[0], "+Include in Link Pages (yes/no)");
}

TEST_F(ExportManagerFormTest, CommaSeparatedKeepsEveryRecordOnItsFields) {
  StartOnSeededSite(ExportedFields());
  // The upper-case extension still selects this format. Values holding a blank, quote, comma or
  // line break are quoted and inner quotes doubled, while the captions go out bare despite their
  // blanks. A missing email date becomes 0 and empty notes leave nothing between the commas.
  EXPECT_EQ(
      ExportTo("Partners.CSV"),
      "URL,Links Page Category,Notes,Last Email Date,Relevance,Include in Link Pages "
      "(yes/no)\r\n"
      "http://www.arts.test/,\"Arts & Crafts\",\"Said \"\"yes\"\",\r\nthen <left>\",0,80,yes\r\n"
      "\"http://www.b.test/?a=1,b=2\",Café,,3/5/24,5,no\r\n");
}

// A spreadsheet may read tab-separated text at commas and semicolons as well.
TEST_F(ExportManagerFormTest, TabSeparatedQuotesWhatHoldsABlankALineBreakOrAnySeparator) {
  StartOnSeededSite(ExportedFields());
  // The second address is quoted for its comma alone, although the separator here is a tab. Café
  // needs no quotes in either format.
  EXPECT_EQ(ExportTo("Partners.tab"),
            "URL\tLinks Page Category\tNotes\tLast Email Date\tRelevance\tInclude in Link Pages "
            "(yes/no)\r\n"
            "http://www.arts.test/\t\"Arts & Crafts\"\t\"Said \"\"yes\"\",\r\nthen "
            "<left>\"\t0\t80\tyes\r\n"
            "\"http://www.b.test/?a=1,b=2\"\tCafé\t\t3/5/24\t5\tno\r\n");
}

TEST_F(ExportManagerFormTest, TextsFromHostileSitesStayTextInSeparatedExports) {
  // A value starting with an equals sign, an at sign or a minus gets an apostrophe in front, so a
  // spreadsheet does not take it for a formula. The relevance of 0 is the program's own number and
  // stays bare.
  ASSERT_NO_FATAL_FAILURE(StartOnHostileSite("=HYPERLINK(\"http://evil.test/\",\"Click\")",
                                             "@SUM(1+1)", "-2+3", "Relevance\tyes"));
  const struct {
    const char* name;
    const char* record;
  } cases[] = {
      // The comma inside the first value quotes it, in tab-separated text too.
      {"Partners.csv",
       "\"'=HYPERLINK(\"\"http://evil.test/\"\",\"\"Click\"\")\",'@SUM(1+1),'-2+3,0\r\n"},
      {"Partners.tab",
       "\"'=HYPERLINK(\"\"http://evil.test/\"\",\"\"Click\"\")\"\t'@SUM(1+1)\t'-2+3\t0\r\n"},
  };
  for (const auto& c : cases) {
    const std::string text = ExportTo(c.name);
    // Skips the caption line, which ends at the first line break, and compares the record alone.
    EXPECT_EQ(text.substr(text.find("\r\n") + 2), c.record) << c.name;
  }
}

TEST_F(ExportManagerFormTest, TheXMLSpreadsheetIsWellFormedWithTypedAndLinkedCells) {
  // The last field does not exist; it still gets a column, with an empty text cell in the record,
  // so the columns stay aligned with the captions.
  StartOnSeededSite({"URL\tyes", "Notes\tyes", "Last Email Date\tyes", "Links Back URL\tyes",
                     "No Such Field\tyes"});
  const std::string xml = ExportTo("Partners.xls");
  // rfind with position 0 can match only at the start, so this tests how the file begins.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\"?>\r\n<Workbook "
                      "xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n",
                      0),
            0u);
  EXPECT_NE(xml.find("  <Author>Smith &amp; Sons</Author>\r\n"), std::string::npos);
  EXPECT_NE(xml.find("<Worksheet ss:Name=\"Partners\">\r\n  <Table>\r\n    <Row>\r\n"),
            std::string::npos);
  // The first record in full: both address fields carry the link style and a target, the missing
  // date is the number 0, and the line break in the notes is written as a character reference.
  EXPECT_NE(
      xml.find("   <Row><Cell ss:StyleID=\"s21\" ss:HRef=\"http://www.arts.test/\"><Data "
               "ss:Type=\"String\">http://www.arts.test/</Data></Cell><Cell><Data "
               "ss:Type=\"String\">Said &quot;yes&quot;,&#10;then &lt;left&gt;</Data></Cell><Cell>"
               "<Data ss:Type=\"Number\">0</Data></Cell><Cell ss:StyleID=\"s21\" "
               "ss:HRef=\"http://www.arts.test/links.htm?a=1&amp;b=2\"><Data ss:Type=\"String\">"
               "http://www.arts.test/links.htm?a=1&amp;b=2</Data></Cell><Cell><Data "
               "ss:Type=\"String\"></Data></Cell></Row>\r\n"),
      std::string::npos)
      << xml;
  const std::string end = "</Row>\r\n  </Table>\r\n</Worksheet>\r\n</Workbook>\r\n";
  EXPECT_EQ(xml.substr(xml.size() - end.size()), end);

  // Parsing the result proves that it is well formed, which the text searches above cannot, and
  // gives the cell texts with their escapes undone.
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  std::vector<std::string> data;
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"Data") {
      data.push_back(reader.readElementText().toStdString());
    }
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString();
  ASSERT_EQ(data.size(), 15u);  // the caption row and two records of five cells
  // With five cells to a row, index 6 is the second cell of the first record, its notes, and index
  // 12 the third cell of the second record, its date.
  EXPECT_EQ(data[6], "Said \"yes\",\nthen <left>");
  EXPECT_EQ(data[12], "3/5/24");
}

// Rows stored from hostile pages before their texts were cleaned: bytes that are not UTF-8,
// control characters and noncharacters would make the whole spreadsheet unreadable.
TEST_F(ExportManagerFormTest, TheXMLSpreadsheetStaysWellFormedWithHostileStoredTexts) {
  // The literal is split after \x01 because a hex escape takes in as many hex digits as follow,
  // and the c of "ctl" is one.
  const std::string hostile =
      "Bad \xC3\x28 \xFF\xFE byte\x1B[31m\x01"
      "ctl \xEF\xBF\xBF end";
  ASSERT_NO_FATAL_FAILURE(StartOnHostileSite(hostile, hostile, hostile, "URL\tyes"));
  const std::string xml = ExportTo("Partners.xls");
  QXmlStreamReader reader(QByteArray::fromStdString(xml));
  std::vector<std::string> data;
  while (!reader.atEnd()) {
    if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"Data") {
      data.push_back(reader.readElementText().toStdString());
    }
  }
  ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << xml;
  ASSERT_EQ(data.size(), 8u);
  // Index 4 is the first cell after the four captions. The stray C3, FF and FE bytes each become a
  // replacement character, the escape and 01 control characters vanish, and so does the
  // noncharacter, leaving two blanks before "end".
  EXPECT_EQ(data[4], "Bad \xEF\xBF\xBD( \xEF\xBF\xBD\xEF\xBF\xBD byte[31mctl  end");
}

TEST_F(ExportManagerFormTest, AnotherExtensionWritesNothing) {
  StartOnSeededSite(ExportedFields());
  // An extension without a format is passed over silently: neither a file nor a message results.
  ExportTo("Partners.txt");
  EXPECT_FALSE(std::filesystem::exists(DataFile("Partners.txt")));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ExportManagerFormTest, AnUnwritableTargetOrAnUnreadableTableIsToldAndWritesNoFile) {
  StartOnSeededSite(ExportedFields());
  // The target's folder does not exist. The export reports the failure and does not create the
  // folder.
  ExportTo("missing/Partners.csv");
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(MessageTexts()[0].rfind(kExportFailedMessage, 0), 0u) << MessageTexts()[0];
  EXPECT_FALSE(std::filesystem::exists(DataFile("missing")));

  // Here the path is writable but the table cannot be read. No CSV may be left behind, not even an
  // empty one that could pass for a finished export.
  form_->CurrentProject()->DatabaseFileName = "DB-No-Such-Table.DAT";
  ExportTo("Partners.csv");
  ASSERT_EQ(MessageTexts().size(), 2u);
  EXPECT_EQ(MessageTexts()[1].rfind(kExportFailedMessage, 0), 0u) << MessageTexts()[1];
  EXPECT_FALSE(std::filesystem::exists(DataFile("Partners.csv")));
}

TEST_F(ExportManagerFormTest, ExportAsksForTheFileWritesItAndClosesTheWindow) {
  StartOnSeededSite({"Relevance\tyes"});
  const auto form = OpenForm();
  // Both answers have to be prepared before exec, which blocks until the window closes. The name
  // has no extension, so the default format adds .xls.
  AnswerSaveDialog(DataFile("Chosen"));  // no project file yet: an XML spreadsheet by default
  AnswerModal<TExportManagerForm>([](TExportManagerForm* shown) { shown->ExportButton->click(); });
  form->exec();
  EXPECT_EQ(form_->CurrentProject()->ExportPath, DataFile("Chosen.xls"));
  // The seeded relevance of 80 shows that the file holds the partners and not just a header.
  EXPECT_NE(ReadMainFormTestFile(DataFile("Chosen.xls")).find("<Data ss:Type=\"Number\">80<"),
            std::string::npos);
  EXPECT_FALSE(form->isVisible());
  EXPECT_EQ(form_->CurrentProject()->ExportName[0], "Relevance\tyes");
}

// Where the save dialog opens for the stored path, what name it offers, and that Cancel keeps
// the stored path: a folder in a home that no longer exists (a data folder carried from another
// account), a folder gone below an existing one, nothing stored, a relative path.
TEST_F(ExportManagerFormTest, TheSaveDialogOpensInTheNearestExistingFolderAndCancelKeepsThePath) {
  StartOnSeededSite({"Relevance\tyes"});
  struct Case {
    std::string stored;
    QString folder;
    QString name;
    int filter;
  };
  // The trailing slash is cut off because absolutePath returns a folder without one.
  const QString data = QString::fromStdString(DataFile("")).chopped(1);
  // The filter numbers count from 1: csv is 1, the default for an empty path is 2 and tab is 3.
  // The gone folders lead back to the data folder that exists above them; the vanished home and
  // the relative path lead to the user's home folder. The offered name drops its extension.
  const Case cases[] = {
      {DataFile("Last.csv"), data, "Last", 1},
      {DataFile("gone/deeper/Partners.tab"), data, "Partners", 3},
      {"/no-such-home-62/ann/Exports/Partners 2024.csv", QDir::homePath(), "Partners 2024", 1},
      {"", QDir::homePath(), "Export", 2},
      {"Exports/Relative.csv", QDir::homePath(), "Relative", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    form_->CurrentProject()->ExportPath = c.stored;
    const auto form = OpenForm();
    QString folder;
    QString name;
    QString filter;
    // Has to be set up before the click below, which does not return while the dialog is open. It
    // notes what the dialog offers and then cancels it.
    AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
      folder = dialog->directory().absolutePath();
      name = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
      filter = dialog->selectedNameFilter();
      static_cast<QDialog*>(dialog)->reject();
    });
    form->ExportButtonClick();
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(name, c.name);
    // The table counts filters from 1 and the list from 0, hence the subtraction.
    EXPECT_EQ(filter, FileDialogNameFilters(form->SaveDialog1.Filter).at(c.filter - 1));
    EXPECT_EQ(form_->CurrentProject()->ExportPath, c.stored);
  }
  EXPECT_FALSE(std::filesystem::exists(DataFile("Last.csv")));
}

// An export that fails (the partner table cannot be read) is told and leaves the window open
// with the fields as the user ticked them, for another try.
TEST_F(ExportManagerFormTest, AFailedExportKeepsTheWindowAndItsChoices) {
  StartOnSeededSite({"Relevance\tyes", "URL\tyes"});
  form_->CurrentProject()->DatabaseFileName = "DB-No-Such-Table.DAT";
  const auto form = OpenForm();
  // The save dialog is answered as usual, so the failure comes from the unreadable table after a
  // target was chosen.
  AnswerSaveDialog(DataFile("Partners.csv"));
  AnswerModal<TExportManagerForm>([](TExportManagerForm* shown) {
    shown->ExportButton->click();
    EXPECT_TRUE(shown->isVisible());
    // The failed export leaves the window open, so it has to be closed here or exec would not
    // return.
    shown->CloseButton->click();
  });
  form->exec();
  ASSERT_EQ(MessageTexts().size(), 1u);
  EXPECT_EQ(MessageTexts()[0].rfind(kExportFailedMessage, 0), 0u) << MessageTexts()[0];
  const std::vector<std::string> rows = Rows(*form);
  ASSERT_GE(rows.size(), 3u);
  // The two chosen fields come first, still ticked and in the user's order, followed by the first
  // of the added standard fields.
  EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 3),
            (std::vector<std::string>{"+Relevance", "+URL", "-Domain"}));
  EXPECT_FALSE(std::filesystem::exists(DataFile("Partners.csv")));
}

TEST_F(ExportManagerFormTest, NothingTickedIsToldAndNoDialogOpens) {
  StartOnSeededSite();
  // No answer to a dialog is prepared, so the window has to notice the empty choice before it asks
  // for a file.
  OpenForm()->ExportButtonClick();
  EXPECT_EQ(MessageTexts(), std::vector<std::string>{std::string(kNoExportFieldCheckedMessage)});
}

}  // namespace
}  // namespace tuvaro::ui
