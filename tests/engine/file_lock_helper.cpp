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
//   pair <folder> <first> <second> [loose]  ->  ok | error <code>   (shared cursors on two
//                                      tables; with loose, changes are looked for on a cache
//                                      miss too, as without strict change detection)
//   readpair <seconds>             ->  <statements> <lock errors>   (reads as a statement that
//                                      reads both tables does, the second under the first's
//                                      read lock, again and again for the seconds given)
//   commitpair <count> <seconds>   ->  <commits> <lock errors>   (transactions that append a
//                                      row to each table, until count committed or the seconds
//                                      are over)
//   readone <seconds>              ->  <statements> <lock errors>   (statements that each read
//                                      a few records of one table, the two tables in turn)
//   readnotin <seconds>            ->  <statements> <lock errors>   (as readpair, reading a
//                                      few records of each table, so that a statement's length
//                                      does not grow with the tables)
//   writeone <seconds>             ->  <writes> <lock errors>   (rows appended to the two
//                                      tables in turn, each its own change)
//   commitfive <seconds> [count]   ->  <commits> <lock errors>   (transactions that append five
//                                      rows to the first table, again and again, until count
//                                      committed when given)
//   reopenfive <seconds>           ->  <commits> <lock errors>   (as commitfive, the tables
//                                      opened anew for each transaction, as a statement of its
//                                      own opens them: their headers are read while other
//                                      processes may be writing them)
//   countfresh <folder> <table> <seconds> [loose]  ->  <statements> <lock errors> <drops>
//                                      (as a statement that counts the table's rows: a cursor
//                                      opens the table, reads its record count under its read
//                                      lock and closes it, again and again; drops: the times the
//                                      count was lower than the one before)
//   hold first|second              ->  <records> | error <code>   (the table's read lock, as a
//                                      statement takes it, kept until release; the records the
//                                      table holds under it)
//   release                        ->  ok | error <code>   (every read lock hold took)
//   holdat compare|written <table> ->  ok   (the next time a transaction of this process has
//                                      the table's transaction lock and is about to compare
//                                      its stored headers (compare), or has written its commit
//                                      into the table's files and holds its locks (written),
//                                      the helper says "held" and waits for a line on its
//                                      input before it goes on; once)
// The helper says "ready" when it starts and ends at the end of its input.

#include <chrono>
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
#include "engine/tables/table_steps.h"

