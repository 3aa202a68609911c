#pragma once

// The test's side of the power-cut layer (power_cut_layer.cpp): the folder as the disk holds it
// before the helper starts, and as a power cut leaves it.

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"

namespace tuvaro::engine::testing {

inline std::filesystem::path DurableFolder(const std::filesystem::path& folder) {
  return folder / "durable";
}

inline std::string InodeKey(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return {};
  return "i" + std::to_string(info.st_ino);
}

// Every file of `folder` as if synced, and the folder too.
inline void TakeDurableCopies(const std::filesystem::path& folder) {
  const std::filesystem::path durable = DurableFolder(folder);
  std::filesystem::remove_all(durable);
  std::filesystem::create_directories(durable);
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string key = InodeKey(entry.path());
    std::filesystem::copy_file(entry.path(), durable / key);
    names += key + "\t" + entry.path().filename().string() + "\n";
  }
  std::ofstream(durable / "names", std::ios::binary) << names;
}

// The durable copy of the file `key` with, when `survivors`, each write or cut made since its
// last sync kept, in order, with a chance of one in two, as the system's write-back may have
// stored any of them. A file never synced is empty.
inline std::string DurableBytes(const std::filesystem::path& durable, const std::string& key,
                                bool survivors, std::mt19937& random) {
  std::string bytes = FileBytes((durable / key).string());
  const std::string log = FileBytes((durable / key).string() + ".log");
  for (std::size_t at = 0; survivors && at + 17 <= log.size();) {
    const char kind = log[at];
    int64_t offset = 0;
    uint64_t length = 0;
    std::memcpy(&offset, log.data() + at + 1, 8);
    std::memcpy(&length, log.data() + at + 9, 8);
    const std::string written = log.substr(at + 17, length);
    at += 17 + length;
    if (random() % 2 != 0) continue;
    const auto start = static_cast<std::size_t>(offset);
    if (kind == 'C') {
      bytes.resize(start, '\0');
      continue;
    }
    if (bytes.size() < start + written.size()) bytes.resize(start + written.size(), '\0');
    bytes.replace(start, written.size(), written);
  }
  return bytes;
}

// After the cut: the folder holds the names of its last sync, each file as its last sync left
// it; with `survivors`, the renames and unlinks made since the folder's sync up to a random one
// (the file system keeps them in order) and a random part of each file's later writes are
// there too.
inline void RestoreDurableState(const std::filesystem::path& folder, bool survivors,
                                std::mt19937& random) {
  const std::filesystem::path durable = DurableFolder(folder);
  std::map<std::string, std::string> keys;  // by name
  {
    std::istringstream names(FileBytes((durable / "names").string()));
    for (std::string line; std::getline(names, line);) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) keys[line.substr(tab + 1)] = line.substr(0, tab);
    }
  }
  std::vector<std::string> moves;
  {
    std::istringstream lines(FileBytes((durable / "moves").string()));
    for (std::string line; std::getline(lines, line);) moves.push_back(line);
  }
  const std::size_t kept = survivors ? random() % (moves.size() + 1) : 0;
  for (std::size_t i = 0; i < kept; ++i) {
    std::istringstream words(moves[i]);
    std::string kind, key;
    words >> kind;
    if (kind == "U") {
      std::string name;
      std::getline(words >> std::ws, name);
      keys.erase(name);
      continue;
    }
    words >> key;
    std::string rest;
    std::getline(words >> std::ws, rest);
    const std::size_t tab = rest.find('\t');
    keys.erase(rest.substr(0, tab));
    keys[rest.substr(tab + 1)] = key;
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) std::filesystem::remove(entry.path());
  }
  for (const auto& [name, key] : keys) {
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc)
        << DurableBytes(durable, key, survivors, random);
  }
  std::filesystem::remove_all(durable);
}

}  // namespace tuvaro::engine::testing
