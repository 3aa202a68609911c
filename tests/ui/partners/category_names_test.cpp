#include "ui/partners/category_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvaro::ui {
namespace {

TEST(CategoryNamesTest, ATypedNameLosesItsDoubleQuotesAndOuterBlanks) {
  const struct {
    const char* typed;
    const char* name;
  } cases[] = {
      {"  \"Shop\"  ", "Shop"},
      {"Bob's \"best\" links", "Bob's best links"},
      {" \" \" ", ""},
      {"\t\"\"\t", ""},
      {"Caf\xC3\xA9", "Caf\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanCategoryName(c.typed), c.name) << c.typed;
}

TEST(CategoryNamesTest, PickItemsEndWithTheSeparatorAndTheAddItemOfTheKind) {
  core::TStringList names(true);
  names.Add("Zoo");
  names.Add("art");
  EXPECT_EQ(
      CategoryPickItems(names, true),
      (std::vector<std::string>{"art", "Zoo", "---------------------", "Add new category..."}));
  EXPECT_EQ(CategoryPickItems(core::TStringList(true), false),
            (std::vector<std::string>{"---------------------", "Add new sub category..."}));
}

}  // namespace
}  // namespace tuvaro::ui
