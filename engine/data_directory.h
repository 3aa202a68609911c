#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tuvaro::engine {

class TDataSession;

// One open database: a folder whose tables are triples of .DAT, .IDX and .BLB files, or the
// in-memory database (empty folder). Its session creates it, hands the same object to every
// opener of the folder and frees it when the last opener closes it. Used by its session's thread.
class TDataDirectory {
 public:
  explicit TDataDirectory(TDataSession& session) : session_(session) {}
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session() const { return session_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  // The folder with a trailing '/'; "" for the in-memory database.
  const std::string& Directory() const { return directory_; }
  void SetDirectory(std::string_view directory) { directory_ = directory; }

  uint16_t UseCount() const { return useCount_; }
  void IncUseCount() { ++useCount_; }
  // Never below zero.
  void DecUseCount() {
    if (useCount_ > 0) --useCount_;
  }

  // The name every engine error about a table of this directory carries: its folder ("" for the
  // in-memory database).
  const std::string& GetDirectoryName() const { return directory_; }

 private:
  TDataSession& session_;
  std::string name_;
  std::string directory_;
  uint16_t useCount_ = 0;
};

}  // namespace tuvaro::engine
