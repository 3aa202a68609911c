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

// Names from a stranger's directory: cleaned as a site's title is, without the list separator,
// and cut on a character boundary to a length that every window and every row can hold.
TEST(CategoryNamesTest, ANameFromTheWebIsCleanedAndCut) {
  const std::string separator = "#*~+!";
  const std::string hundredE(kMaxCategoryNameLength, 'e');
  const std::string accented = "\xC3\xA9";  // é: two bytes
  std::string manyAccented;
  for (int i = 0; i < 300; ++i) manyAccented += accented;
  std::string hundredAccented;
  for (std::size_t i = 0; i < kMaxCategoryNameLength; ++i) hundredAccented += accented;
  const std::string emoji = "\xF0\x9F\x8C\xB9";  // four bytes
  std::string manyEmoji;
  for (int i = 0; i < 100; ++i) manyEmoji += emoji;
  std::string fittingEmoji;
  for (int i = 0; i < 62; ++i) fittingEmoji += emoji;  // 248 bytes: the field holds 250
  const struct {
    std::string web;
    std::string name;
  } cases[] = {
      {"Arts \xE2\x80\xAEgnp.exe", "Arts gnp.exe"},  // right-to-left override
      {"\xE2\x80\xAA"
       "a\xE2\x81\xA6"
       "b\xE2\x80\xA8"
       "c",
       "abc"},  // embedding, isolate, line sep.
      {"Line\r\nbreak\nand\rreturn", "Line break and return"},
      {std::string("bell\x07tab\x7F", 9), "belltab"},
      {"Evil#*~+!Other", "EvilOther"},
      {"Ev#*~#*~+!+!il", "Evil"},  // removing one separator must not leave another
      {"\"Quoted\" name", "Quoted name"},
      {"   ", ""},
      {std::string(300, 'x'), std::string(kMaxCategoryNameLength, 'x')},
      {hundredE + " tail", hundredE},
      {manyAccented, hundredAccented},
      {manyEmoji, fittingEmoji},
      {std::string(99, 'x') + "  " + "y", std::string(99, 'x')},  // no blank left at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CleanWebCategoryName(c.web, separator), c.name) << c.web;
  }
  EXPECT_EQ(CleanCategoryName(std::string(300, 'x')), std::string(kMaxCategoryNameLength, 'x'));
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
