// A second process for the file-layer tests: it opens files and takes byte-range locks through the
// engine on command, so the tests can show what another process's opens and locks do to theirs.
//
// Commands, one per line on stdin; each answer is one line on stdout:
//   open shared|exclusive <path>   ->  ok | error <code>
//   create <path>                  ->  ok | error <code>
//   lock <offset> <length>         ->  ok | refused
//   unlock <offset> <length>       ->  ok | refused
//   close                          ->  ok
// The helper says "ready" when it starts and ends at the end of its input.

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/files/file_handler.h"
#include "engine/tables/engine_library.h"

namespace {

using tuvaro::engine::EVDBEngineError;
using tuvaro::engine::TFileHandler;

std::string OpenFile(TFileHandler& file, const std::string& mode, const std::string& path,
                     bool create) {
  try {
    file.Close();
    file.SetFileName(path);
    file.SetExclusive(mode == "exclusive");
    if (create) {
      file.CreateFile();
    } else {
      file.Open();
    }
    return "ok";
  } catch (const EVDBEngineError& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
}

std::string Run(TFileHandler& file, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "open" || command == "create") {
    std::string mode = "exclusive";
    if (command == "open") words >> mode;
    std::string path;
    std::getline(words >> std::ws, path);
    return OpenFile(file, mode, path, command == "create");
  }
  if (command == "lock" || command == "unlock") {
    int64_t offset = 0;
    int64_t length = 0;
    words >> offset >> length;
    return file.LockRange(command == "lock", offset, length) ? "ok" : "refused";
  }
  if (command == "close") {
    file.Close();
    return "ok";
  }
  return "unknown";
}

}  // namespace

int main() {
  tuvaro::engine::InitializeEngine();
  {
    TFileHandler file;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) std::cout << Run(file, line) << std::endl;
  }
  tuvaro::engine::FinalizeEngine();
  return 0;
}
