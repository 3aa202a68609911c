// The writer of the crash test: it posts seeded appends, changes and deletes with memos to the
// partner table through a cursor, as the program does, and acknowledges each change once it
// returned, so that the test can kill it (SIGKILL) and check what survived.
//
//   partner_crash_helper <folder> <table> exclusive|shared <seed> [changes|transactions
//                        flush|noflush]
//
// Prints "ready" once the table is open, then before each change a line that announces it:
//   W A <URL> <memo digest>    an append     W M <record ID> <status> <memo digest>   a change
//   W D <record ID>            a delete
// and one line per acknowledged change:
//   A <record ID> <checksum>   appended      M <record ID> <checksum>   changed
//   D <record ID>              deleted
// and now and then "pause", after which it waits for a line on stdin before it goes on. It ends
// at the end of its input, or prints "error <code>" when a change fails.
//
// With "changes" it writes change after change without pausing, with the session's forced
// flushing on ("flush") or off. With "transactions" it runs them in transactions of 1 to 40
// changes each: "T" before a transaction's first change, the changes' lines as above, "P" once
// every change of it is made and the commit starts, and "C" once the commit returned. Either way
// it never pauses; the test kills it when it likes.
//
// With "checkpoints" it writes change after change as with "changes", and after every few it
// asks for the table files to be flushed and prints "F" once that returned. Under the power-cut
// layer (power_cut_layer.cpp) it cuts its own power at the call the test chose.
//
//   partner_crash_helper <folder> <table> exclusive <seed> alter|create|operations
//
// With "alter" it restructures the table again and again (BLOB block size and the last index
// drawn at random, with or without backups), each announced by "W R <n>" and acknowledged by
// "R <n>". With "create" it creates new partner tables <table>-<seed>-<n>, each announced by
// "W C <name>" and acknowledged by "C <name>". With "operations" it appends a few rows with forced
// flushing (announced and acknowledged as above), then runs an operation that replaces or rewrites
// the table's files: a restructure that copies the table, one that rebuilds an index in place, a
// repair that rebuilds the indexes, or (now and then) emptying the table, announced by
// "W O <n> copy|indexes|repair|empty" and acknowledged by "O <n>"; again and again. Both cut
// their own power under the power-cut layer.

#include <iostream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "cursors/partner_rows.h"
#include "cursors/partner_table_definition.h"
#include "engine/base/engine_error.h"
#include "engine/cursors/data_cursor.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/engine_library.h"
#include "power_cut_layer.h"

namespace {

using namespace tuvaro::engine;

uint32_t RecordIdOf(TDataCursor& cursor, const uint8_t* image) {
  int32_t id = 0;
  bool isNull = false;
  cursor.GetFieldValue(partner::kAutoInc, image, isNull, reinterpret_cast<uint8_t*>(&id));
  return static_cast<uint32_t>(id);
}

class TWriter {
 public:
  TWriter(TDataCursor& cursor, uint32_t seed)
      : cursor_(cursor), random_(seed), seed_(seed), image_(cursor.GetRecordSize()) {}

  // One append, announced before it starts; its acknowledgement line.
  std::string AppendOne() { return Append(); }

  // One change, announced before it starts; its acknowledgement line.
  std::string Change() {
    const uint32_t kind = random_() % 10;
    if (kind < 5 || cursor_.GetRecordCount() == 0) return Append();
    cursor_.SetToRecordNumber(random_() % cursor_.GetRecordCount() + 1);
    cursor_.GetCurrentRecord(image_.data(), false);
    if (kind < 8) return Modify();
    const uint32_t id = RecordIdOf(cursor_, image_.data());
    Announce("W D " + std::to_string(id));
    cursor_.DeleteRecord(image_.data(), true);
    return "D " + std::to_string(id);
  }

 private:
  static void Announce(const std::string& line) { std::cout << line << std::endl; }

  std::string Append() {
    const std::string url =
        "http://s" + std::to_string(seed_) + "-" + std::to_string(++appended_) + ".example/";
    partner::TMemoTexts memos;
    partner::FillPartnerRow(cursor_, random_, image_.data(), url, &memos);
    Announce("W A " + url + " " + std::to_string(partner::MemoDigest(memos)));
    cursor_.AppendRecord(image_.data(), true);
    cursor_.FreeAllBlobs(true);
    return Acknowledge("A ");
  }

