/*
 * Drives a grid panel over a real table of three seeded partners and checks which buttons it
 * enables, which focus changes it reports and which statuses it asks for. The fixture opens the
 * table and gives the session its project before it builds the panel, then turns the panel's two
 * signals into a counter and a list of strings. The tests focus rows, click buttons or write cells
 * through the list's model. They then read the widgets, looked up by object name, and those two
 * records.
 */
#include "ui/main_window/pages/grid_panel.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableView>
#include <memory>
#include <string>
#include <vector>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "ui/find_child.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

// The index doubles as the expected grid row: with row 2 focused the panel must return the third
// address, so the order here has to match the order of the grid.
constexpr const char* kPartners[] = {"http://www.a.test/", "http://www.b.test/",
                                     "http://www.c.test/"};

// The list panel on its own, without the main window: a partner list over a seeded table.
class GridPanelOnItsOwnTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedPartners("My Site", {kPartners[0], kPartners[1], kPartners[2]});
    project_.DatabaseFileName = core::DatabaseFileNameFor("My Site");
    list_ = std::make_unique<TPartnerList>(nullptr);
    // A failure here leaves SetUp with panel_ still null; the test body is then skipped, while
    // TearDown still runs and resets the empty pointers without harm.
    ASSERT_TRUE(list_->ConnectTo(DataFile(project_.DatabaseFileName)));
    list_->OpenListTable();
    session_.SetCurrentProject(&project_);
    panel_ = std::make_unique<TGridPanel>(*list_, session_);
    panel_->InstallGridRowHandler();
    // Connected after the panel is built, so anything emitted earlier goes uncounted. The lambdas
    // capture the fixture, which outlives the panel because TearDown destroys the panel first.
    QObject::connect(panel_.get(), &TGridPanel::FocusedPartnerChanged, [this] { ++focusChanges_; });
    QObject::connect(panel_.get(), &TGridPanel::StatusWriteRequested,
                     [this](const std::string& status) { statuses_.push_back(status); });
  }

  void TearDown() override {
    panel_.reset();
    list_.reset();
    MainFormTest::TearDown();
  }

  core::TProject project_{"My Site"};
  TSession session_;
  std::unique_ptr<TPartnerList> list_;
  std::unique_ptr<TGridPanel> panel_;
  int focusChanges_ = 0;
  std::vector<std::string> statuses_;
};

TEST_F(GridPanelOnItsOwnTest, TheControlPassFollowsTheFocusedRowAndTheBusyState) {
  const TControlState ready{
      .Ready = true, .Idle = true, .HasPartners = true, .Focused = true, .OneSelected = true};
  // The same state is passed for each row, so differences come from the focus alone: row 0 of
  // three has nothing before it, row 2 nothing after it.
  const struct {
    int row;
    bool prev;
    bool next;
  } cases[] = {{0, false, true}, {1, true, true}, {2, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    panel_->FocusGridRow(c.row);
    panel_->UpdateControls(ready);
    EXPECT_EQ(FindChild<QPushButton>(*panel_, "PrevRecordBitBtn")->isEnabled(), c.prev);
    EXPECT_EQ(FindChild<QPushButton>(*panel_, "NextRecordBitBtn")->isEnabled(), c.next);
    EXPECT_TRUE(FindChild<QPushButton>(*panel_, "RemoveWebSiteBitBtn")->isEnabled());
    EXPECT_EQ(panel_->MGetSelectedURL(), kPartners[c.row]);
  }
  // A search runs: the grid and its commands rest, the grid without scroll bars.
  panel_->UpdateControls({.Ready = false, .Idle = false});
  for (const char* name : {"ListGrid", "AddNewWebSiteBitBtn", "FindMoreLinkPartnersBitBtn",
                           "SearchBitBtn", "RemoveWebSiteBitBtn", "NextRecordBitBtn"}) {
    EXPECT_FALSE(FindChild<QWidget>(*panel_, name)->isEnabled()) << name;
  }
  EXPECT_EQ(FindChild<QTableView>(*panel_, "ListGrid")->verticalScrollBarPolicy(),
            Qt::ScrollBarAlwaysOff);
}

TEST_F(GridPanelOnItsOwnTest, APartnerFocusedAgainIsNoNewFocus) {
  panel_->FocusGridRow(0);
  // Taken as a baseline because the first focus may report more than once; the later checks
  // compare against this number, not against a fixed count.
  const int afterFirst = focusChanges_;
  EXPECT_GE(afterFirst, 1);
  panel_->FocusGridRow(0);
  // Reaches the already focused partner by address instead of by row; neither way may raise the
  // counter.
  panel_->MLocateURL(kPartners[0]);
  EXPECT_EQ(focusChanges_, afterFirst);
  FindChild<QPushButton>(*panel_, "NextRecordBitBtn")->click();
  EXPECT_EQ(focusChanges_, afterFirst + 1);
  EXPECT_EQ(panel_->MGetSelectedURL(), kPartners[1]);
}

// The status cell's separator rows stand for "Undecided"; a ticked links-back cell makes the
// partner's status follow. Both go through the record editor's status rules, which the panel asks
// for rather than writing the status itself.
TEST_F(GridPanelOnItsOwnTest, StatusAndLinksBackCellsAskForTheStatusRules) {
  panel_->FocusGridRow(1);
  TPartnerGridModel* model = list_->ListGridModel();
  EXPECT_TRUE(model->setData(model->index(1, kStatusColumn), QString()));
  // Ticking asks for the links-back status, while unticking is accepted but asks for nothing:
  // three successful writes in this test leave two entries in statuses_.
  for (const Qt::CheckState ticked : {Qt::Checked, Qt::Unchecked}) {
    EXPECT_TRUE(model->setData(model->index(1, kLinksBackColumn), ticked, Qt::CheckStateRole));
  }
  EXPECT_EQ(statuses_, (std::vector<std::string>{std::string(core::kStatusUndecided),
                                                 std::string(core::kStatusLinksBack)}));
}

}  // namespace
}  // namespace tuvaro::ui
