// The main window's export commands: the grid saved through the "Export List" items, the Export
// Manager opened from the Tools menu, and the partner table returned to its state after a run over
// every partner.

#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QXmlStreamReader>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "dataset/dataset.h"
#include "dataset/field.h"
#include "ui/dialogs/import_export/export_manager_form.h"
#include "ui/main_window/commands/export_commands.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/seeded_partners_fixture.h"

namespace tuvaro::ui {
namespace {

// Each test seeds partners, starts the main window and drives it through its named menu actions,
// then checks what is left on disk, in the project or in the grid. The answer to a dialog is set
// up before the action that opens it is triggered, and the result is read straight after the
// trigger, so a command has to finish before trigger() returns. The export tests share the same
// two partners, whose texts hold markup, quotes, a tab, a comma and a non-ASCII letter, so that
// each format has to show its own escaping.
class MainFormExportTest : public SeededPartnersTest {
 protected:
  void StartOnTwoPartners() {
    // After the fields come links back, inclusion in the link pages and relevance. The 5% partner
    // is seeded first but expected second, as the grid puts the 80% one on top.
    SeedSite({{"http://www.b.test/?a=1,b=2",
               {{"LinksPageLinkText", "Tom & \"Jerry\"\tTV"}, {"LinksPageCategory", "Café"}},
               true,
               false,
               5},
              {"http://www.arts.test/", {{"LinksPageLinkText", "<b>Arts</b>"}}, false, true, 80}});
    ASSERT_TRUE(Start());
  }

