/*
 * Supplies the pick-list items and the message texts for two kinds of name, and turns typed or web
 * names into ones that the lists and the table can hold. A web name is first put on one line and
 * freed of the separator, then takes the same path as a typed one, so both end under the same
 * limits.
 */
#include "ui/partners/category_names.h"

#include "core/search/site_texts.h"
#include "core/text/ascii_text.h"
#include "core/text/text_utilities.h"
#include "engine/base/utf8_text.h"
#include "partners/partner_record.h"

namespace tuvaro::ui {
namespace {

// The size of the partner table's category fields, which a longer name would not fit whole.
constexpr std::size_t CategoryFieldBytes() {
  for (const partners::TPartnerField& field : partners::kPartnerFields) {
    if (field.Name == partners::kLinksPageCategoryField) return field.Size;
  }
  // Without such a field the byte limit is 0, and every cleaned name comes out empty.
  return 0;
}

}  // namespace

// The strings fill the struct by position, so a member added or moved there needs the same change
// in both tables.
const TCategoryTexts& CategoryTexts(bool isCategory) {
  static const TCategoryTexts kCategory{
      partners::kLinksPageCategoryField,
      "Add new category...",
      "Add Category",
      "Rename Category",
      "Enter the new category name:",
      "You cannot remove the last category because there must always be at least one category.",
      "Do you really want to remove the category \"%0\"?\r\n\r\nYou cannot undo this operation.",
      "You cannot remove the category \"%0\" because it is used in the web site list.\r\n\r\nTo "
      "remove this category, rename it as an existing category name. Then all web sites\r\nwith "
      "the category name \"%0\" will have the other category name.",
  };
  static const TCategoryTexts kSubCategory{
      partners::kLinksPageSubCategoryField,
      "Add new sub category...",
      "Add Sub Category",
      "Rename Sub Category",
      "Enter the new sub category name:",
      "You cannot remove the last sub category because there must always be at least one sub "
      "category.",
      "Do you really want to remove the sub category \"%0\"?\r\n\r\nYou cannot undo this "
      "operation.",
      "You cannot remove the sub category \"%0\" because it is used in the web site list.\r\n\r\n"
      "To remove this sub category, rename it as an existing sub category name. Then all web "
      "sites\r\nwith the sub category name \"%0\" will have the other sub category name.",
  };
  return isCategory ? kCategory : kSubCategory;
}

// With three names the separator has index 3 and the add item index 4.
std::vector<std::string> CategoryPickItems(const core::TStringList& names, bool isCategory) {
  std::vector<std::string> items(names.begin(), names.end());
  items.emplace_back(kCategorySeparatorItem);
  items.emplace_back(CategoryTexts(isCategory).AddNewItem);
  return items;
}

// Quotes go before the trim, since blanks just inside them then become outer blanks.
std::string CleanCategoryName(std::string_view typed) {
  const std::string unquoted = core::ReplaceText(typed, "\"", "", true);
  std::string_view name = core::TrimBlanks(unquoted);
  name = name.substr(0, engine::Utf8Advance(name, 0, kMaxCategoryNameLength));
  // The byte limit is a second cut: 100 characters of two bytes each take 200 bytes. Either cut
  // may end behind a blank, hence the second trim.
  return std::string(core::TrimBlanks(engine::Utf8Prefix(name, CategoryFieldBytes())));
}

// With the separator "ab", "aabb" becomes "ab" after one round and empty after the next. An empty
// separator is found in any text, so without the check the loop would not end.
std::string CleanWebCategoryName(std::string_view decoded, std::string_view separator) {
  std::string name = core::SiteTextOnOneLine(decoded);
  // Removing one may join the pieces of another.
  while (!separator.empty() && name.find(separator) != std::string::npos)
    name = core::ReplaceText(name, separator, "", true);
  return CleanCategoryName(name);
}

}  // namespace tuvaro::ui
