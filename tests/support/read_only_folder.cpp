/*
 * Builds the folder's state from layered mounts. held_ becomes true only after the last step; an
 * early return leaves copies_, mounted_ and fileMounts_ telling the destructor what to undo.
 */
#include "support/read_only_folder.h"

#include <stdlib.h>
#include <sys/mount.h>

#include <filesystem>

namespace tuvaro::testing {

ReadOnlyFolder::ReadOnlyFolder(std::string path, std::vector<std::string> writableFiles)
    : path_(std::move(path)) {
  if (!writableFiles.empty()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "writable-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    copies_ = pattern;
    for (const std::string& name : writableFiles)
      std::filesystem::copy_file(path_ + "/" + name, copies_ + "/" + name);
  }
  if (mount(path_.c_str(), path_.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
  mounted_ = true;
  // Linux ignores MS_RDONLY while making a bind mount, so read-only takes this second, remounting
  // call.
  if (mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
    return;
  // Each file gets a mount of its own on top of the read-only one, which is why it still takes
  // writes.
  for (const std::string& name : writableFiles) {
    const std::string target = path_ + "/" + name;
    if (mount((copies_ + "/" + name).c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
      return;
    fileMounts_.push_back(target);
  }
  held_ = true;
}

ReadOnlyFolder::~ReadOnlyFolder() {
  for (auto file = fileMounts_.rbegin(); file != fileMounts_.rend(); ++file)
    umount2(file->c_str(), MNT_DETACH);
  if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  if (!copies_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(copies_, ignored);
  }
}

}  // namespace tuvaro::testing