namespace {

using tuvaro::engine::EVDBEngineError;
using tuvaro::engine::TDataCursor;
using tuvaro::engine::TFileHandler;

// The step of holdat, kept until it is reached once.
struct THeldStep {
  bool armed = false;
  tuvaro::engine::TTableStep step{};
  std::string table;
};
THeldStep heldStep;

void HoldAtStep(tuvaro::engine::TTableStep step, std::string_view table) {
  if (!heldStep.armed || step != heldStep.step || table != heldStep.table) return;
  heldStep.armed = false;
  std::cout << "held" << std::endl;
  std::string go;
  std::getline(std::cin, go);
}

std::string ArmHold(std::istringstream& words) {
  std::string step;
  words >> step >> heldStep.table;
  heldStep.step = step == "compare" ? tuvaro::engine::TTableStep::HeadersToCompare
                                    : tuvaro::engine::TTableStep::CommitWritten;
  heldStep.armed = true;
  tuvaro::engine::SetTableStepHook(HoldAtStep);
  return "ok";
}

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

// A record whose second field is `text`.
void AppendText(TDataCursor& cursor, const std::string& text) {
  std::vector<uint8_t> image(cursor.GetRecordSize());
  cursor.InitRecord(image.data());
  std::vector<uint8_t> value(cursor.GetFieldDef(2).DataSize, 0);
  text.copy(reinterpret_cast<char*>(value.data()), value.size() - 1);
  cursor.SetFieldValue(2, image.data(), value.data(), false, false);
  cursor.AppendRecord(image.data(), false);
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
    return Answer([&] { AppendText(*cursor, text); });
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

// Two shared cursors of one directory, for the mix of two-table statements and transactions.
struct TTablePair {
  tuvaro::engine::TDataDirectory* directory = nullptr;
  std::unique_ptr<TDataCursor> first;
  std::unique_ptr<TDataCursor> second;
};

using TClock = std::chrono::steady_clock;

// Counts a lock error (10249), lets any other engine error through.
template <class Action>
void CountLockError(uint32_t& lockErrors, Action&& action) {
  try {
    action();
  } catch (const EVDBEngineError& error) {
    if (error.ErrorCode() != tuvaro::engine::VDB_LOCKTIMEOUT) throw;
    ++lockErrors;
  }
}

// Runs `reads` under the read lock of `cursor`'s table, as a statement does.
template <class Reads>
void UnderReadLock(TDataCursor& cursor, Reads&& reads) {
  const bool locked = cursor.LockTableForReads();
  try {
    reads();
  } catch (...) {
    if (locked) cursor.UnlockTable();
    throw;
  }
  if (locked) cursor.UnlockTable();
}

// Reads up to `count` records from the start of `cursor`'s table (all of them without a count).
void ReadSome(TDataCursor& cursor, int count = INT32_MAX) {
  std::vector<uint8_t> image(cursor.GetRecordSize());
  cursor.First();
  for (int n = 0; n < count && cursor.GetNextRecord(image.data()) == 0; ++n) {
  }
}

// What a statement that reads both tables does: the first table's read lock held over a walk of
// `outer` of its records, the second's taken inside it for each of them for a walk of `inner`.
void ReadPairOnce(TTablePair& pair, int outer, int inner) {
  UnderReadLock(*pair.first, [&] {
    std::vector<uint8_t> image(pair.first->GetRecordSize());
    pair.first->First();
    for (int n = 0; n < outer && pair.first->GetNextRecord(image.data()) == 0; ++n) {
      UnderReadLock(*pair.second, [&] { ReadSome(*pair.second, inner); });
    }
  });
}

// Opens both tables anew, in the order the other processes' transactions take their locks.
void ReopenPair(TTablePair& pair) {
  pair.second->Close(false);
  pair.first->Close(false);
  pair.first->Open();
  pair.second->Open();
}

void CommitFiveOnce(TTablePair& pair, uint32_t n) {
  pair.directory->StartTransaction();
  try {
    for (int row = 0; row < 5; ++row) {
      AppendText(*pair.first, "five" + std::to_string(n) + "-" + std::to_string(row));
    }
    pair.directory->Commit(true, false);
  } catch (...) {
    if (pair.directory->InTransaction()) pair.directory->Rollback();
    throw;
  }
}

void CommitPairOnce(TTablePair& pair, uint32_t n) {
  pair.directory->StartTransaction();
  try {
    AppendText(*pair.first, "mix" + std::to_string(n));
    AppendText(*pair.second, "mix" + std::to_string(n));
    pair.directory->Commit(true, false);
  } catch (...) {
    if (pair.directory->InTransaction()) pair.directory->Rollback();
    throw;
  }
}

std::string Hold(TTablePair& pair, const std::string& which) {
  TDataCursor& cursor = which == "first" ? *pair.first : *pair.second;
  try {
    if (!cursor.LockTableForReads()) return "error 0";
    cursor.First();
    return std::to_string(cursor.GetRecordCount());
  } catch (const EVDBEngineError& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
}

std::string RunPair(TTablePair& pair, const std::string& command, std::istringstream& words) {
  if (command == "pair") {
    std::string folder, first, second, detection;
    words >> folder >> first >> second >> detection;
    return Answer([&] {
      auto& engine = tuvaro::engine::GetEngine();
      engine.SetStrictChangeDetection(detection != "loose");
      pair.directory = engine.OpenDirectory(folder, folder, false);
      for (auto [cursor, name] : {std::pair{&pair.first, first}, {&pair.second, second}}) {
        *cursor = std::make_unique<TDataCursor>(*pair.directory);
        (*cursor)->SetTableName(name);
        (*cursor)->Open();
      }
    });
  }
  if (!pair.first) return "error 0";
  if (command == "hold") {
    std::string which;
    words >> which;
    return Hold(pair, which);
  }
  if (command == "release") {
    return Answer([&] {
      for (TDataCursor* cursor : {pair.first.get(), pair.second.get()}) {
        if (cursor->Table().ReadLockHeld()) cursor->UnlockTable();
      }
    });
  }
  uint32_t count = UINT32_MAX;
  if (command == "commitpair") words >> count;
  int seconds = 0;
  words >> seconds;
  if (uint32_t most = 0; command == "commitfive" && words >> most) count = most;
  const bool reopen = command == "reopenfive";
  const auto until = TClock::now() + std::chrono::seconds(seconds);
  uint32_t done = 0;
  uint32_t lockErrors = 0;
  try {
    while (done < count && TClock::now() < until) {
      CountLockError(lockErrors, [&] {
        if (command == "readpair") {
          ReadPairOnce(pair, 8, INT32_MAX);
        } else if (command == "readnotin") {
          ReadPairOnce(pair, 4, 16);
        } else if (command == "readone") {
          TDataCursor& cursor = done % 2 == 0 ? *pair.first : *pair.second;
          UnderReadLock(cursor, [&] { ReadSome(cursor, 16); });
        } else if (command == "commitfive" || reopen) {
          if (reopen) ReopenPair(pair);
          CommitFiveOnce(pair, done);
        } else if (command == "writeone") {
          AppendText(done % 2 == 0 ? *pair.first : *pair.second, "one" + std::to_string(done));
        } else {
          CommitPairOnce(pair, done);
        }
        ++done;
      });
    }
  } catch (const EVDBEngineError& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
  return std::to_string(done) + " " + std::to_string(lockErrors);
}

std::string CountFresh(std::istringstream& words) {
  std::string folder, table, detection;
  int seconds = 0;
  words >> folder >> table >> seconds >> detection;
  const auto until = TClock::now() + std::chrono::seconds(seconds);
  uint32_t done = 0;
  uint32_t lockErrors = 0;
  uint32_t last = 0;
  uint32_t drops = 0;
  try {
    auto& engine = tuvaro::engine::GetEngine();
    engine.SetStrictChangeDetection(detection != "loose");
    tuvaro::engine::TDataDirectory* directory = engine.OpenDirectory(folder, folder, false);
    while (TClock::now() < until) {
      CountLockError(lockErrors, [&] {
        TDataCursor cursor(*directory);
        cursor.SetTableName(table);
        cursor.Open();
        UnderReadLock(cursor, [&] {
          const uint32_t count = cursor.GetTableRecordCount();
          if (count < last) ++drops;
          last = count;
        });
        ++done;
      });
    }
  } catch (const EVDBEngineError& error) {
    return "error " + std::to_string(error.ErrorCode());
  }
  return std::to_string(done) + " " + std::to_string(lockErrors) + " " + std::to_string(drops);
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

std::string Run(TFileHandler& file, std::unique_ptr<TDataCursor>& cursor, TTablePair& pair,
                const std::string& line) {
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command == "pair" || command == "readpair" || command == "commitpair" ||
      command == "readone" || command == "readnotin" || command == "writeone" ||
      command == "commitfive" || command == "reopenfive" || command == "hold" ||
      command == "release") {
    return RunPair(pair, command, words);
  }
  if (command == "countfresh") return CountFresh(words);
  if (command == "holdat") return ArmHold(words);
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
    TTablePair pair;
    std::cout << "ready" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) std::cout << Run(file, cursor, pair, line) << std::endl;
  }
  tuvaro::engine::FinalizeEngine();
  return 0;
}
