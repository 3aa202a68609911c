#include "engine/tables/data_directory.h"

#include <algorithm>
#include <array>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/base/locale_compare.h"
#include "engine/base/page_scrambler.h"
#include "engine/base/path_names.h"
#include "engine/base/string_routines.h"
#include "engine/files/file_handler.h"
#include "engine/files/file_list.h"
#include "engine/storage/blob_file_format.h"
#include "engine/storage/data_file_format.h"
#include "engine/storage/index_file_format.h"
#include "engine/tables/data_session.h"
#include "engine/tables/table_swap.h"
#include "platform/exception_log.h"
#include "platform/table_file_names.h"

namespace tuvaro::engine {

namespace {

constexpr int32_t kTableInUse = -static_cast<int32_t>(VDB_OSEACCES);
constexpr int32_t kTableNotListed = -static_cast<int32_t>(VDB_OSENOENT);

// Table names match trimmed and without regard to case.
bool SameTableName(std::string_view a, std::string_view b) {
  return LocaleCompareStrings(0, 0, TrimChar(a, " "), TrimChar(b, " "), 0, true) == 0;
}

}  // namespace

TDataDirectory::~TDataDirectory() {
  // A remote session's pending transaction is the server's to discard.
  if (!session_.Remote()) platform::LogIfItFails([this] { Rollback(); });
  tables_.clear();
}

std::string TDataDirectory::GetDirectoryName() const {
  return session_.ServerSide() ? name_ : directory_;
}

TDataTable* TDataDirectory::FindTable(std::string_view name, bool inMemory) const {
  for (const auto& table : tables_) {
    if (table->InMemory() == inMemory && SameTableName(table->Name(), name)) return table.get();
  }
  return nullptr;
}

std::vector<std::unique_ptr<TDataTable>>::iterator TDataDirectory::Position(
    const TDataTable* table) {
  return std::find_if(tables_.begin(), tables_.end(),
                      [table](const auto& listed) { return listed.get() == table; });
}

void TDataDirectory::AddTableUser(TDataTable& table, bool querySource, bool queryResult) {
  table.Open();
  if (querySource == queryResult) table.IncUseCount();
}

void TDataDirectory::JoinRunningTransaction(TDataTable& table) {
  // A remote session's transaction is held by the server alone.
  if (inTransaction_ && !session_.Remote()) table.StartTransaction();
}

// --- Opening and releasing ----------------------------------------------------------------

int32_t TDataDirectory::OpenTable(std::string_view name, TDataTable*& table, TTableOpen how) {
  const auto [querySource, queryResult, temporary, inMemory, clone, exclusive] = how;
  TDataTable* listed = FindTable(name, inMemory);
  if (listed == nullptr) {
    // Until it is listed the new table frees itself, closing whatever it opened.
    auto created = std::make_unique<TDataTable>(*this);
    created->SetTableName(name);
    created->SetExclusive(exclusive);
    created->SetInMemory(inMemory);
    created->SetTemporary(temporary);
    AddTableUser(*created, querySource, queryResult);
    JoinRunningTransaction(*created);
    tables_.push_back(std::move(created));
    table = tables_.back().get();
    return 0;
  }
  if (listed->Users() == 0 && !listed->InTransaction()) {
    // Files left open by a close that failed to write were opened under the old flags; they
    // close (and write) before the new flags apply.
    listed->Close(false);
    listed->SetExclusive(exclusive);
    listed->SetInMemory(inMemory);
    listed->SetTemporary(temporary);
    try {
      AddTableUser(*listed, querySource, queryResult);
      JoinRunningTransaction(*listed);
    } catch (...) {
      // The user the failed open added goes again (an open that failed in itself has already
      // given it back), so that the table is freed rather than kept by a user nobody has.
      platform::LogIfItFails([&] {
        listed->Close(true);
        FreeUnusedTable(listed, true);
      });
      throw;
    }
    table = listed;
    return 0;
  }
  const bool keptByTransaction = listed->Users() == 0 && listed->InTransaction();
  if ((listed->Exclusive() || exclusive) && !keptByTransaction && !clone) return kTableInUse;
  AddTableUser(*listed, querySource, queryResult);
  table = listed;
  return 0;
}

int32_t TDataDirectory::ReleaseTable(TDataTable* table, TTableRelease how) {
  if (Position(table) == tables_.end()) return kTableNotListed;
  if (table->Users() > 0) table->Close(how.DiscardTemporary);
  if (table->Users() == 0 && !table->InTransaction()) {
    FreeUnusedTable(table, how.DiscardTemporary);
  } else if (how.QuerySource == how.QueryResult) {
    table->DecUseCount();
  }
  return 0;
}

void TDataDirectory::FreeUnusedTable(TDataTable* table, bool close) {
  if (table->Users() > 0 || table->InTransaction()) return;
  // A table kept open by a transaction has no user left to close its files; they close here.
  table->Close(close);
  tables_.erase(Position(table));
}

// --- Table files --------------------------------------------------------------------------

int32_t TDataDirectory::CreateTable(std::string_view name, bool inMemory, bool temporary,
                                    const TTableDefinition& definition, TDataTable*& table) {
  TDataTable* listed = FindTable(name, inMemory);
  if (listed != nullptr && (listed->Users() > 0 || listed->InTransaction())) return kTableInUse;
  if (listed == nullptr) {
    tables_.push_back(std::make_unique<TDataTable>(*this));
    listed = tables_.back().get();
    listed->SetTableName(name);
  }
  listed->SetExclusive(true);
  listed->SetInMemory(inMemory);
  listed->SetTemporary(temporary);
  try {
    listed->CreateFiles(definition);
  } catch (...) {
    tables_.erase(Position(listed));
    throw;
  }
  table = listed;
  return 0;
}

int32_t TDataDirectory::DeleteTable(std::string_view name, bool inMemory) {
  if (TDataTable* listed = FindTable(name, inMemory)) {
    if (listed->Users() > 0 || listed->InTransaction()) return kTableInUse;
    listed->DeleteFiles();
    tables_.erase(Position(listed));
    return 0;
  }
  TDataTable unlisted(*this);
  unlisted.SetTableName(name);
  unlisted.SetInMemory(inMemory);
  unlisted.DeleteFiles();
  return 0;
}

int32_t TDataDirectory::RenameTable(std::string_view oldName, std::string_view newName,
                                    bool toBackup, bool inMemory) {
  if (TDataTable* listed = FindTable(oldName, inMemory)) {
    if (listed->Users() > 0 || listed->InTransaction()) return kTableInUse;
    listed->RenameFiles(newName, toBackup);
    return 0;
  }
  TDataTable unlisted(*this);
  unlisted.SetTableName(oldName);
  unlisted.SetInMemory(inMemory);
  unlisted.RenameFiles(newName, toBackup);
  return 0;
}

int32_t TDataDirectory::SwapInTable(std::string_view copy, std::string_view name,
                                    std::string_view aside) {
  for (std::string_view table : {copy, name}) {
    const TDataTable* listed = FindTable(table, false);
    if (listed != nullptr && (listed->Users() > 0 || listed->InTransaction())) return kTableInUse;
  }
  TTableSwap(directory_, name).Run(MovesToSwapIn(directory_, copy, name, aside));
  return 0;
}

bool TDataDirectory::TableExists(std::string_view name, bool inMemory) const {
  if (session_.Remote()) return TableExistsRemote(name, inMemory);
  // The extension is always spelt one way on disk, whatever case the caller gave it.
  const std::string dataFile =
      ReplaceFileExtension(name, platform::kDataFileExtension, platform::kDataFileExtension);
  return EngineFileExists(directory_ + dataFile, inMemory);
}

namespace {

int64_t SizeOrMinusOne(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? -1 : static_cast<int64_t>(size);
}

// The data file's header, or nothing when the file is shorter than it.
std::optional<std::array<uint8_t, data_file_format::kHeaderSize>> DataHeader(
    const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::array<uint8_t, data_file_format::kHeaderSize> header{};
  if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  return header;
}

// Whether the data file at `path`, of `size` bytes, holds records after a run of descriptors
// (plain or scrambled), which only a table whose creation was completed has. A creation stopped
// while it wrote a descriptor leaves less than a descriptor after the run; records of
// `recordSize` bytes fill what follows the run whole.
bool HoldsRecordsAfterItsDescriptors(const std::string& path, int64_t size, uint16_t recordSize) {
  using data_file_format::kDescriptorSize;
  using data_file_format::kHeaderSize;
  const int64_t bytes = std::min<int64_t>(
      size - kHeaderSize, int64_t{kDescriptorSize} * data_file_format::kMaxFieldCount);
  if (bytes <= 0) return false;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> descriptors(static_cast<std::size_t>(bytes));
  file.seekg(kHeaderSize);
  if (!file.read(reinterpret_cast<char*>(descriptors.data()), bytes)) return false;
  int count = data_file_format::DescriptorRun(descriptors.data(), bytes);
  UnscrambleBuffer(descriptors.data(), descriptors.size(), PageScramblerSeeds());
  count = std::max(count, data_file_format::DescriptorRun(descriptors.data(), bytes));
  const int64_t rest = size - data_file_format::DescriptorOffset(count + 1);
  if (count == 0 || rest <= 0) return false;
  return rest >= kDescriptorSize || (recordSize != 0 && rest % recordSize == 0);
}

}  // namespace

bool TDataDirectory::TableHalfMade(std::string_view name) const {
  if (directory_.empty()) return false;
  const auto path = [&](std::string_view extension) {
    return directory_ + ReplaceFileExtension(name, platform::kDataFileExtension, extension);
  };
  const int64_t dataSize = SizeOrMinusOne(path(platform::kDataFileExtension));
  if (dataSize < 0) return false;
  const auto header = DataHeader(path(platform::kDataFileExtension));
  if (!header) return true;
  // A power cut may leave the data file's length without its bytes (zeros): with no other file
  // beside it, nothing of a table was ever stored.
  const bool otherFiles = SizeOrMinusOne(path(platform::kIndexFileExtension)) >= 0 ||
                          SizeOrMinusOne(path(platform::kBlobFileExtension)) >= 0;
  if (!otherFiles && !data_file_format::HeaderLooksValid(header->data())) return true;
  const int64_t headerLength = data_file_format::DescriptorOffset(
      LoadUInt16(header->data() + data_file_format::kFieldCount) + 1);
  // A field count damaged high makes a whole table look cut short; its records tell it apart.
  if (dataSize != headerLength) {
    return dataSize < headerLength &&
           !HoldsRecordsAfterItsDescriptors(
               path(platform::kDataFileExtension), dataSize,
               LoadUInt16(header->data() + data_file_format::kRecordSize));
  }
  // No record yet: the creation may have stopped before the other files had their headers.
  const bool blobFields = LoadUInt16(header->data() + data_file_format::kBlobFieldCount) > 0;
  return SizeOrMinusOne(path(platform::kIndexFileExtension)) < kIndexPageSize ||
         (blobFields &&
          SizeOrMinusOne(path(platform::kBlobFileExtension)) < blob_file_format::kHeaderSize);
}

namespace {

// The shortest name GetTempTableName makes on a running system: a thread identifier of four digits
// or more and the counter. Shorter names of digits are left alone; they are likelier a user's.
constexpr std::size_t kShortestTemporaryName = 5;

// A temporary table's file: digits only before one of the table's extensions.
bool IsTemporaryTableFile(const std::filesystem::path& file) {
  const std::string stem = file.stem().string();
  const std::string extension = file.extension().string();
  const bool tableExtension =
      std::find(platform::kTableFileExtensions.begin(), platform::kTableFileExtensions.end(),
                extension) != platform::kTableFileExtensions.end() ||
      extension == platform::kCommitFileExtension;
  return tableExtension && stem.size() >= kShortestTemporaryName &&
         std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void TDataDirectory::RemoveStaleTemporaryTables() const {
  if (directory_.empty()) return;
  // A restructure killed in its final swap has its new copy under a temporary name while the
  // table has only backups: the swap is finished first, and the copies of swaps still under way
  // in other processes stay.
  const std::set<std::string> moving = FinishInterruptedSwaps(directory_);
  std::error_code error;
  std::vector<std::string> stale;
  for (const auto& entry : std::filesystem::directory_iterator(directory_, error)) {
    if (entry.is_regular_file(error) && IsTemporaryTableFile(entry.path()) &&
        !moving.contains(entry.path().filename().string())) {
      stale.push_back(entry.path().string());
    }
  }
  for (const std::string& name : stale) {
    if (!NobodyHasFileOpen(name)) continue;
    TFileHandler file;
    file.SetFileName(name);
    platform::LogIfItFails([&file] { file.DeleteFile(); });
  }
}

std::string TDataDirectory::GetTempTableName(bool inMemory) const {
  const std::string path = MakeUniqueFileName(directory_, platform::kDataFileExtension, inMemory);
  return path.substr(AddTrailingPathDelimiter(directory_).size());
}

// --- Transactions -------------------------------------------------------------------------

void TDataDirectory::StartTransaction() {
  if (inTransaction_) return;
  if (session_.Remote()) return StartTransactionRemote();
  std::vector<TDataTable*> joined;
  try {
    for (const auto& table : tables_) {
      const bool wasIn = table->InTransaction();
      table->StartTransaction();
      if (!wasIn && table->InTransaction()) joined.push_back(table.get());
    }
  } catch (...) {
    // Tables that joined give their transaction locks back; they have changed nothing yet.
    for (TDataTable* table : joined) platform::LogIfItFails([table] { table->Rollback(); });
    throw;
  }
  inTransaction_ = true;
  transactionLostLock_ = false;
}

void TDataDirectory::NoteTransactionLostLock() {
  if (inTransaction_) transactionLostLock_ = true;
}

void TDataDirectory::Commit(bool endTransaction, bool forceFlush) {
  if (session_.Remote()) return CommitRemote(endTransaction, forceFlush);
  // Some statement of the transaction failed for a lock: committing the rest would store half of
  // it.
  if (transactionLostLock_) {
    Rollback();
    SignalEngineError(VDB_LOCKTIMEOUT, {.Database = GetDirectoryName()});
  }
  try {
    LockTablesForCommit();
  } catch (...) {
    // The write locks had so far are given back; the transaction goes on unwritten.
    ReleaseCommitLocks();
    throw;
  }
  inTransaction_ = false;
  std::size_t unwritten = tables_.size();
  try {
    for (; unwritten > 0; --unwritten) {
      tables_[unwritten - 1]->CommitWrite(endTransaction, forceFlush);
    }
  } catch (...) {
    // The table that failed kept its files as they were; the tables not yet written drop their
    // part too, so that no later write stores it.
    for (std::size_t j = 0; j < unwritten; ++j) {
      platform::LogIfItFails([&] { tables_[j]->WriteUnlock(); });
      platform::LogIfItFails([&] { tables_[j]->Rollback(); });
    }
    platform::LogIfItFails([&] {
      ForEachTableBackwards(
          [endTransaction](TDataTable& table) { table.CommitUnlock(endTransaction); });
    });
    throw;
  }
  ForEachTableBackwards(
      [endTransaction](TDataTable& table) { table.CommitUnlock(endTransaction); });
}

namespace {

// Rounds of waiting for one table's write lock and trying the others again, before the commit
// gives up: each round waited for a lock that was then had.
constexpr int kCommitLockRounds = 10000;

}  // namespace

// A statement that reads two tables holds a read slot of one while it takes the other's; a
// commit that waited for the first table's write lock while holding the second's would wait for
// that statement, and the statement for it, until both failed. So the commit never waits for a
// table's lock while it holds another's: when one is refused it gives back what it has, waits for
// that one alone, and tries the rest again.
void TDataDirectory::LockTablesForCommit() {
  for (int round = 0; round < kCommitLockRounds; ++round) {
    std::size_t refused = tables_.size();
    for (std::size_t i = tables_.size(); i-- > 0;) {
      if (!tables_[i]->TryCommitLock()) {
        refused = i;
        break;
      }
    }
    if (refused == tables_.size()) return;
    ReleaseCommitLocks();
    tables_[refused]->CommitLock();
  }
  NoteTransactionLostLock();
  SignalEngineError(VDB_LOCKTIMEOUT, {.Database = GetDirectoryName()});
}

void TDataDirectory::ReleaseCommitLocks() {
  for (const auto& table : tables_) platform::LogIfItFails([&] { table->WriteUnlock(); });
}

void TDataDirectory::Rollback() {
  if (session_.Remote()) return RollbackRemote();
  inTransaction_ = false;
  transactionLostLock_ = false;
  ForEachTableBackwards([](TDataTable& table) { table.Rollback(); });
}

void TDataDirectory::ForEachTableBackwards(const std::function<void(TDataTable&)>& step) {
  std::exception_ptr failure;
  for (std::size_t i = tables_.size(); i-- > 0;) {
    TDataTable* table = tables_[i].get();
    try {
      step(*table);
      if (table->Users() == 0) ReleaseTable(table, {.DiscardTemporary = true});
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TDataDirectory::RemoveStatement(const TExpressionStatement* statement) {
  std::erase(statements_, statement);
}

}  // namespace tuvaro::engine
