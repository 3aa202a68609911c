#include "ui/partners/partner_grid_layout.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "support/qt_application.h"
#include "support/temporary_folder.h"

namespace tuvaro::ui {
namespace {

void WriteLayoutTestFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadLayoutTestFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool SameSortKeys(const std::vector<TGridSortKey>& a, const std::vector<TGridSortKey>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TGridSortKey& x, const TGridSortKey& y) {
                      return x.Column == y.Column && x.Order == y.Order;
                    });
}

TEST(PartnerGridLayoutTest, AWrittenLayoutReadsBackAndFixedColumnsKeepTheirWidth) {
  test_support::TemporaryFolder folder;
  const std::string path = folder.File("ListGrid.ini");
  TGridLayout layout = DefaultGridLayout();
  layout.Widths[kLinkTextColumn] = 240;
  layout.Widths[kRelevanceColumn] = 300;  // a fixed column: not taken back
  layout.SortKeys = {{kStatusColumn, Qt::DescendingOrder}, {kURLColumn, Qt::AscendingOrder}};
  WriteGridLayout(path, layout);

  const TGridLayout read = ReadGridLayout(path);
  EXPECT_EQ(read.Widths[kLinkTextColumn], 240);
  EXPECT_EQ(read.Widths[kRelevanceColumn], 58);
  EXPECT_EQ(read.Widths[kURLColumn], 80);
  EXPECT_TRUE(SameSortKeys(read.SortKeys, layout.SortKeys));
}

TEST(PartnerGridLayoutTest, DamagedOrMissingFilesGiveTheDefaultLayoutPartByPart) {
  test_support::TemporaryFolder folder;
  const std::string path = folder.File("ListGrid.ini");
  const TGridLayout defaults = DefaultGridLayout();
  struct TDamageCase {
    const char* name;
    std::string bytes;
    int expectedLinkTextWidth;
    bool defaultSort;
  };
  const TDamageCase cases[] = {
      {"empty", "", 120, true},
      {"binary junk", std::string("\0\xff\xfe[\x01=\n\x80\x81", 10), 120, true},
      {"cut off in a section name", "[LinkTextColumn]\r\nWidth=200\r\n[ListGr", 200, true},
      {"negative width", "[LinkTextColumn]\r\nWidth=-5\r\n", 120, true},
      {"huge width", "[LinkTextColumn]\r\nWidth=99999999999\r\n", 120, true},
      {"width with junk", "[LinkTextColumn]\r\nWidth=200px\r\n", 120, true},
      {"unknown sort column", "[ListGrid]\r\nSort=NoSuchColumn Ascending\r\n", 120, true},
      {"bad sort order", "[ListGrid]\r\nSort=URLColumn Upwards\r\n", 120, true},
      {"half a sort list", "[ListGrid]\r\nSort=StatusColumn Descending,URLColumn\r\n", 120, true},
  };
  for (const TDamageCase& each : cases) {
    WriteLayoutTestFile(path, each.bytes);
    const TGridLayout read = ReadGridLayout(path);
    EXPECT_EQ(read.Widths[kLinkTextColumn], each.expectedLinkTextWidth) << each.name;
    EXPECT_EQ(SameSortKeys(read.SortKeys, defaults.SortKeys), each.defaultSort) << each.name;
  }
  std::filesystem::remove(path);
  EXPECT_TRUE(SameSortKeys(ReadGridLayout(path).SortKeys, defaults.SortKeys));
  // A folder where the file should be cannot be read as a file.
  std::filesystem::create_directory(path);
  EXPECT_EQ(ReadGridLayout(path).Widths, defaults.Widths);
}

TEST(PartnerGridLayoutTest, TheKeeperWritesTheLastLayoutWhenItGoesAndSurvivesAnUnwritableFolder) {
  test_support::TestApplication();
  test_support::TemporaryFolder folder;
  const std::string path = folder.File("ListGrid.ini");
  {
    QTableView grid;
    auto* model = new TPartnerGridModel(&grid);
    grid.setModel(model);
    auto* keeper = new TGridLayoutKeeper(&grid, grid.horizontalHeader(), model);
    keeper->Load(path, model);
    grid.horizontalHeader()->resizeSection(kCategoryColumn, 144);
    model->SetSortKeys({{kSubCategoryColumn, Qt::DescendingOrder}});
    EXPECT_FALSE(std::filesystem::exists(path)) << "written only when the grid goes";
  }
  const TGridLayout read = ReadGridLayout(path);
  EXPECT_EQ(read.Widths[kCategoryColumn], 144);
  EXPECT_TRUE(SameSortKeys(read.SortKeys, {{kSubCategoryColumn, Qt::DescendingOrder}}));

  // The program folder turned into something that cannot hold the file: the window still goes.
  const std::string blocked = folder.File("blocked");
  WriteLayoutTestFile(blocked, "a file, not a folder");
  {
    QTableView grid;
    auto* model = new TPartnerGridModel(&grid);
    grid.setModel(model);
    auto* keeper = new TGridLayoutKeeper(&grid, grid.horizontalHeader(), model);
    keeper->Load(blocked + "/ListGrid.ini", model);
  }
  EXPECT_EQ(ReadLayoutTestFile(blocked), "a file, not a folder");
}

}  // namespace
}  // namespace tuvaro::ui
