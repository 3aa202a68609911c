#pragma once

#include <string>
#include <vector>

namespace tuvaro::testing {

// A folder made read-only for as long as this lives, as a disk mounted read-only makes it: a
// read-only bind mount over it, which holds for root too (permissions would not). Each of
// `writableFiles` (names of existing files in the folder) stays writable: a bind mount of a copy
// kept elsewhere, so that the folder takes no new file while those files take writes, as a
// folder the user may not write in that holds files he may. Held() is false when no mount could
// be made (it needs CAP_SYS_ADMIN). Read the files' contents through their paths in the folder.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string path, std::vector<std::string> writableFiles = {});
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  bool Held() const { return held_; }

 private:
  std::string path_;
  std::string copies_;                   // the folder of the writable files' copies
  std::vector<std::string> fileMounts_;  // mounted over, undone first
  bool mounted_ = false;
  bool held_ = false;
};

}  // namespace tuvaro::testing
