/*
 * Drives the partner grid inside a running main window and checks what the user would see and what
 * gets stored. The tests seed a project, its partners and sometimes options to disk before Start,
 * because the window reads them as it opens. They then call the grid panel's handlers or send
 * events, and compare the grid model's texts, the link count label, the focused row and the
 * current project's fields. Rows are found through RowOf by stored address, since sorting and
 * filtering move the row numbers. Tests that open the window again first destroy form_, then clear
 * core::Projects(), so the next Start works from the files.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/web/url_rules.h"
#include "partners/partner_list_filters.h"
#include "ui/partner_grid_fixture.h"
#include "ui/partners/partner_grid_layout.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_grid_view.h"

namespace tuvaro::ui {
namespace {

// The three addresses differ in one letter and come out as rows 0, 1 and 2 in the grid's starting
// order. Tests that use bare row numbers depend on that.
constexpr const char* kGridA = "http://www.a.test/";
constexpr const char* kGridB = "http://www.b.test/";
constexpr const char* kGridC = "http://www.c.test/";

// Reads the display text the model hands to the view, not the stored field, so shortened addresses
// and formatted values can be compared with what is stored.
QString ShownGridText(QTableView* grid, int row, int column) {
  return grid->model()->index(row, column).data().toString();
}

// --- The filter box and the link count

TEST_F(PartnerGridTest, TheFilterBoxRestoresTheProjectsFilterAndCountsWhatItShows) {
  // The filter is stored with the project before the window starts, so the box and the rows must
  // take it up without a choice by the user.
  SeedProject("Alpha", std::string(partners::kFilterLinksBack));
  SeedPartners("Alpha", {kGridA, kGridB, kGridC});
  SetPartnerFields("Alpha", kGridB, {{"LinksBack", "True"}});
  ASSERT_TRUE(Start());

  auto* box = Find<QComboBox>("ListComboBox");
  // An ASSERT, because the loop below reads one entry of ListFilterTexts for each of the 12 items.
  ASSERT_EQ(box->count(), 12);
  for (int item = 0; item < 12; ++item) {
    // The box is shifted by one against the table: item 0 shows entry 1 and item 11 shows entry
    // 12, while entry 0 has no line in the box.
    EXPECT_EQ(box->itemText(item).toStdString(), partners::ListFilterTexts[item + 1]);
  }
  // Qt shows ten lines of a combo box's list by default, so the box has to raise the limit for all
  // 12 to open without scrolling.
  EXPECT_EQ(box->maxVisibleItems(), 12);
  EXPECT_EQ(box->currentText().toStdString(), partners::kFilterLinksBack);
  // Of the three partners just kGridB is marked as linking back, which leaves one row.
  ASSERT_EQ(Grid()->model()->rowCount(), 1);
  EXPECT_EQ(
      LinkCountText(),
      "One of 3 links is displayed (select \"List all web sites\" from the popup menu above)");

  // The other two, kGridA and kGridC, make up this filter. With two rows shown the label drops the
  // hint about the popup menu that it carries for one row or none.
  ChooseFilter(partners::kFilterNoLinkBack);
  EXPECT_EQ(Grid()->model()->rowCount(), 2);
  EXPECT_EQ(LinkCountText(), "2 of 3 links are displayed");
  // Choosing an item also writes it into the project, which is how the filter gets back into the
  // box on a later start.
  EXPECT_EQ(form_->CurrentProject()->ListWebSitesFilter, partners::kFilterNoLinkBack);
  ChooseFilter(partners::kFilterWantToLinkBack);
  EXPECT_EQ(
      LinkCountText(),
      "None of 3 links are displayed (select \"List all web sites\" from the popup menu above)");
  ChooseFilter(partners::kFilterAll);
  EXPECT_EQ(LinkCountText(), "All 3 links are displayed");

  // While a search or a link check runs the table is closed: no count at all.
  form_->Session().SetSearchRunning(true);
  form_->RefreshList();
  EXPECT_EQ(LinkCountText(), "");
  form_->Session().SetSearchRunning(false);
  form_->RefreshList();
  EXPECT_EQ(LinkCountText(), "All 3 links are displayed");
}

TEST_F(PartnerGridTest, AFilterTellsItsCountOnceWhenTheGridStandsInItsNewRows) {
  // Each time the count is told the status bar repaints at once, and every frame of the window is
  // composed whole: the count comes once, after the rows, the focused row and the grid's layout.
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB, kGridC});
  SetPartnerFields("Alpha", kGridB, {{"LinksBack", "True"}});
  ASSERT_TRUE(Start());
  // Runs whatever the start left in the event queue before the listener is connected, so that
  // counts told by the start do not mix with those the steps cause.
  QCoreApplication::processEvents();
  // A snapshot taken while the signal is being emitted. Comparing it with the state after the
  // events have run shows whether the grid was already finished at that moment.
  struct TTold {
    QString Text;
    int Rows;
    int ScrollRange;
  };
  std::vector<TTold> told;
  // Connected after the window's own handler, which writes the text; gone with `listener`.
  QObject listener;
  // The lambda runs directly inside the emit, so it sees the rows and the scroll range as they
  // stand right then. The listener is declared after the vector and so destroyed before it, which
  // ends the connection while the vector still exists.
  QObject::connect(&form_->Grid(), &TGridPanel::LinkCountChanged, &listener, [&] {
    told.push_back(
        {LinkCountText(), Grid()->model()->rowCount(), Grid()->verticalScrollBar()->maximum()});
  });
  // The second step repeats the first filter on purpose and must tell nothing. If the project
  // starts on another filter, the four steps give three tellings: one, none, one, one.
  const struct {
    std::string_view item;
    int rows;
  } steps[] = {{partners::kFilterLinksBack, 1},
               {partners::kFilterLinksBack, 1},
               {partners::kFilterNoLinkBack, 2},
               {partners::kFilterAll, 3}};
  for (const auto& step : steps) {
    SCOPED_TRACE(std::string(step.item));
    const std::size_t before = told.size();
    // Has to be read before ChooseFilter, which overwrites the project's filter with the chosen
    // one.
    const bool changes = form_->CurrentProject()->ListWebSitesFilter != step.item;
    ChooseFilter(step.item);
    // An ASSERT, since told.back() below needs the entry that this step is expected to add.
    ASSERT_EQ(told.size(), before + (changes ? 1 : 0));
    QCoreApplication::processEvents();
    if (!changes) continue;
    EXPECT_EQ(told.back().Rows, step.rows);
    EXPECT_EQ(told.back().Text, LinkCountText());
    // Pending layout events have run by now. Had the count been told before the grid was laid out
    // for its new rows, the recorded range could differ from this one.
    EXPECT_EQ(told.back().ScrollRange, Grid()->verticalScrollBar()->maximum());
  }
}

TEST_F(PartnerGridTest, AFilterKeepsTheFocusedPartnerAndTheSameFilterAgainLeavesTheRowsAlone) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB, kGridC});
  // Takes kGridA out of the directory, so the filter removes a row above the focused one: kGridC
  // moves from row 2 to row 1, and keeping the old row number would not keep the partner.
  SetPartnerFields("Alpha", kGridA, {{"IncludeInDirectory", "False"}});
  ASSERT_TRUE(Start());
  FocusRow(RowOf(kGridC));

  ChooseFilter(partners::kFilterInLinkDirectory);
  ASSERT_EQ(Grid()->model()->rowCount(), 2);
  EXPECT_EQ(Grid()->currentIndex().row(), RowOf(kGridC));
  EXPECT_EQ(Field("URL"), kGridC);

  // A reload of the rows shows as a reset of the model, so counting modelReset tells a repeated
  // filter that does nothing from one that loads the same rows again.
  int reloads = 0;
  const QMetaObject::Connection counting =
      QObject::connect(Grid()->model(), &QAbstractItemModel::modelReset, [&reloads] { ++reloads; });
  // Moves the focus away from the row the first filter restored, so that a return to the earlier
  // row would be noticed as well.
  FocusRow(RowOf(kGridB));
  ChooseFilter(partners::kFilterInLinkDirectory);
  // The lambda refers to a local counter, while the window belongs to the fixture and lives on
  // after the test body, so the connection must end here.
  QObject::disconnect(counting);
  EXPECT_EQ(reloads, 0);
  EXPECT_EQ(Grid()->currentIndex().row(), RowOf(kGridB));
}

TEST_F(PartnerGridTest, LastSearchResultsFollowTheTermAndWithoutOneListEverything) {
  struct TSearchCase {
    const char* term;
    int rows;
    std::string_view stored;
  };
  const TSearchCase cases[] = {
      {"", 3, partners::kFilterAll},
      {"B.TEST", 1, partners::kFilterLastSearchResults},
      // A quote in the term stays inside the filter's constant instead of breaking it open.
      {"a\" OR \"x\" = \"x", 0, partners::kFilterLastSearchResults},
  };
  // Seeding the partners once is enough: the rounds below change the project's search term alone
  // and reuse the same partner data.
  SeedPartners("Alpha", {kGridA, kGridB, kGridC});
  for (const TSearchCase& each : cases) {
    SeedProject("Alpha", "", each.term);
    ASSERT_TRUE(Start());
    ChooseFilter(partners::kFilterLastSearchResults);
    // The box keeps the item the user chose even in the round with the empty term, where the
    // filter stored in the project is kFilterAll.
    EXPECT_EQ(Find<QComboBox>("ListComboBox")->currentText().toStdString(),
              partners::kFilterLastSearchResults);
    EXPECT_EQ(Grid()->model()->rowCount(), each.rows) << each.term;
    EXPECT_EQ(form_->CurrentProject()->ListWebSitesFilter, each.stored) << each.term;
    // A filter the table could not evaluate might leave zero rows too, as the third case expects,
    // so the test also demands that no message box came up.
    EXPECT_TRUE(boxes_.Boxes().empty()) << each.term;
    // The window is destroyed before the projects it works on are cleared. The next round then
    // seeds the project with another term and starts afresh.
    form_.reset();
    core::Projects().clear();
  }
}

// Rows keep the spelling of the host they were stored in; the search finds either, and matches
// without regard to case in every script.
TEST_F(PartnerGridTest, TheSearchFindsAHostInEitherSpelling) {
  // The first two addresses are one host in its ASCII and its Unicode spelling, which is why
  // either spelling as a term has to find two rows. The third host is stored in ASCII form and
  // must be found by its Cyrillic name.
  constexpr const char* kPunycode = "http://xn--mnchen-partner-gsb.test/";
  constexpr const char* kUnicode = "http://münchen-partner.test/kontakt";
  constexpr const char* kStudio = "http://xn----8sbfgunnmae2affcpk9q.test/";
  constexpr const char* kHotel = "http://otel.test/";
  constexpr const char* kXenia = "http://xenia.gr.test/";
  SeedPartners("Alpha", {kPunycode, kUnicode, kStudio, kGridA, kHotel, kXenia});
  for (const char* url : {kPunycode, kUnicode, kStudio, kGridA, kHotel, kXenia}) {
    // Domain is derived from each row's own address, so a search that reaches this field meets the
    // host of that row.
    SetPartnerFields("Alpha", url, {{"Domain", core::GetDomainName(url)}});
  }
  // The dotted capital İ is a hard case for matching without regard to case: its full Unicode
  // lower case is an i followed by a combining dot, which does not equal the plain i in
  // "istanbul".
  SetPartnerFields("Alpha", kHotel, {{"LinksPageLinkText", "İSTANBUL OTELLERİ"}});
  // The stored capitals carry no accent while the term "αθήνα" does, so a match needs the accent
  // ignored as well as the case.
  SetPartnerFields("Alpha", kXenia, {{"Contact", "Ξενοδοχείο ΑΘΗΝΑ"}});
  // "a.test" has to find kGridA alone: the Cyrillic host also ends in a letter that looks like a,
  // but it is another character. "atina" finds nothing, because letters are folded and not
  // transliterated.
  const struct {
    const char* term;
    int rows;
  } cases[] = {
      {"münchen", 2},
      {"xn--mnchen-partner-gsb", 2},
      {"фотостудия-москва", 1},
      {"a.test", 1},
      {"istanbul", 1},
      {"İstanbul Otelleri", 1},
      {"αθήνα", 1},
      {"atina", 0},
  };
  for (const auto& each : cases) {
    SeedProject("Alpha", "", each.term);
    ASSERT_TRUE(Start());
    ChooseFilter(partners::kFilterLastSearchResults);
    EXPECT_EQ(Grid()->model()->rowCount(), each.rows) << each.term;
    EXPECT_TRUE(boxes_.Boxes().empty()) << each.term;
    form_.reset();
    core::Projects().clear();
  }
}

TEST_F(PartnerGridTest, OnePartnerIsCountedAsCollectedWhateverTheFilterShows) {
  SeedProject("Alpha", std::string(partners::kFilterLinksBack));
  SeedPartners("Alpha", {kGridA});
  ASSERT_TRUE(Start());
  // No row passes the filter, yet the label does not say that none of one link is displayed: with
  // a single partner in the project it tells the number collected.
  EXPECT_EQ(Grid()->model()->rowCount(), 0);
  EXPECT_EQ(LinkCountText(), "One link has been collected");
}

// --- Shown texts and the focused row

TEST_F(PartnerGridTest, URLsShowWithoutHttpAndTheFocusedRowGivesItsAddressBack) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {"HTTP://www.caps.test/", "https://www.secure.test/", kGridB});
  ASSERT_TRUE(Start());
  QTableView* grid = Grid();
  // RowOf takes the stored address, so the rows are looked up first and the shown texts, which
  // differ from it, are compared afterwards.
  const int caps = RowOf("HTTP://www.caps.test/");
  const int secure = RowOf("https://www.secure.test/");
  const int plain = RowOf(kGridB);
  EXPECT_EQ(ShownGridText(grid, caps, kURLColumn), "www.caps.test/");
  EXPECT_EQ(ShownGridText(grid, secure, kURLColumn), "https://www.secure.test/");
  EXPECT_EQ(ShownGridText(grid, plain, kURLColumn), "www.b.test/");
  EXPECT_EQ(ShownGridText(grid, plain, kRelevanceColumn), "50%");
  // A false value is shown as an empty text and not as a word.
  EXPECT_EQ(ShownGridText(grid, plain, kLinksBackColumn), "");

  FocusRow(plain);
  EXPECT_EQ(form_->Grid().MGetSelectedURL(), kGridB);
  // A shown address that keeps its own scheme is not given a second one.
  FocusRow(secure);
  EXPECT_EQ(form_->Grid().MGetSelectedURL(), "https://www.secure.test/");

  // The lookup accepts the shown form here and the stored form further down. An address that no
  // row has leaves the focus where it was.
  form_->Grid().SelectWebSiteByURL("www.b.test/");
  EXPECT_EQ(grid->currentIndex().row(), plain);
  EXPECT_EQ(Field("URL"), kGridB);
  form_->Grid().MLocateURL("http://www.missing.test/");
  EXPECT_EQ(grid->currentIndex().row(), plain);
  form_->Grid().SelectWebSiteByURL("HTTP://www.caps.test/");
  EXPECT_EQ(grid->currentIndex().row(), caps);
  // Moving to a partner by its address must leave one row selected, not add to the rows selected
  // before.
  EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);

  grid->selectionModel()->clearCurrentIndex();
  EXPECT_EQ(form_->Grid().MGetSelectedURL(), "");
}

TEST_F(PartnerGridTest, PreviousAndNextMoveTheFocusWithoutExtendingTheSelection) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB, kGridC});
  ASSERT_TRUE(Start());
  QTableView* grid = Grid();
  FocusRow(0);
  // With all three rows selected, a step that merely extended or kept the selection would leave
  // more than one row selected.
  grid->selectAll();
  form_->Grid().NextRecordBitBtnClick();
  EXPECT_EQ(grid->currentIndex().row(), 1);
  EXPECT_EQ(grid->selectionModel()->selectedRows().size(), 1);
  form_->Grid().NextRecordBitBtnClick();
  // One step more than there are rows: the first of the two goes from row 1 to row 2, the second
  // finds the last row and stays there.
  form_->Grid().NextRecordBitBtnClick();
  EXPECT_EQ(grid->currentIndex().row(), 2);
  EXPECT_EQ(Field("URL"), kGridC);
  form_->Grid().PrevRecordBitBtnClick();
  EXPECT_EQ(grid->currentIndex().row(), 1);
}

TEST_F(PartnerGridTest, AClickOnTheURLColumnShowsTheSiteUnlessTheWindowIsBusy) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB});
  ASSERT_TRUE(Start());
  auto* address = Find<QLineEdit>("PreviewEdit");
  // The right row but another column: the click must not load the site, so the address box still
  // holds the blank page.
  FocusRow(RowOf(kGridB), kLinkTextColumn);
  form_->Grid().ListGridClick();
  EXPECT_EQ(address->text(), "about:blank");
  FocusRow(RowOf(kGridB), kURLColumn);
  form_->Session().SetSearchRunning(true);
  form_->Grid().ListGridClick();
  EXPECT_EQ(address->text(), "about:blank");
  form_->Session().SetSearchRunning(false);
  // The same click on the same cell as before. Just the running flag has changed, so the flag
  // alone accounts for the difference.
  form_->Grid().ListGridClick();
  EXPECT_EQ(address->text().toStdString(), kGridB);
}

// --- Colours

TEST_F(PartnerGridTest, RowsAlternateTheirColoursAndTheFocusedCellAndHeaderStandOut) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB, kGridC});
  // Stores a colour other than the default, so that the call with -1 below has something to
  // replace.
  SeedOptions("GridColumnColor=255\r\n");
  ASSERT_TRUE(Start());
  EXPECT_EQ(core::GridColumnColor, 255);
  // -1 stands for no colour of one's own: the default takes its place, and the lighter companion
  // colour is read after this call.
  form_->Grid().MSetGridColors(-1);
  EXPECT_EQ(core::GridColumnColor, kDefaultGridColumnColor);
  const QColor odd = ToQColor(kDefaultGridColumnColor);
  const QColor even = ToQColor(core::GridColumnColorLight);
  EXPECT_EQ(odd, QColor(216, 235, 235));
  EXPECT_GT(even.lightness(), odd.lightness());

  QTableView* grid = Grid();
  // The tests ask the delegate and the header for their colours directly instead of reading
  // painted pixels, which would vary with fonts and style.
  auto* delegate = dynamic_cast<TPartnerGridDelegate*>(grid->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  FocusRow(2, kStatusColumn);
  const auto cell = [grid](int row, int column) { return grid->model()->index(row, column); };
  // Rows count from 0, so rows 0 and 2 have the light colour and row 1 the darker one. The second
  // argument says whether the cell is drawn as selected.
  EXPECT_EQ(delegate->CellBackground(cell(0, 0), false), even);
  EXPECT_EQ(delegate->CellBackground(cell(1, 0), false), odd);
  EXPECT_EQ(delegate->CellBackground(cell(2, kStatusColumn), true), QColor(Qt::white));
  // An invalid colour means that the delegate names none of its own for a selected cell. The
  // focused cell is the exception and turns white.
  EXPECT_FALSE(delegate->CellBackground(cell(2, kURLColumn), true).isValid());
  EXPECT_FALSE(delegate->CellBackground(cell(0, 0), true).isValid());
  EXPECT_EQ(delegate->URLTextColor(cell(0, kURLColumn), false), QColor(Qt::blue));
  EXPECT_EQ(delegate->URLTextColor(cell(2, kURLColumn), true), QColor(Qt::white));

  auto* header = dynamic_cast<TPartnerGridHeader*>(grid->horizontalHeader());
  ASSERT_NE(header, nullptr);
  // The pair holds the background first and the text colour second. The header over the focused
  // column takes the palette's highlight colours, the others keep those of a button.
  EXPECT_EQ(header->SectionColors(kStatusColumn).first,
            header->palette().color(QPalette::Highlight));
  EXPECT_EQ(header->SectionColors(kURLColumn).first, header->palette().color(QPalette::Button));
  FocusRow(2, kURLColumn);
  EXPECT_EQ(header->SectionColors(kURLColumn).second,
            header->palette().color(QPalette::HighlightedText));
  // The focus is now on the URL cell itself. A focused cell has a white background, so the white
  // used for the rest of a selected row would be unreadable here.
  EXPECT_EQ(delegate->URLTextColor(cell(2, kURLColumn), true), QColor(Qt::black));
}

TEST_F(PartnerGridTest, TheFocusedRowsURLIsReadableFromTheStart) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB});
  ASSERT_TRUE(Start());
  QTableView* grid = Grid();
  const QModelIndex current = grid->currentIndex();
  ASSERT_TRUE(current.isValid());

  // After a start the view's focused row may be unselected, so drawn on a light background:
  // its URL stays blue, not the white meant for the selection's colour.
  grid->selectionModel()->clearSelection();
  // NoUpdate moves the focus without selecting anything. It goes to the status column, so the
  // black text of a focused URL cell does not apply either.
  grid->selectionModel()->setCurrentIndex(grid->model()->index(current.row(), kStatusColumn),
                                          QItemSelectionModel::NoUpdate);
  const QModelIndex url = grid->model()->index(current.row(), kURLColumn);
  EXPECT_EQ(dynamic_cast<TPartnerGridDelegate&>(*grid->itemDelegate()).URLTextColor(url, false),
            QColor(Qt::blue));
}

// --- Pointer and hints

TEST_F(PartnerGridTest, CutTextsGetAHintOncePerCellAndTheHandOnlyShowsBelowTheHeaders) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB});
  // Eighty wide letters do not fit the link text column, while "ok" in the other row does. A hint
  // is wanted for the cut text alone.
  const std::string longText(80, 'W');
  SetPartnerFields("Alpha", kGridA, {{"LinksPageLinkText", longText}});
  SetPartnerFields("Alpha", kGridB, {{"LinksPageLinkText", "ok"}});
  ASSERT_TRUE(Start());
  QTableView* grid = Grid();
  auto* hint = Find<QLabel>("CellHintWindow");
  // Gives the centre of a cell in the grid's own coordinates, header included, and not in those of
  // the viewport, because ListGridMouseMove expects the former.
  const auto pointAt = [grid](int row, int column) {
    const QRect rect = grid->visualRect(grid->model()->index(row, column));
    return grid->viewport()->mapTo(grid, rect.center());
  };

  form_->Grid().ListGridMouseMove(pointAt(RowOf(kGridB), kLinkTextColumn));
  EXPECT_FALSE(hint->isVisible());
  form_->Grid().ListGridMouseMove(pointAt(RowOf(kGridA), kLinkTextColumn));
  ASSERT_TRUE(hint->isVisible());
  EXPECT_EQ(hint->text().toStdString(), longText);
  const QRect cellRect = grid->visualRect(grid->model()->index(RowOf(kGridA), kLinkTextColumn));
  // The hint lies over its cell, shifted by one pixel up and to the left.
  EXPECT_EQ(hint->pos(), grid->viewport()->mapToGlobal(cellRect.topLeft()) - QPoint(1, 1));

  // Shown under the pointer, the hint takes it from the grid: the grid hears it leave, though the
  // pointer is still on the cell, and the hint stays; a pointer that has left hides it.
  const auto leaveWithPointerAt = [grid](QPoint global) {
    // A leave event carries no position, so the real pointer has to be placed before the event is
    // sent.
    QCursor::setPos(global);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(grid->viewport(), &leave);
  };
  leaveWithPointerAt(grid->viewport()->mapToGlobal(cellRect.center()));
  EXPECT_TRUE(hint->isVisible());
  leaveWithPointerAt(grid->viewport()->mapToGlobal(QPoint(-20, -20)));
  EXPECT_FALSE(hint->isVisible());
  // Passing over the other row first makes kGridA's cell count as newly entered, which the
  // once-per-cell rule asks for before it shows a hint again.
  form_->Grid().ListGridMouseMove(pointAt(RowOf(kGridB), kLinkTextColumn));
  form_->Grid().ListGridMouseMove(pointAt(RowOf(kGridA), kLinkTextColumn));
  ASSERT_TRUE(hint->isVisible());

  // Once hidden, the same cell shows nothing again until the pointer has left it.
  form_->Grid().CloseCellHint();
  // Two pixels further on is still the same cell, so the move must not bring the hint back.
  form_->Grid().ListGridMouseMove(pointAt(RowOf(kGridA), kLinkTextColumn) + QPoint(2, 0));
  EXPECT_FALSE(hint->isVisible());

  // The timer hides a hint the pointer is not on, and keeps one it is on.
  form_->Grid().ListGridMouseMove(pointAt(RowOf(kGridB), kLinkTextColumn));
  form_->Grid().ListGridMouseMove(pointAt(RowOf(kGridA), kLinkTextColumn));
  ASSERT_TRUE(hint->isVisible());
  // Puts the pointer two pixels inside the hint. Further down the hint is moved 50 pixels away
  // from it instead, and the same timer call has to hide it.
  hint->move(QCursor::pos() - QPoint(2, 2));
  form_->Grid().HintTimerTimer();
  EXPECT_TRUE(hint->isVisible());
  hint->move(QCursor::pos() + QPoint(50, 50));
  form_->Grid().HintTimerTimer();
  EXPECT_FALSE(hint->isVisible());

  // Five pixels into the URL column, which begins where the relevance column ends. At a height
  // equal to the header's the pointer stays an arrow, one pixel lower it becomes a hand; six
  // pixels to the left it is over the relevance column and an arrow again.
  const int urlX = grid->columnWidth(kRelevanceColumn) + 5;
  form_->Grid().ListGridMouseMove(QPoint(urlX, grid->horizontalHeader()->height()));
  EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
  form_->Grid().ListGridMouseMove(QPoint(urlX, grid->horizontalHeader()->height() + 1));
  EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::PointingHandCursor);
  form_->Grid().ListGridMouseMove(QPoint(urlX - 6, grid->horizontalHeader()->height() + 1));
  EXPECT_EQ(grid->viewport()->cursor().shape(), Qt::ArrowCursor);
}

// --- The popup menu

TEST_F(PartnerGridTest, TheRightButtonNamesTheFocusedRowInThePopupAndItsItemsOpenTheirPages) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB});
  SetPartnerFields("Alpha", kGridB,
                   {{"LinksPageLinkText", "Bits & Bytes"}, {"LinksPageCategory", "Tools"}});
  ASSERT_TRUE(Start());
  FocusRow(RowOf(kGridB));
  // The left button must not fill in the captions, so the item still shows its bare label.
  form_->Grid().ListGridMouseDown(Qt::LeftButton);
  EXPECT_EQ(Find<QAction>("ListPopupMenuURL")->text(), "URL:");
  // The menu's request on the rows names the focused row before the menu shows.
  QTableView* grid = Grid();
  const QPoint onRow = grid->visualRect(grid->model()->index(RowOf(kGridB), 0)).center();
  // sendEvent returns after the handlers have run, so the captions are in place when the menu is
  // hidden again.
  QContextMenuEvent request(QContextMenuEvent::Mouse, onRow, grid->viewport()->mapToGlobal(onRow));
  QCoreApplication::sendEvent(grid->viewport(), &request);
  Find<QMenu>("ListPopupMenu")->hide();
  // An ampersand in an action's text marks a shortcut letter in Qt, so the one in "Bits & Bytes"
  // is doubled to be shown as such. An empty field leaves the label with its trailing space.
  const std::pair<const char*, const char*> captions[] = {
      {"ListPopupMenuURL", "URL: www.b.test/"},
      {"ListPopupMenuLinkText", "Link Text: Bits && Bytes"},
      {"ListPopupMenuStatus", "Status: Undecided"},
      {"ListPopupMenuCategory", "Category: Tools"},
      {"ListPopupMenuSubCategory", "Sub Category: "},
  };
  for (const auto& [item, caption] : captions) EXPECT_EQ(Find<QAction>(item)->text(), caption);

  auto* pages = Find<QTabWidget>("PageControl1");
  // The items named after a field put the focus into that field's editor on its page.
  const struct {
    const char* item;
    int page;
    const char* focused;
  } items[] = {
      {"ListPopupMenuEditSelectedWebSite", 2, nullptr},
      {"ListPopupMenuSendEmailMessage", 3, nullptr},
      {"ListPopupMenuEditReciprocalLink", 4, nullptr},
      {"ListPopupMenuStatus", 1, "StatusPickEdit"},
      {"ListPopupMenuLinkText", 2, "LinkTextEdit"},
      {"ListPopupMenuCategory", 2, "CategoryPickEdit"},
      {"ListPopupMenuSubCategory", 2, "SubCategoryPickEdit"},
      {"ListPopupMenuURL", 0, nullptr},
  };
  for (const auto& [item, page, focused] : items) {
    // Page 8 is not the target of any item, so each item has to switch the page itself.
    pages->setCurrentIndex(8);
    Find<QAction>(item)->trigger();
    EXPECT_EQ(pages->currentIndex(), page) << item;
    if (focused != nullptr) {
      ASSERT_NE(form_->focusWidget(), nullptr) << item;
      EXPECT_EQ(form_->focusWidget()->objectName(), focused) << item;
    }
  }
  // The last item in the table is the URL one, which opens page 0 and loads the focused partner's
  // address there.
  EXPECT_EQ(Find<QLineEdit>("PreviewEdit")->text().toStdString(), kGridB);
}

// --- Sorting and the layout file

TEST_F(PartnerGridTest, HeaderClicksSortTextColumnsOnlyAndTheLayoutOutlivesTheWindow) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB, kGridC});
  // kGridB keeps "Undecided", so the three statuses are all different and a sort by status has one
  // possible outcome.
  SetPartnerFields("Alpha", kGridA, {{"Status", "Web site links back"}, {"Relevance", "90"}});
  SetPartnerFields("Alpha", kGridC, {{"Status", "Other (see Notes)"}, {"Relevance", "10"}});
  ASSERT_TRUE(Start());
  EXPECT_EQ(RowOf(kGridA), 0);
  EXPECT_EQ(RowOf(kGridC), 2);

  // The second argument tells whether the column is added as a further sort key. A first plain
  // click sorts ascending, the next one on the same column descending.
  form_->Grid().ListGridHeaderClick(kStatusColumn, false);
  EXPECT_EQ(RowOf(kGridC), 0);  // "Other ..." < "Undecided" < "Web site ..."
  EXPECT_EQ(RowOf(kGridA), 2);
  form_->Grid().ListGridHeaderClick(kStatusColumn, false);
  EXPECT_EQ(RowOf(kGridA), 0);
  // Clicks on these columns must leave both the order of the rows and the arrow over the status
  // column alone.
  for (const int unsorted : {kRelevanceColumn, kLinksBackColumn, kIncludeInDirectoryColumn}) {
    form_->Grid().ListGridHeaderClick(unsorted, false);
    EXPECT_EQ(RowOf(kGridA), 0) << unsorted;
    EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorSection(), kStatusColumn);
  }
  // A second key breaks ties of the first.
  form_->Grid().ListGridHeaderClick(kCategoryColumn, false);
  // No partner has a category, so the first key ties everywhere and the address decides. Its
  // second click turns it to descending: c, b, a.
  form_->Grid().ListGridHeaderClick(kURLColumn, true);
  form_->Grid().ListGridHeaderClick(kURLColumn, true);
  EXPECT_EQ(RowOf(kGridC), 0);
  EXPECT_EQ(RowOf(kGridA), 2);
  // The focused row follows its record through a sort.
  FocusRow(RowOf(kGridB));
  form_->Grid().ListGridHeaderClick(kStatusColumn, false);
  EXPECT_EQ(Grid()->currentIndex().row(), RowOf(kGridB));
  EXPECT_EQ(Field("URL"), kGridB);

  Grid()->horizontalHeader()->resizeSection(kLinkTextColumn, 177);
  // The second click in a row on this column, so the order that gets saved is descending.
  form_->Grid().ListGridHeaderClick(kStatusColumn, false);
  // The layout file is read after the window is gone, as closing the window is what has to leave
  // it behind.
  form_.reset();
  const std::string layout = ReadMainFormTestFile(DataFile("ListGrid.ini"));
  EXPECT_NE(layout.find("StatusColumn Descending"), std::string::npos) << layout;

  core::Projects().clear();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Grid()->horizontalHeader()->sectionSize(kLinkTextColumn), 177);
  // Descending by status puts "Web site ..." and so kGridA on top. Ascending order would have put
  // kGridC there, so the row also proves the direction.
  EXPECT_EQ(RowOf(kGridA), 0);
}

// The most relevant partners first (after a search) is an order the header shows no arrow for: the
// arrow of the column sorted before goes, and the order and the header agree after a restart.
TEST_F(PartnerGridTest, TheHeadersArrowFollowsTheRowsOrderAlsoAfterARestart) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kGridA, kGridB, kGridC});
  SetPartnerFields("Alpha", kGridA, {{"Status", "Web site links back"}, {"Relevance", "10"}});
  SetPartnerFields("Alpha", kGridC, {{"Status", "Other (see Notes)"}, {"Relevance", "90"}});
  ASSERT_TRUE(Start());
  form_->Grid().ListGridHeaderClick(kStatusColumn, false);
  EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorSection(), kStatusColumn);
  form_->Grid().SortGridByRelevance();
  // Relevance falls from 90 for c through the seeded 50 for b to 10 for a.
  EXPECT_EQ(RowOf(kGridC), 0);
  // Section -1 is how Qt's header says that it shows no arrow.
  EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorSection(), -1);
  form_.reset();

  core::Projects().clear();
  ASSERT_TRUE(Start());
  EXPECT_EQ(RowOf(kGridC), 0) << "the saved order";
  EXPECT_EQ(RowOf(kGridA), 2);
  EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorSection(), -1);
  form_->Grid().ListGridHeaderClick(kStatusColumn, false);
  form_.reset();
  core::Projects().clear();
  ASSERT_TRUE(Start());
  // Sorting by relevance puts c on top as well, so the arrow's section and direction below are
  // what shows that the status order came back.
  EXPECT_EQ(RowOf(kGridC), 0);  // "Other ..." < "Undecided" < "Web site ..."
  EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorSection(), kStatusColumn);
  EXPECT_EQ(Grid()->horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
}

}  // namespace
}  // namespace tuvaro::ui
