#include "ui/main_window/pages/link_check_page.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/search/check_link_thread.h"
#include "core/search/link_check.h"
#include "dataset/data_source.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/vdb_table.h"
#include "support/fake_web.h"
#include "support/worker_fixtures.h"
#include "ui/find_child.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

using testing::FakeAnswer;

constexpr char kFoundURL[] = "http://www.found.test/";
constexpr char kMissingURL[] = "http://www.missing.test/";
constexpr char kGoneURL[] = "http://www.gone.test/";

// The link-check page on its own, without the main window: a partner list over a seeded table
// whose links point at a web of sites served from 127.0.0.1.
class LinkCheckPageOnItsOwnTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    web_.SetRoute("www.found.test", "/links.htm",
                  FakeAnswer::Html("<a href=\"http://www.mysite.test/\">My Site</a>"));
    web_.SetRoute("www.missing.test", "/links.htm", FakeAnswer::Html("<p>no link here</p>"));
    web_.SetRoute("www.gone.test", "/links.htm", FakeAnswer::Text(404, "gone"));
    SeedPartners("My Site", {kFoundURL, kMissingURL, kGoneURL});
    project_.URL = "http://www.mysite.test/";
    project_.DatabaseFileName = core::DatabaseFileNameFor("My Site");
    list_ = std::make_unique<TPartnerList>(nullptr);
    ASSERT_TRUE(list_->ConnectTo(DataFile(project_.DatabaseFileName)));
    list_->OpenListTable();
    // Only the links back are checked: the seeded partners are in the directory without a link.
    for (const char* url : {kFoundURL, kMissingURL, kGoneURL}) {
      SetPartner(url, std::string(url) + "links.htm");
    }
    proxy_.emplace(web_);
    core::ConcurrentConnectionCount = 2;
    session_.SetCurrentProject(&project_);
    page_ = std::make_unique<TLinkCheckPage>(*list_, session_);
    QObject::connect(page_.get(), &TLinkCheckPage::RunningChanged,
                     [this](bool running) { running_.push_back(running); });
  }

  void TearDown() override {
    page_.reset();
    list_.reset();
    proxy_.reset();
    core::ConcurrentConnectionCount = connections_;
    MainFormTest::TearDown();
  }

  void SetPartner(const char* url, const std::string& linksBackURL, bool linksBack = true) {
    list_->LocatePartner(url);
    dataset::TDataSet& record = *list_->ListDataSource()->DataSet();
    record.Edit();
    record.FieldByName("IncludeInDirectory").SetAsBoolean(false);
    record.FieldByName("LinksBack").SetAsBoolean(linksBack);
    record.FieldByName("LinksBackURL").SetAsString(linksBackURL);
    record.FieldByName("LinksBackCheckHTTPCode").SetAsInteger(0);
    record.Post();
  }

  std::string Field(const char* url, const char* name) {
    list_->LocatePartner(url);
    return list_->ListDataSource()->DataSet()->FieldByName(name).AsString();
  }

  // The result column of the list's row for the partner shown as `caption`.
  QTreeWidgetItem* RowOf(const std::string& caption) {
    QTreeWidget* list = FindChild<QTreeWidget>(*page_, "BrokenLinksListView");
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
      if (list->topLevelItem(row)->text(0).toStdString() == caption) return list->topLevelItem(row);
    }
    ADD_FAILURE() << "no row for " << caption;
    return nullptr;
  }

  QTreeWidget* List() const { return FindChild<QTreeWidget>(*page_, "BrokenLinksListView"); }

  // A finished check of `url` as the partner's own link on the link pages: it works, so its
  // evaluation adds a row and changes no record.
  std::unique_ptr<core::TCheckLinkThread> WorkingLinkCheck(const char* url) {
    auto thread = std::make_unique<core::TCheckLinkThread>();
    EXPECT_TRUE(thread->Prepare(url, std::string(url) + "links.htm", "LinksPageLink", &project_));
    testing::RunAsOwner(*thread, std::chrono::seconds(30));
    EXPECT_TRUE(thread->Succeeded());
    EXPECT_FALSE(thread->IsBroken());
    return thread;
  }

  // Shows every row of the list in turn, as a user scrolling through it would see them painted.
  void PaintEveryRow() {
    QTreeWidget* list = List();
    for (int row = 0; row < list->topLevelItemCount(); row += 10) {
      list->scrollToItem(list->topLevelItem(row));
      list->viewport()->grab();
    }
  }

  testing::FakeWeb web_;
  std::optional<testing::ProxyThroughFakeWeb> proxy_;
  int connections_ = core::ConcurrentConnectionCount;
  core::TProject project_{"My Site"};
  TSession session_;
  std::unique_ptr<TPartnerList> list_;
  std::unique_ptr<TLinkCheckPage> page_;
  std::vector<bool> running_;
};

