#pragma once

#include <string>

namespace tuvaro::test_support {

// A private, empty folder (mode 0700) that is removed with everything in it when the object is
// destroyed. Path() ends without '/'.
class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& Path() const { return path_; }
  // Path() + "/" + name.
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace tuvaro::test_support
