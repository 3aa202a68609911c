/*
 * Keeps four parallel string lists in step while templates are read from disk, added, removed,
 * copied and sorted. Loading parses each file into a subject and a text and passes them to Append;
 * sorting is a separate call, so after loading the order is the one the directory gave. An index
 * names the same template in all four lists, so each change here touches all of them.
 */
#include "ui/dialogs/mail/mail_template_lists.h"

#include <QCollator>
#include <algorithm>
#include <filesystem>
#include <numeric>
#include <system_error>
#include <vector>

#include "core/base/constants.h"
#include "core/mail/mail_composing.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/qt/qt_text.h"

namespace tuvaro::ui {
namespace {

void Rebuild(core::TStringList* list, const std::vector<std::string>& items,
             const std::vector<int>& order) {
  list->Clear();
  for (int index : order) list->Add(items[static_cast<std::size_t>(index)]);
}

}  // namespace

void TMailTemplateLists::Append(std::string_view state, std::string_view file,
                                std::string_view subject, std::string_view text) const {
  States->Add(state);
  Files->Add(file);
  Subjects->Add(subject);
  Texts->Add(text);
}

void TMailTemplateLists::Delete(int index) const {
  for (core::TStringList* list : {States, Files, Subjects, Texts}) list->Delete(index);
}

void TMailTemplateLists::Assign(const TMailTemplateLists& source) const {
  *States = *source.States;
  *Files = *source.Files;
  *Subjects = *source.Subjects;
  *Texts = *source.Texts;
}

std::string MailTemplatesFolder() {
  return core::GetAppFolder() + std::string(core::kMailTemplatesFolder) + "/";
}

void LoadMailTemplateFiles(const std::string& folder, const TMailTemplateLists& lists) {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  // With the error code, a folder that cannot be opened gives an empty range instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    // The comparison is case-sensitive: "a.txt" is taken, "a.TXT" is not.
    if (entry.is_regular_file(error) && entry.path().filename().string().ends_with(".txt")) {
      files.push_back(entry.path());
    }
  }
  for (const auto& path : files) {
    std::string content;
    try {
      content = core::LoadStringFromFile(path.string());
    } catch (const std::exception&) {
      continue;  // an unreadable template is left out like an empty one
    }
    if (content.empty()) continue;
    const core::TMailTemplate parsed = core::ParseMailTemplate(content);
    lists.Append("", path.filename().string(), parsed.subject, parsed.text);
  }
}

void SortMailTemplates(const TMailTemplateLists& lists) {
  std::vector<int> order(static_cast<std::size_t>(lists.Count()));
  std::iota(order.begin(), order.end(), 0);
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const std::vector<std::string>& files = lists.Files->Items();
  // Sorts indexes, not entries: files b.txt, A.txt, c.txt give the order 1, 0, 2, which is then
  // applied to each list alike.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return collator.compare(core::ToQString(files[static_cast<std::size_t>(a)]),
                            core::ToQString(files[static_cast<std::size_t>(b)])) < 0;
  });
  for (core::TStringList* list : {lists.States, lists.Files, lists.Subjects, lists.Texts}) {
    // Copied by value, because Rebuild clears the list before it reads the entries.
    const std::vector<std::string> items = list->Items();
    Rebuild(list, items, order);
  }
}

}  // namespace tuvaro::ui