TEST_F(LinkCheckPageOnItsOwnTest, ARunRecordsFoundAndMissingLinksBackAgainstTheirPartners) {
  list_->LocatePartner(kMissingURL);
  page_->StartLinkCheckBitBtnClick();

  EXPECT_TRUE(boxes_.Boxes().empty()) << "broken links speak through the list, not a message";
  EXPECT_EQ(running_, (std::vector<bool>{true, false}));
  ASSERT_TRUE(list_->ListTable()->Active()) << "the table is open again after the run";
  EXPECT_EQ(list_->FocusedPartnerURL(), kMissingURL) << "and back on the partner focused before";

  EXPECT_EQ(Field(kFoundURL, "LinksBackCheckHTTPCode"), "200");
  EXPECT_EQ(Field(kFoundURL, "Status"), core::kStatusUndecided);
  EXPECT_EQ(Field(kMissingURL, "LinksBackCheckHTTPCode"), "1");
  EXPECT_EQ(Field(kMissingURL, "Status"), core::kStatusReciprocalLinkBroken);
  EXPECT_EQ(Field(kGoneURL, "LinksBackCheckHTTPCode"), "404");
  EXPECT_EQ(Field(kGoneURL, "Status"), core::kStatusReciprocalLinkBroken);
  for (const char* url : {kFoundURL, kMissingURL, kGoneURL}) {
    EXPECT_NE(Field(url, "LinksBackCheckDate"), "00000000000000") << url;
  }

  ASSERT_EQ(FindChild<QTreeWidget>(*page_, "BrokenLinksListView")->topLevelItemCount(), 3);
  EXPECT_EQ(RowOf("www.found.test/")->text(2), "your link was found");
  EXPECT_EQ(RowOf("www.missing.test/")->text(2),
            "Error: your link on their site couldn't be found");
  EXPECT_EQ(RowOf("www.gone.test/")->text(2), "Error: 404/Not Found");
}

TEST_F(LinkCheckPageOnItsOwnTest, EveryColumnOfTheListShowsItsTextsWholeOnASmallScreen) {
  page_->StartLinkCheckBitBtnClick();
  page_->resize(1000, 300);
  page_->show();
  QCoreApplication::processEvents();
  QTreeWidget* list = FindChild<QTreeWidget>(*page_, "BrokenLinksListView");
  ASSERT_EQ(list->topLevelItemCount(), 3);
  const QFontMetrics metrics = list->fontMetrics();
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    int widest = metrics.horizontalAdvance(list->headerItem()->text(column));
    for (int row = 0; row < 3; ++row)
      widest = std::max(widest, metrics.horizontalAdvance(list->topLevelItem(row)->text(column)));
    EXPECT_GE(list->header()->sectionSize(column), widest);
  }
  EXPECT_LE(list->header()->length(), list->viewport()->width());
}