  void Trigger(const char* item) { Find<QAction>(item)->trigger(); }
};

TEST_F(MainFormExportTest, TheTextExportSavesEveryRowAsTheGridShowsIt) {
  StartOnTwoPartners();
  // The name is given without an extension; the command adds its own, here .txt.
  AnswerSaveDialog(DataFile("Grid"));
  Trigger("MenuExportAsText");
  // Cells are separated by tabs, so the tab inside the link text becomes a space and its quotes
  // are doubled within a quoted cell. The address with a comma is quoted too, while the markup
  // stays plain. An empty last column still leaves its tab before the line end.
  EXPECT_EQ(ReadMainFormTestFile(DataFile("Grid.txt")),
            "Relevance\tURL\tLink Text\tStatus\tLinks Back\tInclude in Link Pages\tCategory\t"
            "Sub Category\r\n"
            "80%\twww.arts.test/\t<b>Arts</b>\tUndecided\tFalse\tTrue\t\t\r\n"
            "5%\t\"www.b.test/?a=1,b=2\"\t\"Tom & \"\"Jerry\"\" "
            "TV\"\tUndecided\tTrue\tFalse\tCafé\t\r\n");
  // The next export offers the same name with its own extension.
  EXPECT_EQ(form_->findChild<TExportCommands*>()->SaveDialog1.FileName, DataFile("Grid"));
  // Feeding the remembered name back proves that it kept no .txt: the result has to be Grid.htm.
  AnswerSaveDialog(form_->findChild<TExportCommands*>()->SaveDialog1.FileName);
  Trigger("MenuExportAsHTML");
  const std::string html = ReadMainFormTestFile(DataFile("Grid.htm"));
  EXPECT_NE(html.find("<td>&lt;b&gt;Arts&lt;/b&gt;</td>"), std::string::npos) << html;
  // Unlike the text format, HTML keeps the tab, since it separates nothing there.
  EXPECT_NE(html.find("<td>Tom &amp; &quot;Jerry&quot;\tTV</td>"), std::string::npos) << html;
}

TEST_F(MainFormExportTest, TheExcelAndXMLItemsWriteTheirOwnFormats) {
  StartOnTwoPartners();
  AnswerSaveDialog(DataFile("Grid"));
  Trigger("MenuExportAsMicrosoftExcelFile");
  // An .xlsx workbook is a ZIP archive, and those begin with the letters PK.
  EXPECT_EQ(ReadMainFormTestFile(DataFile("Grid.xlsx")).substr(0, 2), "PK");
  AnswerSaveDialog(DataFile("Grid"));
  Trigger("MenuExportAsXML");
  EXPECT_NE(ReadMainFormTestFile(DataFile("Grid.xml")).find("<Cell Column=\"Link Text\">&lt;b&gt;"),
            std::string::npos);
  AnswerSaveDialog("");
  Trigger("MenuExportAsText");
  // The earlier exports of this test wrote only .xlsx and .xml, so a Grid.txt could come only from
  // this last command.
  EXPECT_FALSE(std::filesystem::exists(DataFile("Grid.txt")));
  EXPECT_TRUE(boxes_.Boxes().empty());
}

// The XML file as another program reads it: each row's cells by the column they name.
std::vector<std::vector<std::pair<std::string, std::string>>> ReadGridXML(
    const std::string& bytes) {
  std::vector<std::vector<std::pair<std::string, std::string>>> rows;
  QXmlStreamReader xml(QByteArray::fromStdString(bytes));
  // atEnd() also turns true on a parse error, so malformed XML ends the loop and is reported by
  // the check after it.
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    if (xml.name() == u"Row") rows.emplace_back();
    if (xml.name() == u"Cell") {
      // The attribute has to be read first: readElementText() moves the reader on to the closing
      // tag, where the attributes are gone.
      const std::string column = xml.attributes().value("Column").toString().toStdString();
      rows.back().emplace_back(column, xml.readElementText().toStdString());
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return rows;
}

TEST_F(MainFormExportTest, TheXMLItemIsInTheExportMenuAndItsFileReadsBackAsTheGridShowsIt) {
  StartOnTwoPartners();
  QAction* item = Find<QAction>("MenuExportAsXML");
  EXPECT_TRUE(item->isVisible());
  EXPECT_TRUE(Find<QMenu>("MenuListExportList")->actions().contains(item));
  AnswerSaveDialog(DataFile("Grid"));
  item->trigger();
  const auto rows = ReadGridXML(ReadMainFormTestFile(DataFile("Grid.xml")));
  // This and the size check in the loop are fatal because the indexing below relies on them.
  ASSERT_EQ(rows.size(), 2u);
  const QAbstractItemModel& grid = *form_->Partners().ListGridModel();
  for (int row = 0; row < 2; ++row) {
    // Empty cells must be written too, or a row would have fewer cells than the grid has columns.
    ASSERT_EQ(rows[row].size(), static_cast<std::size_t>(grid.columnCount()));
    for (int column = 0; column < grid.columnCount(); ++column) {
      SCOPED_TRACE(std::to_string(row) + "," + std::to_string(column));
      EXPECT_EQ(rows[row][column].first,
                grid.headerData(column, Qt::Horizontal).toString().toStdString());
    }
  }
  // Markup, quotes and a tab in the partners' texts come back as they are stored.
  EXPECT_EQ(rows[0][2], (std::pair<std::string, std::string>{"Link Text", "<b>Arts</b>"}));
  EXPECT_EQ(rows[1][2].second, "Tom & \"Jerry\"\tTV");
  EXPECT_EQ(rows[1][6].second, "Café");
}

TEST_F(MainFormExportTest, TheToolsMenuOpensTheExportManagerOnTheCurrentProject) {
  StartOnTwoPartners();
  // Starting from an empty list means the 14 entries counted below can only come from the manager.
  form_->CurrentProject()->ExportName.Clear();
  bool shown = false;
  AnswerModal<TExportManagerForm>([&shown](TExportManagerForm* window) {
    // The flag stays false if the window never opens, so the check after the trigger covers that
    // case as well.
    shown = window->ExportListView->topLevelItemCount() == 14;
    window->CloseButton->click();
  });
  Trigger("MenuToolsExportManager");
  EXPECT_TRUE(shown);
  EXPECT_EQ(form_->CurrentProject()->ExportName.Count(), 14);  // written back on closing
  // ... and into the project file at once.
  EXPECT_NE(ReadMainFormTestFile(DataFile("Profiles.txt")).find("ExportName:"), std::string::npos);
}

TEST_F(MainFormExportTest, ARunOverEveryPartnerReturnsToTheOpenTableAndTheFocusedPartner) {
  StartOnTwoPartners();
  // This partner is in the second row, so a focus that merely fell back to the top row would fail
  // the check below.
  form_->Partners().LocatePartner("http://www.b.test/?a=1,b=2");
  std::vector<std::string> seen;
  std::string failure;
  const auto visited = form_->Partners().MVisitAllPartners(
      *form_->CurrentProject(), [](int rowCount) { EXPECT_EQ(rowCount, 2); },
      [&seen](const partners::TPartnerRecord& partner) { seen.push_back(partner.URL); },
      [] { return false; }, failure);
  EXPECT_EQ(visited, TPartnerVisit::kComplete);
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(form_->Partners().FocusedPartnerURL(), "http://www.b.test/?a=1,b=2");

  // A stop request that is true from the start must end the run as stopped, and still leave the
  // table open.
  const auto stopped = form_->Partners().MVisitAllPartners(
      *form_->CurrentProject(), [](int) {}, [](const partners::TPartnerRecord&) {},
      [] { return true; }, failure);
  EXPECT_EQ(stopped, TPartnerVisit::kStopped);
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

}  // namespace
}  // namespace tuvaro::ui
