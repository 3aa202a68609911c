#pragma once

#include <string>

#include "core/text/string_list.h"

// The mail templates as four parallel lists (entry i of each belongs to template i): a change
// mark, the file name, the subject and the text. The main window holds one set, the e-mail options
// dialog a working copy. GUI thread only.
namespace tuvaro::ui {

// The change mark of a template edited in the options dialog and not yet written.
inline constexpr std::string_view kTemplateChanged = "dirty";

struct TMailTemplateLists {
  core::TStringList* States;
  core::TStringList* Files;
  core::TStringList* Subjects;
  core::TStringList* Texts;

  int Count() const { return Files->Count(); }
  // Appends one template to all four lists.
  void Append(std::string_view state, std::string_view file, std::string_view subject,
              std::string_view text) const;
  // Removes template `index` from all four lists.
  void Delete(int index) const;
  // Makes these lists copies of `source`.
  void Assign(const TMailTemplateLists& source) const;
};

// The folder "Mail Templates" in the program folder, ending with '/'.
std::string MailTemplatesFolder();

// Appends every non-empty "*.txt" file (regular files only) of `folder` with an empty change
// mark; a missing folder adds nothing. The lists are not cleared first.
void LoadMailTemplateFiles(const std::string& folder, const TMailTemplateLists& lists);

// Orders the four lists together by file name, ascending, in the locale's order without regard
// to case; templates of equal names keep their order.
void SortMailTemplates(const TMailTemplateLists& lists);

}  // namespace tuvaro::ui
