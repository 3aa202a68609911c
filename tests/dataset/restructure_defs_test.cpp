#include "dataset/restructure_defs.h"

#include <gtest/gtest.h>

#include "dataset/database_error.h"
#include "table_fixture.h"

namespace tuvaro::dataset {
namespace {

using testing::ErrorOf;

class RestructureDefsTest : public testing::TableFixture {};

// The lists start as the table's definitions, each field receiving its own values; a new field
// receives none, and a name that is not there raises.
TEST_F(RestructureDefsTest, ListsStartAsTheTablesDefinitionsAndFindFieldsIgnoringCase) {
  auto table = NewTable();
  TRestructureFieldDefs& fields = table->RestructureFieldDefs();
  ASSERT_EQ(fields.Count(), 5u);
  EXPECT_EQ(fields.FieldNo("rank"), 3);
  EXPECT_EQ(fields.Add("City", TFieldType::ftString, 20).FieldNo, 0);
  EXPECT_EQ(fields.FieldNo("CITY"), 0);
  EXPECT_EQ(ErrorOf([&] { fields.FieldNo("Town"); }), "db: Field 'Town' not found");
  TRestructureIndexDefs& indexes = table->RestructureIndexDefs();
  ASSERT_EQ(indexes.Count(), 3u);
  EXPECT_TRUE(indexes[0].Has(ixPrimary));
  EXPECT_EQ(indexes.IndexOf("bynameexact"), 2);

  // Edits stay until a property change makes the lists out of date.
  fields.Delete(0);
  EXPECT_EQ(table->RestructureFieldDefs().Count(), 5u);
  table->SetTableName("Other");
  table->SetTableName("Partners");
  EXPECT_EQ(table->RestructureFieldDefs().Count(), 5u);
  EXPECT_EQ(table->RestructureFieldDefs().IndexOf("City"), -1);
}

}  // namespace
}  // namespace tuvaro::dataset
