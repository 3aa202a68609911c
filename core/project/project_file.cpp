#include "core/project/project_file.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/project/file_utilities.h"
#include "core/project/folder_utilities.h"
#include "core/project/project.h"
#include "core/text/text_utilities.h"
#include "platform/message_box.h"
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

// The blocks of projects that were not loaded, as the file held them, each ending with CR LF.
std::vector<std::string>& HeldBackBlocks() {
  static std::vector<std::string> blocks;
  return blocks;
}

// Where the lines of the project file go while it is read: the project being read, or the block
// of one held back, or nowhere (before the first project).
struct TProjectReading {
  TProject* current = nullptr;
  std::string* heldBack = nullptr;
};

// The earlier project that has `project`'s name or table file; null when none.
const TProject* ProjectCollidingWith(const TProject& project) {
  for (const auto& other : Projects()) {
    if (other->Name == project.Name || other->DatabaseFileName == project.DatabaseFileName) {
      return other.get();
    }
  }
  return nullptr;
}

// The first of `name`, "name 2", "name 3"... that neither names a project nor maps to the table
// file of one.
std::string FreeProjectName(std::string_view name) {
  std::vector<std::string> taken;
  for (const auto& project : Projects()) taken.push_back(project->Name);
  while (true) {
    std::string candidate = MakeUniqueName(taken, name);
    const TProject probe(candidate);
    if (ProjectCollidingWith(probe) == nullptr) return candidate;
    taken.push_back(std::move(candidate));
  }
}

// Two projects on one table would each change the other's partners: the earlier keeps the table
// and the user may load the later one under a free name. Returns the project to read into, or
// null when the user keeps it out of the list for now.
std::unique_ptr<TProject> ResolveCollision(std::unique_ptr<TProject> project,
                                           const TProject& earlier) {
  const std::string freeName = FreeProjectName(project->Name);
  std::string message = ReplaceText(kProjectCollisionMessage, "%0", earlier.Name, false);
  message = ReplaceText(message, "%1", project->Name, false);
  message = ReplaceText(message, "%2", earlier.DatabaseFileName, false);
  message = ReplaceText(message, "%3", freeName, false);
  if (ShowMessageBox(nullptr, message, '?') != platform::kButtonYes) return nullptr;
  return std::make_unique<TProject>(freeName);
}

void StartProject(std::string_view line, TProjectReading& reading) {
  reading = {};
  const auto holdBack = [&] {
    reading.heldBack = &HeldBackBlocks().emplace_back(std::string(line) + "\r\n");
  };
  // A "#" line without a name cannot start a project; its keys are kept with it, unread.
  const std::string_view name = TrimmedName(line.substr(1));
  if (name.empty()) return holdBack();
  auto project = std::make_unique<TProject>(name);
  if (const TProject* earlier = ProjectCollidingWith(*project)) {
    project = ResolveCollision(std::move(project), *earlier);
    if (project == nullptr) return holdBack();
  }
  project->ClearListsReplacedByFile();
  reading.current = project.get();
  Projects().push_back(std::move(project));
}

void ReadProjectLine(std::string_view line, TProjectReading& reading) {
  if (line.empty() || line.front() == '*') return;
  if (line.front() == '#') return StartProject(line, reading);
  if (reading.heldBack != nullptr) {
    *reading.heldBack += std::string(line) + "\r\n";
    return;
  }
  const size_t colon = line.find(':');
  if (reading.current == nullptr || colon == std::string_view::npos) return;
  reading.current->ReadValue(line.substr(0, colon), line.substr(colon + 1));
}

void ReadProjects(std::string_view text) {
  TProjectReading reading;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ReadProjectLine(line, reading);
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
    HeldBackBlocks().clear();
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
  const auto addBlock = [&](std::string_view block) {
    if (!first) text += "\r\n\r\n";
    text += block;
    first = false;
  };
  for (const auto& project : Projects()) addBlock(project->SaveToText());
  for (const std::string& block : HeldBackBlocks()) addBlock(block);
  return text;
}

}  // namespace tuvaro::core