// A result naming a long address of another site is cut at its end, never the partner's address:
// the user still sees whose link it is, and the whole result in its tooltip.
TEST_F(LinkCheckPageOnItsOwnTest, ALongResultLeavesTheAddressItsRoom) {
  const std::string elsewhere = "http://www.elsewhere.test/" + std::string(300, 'a') + ".htm";
  web_.SetRoute(
      "www.missing.test", "/links.htm",
      FakeAnswer::Html("<meta http-equiv=\"refresh\" content=\"0; url=" + elsewhere + "\">"));
  page_->resize(1000, 300);
  page_->show();
  page_->StartLinkCheckBitBtnClick();
  QCoreApplication::processEvents();
  QTreeWidget* list = List();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  const QFontMetrics metrics = list->fontMetrics();
  const QTreeWidgetItem* missing = RowOf("www.missing.test/");
  ASSERT_NE(missing, nullptr);
  EXPECT_NE(missing->text(2).toStdString().find(elsewhere), std::string::npos);
  EXPECT_EQ(missing->toolTip(2), missing->text(2));
  for (int row = 0; row < 3; ++row) {
    for (int column : {0, 1}) {
      const QString text = list->topLevelItem(row)->text(column);
      EXPECT_GE(list->header()->sectionSize(column), metrics.horizontalAdvance(text))
          << text.toStdString();
    }
  }
  EXPECT_LE(list->header()->length(), list->viewport()->width());

  page_->resize(700, 300);
  QCoreApplication::processEvents();
  EXPECT_GE(list->header()->sectionSize(0), metrics.horizontalAdvance("www.missing.test/"))
      << "a narrower window keeps the address whole too";
  EXPECT_LE(list->header()->length(), list->viewport()->width());
}

TEST_F(LinkCheckPageOnItsOwnTest, ADoubleClickedRowAsksToEditThatPartnersLink) {
  page_->StartLinkCheckBitBtnClick();
  std::vector<std::pair<std::string, std::string>> asked;
  QObject::connect(page_.get(), &TLinkCheckPage::EditLinkRequested,
                   [&asked](const std::string& url, const std::string& field) {
                     asked.emplace_back(url, field);
                   });
  FindChild<QTreeWidget>(*page_, "BrokenLinksListView")->setCurrentItem(RowOf("www.gone.test/"));
  page_->BrokenLinksListViewDblClick();
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{
                       {kGoneURL, std::string(core::kLinksBackURLField)}}));

  page_->ClearListOfBrokenLinksBitBtnClick();
  page_->BrokenLinksListViewDblClick();
  EXPECT_EQ(asked.size(), 1u) << "an emptied list asks for nothing";
}

TEST_F(LinkCheckPageOnItsOwnTest, AServerThatHangsUpIsABrokenLinkAndTheRunStillEnds) {
  web_.SetRoute("www.gone.test", "/links.htm",
                FakeAnswer{.close = FakeAnswer::Close::kBeforeHeaders});
  page_->StartLinkCheckBitBtnClick();
  EXPECT_EQ(running_, (std::vector<bool>{true, false}));
  EXPECT_EQ(Field(kGoneURL, "Status"), core::kStatusReciprocalLinkBroken);
  EXPECT_EQ(Field(kFoundURL, "LinksBackCheckHTTPCode"), "200");
  EXPECT_TRUE(RowOf("www.gone.test/")->text(2).startsWith("Error:"));
}

