#include "ui/main_window/pages/link_check_page.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTreeWidget>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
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

  void SetPartner(const char* url, const std::string& linksBackURL) {
    list_->LocatePartner(url);
    dataset::TDataSet& record = *list_->ListDataSource()->DataSet();
    record.Edit();
    record.FieldByName("IncludeInDirectory").SetAsBoolean(false);
    record.FieldByName("LinksBack").SetAsBoolean(true);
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

}  // namespace
}  // namespace tuvaro::ui
