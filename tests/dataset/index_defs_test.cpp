#include "dataset/index_defs.h"

#include <gtest/gtest.h>

#include "dataset/database_error.h"
#include "memory_dataset.h"

namespace tuvaro::dataset {
namespace {

TEST(IndexDefsTest, IndexesAreFoundForTheirLeadingFields) {
  testing::TMemoryDataSet data({});
  data.FieldDefs().Add("URL", TFieldType::ftString, 40);
  data.FieldDefs().Add("Status", TFieldType::ftInteger);
  data.FieldDefs().Add("Domain", TFieldType::ftString, 40);
  TIndexDefs& defs = data.IndexDefs();
  defs.Add("IdxURL", "URL", ixPrimary | ixUnique | ixCaseInsensitive);
  defs.Add("IdxStatus", "Status;Domain", 0);
  defs.Add("IdxBackwards", "Domain", ixDescending);
  defs.Add("IdxDomain", "Domain;URL", 0);

  EXPECT_EQ(defs.GetIndexForFields("URL", true)->Name, "IdxURL");
  // A text key needs exactly the asked case rule: a case-insensitive index would let a
  // case-sensitive search stop on "ABC" for "abc".
  EXPECT_EQ(defs.GetIndexForFields("url", false), nullptr);
  EXPECT_EQ(defs.GetIndexForFields("Domain", true), nullptr);
  // Keys without text ignore the case rule.
  EXPECT_EQ(defs.GetIndexForFields("Status", false)->Name, "IdxStatus");
  EXPECT_EQ(defs.GetIndexForFields("Status", true)->Name, "IdxStatus");
  // A descending index is never chosen; a longer one that starts with the field is.
  EXPECT_EQ(defs.GetIndexForFields("Domain", false)->Name, "IdxDomain");
  EXPECT_EQ(defs.GetIndexForFields("Stat", false), nullptr);
  EXPECT_EQ(defs.IndexOf("idxdomain"), 3);
  EXPECT_EQ(defs.FindIndexForFields("url").Name, "IdxURL");
  try {
    defs.FindIndexForFields("Title");
    ADD_FAILURE();
  } catch (const EDatabaseError& error) {
    EXPECT_STREQ(error.what(), "No index for fields 'Title'");
  }
}

}  // namespace
}  // namespace tuvaro::dataset