  std::string Modify() {
    cursor_.GetCurrentRecord(image_.data(), true);
    const std::string status = partner::kStatuses[random_() % 5];
    const std::size_t memo = random_() % std::size(partner::kMemoFields);
    partner::TMemoTexts memos;
    partner::ReadMemoTexts(cursor_, image_.data(), memos);
    memos[memo] = partner::PartnerText(random_, partner::MemoBytes(random_));
    Announce("W M " + std::to_string(RecordIdOf(cursor_, image_.data())) + " " + status + " " +
             std::to_string(partner::MemoDigest(memos)));
    partner::SetText(cursor_, image_.data(), partner::kStatus, status);
    partner::SetMemo(cursor_, image_.data(), partner::kMemoFields[memo], memos[memo]);
    cursor_.ModifyRecord(image_.data(), true, true);
    cursor_.FreeAllBlobs(true);
    return Acknowledge("M ");
  }

  // The line of the record the cursor stands on: its ID and checksum.
  std::string Acknowledge(const std::string& prefix) {
    const uint8_t* stored = cursor_.GetCurrentRecordBuffer();
    return prefix + std::to_string(RecordIdOf(cursor_, stored)) + " " +
           std::to_string(partner::PartnerRowChecksum(cursor_, stored));
  }

  TDataCursor& cursor_;
  std::mt19937 random_;
  uint32_t seed_;
  uint32_t appended_ = 0;
  std::vector<uint8_t> image_;
};

}  // namespace

// Transactions of 1 to 40 changes, committed one after the other, until the test kills it.
void WriteTransactions(TDataDirectory& directory, TWriter& writer, uint32_t seed, bool flush) {
  std::mt19937 sizes(seed ^ 0xA5A5A5A5u);
  for (;;) {
    std::cout << "T" << std::endl;
    directory.StartTransaction();
    for (uint32_t n = 1 + sizes() % 40; n > 0; --n) std::cout << writer.Change() << std::endl;
    std::cout << "P" << std::endl;
    directory.Commit(true, flush);
    std::cout << "C" << std::endl;
  }
}

// Each run copies the table when the block size changes and rebuilds an index in place when
// only the indexes do.
void AlterAgainAndAgain(TDataDirectory& directory, const std::string& table, uint32_t seed) {
  std::mt19937 random(seed);
  for (uint32_t n = 1;; ++n) {
    TTableDefinition definition = partner::PartnerTableDefinition();
    definition.BlobBlockSize = 512u << (random() % 3);
    if (random() % 2 == 0) definition.Indexes.pop_back();
    const bool noBackup = random() % 2 == 0;
    std::cout << "W R " << n << std::endl;
    TDataCursor cursor(directory);
    cursor.SetTableName(table);
    cursor.SetExclusive(true);
    cursor.RestructureTable(definition, true, -1, nullptr, {}, {}, noBackup);
    std::cout << "R " << n << std::endl;
  }
}

void CreateAgainAndAgain(TDataDirectory& directory, const std::string& table, uint32_t seed) {
  for (uint32_t n = 1;; ++n) {
    const std::string name = table + "-" + std::to_string(seed) + "-" + std::to_string(n);
    std::cout << "W C " << name << std::endl;
    TDataCursor cursor(directory);
    cursor.SetTableName(name);
    cursor.SetExclusive(true);
    cursor.CreateTable(partner::PartnerTableDefinition(), true, nullptr, {}, {}, false);
    std::cout << "C " << name << std::endl;
  }
}

void Restructure(TDataDirectory& directory, const std::string& table, bool copy, bool noBackup) {
  TTableDefinition definition = partner::PartnerTableDefinition();
  // Each run changes what it must: the block size for a copy, the last index otherwise.
  static bool largeBlocks = false;
  static bool lastIndexDropped = false;
  (copy ? largeBlocks : lastIndexDropped) ^= true;
  definition.BlobBlockSize = largeBlocks ? 1024 : 512;
  if (lastIndexDropped) definition.Indexes.pop_back();
  TDataCursor cursor(directory);
  cursor.SetTableName(table);
  cursor.SetExclusive(true);
  cursor.RestructureTable(definition, true, -1, nullptr, {}, {}, noBackup);
}

