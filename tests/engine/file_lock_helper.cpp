// A second process for the file-layer and cursor tests: it opens files and takes byte-range locks
// through the engine on command, or works on a table through a cursor, so the tests can show what
// another process's opens, locks and changes do to theirs.
//
// Commands, one per line on stdin; each answer is one line on stdout:
//   open shared|exclusive <path>   ->  ok | error <code>
//   create <path>                  ->  ok | error <code>
//   lock <offset> <length>         ->  ok | refused
//   unlock <offset> <length>       ->  ok | refused
//   close                          ->  ok
//   table shared|exclusive <folder> <name>  ->  ok | error <code>   (a cursor on the table, which
//                                      looks for other processes' changes before every access)
//   append <text>                  ->  ok | error <code>   (a record whose second field is text)
//   edit <n>                       ->  ok | error <code>   (the n-th record goes into edit,
//                                      locked under pessimistic locking)
//   cancel                         ->  ok | error <code>   (the edit ends)
//   rename <n> <text>              ->  ok | error <code>   (the n-th record's second field
//                                      becomes text)
//   delete <n>                     ->  ok | error <code>   (the n-th record goes)
//   count                          ->  the records the cursor sees
//   closetable                     ->  ok
// The helper says "ready" when it starts and ends at the end of its input.

#include <cstdint>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/cursors/data_cursor.h"
#include "engine/files/file_handler.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"
#include "engine/tables/engine_library.h"

namespace {

using tuvaro::engine::EVDBEngineError;
using tuvaro::engine::TDataCursor;
using tuvaro::engine::TFileHandler;

// Runs `action`; "ok", or the engine error it raised.
template <class Action>
std::string Answer(Action&& action) {
  try {
    action();
    return "ok";
  } catch (const EVDBEngineError& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
}

std::string RunTable(std::unique_ptr<TDataCursor>& cursor, const std::string& command,
                     std::istringstream& words) {
  if (command == "table") {
    std::string mode, folder, name;
    words >> mode >> folder >> name;
    return Answer([&] {
      auto& engine = tuvaro::engine::GetEngine();
      engine.SetStrictChangeDetection(true);
      cursor = std::make_unique<TDataCursor>(*engine.OpenDirectory(folder, folder, false));
      cursor->SetTableName(name);
      cursor->SetExclusive(mode == "exclusive");
      cursor->Open();
    });
  }
  if (!cursor) return "error 0";
  if (command == "append") {
    std::string text;
    std::getline(words >> std::ws, text);
    return Answer([&] {
      std::vector<uint8_t> image(cursor->GetRecordSize());
      cursor->InitRecord(image.data());
      std::vector<uint8_t> value(cursor->GetFieldDef(2).DataSize, 0);
      text.copy(reinterpret_cast<char*>(value.data()), value.size() - 1);
      cursor->SetFieldValue(2, image.data(), value.data(), false, false);
      cursor->AppendRecord(image.data(), false);
    });
  }
  if (command == "edit") {
    uint32_t n = 0;
    words >> n;
    return Answer([&] {
      std::vector<uint8_t> image(cursor->GetRecordSize());
      cursor->SetToRecordNumber(n);
      cursor->GetCurrentRecord(image.data(), false);
      cursor->GetCurrentRecord(image.data(), true);
    });
  }
  if (command == "rename" || command == "delete") {
    uint32_t n = 0;
    std::string text;
    words >> n;
    std::getline(words >> std::ws, text);
    return Answer([&] {
      std::vector<uint8_t> image(cursor->GetRecordSize());
      cursor->SetToRecordNumber(n);
      cursor->GetCurrentRecord(image.data(), false);
      if (command == "delete") return cursor->DeleteRecord(image.data(), true);
      std::vector<uint8_t> value(cursor->GetFieldDef(2).DataSize, 0);
      text.copy(reinterpret_cast<char*>(value.data()), value.size() - 1);
      cursor->GetCurrentRecord(image.data(), true);
      cursor->SetFieldValue(2, image.data(), value.data(), false, false);
      cursor->ModifyRecord(image.data(), true, true);
    });
  }
  if (command == "cancel") return Answer([&] { cursor->CancelRecord(); });
  if (command == "count") {
    cursor->First();
    return std::to_string(cursor->GetRecordCount());
  }
  if (command == "closetable") return Answer([&] { cursor.reset(); });
  return "unknown";
}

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

std::string Run(TFileHandler& file, std::unique_ptr<TDataCursor>& cursor, const std::string& line) {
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
  return RunTable(cursor, command, words);
}

}  // namespace

int main() {
  tuvaro::engine::InitializeEngine();
  {
    TFileHandler file;
    std::unique_ptr<TDataCursor> cursor;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) std::cout << Run(file, cursor, line) << std::endl;
  }
  tuvaro::engine::FinalizeEngine();
  return 0;
}
