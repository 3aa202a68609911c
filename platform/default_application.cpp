/*
 * Finds the executable for a MIME type by reading the desktop's own configuration as INI files.
 * Environment variables give the folders, the folders give candidate files in order of precedence,
 * and a file maps the type to a list of desktop ids. An id leads to a desktop entry, whose Exec
 * line is then resolved to an executable path. An empty string means "not found" throughout, and
 * the search then moves on to the next id, the next file and finally the caches. Nothing is kept
 * between calls, so a changed setting counts at the next one.
 */
#include "platform/default_application.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/file_io.h"
#include "platform/ini_file.h"

namespace tuvaro::platform {
namespace {

// An unset variable and an empty one look the same to the callers, so both get the default.
std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The absolute folders of a colon-separated list, or of `fallback` when the list has none.
std::vector<std::string> FolderList(const std::string& list, std::string_view fallback) {
  std::vector<std::string> folders;
  std::string_view rest = list.empty() ? fallback : std::string_view(list);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    // Relative and empty items are dropped: "/a::b:/c" gives "/a" and "/c".
    if (folder.starts_with('/')) folders.emplace_back(folder);
    // Without the test, npos + 1 would wrap to 0 and the last folder would be read again without
    // end.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  // The second call has an empty list, so the recursion goes one level deep at most.
  if (folders.empty() && !list.empty()) return FolderList({}, fallback);
  return folders;
}

// A relative value is ignored as if unset. Without HOME the result is empty, and the callers leave
// the user's folder out.
std::string UserFolder(const char* variable, std::string_view homeRelative) {
  const std::string value = Environment(variable);
  if (value.starts_with('/')) return value;
  const std::string home = Environment("HOME");
  return home.empty() ? std::string() : home + "/" + std::string(homeRelative);
}

// The user's folder comes first, so its entries win over the system's. The paths end in a slash,
// so callers append a file name directly.
std::vector<std::string> ApplicationFolders() {
  std::vector<std::string> folders;
  if (std::string user = UserFolder("XDG_DATA_HOME", ".local/share"); !user.empty()) {
    folders.push_back(user + "/applications/");
  }
  for (const std::string& folder :
       FolderList(Environment("XDG_DATA_DIRS"), "/usr/local/share:/usr/share")) {
    folders.push_back(folder + "/applications/");
  }
  return folders;
}

// mimeapps.list files in the order of precedence.
std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> lists;
  if (std::string user = UserFolder("XDG_CONFIG_HOME", ".config"); !user.empty()) {
    lists.push_back(user + "/mimeapps.list");
  }
  for (const std::string& folder : FolderList(Environment("XDG_CONFIG_DIRS"), "/etc/xdg")) {
    lists.push_back(folder + "/mimeapps.list");
  }
  for (const std::string& folder : ApplicationFolders()) lists.push_back(folder + "mimeapps.list");
  return lists;
}

std::optional<IniFile> TryLoad(const std::string& path) {
  try {
    return IniFile::Load(path);
  } catch (const FileError&) {
    return std::nullopt;  // an unreadable list is skipped like a missing one
  }
}

// The program word of an Exec line: its first word, which may be quoted.
std::string ProgramOfExecLine(std::string_view exec) {
  const size_t start = exec.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  exec.remove_prefix(start);
  if (exec.front() == '"') {
    const size_t close = exec.find('"', 1);
    // In "/opt/a b" with its quotes, the closing quote is at 9 and the 8 characters from 1 are
    // taken; without a closing quote the rest of the line is.
    return std::string(exec.substr(1, close == std::string_view::npos ? close : close - 1));
  }
  return std::string(exec.substr(0, exec.find(' ')));
}

std::string FindInPath(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) {
    // A relative path with a slash is refused, as it would depend on the current directory.
    return program.starts_with('/') && IsExecutableFile(program) ? program : std::string();
  }
  for (const std::string& folder : FolderList(Environment("PATH"), "/usr/local/bin:/usr/bin")) {
    std::string path = folder + "/" + program;
    if (IsExecutableFile(path)) return path;
  }
  return {};
}

// The executable that the desktop entry `desktopId` starts; empty when it is not installed.
std::string ProgramOfDesktopEntry(std::string_view desktopId) {
  for (const std::string& folder : ApplicationFolders()) {
    std::optional<IniFile> entry = TryLoad(folder + std::string(desktopId));
    if (!entry || !entry->SectionExists("Desktop Entry")) continue;
    // The first folder with a usable entry decides, even when its program is not found: a user's
    // entry hides a system entry of the same id.
    return FindInPath(ProgramOfExecLine(entry->ReadString("Desktop Entry", "Exec", "")));
  }
  return {};
}

// The first installed program of a ';'-separated list of desktop ids.
std::string FirstInstalledProgram(std::string_view desktopIds) {
  while (!desktopIds.empty()) {
    const size_t semicolon = desktopIds.find(';');
    const std::string_view id = desktopIds.substr(0, semicolon);
    if (!id.empty()) {
      if (std::string program = ProgramOfDesktopEntry(id); !program.empty()) return program;
    }
    desktopIds =
        semicolon == std::string_view::npos ? std::string_view() : desktopIds.substr(semicolon + 1);
  }
  return {};
}

std::string ProgramFromLists(const std::vector<std::string>& lists, std::string_view section,
                             std::string_view mimeType) {
  for (const std::string& path : lists) {
    std::optional<IniFile> list = TryLoad(path);
    if (!list) continue;
    if (std::optional<std::string> ids = list->Read(section, mimeType)) {
      // A list that names the type but has no installed program for it does not end the search;
      // the next list is tried.
      if (std::string program = FirstInstalledProgram(*ids); !program.empty()) return program;
    }
  }
  return {};
}

}  // namespace

std::string DefaultApplicationFor(std::string_view mimeType) {
  if (mimeType.empty()) return {};
  if (std::string program = ProgramFromLists(MimeAppsLists(), "Default Applications", mimeType);
      !program.empty()) {
    return program;
  }
  // The caches are asked only after every mimeapps.list has failed, so a configured default goes
  // before a program that is merely listed for the type.
  std::vector<std::string> caches;
  for (const std::string& folder : ApplicationFolders())
    caches.push_back(folder + "mimeinfo.cache");
  return ProgramFromLists(caches, "MIME Cache", mimeType);
}

}  // namespace tuvaro::platform