// Partners marked "Links Back" without the address of their link back are not passed over in
// silence: the run's end tells how many could not be checked and why, and a run that found
// nothing broken no longer says that all links were checked.
TEST_F(LinkCheckPageOnItsOwnTest, TheEndOfARunTellsWhichLinksBackItCouldNotCheck) {
  constexpr char kNoneBroken[] = "No broken link has been found among the links checked.\n\n";
  const std::string two =
      "2 web sites are marked \"Links Back\" but have no URL of the page with your link, so their "
      "links back could not be checked. Enter those URLs on the page \"5. Edit Reciprocal Link\" "
      "to check them.";
  const std::string one =
      "One web site is marked \"Links Back\" but has no URL of the page with your link, so its "
      "link back could not be checked. Enter that URL on the page \"5. Edit Reciprocal Link\" to "
      "check it.";
  struct Case {
    const char* name;
    std::vector<const char*> withoutURL;  // marked "Links Back", the address emptied
    std::vector<const char*> unmarked;    // neither marked nor with an address
    std::string message;                  // empty: none
    int rows;
  };
  const Case cases[] = {
      {"two without, the third works", {kMissingURL, kGoneURL}, {}, kNoneBroken + two, 1},
      {"one without, one broken", {kGoneURL}, {}, one, 2},
      {"one without, the others unmarked", {kGoneURL}, {kFoundURL, kMissingURL}, one, 0},
      {"none without",
       {},
       {kMissingURL, kGoneURL},
       "All links have been checked. No broken link "
       "has been found.",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* url : {kFoundURL, kMissingURL, kGoneURL}) {
      SetPartner(url, std::string(url) + "links.htm");
    }
    for (const char* url : c.withoutURL) SetPartner(url, "");
    for (const char* url : c.unmarked) SetPartner(url, "", false);
    const std::size_t boxes = boxes_.Boxes().size();
    page_->StartLinkCheckBitBtnClick();
    if (c.message.empty()) {
      EXPECT_EQ(boxes_.Boxes().size(), boxes);
    } else {
      ASSERT_EQ(boxes_.Boxes().size(), boxes + 1);
      EXPECT_EQ(boxes_.Boxes().back().text, c.message);
      EXPECT_EQ(boxes_.Boxes().back().icon, platform::MessageBoxIcon::Information);
    }
    EXPECT_EQ(List()->topLevelItemCount(), c.rows);
  }
}

// The rows share one image per link state: an image made for every row left a copy of its own in
// Qt's pixmap cache each time the row was painted, and the live heap grew with every run.
TEST_F(LinkCheckPageOnItsOwnTest, ThousandsOfRowsShareOneImagePerLinkState) {
  page_->StartLinkCheckBitBtnClick();
  ASSERT_EQ(List()->topLevelItemCount(), 3);
  EXPECT_EQ(RowOf("www.missing.test/")->icon(0).cacheKey(),
            RowOf("www.gone.test/")->icon(0).cacheKey());
  EXPECT_NE(RowOf("www.found.test/")->icon(0).cacheKey(),
            RowOf("www.gone.test/")->icon(0).cacheKey());
  const std::unique_ptr<core::TCheckLinkThread> working = WorkingLinkCheck(kFoundURL);
  page_->resize(800, 400);
  constexpr int kRows = 1000;
  const auto aRunOfRows = [&] {
    page_->ClearListOfBrokenLinksBitBtnClick();
    // Filled while hidden, which spares the test the list's column fitting after every row.
    page_->hide();
    for (int row = 0; row < kRows; ++row) page_->MProcessCheckLinkResult(*working);
    page_->show();
    PaintEveryRow();
    QCoreApplication::processEvents();
    return static_cast<long long>(mallinfo2().uordblks);
  };
  aRunOfRows();
  ASSERT_EQ(List()->topLevelItemCount(), kRows);
  std::set<qint64> images;
  for (int row = 0; row < kRows; ++row)
    images.insert(List()->topLevelItem(row)->icon(0).cacheKey());
  EXPECT_EQ(images.size(), 1u) << "every working link shows the one working image";

#ifndef __SANITIZE_ADDRESS__
  // Ten runs of a thousand rows: the live heap after the last stays within 1 MB of the first
  // (it grew some 270 kB a run while each row had an image of its own).
  std::string series;
  const long long first = aRunOfRows();
  long long last = first;
  for (int run = 1; run < 10; ++run) {
    last = aRunOfRows();
    series += std::to_string((last - first) / 1024) + " kB ";
  }
  RecordProperty("LiveHeapGrowthAfterEachRun", series);
  EXPECT_LT(last - first, 1024 * 1024) << series;
#endif
}

}  // namespace
}  // namespace tuvaro::ui
