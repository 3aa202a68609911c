// A second process for the SQL tests that race two processes on one table: it runs statements
// on command, so the tests can start the same statements in two processes at once.
//
// Commands, one per line on stdin; each answer is one line on stdout:
//   open <folder>          ->  ok | error <code>   (the database directory of the statements)
//   repeat <n> <sql>       ->  the sum of the rows the n runs affected | error <code> <message>
//                              ("{i}" in the text stands for the run's number, 0 to n - 1)
// The helper says "ready" when it starts and ends at the end of its input.

#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/base/engine_error.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/engine_library.h"
#include "sql/query_statement.h"

namespace {

using tuvaro::engine::EVDBEngineError;
using tuvaro::engine::TDataDirectory;

std::string WithRunNumber(std::string text, int run) {
  const std::string number = std::to_string(run);
  for (std::size_t at = text.find("{i}"); at != std::string::npos; at = text.find("{i}", at)) {
    text.replace(at, 3, number);
  }
  return text;
}

std::string Repeat(TDataDirectory& directory, int count, const std::string& text) {
  int64_t affected = 0;
  for (int run = 0; run < count; ++run) {
    tuvaro::sql::TQueryStatement statement(directory);
    statement.Prepare(WithRunNumber(text, run));
    statement.Execute();
    affected += statement.RowsAffected();
  }
  return std::to_string(affected);
}

std::string Run(TDataDirectory*& directory, const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  try {
    if (command == "open") {
      std::string folder;
      words >> folder;
      directory = tuvaro::engine::GetEngine().OpenDirectory("Db", folder, false);
      return "ok";
    }
    if (command == "repeat" && directory != nullptr) {
      int count = 0;
      words >> count;
      std::string text;
      std::getline(words >> std::ws, text);
      return Repeat(*directory, count, text);
    }
  } catch (const EVDBEngineError& error) {
    return "error " + std::to_string(error.ErrorCode()) + " " + error.ErrorMessage();
  }
  return "unknown";
}

}  // namespace

int main() {
  tuvaro::engine::InitializeEngine();
  {
    TDataDirectory* directory = nullptr;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) std::cout << Run(directory, line) << std::endl;
  }
  tuvaro::engine::FinalizeEngine();
  return 0;
}
