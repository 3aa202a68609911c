#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/text/string_list.h"

// The category and sub-category names of a project as the pick lists show them and as the user
// types them, and the texts that differ between the two kinds. Pure functions; any thread.
namespace tuvaro::ui {

inline constexpr std::string_view kCategorySeparatorItem = "---------------------";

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

// A typed name without any double quote and without blanks at either end; empty means no name.
std::string CleanCategoryName(std::string_view typed);

}  // namespace tuvaro::ui
