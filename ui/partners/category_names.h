#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/string_list.h"

// The category and sub-category names of a project as the pick lists show them and as the user
// types them, and the texts that differ between the two kinds. Pure functions; any thread.
namespace tuvaro::ui {

inline constexpr std::string_view kCategorySeparatorItem = "---------------------";

// The width, in characters, that every category and sub-category box asks for whatever names it
// holds (ui::KeepComboBoxWidth): names may come from strangers' directories.
inline constexpr int kCategoryBoxCharacters = 30;

// The texts of one kind of name (category or sub-category); "%0" stands for the name.
struct TCategoryTexts {
  std::string_view FieldName;
  std::string_view AddNewItem;
  std::string_view AddCaption;
  std::string_view RenameCaption;
  std::string_view NamePrompt;
  std::string_view LastNameMessage;
  std::string_view RemoveQuestion;
  std::string_view UsedMessage;
};

const TCategoryTexts& CategoryTexts(bool isCategory);

// The items of a pick list: the names in list order, the separator, then the add item of the kind.
std::vector<std::string> CategoryPickItems(const core::TStringList& names, bool isCategory);

// The longest name the lists take, in characters; a name is also cut to the size of the partner
// table's category fields, so that every row can hold the name the lists show.
inline constexpr std::size_t kMaxCategoryNameLength = 100;

// A typed name without any double quote and without blanks at either end, cut to
// kMaxCategoryNameLength characters (on a character boundary); empty means no name.
std::string CleanCategoryName(std::string_view typed);

// A category name read from a stranger's page (its references decoded) as the lists take it:
// cleaned as a site's title is (core::SiteTextOnOneLine: control and bidi characters out, line
// breaks blanks), without `separator` (the text that joins names to other data), then as a typed
// name (CleanCategoryName).
std::string CleanWebCategoryName(std::string_view decoded, std::string_view separator);

}  // namespace tuvaro::ui
