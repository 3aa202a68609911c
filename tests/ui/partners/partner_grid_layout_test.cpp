/*
 * Checks that the partner grid's column widths and sort keys survive a trip through a layout file,
 * and that bad input falls back to the defaults. The first two tests call the read and write
 * functions directly on files in a temporary folder. The others run a keeper on a live table view:
 * the model goes on the view first, then the keeper is made, then Load names the file. The
 * keeper's write comes when the view is destroyed, so a result is read back only after that.
 */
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

// Binary mode keeps the "\r\n" and zero bytes of the cases as given. The stream is a temporary,
// closed at the end of the statement, so the file is complete on return; earlier content is
// replaced.
void WriteLayoutTestFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadLayoutTestFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool SameSortKeys(const std::vector<TGridSortKey>& a, const std::vector<TGridSortKey>& b) {
  // The form with both end iterators returns false for lists of different length instead of
  // reading past the shorter one.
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
  // The order of the keys counts, since SameSortKeys compares them position by position.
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
    // A std::string, so that the junk case can pass its length: its literal starts with a zero
    // byte, where a plain C string would end.
    std::string bytes;
    int expectedLinkTextWidth;
    bool defaultSort;
  };
  // Valid parts outlive damaged ones: a width of 200 before the cut-off section name is kept. A
  // bad value is dropped whole: "200px" gives 120, not 200, and 99999999999, too big for a 32-bit
  // int, gives 120 too. One key without an order discards the entire sort list.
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
  // Qt needs an application object before the first widget is made.
  test_support::TestApplication();
  test_support::TemporaryFolder folder;
  const std::string path = folder.File("ListGrid.ini");
  {
    QTableView grid;
    auto* model = new TPartnerGridModel(&grid);
    grid.setModel(model);
    // Nothing here deletes the keeper or the model; both are handed the grid, and its end at the
    // closing brace must set off the write.
    auto* keeper = new TGridLayoutKeeper(&grid, grid.horizontalHeader(), model);
    // No file exists yet, so this starts from the defaults; it is also where the keeper learns the
    // path it writes to later.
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
  // With a plain file in the folder's place, no path below it can be created, so the write at the
  // end of the block must fail.
  WriteLayoutTestFile(blocked, "a file, not a folder");
  {
    QTableView grid;
    auto* model = new TPartnerGridModel(&grid);
    grid.setModel(model);
    auto* keeper = new TGridLayoutKeeper(&grid, grid.horizontalHeader(), model);
    keeper->Load(blocked + "/ListGrid.ini", model);
  }
  // Getting here shows that the failed write did not end the program; the unchanged bytes show
  // that it did not replace the blocking file.
  EXPECT_EQ(ReadLayoutTestFile(blocked), "a file, not a folder");
}

// A grid as wide as the main window on a 1024 x 768 screen.
class GridColumnWidthsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::TestApplication();
    grid_ = std::make_unique<QTableView>();
    model_ = new TPartnerGridModel(grid_.get());
    grid_->setModel(model_);
    grid_->resize(1000, 400);
    keeper_ = new TGridLayoutKeeper(grid_.get(), Header(), model_);
    Header()->setStretchLastSection(true);  // as the window sets it before; the keeper decides
  }

  QHeaderView* Header() const { return grid_->horizontalHeader(); }
  int Width(int column) const { return Header()->sectionSize(column); }
  int Total() const {
    int total = 0;
    for (int column = 0; column < Header()->count(); ++column) total += Width(column);
    return total;
  }

  // Declared before the grid so that it is destroyed after it: the keeper's write as the grid goes
  // still finds its folder.
  test_support::TemporaryFolder folder_;
  std::unique_ptr<QTableView> grid_;
  TPartnerGridModel* model_ = nullptr;
  TGridLayoutKeeper* keeper_ = nullptr;
};

TEST_F(GridColumnWidthsTest, ColumnsShowTheirCaptionAndTheURLColumnTakesTheSpareWidth) {
  keeper_->Load(folder_.File("ListGrid.ini"), model_);
  // Qt holds back the resize event of a hidden widget until it is shown, so the header has its
  // real width only from here on.
  grid_->show();
  const QFontMetrics metrics = Header()->fontMetrics();
  for (const auto& [column, widestRow] : {std::pair{kRelevanceColumn, "Relevance"},
                                          {kLinksBackColumn, "Links"},
                                          {kIncludeInDirectoryColumn, "Link Pages"},
                                          {kSubCategoryColumn, "Category"}}) {
    SCOPED_TRACE(widestRow);
    EXPECT_GT(Width(column), metrics.horizontalAdvance(widestRow));
  }
  // The columns fill the header exactly, with neither a gap nor an overflow.
  EXPECT_EQ(Total(), Header()->width());
  EXPECT_GT(Width(kURLColumn), Width(kSubCategoryColumn));
  EXPECT_GT(Width(kURLColumn), metrics.horizontalAdvance("www.example-partner.com/"));

  // Another column made wider takes its room from the URL column, and the window made wider
  // gives its room to it.
  const int urlWidth = Width(kURLColumn);
  // The 50 pixels added here must come off the URL column, leaving the total as it was.
  Header()->resizeSection(kLinkTextColumn, Width(kLinkTextColumn) + 50);
  EXPECT_EQ(Width(kURLColumn), urlWidth - 50);
  grid_->resize(1200, 400);
  EXPECT_EQ(Total(), Header()->width());
}

TEST_F(GridColumnWidthsTest, TheUsersWidthsAreKeptFromTheLayoutFile) {
  const std::string path = folder_.File("ListGrid.ini");
  // Only two columns are named, so the test also covers a file that sets some widths and leaves
  // out others.
  WriteLayoutTestFile(path, "[StatusColumn]\r\nWidth=250\r\n[CategoryColumn]\r\nWidth=40\r\n");
  keeper_->Load(path, model_);
  EXPECT_EQ(Width(kStatusColumn), 250);
  EXPECT_EQ(Width(kCategoryColumn), 40);
  // A column the file does not name starts at its start width.
  EXPECT_EQ(Width(kSubCategoryColumn), StartWidth(*Header(), kSubCategoryColumn));
}

}  // namespace
}  // namespace tuvaro::ui
