#pragma once

#include <string>
#include <vector>

// The program's folders: the per-user data folder where every data file lives, the folders that
// hold installed programs, and the search for a known FTP program.
namespace tuvaro::core {

// The per-user data folder (platform/user_data_folder.h), ending with '/'. On the first call for
// a folder in this process, the files the program ships that the folder lacks are copied into it
// (see InstallShippedFiles). Any thread. Raises platform::FileError when the folder cannot be
// made.
std::string GetAppFolder();

// The folder of the files the program ships: the installed data folder beside the executable's
// folder, or a "data" folder beside the executable in a build tree. Empty when neither exists.
std::string ShippedDataFolder();

// Copies every file below `shippedFolder` that is missing below `appFolder`, keeping the relative
// paths and creating sub-folders as needed; a file the user already has is never replaced. A
// missing `shippedFolder` copies nothing. Raises platform::FileError when a copy fails.
void InstallShippedFiles(const std::string& shippedFolder, const std::string& appFolder);

// The folder installed programs are chosen from: "/usr/bin/".
std::string GetProgramFilesFolder();

// The folders searched for known programs, in order: "/usr/local/bin/", "/usr/bin/", "/opt/".
std::vector<std::string> GetProgramFolders();

// The first known FTP program (in the table's order) that exists as an executable file below one
// of `programFolders` (each ending with '/', tried in order for every program); empty when none.
std::string FindFTPApplication(const std::vector<std::string>& programFolders);
// FindFTPApplication(GetProgramFolders()).
std::string FindFTPApplication();

}  // namespace tuvaro::core
