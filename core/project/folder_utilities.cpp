/*
 * Fills the per-user data folder with the shipped files and looks for an installed FTP program.
 * GetAppFolder finds the shipped files through the running executable and has InstallShippedFiles
 * walk them; CopyIfMissing copies each absent one, and FailCopy turns an error code into a
 * FileError. A mutex and a set of folders already filled limit that work to one successful pass
 * per folder. The program search shares no state with it.
 */
#include "core/project/folder_utilities.h"

#include <array>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/file_io.h"
#include "platform/user_data_folder.h"

namespace tuvaro::core {
namespace {

namespace fs = std::filesystem;

// Widely used graphical FTP programs (and file managers that speak FTP), each as a path below a
// program folder: a bare name for the bin folders, a vendor folder and the executable for /opt.
constexpr std::array<std::string_view, 20> kKnownFTPPrograms{
    "filezilla",
    "FileZilla3/bin/filezilla",
    "gftp-gtk",
    "gftp",
    "kftpgrabber",
    "bareftp",
    "ftpcube",
    "crossftp",
    "crossftp/crossftp",
    "mucommander",
    "mucommander/mucommander.sh",
    "doublecmd",
    "doublecmd/doublecmd",
    "krusader",
    "gnome-commander",
    "dolphin",
    "konqueror",
    "nautilus",
    "nemo",
    "thunar",
};

[[noreturn]] void FailCopy(const fs::path& source, const std::error_code& error) {
  throw platform::FileError("Cannot install \"" + source.string() + "\": " + error.message());
}

void CopyIfMissing(const fs::path& source, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) FailCopy(source, error);
  // copy_options::none refuses an existing target, so a file the user made in the meantime wins.
  fs::copy_file(source, target, fs::copy_options::none, error);
  // Another process may create the target between the caller's check and this copy; its file stays
  // and counts as success.
  if (error && error != std::errc::file_exists) FailCopy(source, error);
}

}  // namespace

std::string ShippedDataFolder() {
  std::error_code error;
  // The link names the running binary whatever the working directory: /usr/bin/x leads to
  // /usr/share/TUVARO first, then to /usr/bin/data.
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (error) return {};
  const fs::path programFolder = executable.parent_path();
  for (const fs::path& candidate :
       {programFolder.parent_path() / "share" / "TUVARO", programFolder / "data"}) {
    if (fs::is_directory(candidate, error)) return candidate.string();
  }
  return {};
}

std::string GetAppFolder() {
  std::string folder = platform::UserDataFolder();
  static std::mutex mutex;
  static std::set<std::string> installed;
  const std::lock_guard lock(mutex);
  if (!installed.contains(folder)) {
    // The folder is recorded only after this returns, so a copy that throws is tried again on the
    // next call. The lock is held meanwhile, so a second thread cannot get the folder half filled.
    InstallShippedFiles(ShippedDataFolder(), folder);
    installed.insert(folder);
  }
  return folder;
}

void InstallShippedFiles(const std::string& shippedFolder, const std::string& appFolder) {
  std::error_code error;
  if (shippedFolder.empty() || !fs::is_directory(shippedFolder, error)) return;
  const fs::path root(shippedFolder);
  for (fs::recursive_directory_iterator entry(root, error), end; !error && entry != end;
       entry.increment(error)) {
    if (!entry->is_regular_file(error)) continue;
    const fs::path target = fs::path(appFolder) / fs::relative(entry->path(), root);
    if (!fs::exists(target, error)) CopyIfMissing(entry->path(), target);
  }
  // A failed walk ends the loop early and is raised here; files copied before that stay.
  if (error) FailCopy(root, error);
}

std::string GetProgramFilesFolder() { return "/usr/bin/"; }

std::vector<std::string> GetProgramFolders() { return {"/usr/local/bin/", "/usr/bin/", "/opt/"}; }

std::string FindFTPApplication(const std::vector<std::string>& programFolders) {
  // Program order outranks folder order: filezilla in /usr/bin/ is chosen over gftp in
  // /usr/local/bin/.
  for (std::string_view program : kKnownFTPPrograms) {
    for (const std::string& folder : programFolders) {
      std::string path = folder + std::string(program);
      if (platform::IsExecutableFile(path)) return path;
    }
  }
  return {};
}

std::string FindFTPApplication() { return FindFTPApplication(GetProgramFolders()); }

}  // namespace tuvaro::core