// Appends with forced flushing, each run of them followed by an operation on the table's files.
void OperateAgainAndAgain(TDataDirectory& directory, const std::string& table, uint32_t seed) {
  GetEngine().SetForceBufferFlush(true);
  std::mt19937 random(seed);
  for (uint32_t n = 1;; ++n) {
    {
      TDataCursor cursor(directory);
      cursor.SetTableName(table);
      cursor.SetExclusive(true);
      cursor.Open();
      TWriter writer(cursor, random());
      for (uint32_t rows = 1 + random() % 3; rows > 0; --rows) {
        std::cout << writer.AppendOne() << std::endl;
      }
    }
    static const char* const kOperations[] = {"copy",    "indexes", "repair", "copy",
                                              "indexes", "repair",  "copy",   "empty"};
    const std::string operation = kOperations[random() % std::size(kOperations)];
    std::cout << "W O " << n << " " << operation << std::endl;
    if (operation == "copy" || operation == "indexes") {
      Restructure(directory, table, operation == "copy", random() % 2 == 0);
    } else {
      TDataCursor cursor(directory);
      cursor.SetTableName(table);
      cursor.SetExclusive(true);
      if (operation == "repair") {
        cursor.VerifyOrRepairTable({.BlobCheck = true, .ForceIndexRebuild = true});
      } else {
        cursor.Open();
        cursor.EmptyTable();
      }
    }
    std::cout << "O " << n << std::endl;
  }
}

// The table operations of "alter", "create" and "operations".
int RunTableOperations(char** argv) {
  InitializeEngine();
  try {
    TDataDirectory* directory = GetEngine().OpenDirectory(argv[1], argv[1], false);
    const auto seed = static_cast<uint32_t>(std::stoul(argv[4]));
    std::cout << "ready" << std::endl;
    testing::ArmPowerCut();
    const std::string mode = argv[5];
    if (mode == "operations") OperateAgainAndAgain(*directory, argv[2], seed);
    if (mode == "alter") AlterAgainAndAgain(*directory, argv[2], seed);
    CreateAgainAndAgain(*directory, argv[2], seed);
  } catch (const EVDBEngineError& error) {
    std::cout << "error " << error.ErrorCode() << std::endl;
  }
  FinalizeEngine();
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 6) return RunTableOperations(argv);
  if (argc != 5 && argc != 7) return 2;
  InitializeEngine();
  try {
    TDataDirectory* directory = GetEngine().OpenDirectory(argv[1], argv[1], false);
    TDataCursor cursor(*directory);
    cursor.SetTableName(argv[2]);
    cursor.SetExclusive(std::string(argv[3]) == "exclusive");
    const bool flush = argc == 7 && std::string(argv[6]) == "flush";
    GetEngine().SetForceBufferFlush(flush);
    cursor.Open();
    const auto seed = static_cast<uint32_t>(std::stoul(argv[4]));
    TWriter writer(cursor, seed);
    std::mt19937 pauses(seed ^ 0x5A5A5A5Au);
    std::cout << "ready" << std::endl;
    testing::ArmPowerCut();
    if (argc == 7 && std::string(argv[5]) == "transactions") {
      WriteTransactions(*directory, writer, seed, flush);
    }
    const bool checkpoints = argc == 7 && std::string(argv[5]) == "checkpoints";
    for (;;) {
      std::cout << writer.Change() << std::endl;
      if (checkpoints && pauses() % 6 == 0) {
        cursor.FlushOSBuffers();
        std::cout << "F" << std::endl;
      }
      if (argc == 7 || pauses() % 8 != 0) continue;
      std::cout << "pause" << std::endl;
      std::string line;
      if (!std::getline(std::cin, line)) break;
    }
  } catch (const EVDBEngineError& error) {
    std::cout << "error " << error.ErrorCode() << std::endl;
  }
  FinalizeEngine();
  return 0;
}
