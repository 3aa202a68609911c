#include "core/project/project_file.h"

#include <cstdio>
#include <exception>
#include <new>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/text/text_utilities.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

// "yyyy-mm-dd hh:nn:ss", the same whatever the user's locale.
std::string FormatSavedAt(TDateTime savedAt) {
  const TDateTimeParts parts = TryDecodeDateTime(savedAt).value_or(TDateTimeParts{});
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", parts.year, parts.month,
                parts.day, parts.hour, parts.minute, parts.second);
  return text;
}

// Puts the backup in place of a missing or empty project file. Returns the file to read: the
// backup itself when it cannot be moved.
std::string RestoreBackupIfNeeded(const std::string& file, const std::string& backup) {
  if (GetFileSize64(file) > 0 || GetFileSize64(backup) == 0) return file;
  ShowMessageBox(nullptr, kProjectFileRestoredMessage, 'i');
  return std::rename(backup.c_str(), file.c_str()) == 0 ? file : backup;
}

// Trims blanks and control characters from both ends.
std::string_view TrimmedName(std::string_view name) {
  while (!name.empty() && static_cast<unsigned char>(name.front()) <= ' ') name.remove_prefix(1);
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= ' ') name.remove_suffix(1);
  return name;
}

void ReadProjectLine(std::string_view line, TProject*& current) {
  if (line.empty() || line.front() == '*') return;
  if (line.front() == '#') {
    // A "#" line without a name cannot start a project; its keys are skipped with it.
    const std::string_view name = TrimmedName(line.substr(1));
    current = nullptr;
    if (name.empty()) return;
    auto project = std::make_unique<TProject>(name);
    if (NameOrFileNameUsedByAnother(*project, project->Name, project->DatabaseFileName)) {
      // Two projects on one table would each change the other's partners; the first keeps it.
      ShowMessageBox(nullptr, ReplaceText(kDuplicateProjectSkippedMessage, "%0", name, false), '!');
      return;
    }
    project->ClearListsReplacedByFile();
    current = project.get();
    Projects().push_back(std::move(project));
    return;
  }
  const size_t colon = line.find(':');
  if (current == nullptr || colon == std::string_view::npos) return;
  current->ReadValue(line.substr(0, colon), line.substr(colon + 1));
}

void ReadProjects(std::string_view text) {
  TProject* current = nullptr;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ReadProjectLine(line, current);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

void ReadPasswordsFromKeyring(TProject& project) {
  project.EmailPOPPassword =
      ReadPasswordAtRest(project.EmailPOPPassword, project.EmailPOPPasswordAtRest);
  project.EmailSMTPPassword =
      ReadPasswordAtRest(project.EmailSMTPPassword, project.EmailSMTPPasswordAtRest);
}

// Returns true when a password has just left the file for the keyring.
bool KeepPasswordsInKeyring(TProject& project) {
  const std::string product(kProductTitle);
  const bool pop = KeepPasswordAtRest(
      project.EmailPOPPassword, product + ": POP password of the project \"" + project.Name + "\"",
      project.EmailPOPPasswordAtRest);
  const bool smtp =
      KeepPasswordAtRest(project.EmailSMTPPassword,
                         product + ": SMTP password of the project \"" + project.Name + "\"",
                         project.EmailSMTPPasswordAtRest);
  return pop || smtp;
}

}  // namespace

bool LoadProjects() {
  const std::string folder = GetAppFolder();
  try {
    const std::string file = RestoreBackupIfNeeded(folder + std::string(kProjectFileName),
                                                   folder + std::string(kProjectBackupFileName));
    const std::size_t known = Projects().size();
    ReadProjects(platform::TextFromFileBytes(LoadStringFromFile(file)));
    for (std::size_t i = known; i < Projects().size(); ++i)
      ReadPasswordsFromKeyring(*Projects()[i]);
    return true;
  } catch (const std::bad_alloc&) {
    ShowMessageBox(nullptr, kNoMemoryForProjectsMessage, '!');
  } catch (const platform::FileError& error) {
    ShowMessageBox(nullptr, error.what(), '!');
  }
  return false;
}

void SaveProjects() {
  bool movedToKeyring = false;
  for (const auto& project : Projects()) movedToKeyring |= KeepPasswordsInKeyring(*project);
  const std::string folder = GetAppFolder();
  const std::string text = ProjectFileText(Now());
  SaveStringToFile(folder + std::string(kProjectFileName), text, true, false,
                   platform::FileAccess::Private);
  if (movedToKeyring) {
    SaveStringToFile(folder + std::string(kProjectBackupFileName), text, false, false,
                     platform::FileAccess::Private);
  }
}

std::string ProjectFileText(TDateTime savedAt) {
  std::string text =
      "*\r\n* " + std::string(kProductTitle) + "\r\n* " + FormatSavedAt(savedAt) + "\r\n*\r\n\r\n";
  bool first = true;
  for (const auto& project : Projects()) {
    if (!first) text += "\r\n\r\n";
    text += project->SaveToText();
    first = false;
  }
  return text;
}

}  // namespace tuvaro::core
