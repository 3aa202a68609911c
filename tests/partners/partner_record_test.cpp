/*
 * Stores a filled partner record in a partner table and reads it back, so that a member and its
 * field cannot drift apart unnoticed. The fixture builds the database, table and query components
 * on a file in a temporary folder, defines the table there and opens it. The tests append a row
 * through WritePartnerRecord and look at it from two sides: as a whole record from
 * ReadPartnerRecord, and field by field for one left null.
 */
#include "partners/partner_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "dataset/field.h"
#include "dataset/session_fixture.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "partners/my_database_utilities.h"
#include "support/temporary_folder.h"

namespace tuvaro::partners {
namespace {

// A partner whose every member differs from its default and from every other member, so a
// member stored in the wrong field or not at all shows in the record read back.
TPartnerRecord EveryMemberSet() {
  TPartnerRecord partner;
  partner.Contact = "ann@contact.test, bob@contact.test";
  partner.CrawlDate = "20250102030405";
  partner.Domain = "partner.test";
  partner.EmailHistory = "Sent: 2025-01-02\nHello";
  partner.IncludeInDirectory = true;
  partner.Keywords = "links, partners";
  partner.LastEmailDate = "20250203040506";
  partner.LinkRequestDate = "20250304050607";
  partner.LinksBack = true;
  partner.LinksBackCheckDate = "20250405060708";
  partner.LinksBackCheckHTTPCode = 404;
  partner.LinksBackURL = "http://www.partner.test/links.htm";
  partner.LinksPageBannerURL = "http://www.partner.test/banner.gif";
  partner.LinksPageCategory = "Category";
  partner.LinksPageDescription = "A description \xC3\xA9";
  partner.LinksPageLink = "http://www.partner.test/start";
  partner.LinksPageLinkText = "Link text";
  partner.LinksPageSubCategory = "Sub-category";
  partner.LinksToCompetitors = true;
  partner.Notes = "Notes";
  partner.Relevance = 77;
  partner.SelectedContactEmail = "ann@contact.test";
  partner.SelectedContactName = "Ann";
  partner.Status = "Waiting for answer";
  partner.Title = "Title";
  partner.URL = "http://www.partner.test/";
  return partner;
}

class PartnerRecordTest : public dataset::testing::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    // The components need the sessions, which the fixture starts.
    database_ = std::make_unique<dataset::TVDBDatabase>();
    table_ = std::make_unique<dataset::TVDBTable>();
    query_ = std::make_unique<dataset::TVDBQuery>();
    // A failed assertion here ends SetUp, and gtest skips the test body but still calls TearDown;
    // that works because the three components already exist at this point.
    ASSERT_TRUE(ConnectProjectDatabase(database_.get(), table_.get(), query_.get(),
                                       folder_.Path() + "/DB-Record.DAT"));
    ASSERT_TRUE(DefineProjectTable(table_.get()));
    table_->Open();
  }
  void TearDown() override {
    table_->Close();
    // The components go in the reverse of the order they were made in, and before the base class
    // ends the sessions they depend on.
    query_.reset();
    table_.reset();
    database_.reset();
    SessionFixture::TearDown();
  }

  test_support::TemporaryFolder folder_;
  std::unique_ptr<dataset::TVDBDatabase> database_;
  std::unique_ptr<dataset::TVDBTable> table_;
  std::unique_ptr<dataset::TVDBQuery> query_;
};

TEST_F(PartnerRecordTest, EveryMemberIsStoredInItsFieldAndReadBack) {
  const TPartnerRecord written = EveryMemberSet();
  table_->Append();
  WritePartnerRecord(*table_, written);
  table_->Post();
  table_->Close();
  table_->Open();
  table_->First();

  TPartnerRecord read = ReadPartnerRecord(*table_);
  // The table numbers the row itself. EveryMemberSet leaves AutoInc at its default of 0, so the
  // number is checked and then cleared; otherwise the records would differ.
  EXPECT_GT(read.AutoInc, 0);
  read.AutoInc = 0;
  EXPECT_EQ(read, written);
}

// A field added to the table without a member of the record would be left empty by every write.
TEST_F(PartnerRecordTest, EveryFieldOfTheTableIsAMemberOfTheRecord) {
  table_->Append();
  WritePartnerRecord(*table_, EveryMemberSet());
  table_->Post();
  // EveryMemberSet sets 26 members and the table fills AutoInc, which makes 27; a new field
  // changes the count and stops the test here.
  ASSERT_EQ(table_->FieldCount(), 27u);
  for (std::size_t i = 0; i < table_->FieldCount(); ++i) {
    const dataset::TField& field = table_->Fields(i);
    EXPECT_FALSE(field.IsNull()) << field.FieldName();
  }
}

}  // namespace
}  // namespace tuvaro::partners
