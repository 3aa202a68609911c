#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tables/data_table.h"

namespace tuvaro::engine {

class TDataSession;
class TExpressionStatement;

// How OpenTable gives a use of a table. The SQL engine's use count is raised unless exactly one
// of QuerySource and QueryResult is set.
struct TTableOpen {
  bool QuerySource = false;
  bool QueryResult = false;
  bool Temporary = false;
  bool InMemory = false;
  bool Clone = false;  // shares its source's table, even one opened exclusively
  bool Exclusive = false;
};

// How ReleaseTable gives a use back: QuerySource and QueryResult as the open had them.
struct TTableRelease {
  bool DiscardTemporary = false;  // the last user drops a temporary table's buffers unwritten
  bool QuerySource = false;
  bool QueryResult = false;
};

// One open database: a folder whose tables are triples of .DAT, .IDX and .BLB files, or the
// in-memory database (empty folder), whose tables live in memory files. Its session creates it,
// hands the same object to every opener of the folder and frees it when the last opener closes
// it. It owns the tables that are physically open, one TDataTable per table name and in-memory
// flag shared by every cursor, creates, deletes and renames table files, and runs transactions
// over all of its open tables. Used by its session's thread; it takes no lock of its own.
//
// The table operations return 0 or a negated engine error code: -11013 (VDB_OSEACCES) when the
// table is in use in a conflicting way, -11010 (VDB_OSENOENT) when a released table is not listed.
// The caller raises the positive code with the table and directory names. Failures of the files
// themselves raise EVDBEngineError.
class TDataDirectory {
 public:
  explicit TDataDirectory(TDataSession& session) : session_(session) {}
  // Rolls back a pending transaction and frees every listed table.
  ~TDataDirectory();
  TDataDirectory(const TDataDirectory&) = delete;
  TDataDirectory& operator=(const TDataDirectory&) = delete;

  TDataSession& Session() const { return session_; }
  const std::string& Name() const { return name_; }
  void SetName(std::string_view name) { name_ = name; }
  // The folder with a trailing '/'; "" for the in-memory database.
  const std::string& Directory() const { return directory_; }
  void SetDirectory(std::string_view directory) { directory_ = directory; }

  // The server's handle of this directory (remote sessions only).
  uint32_t RemoteHandle() const { return remoteHandle_; }
  void SetRemoteHandle(uint32_t handle) { remoteHandle_ = handle; }

  uint16_t UseCount() const { return useCount_; }
  void IncUseCount() { ++useCount_; }
  // Never below zero.
  void DecUseCount() {
    if (useCount_ > 0) --useCount_;
  }

  // The name every engine error about a table of this directory carries: its folder ("" for the
  // in-memory database), or the database name in a server-side session.
  std::string GetDirectoryName() const;

  // Gives the caller one use of the table `name` (without extension), opening its files on first
  // use. An exclusive request, or a table opened exclusively, is refused with -11013 while others
  // use the table, unless `Clone` or the table has no users and is only kept by a transaction. A
  // table opened while the directory is in a transaction joins it.
  int32_t OpenTable(std::string_view name, TDataTable*& table, TTableOpen how = {});
  // Gives back one use of `table` (-11010 when it is not listed). A table left without users is
  // closed and freed, except inside a transaction, which keeps it until Commit or Rollback.
  int32_t ReleaseTable(TDataTable* table, TTableRelease how = {});
  // Creates the table's files (-11013 while the table is in use or kept by a transaction) and
  // hands the table back exclusive, open with one user for the caller to release. A failed
  // creation leaves no table listed.
  int32_t CreateTable(std::string_view name, bool inMemory, bool temporary,
                      const TTableDefinition& definition, TDataTable*& table);
  // -11013 while the table is in use or kept by a transaction.
  int32_t DeleteTable(std::string_view name, bool inMemory);
  int32_t RenameTable(std::string_view oldName, std::string_view newName, bool toBackup,
                      bool inMemory);
  // Puts the table `copy` in the place of the table `name` in one TTableSwap: the files of `name`
  // become its backups (".DBK", ".IBK", ".BBK"), or, when `aside` is given, the table `aside`;
  // then the files of `copy` take the name, the data file last. Disk folders only; -11013 while
  // either table is in use or kept by a transaction.
  int32_t SwapInTable(std::string_view copy, std::string_view name, std::string_view aside);
  // Whether the table's data file exists, among disk files or (`inMemory`) memory files. `name`
  // may carry the ".DAT" extension in any case.
  bool TableExists(std::string_view name, bool inMemory) const;
  // Whether the table's files on disk are what a creation cut short leaves: a data file shorter
  // than its own header and descriptors, or one without records beside an index file, or a BLOB
  // file its fields need, missing or too short for its header, or a data file whose header is
  // not one (a power cut kept its length, not its bytes) with no other file of the table beside
  // it. CREATE may take its place.
  bool TableHalfMade(std::string_view name) const;
  // A table name no file of this directory has yet, with its ".DAT" extension: the first five
  // digits of the thread's identifier followed by a counter from 0.
  std::string GetTempTableName(bool inMemory) const;
  // Finishes the file swaps of restructures killed in them (TTableSwap), then deletes the files
  // of temporary tables (names as GetTempTableName makes them) that no process has open: what a
  // killed restructure or query left behind. Files in use or moved by a swap under way stay; a
  // file that cannot be deleted is left for the next time.
  void RemoveStaleTemporaryTables() const;

  // Starts a transaction over every open table and every table opened until it ends; nothing
  // when one runs already. Until the commit nothing of these tables reaches their files.
  void StartTransaction();
  // Writes what the transaction changed (`forceFlush`: through to the disk). With
  // `endTransaction` the tables leave the transaction; without it they stay in it, while tables
  // opened later do not join. When writing a table fails, that table and those not yet written
  // drop their part of the transaction, and the directory leaves it.
  void Commit(bool endTransaction, bool forceFlush);
  // Drops every change made since the start and ends the transaction.
  void Rollback();
  bool InTransaction() const { return inTransaction_; }
  // A table of the running transaction was refused a lock, so a statement of the transaction
  // failed: Commit rolls the transaction back whole and raises 10249 instead of writing the rest.
  void NoteTransactionLostLock();

  // A remote session's transactions and table checks are the server's (data_directory_remote.cpp):
  // each sends its request with the directory's handle first; the server holds the transaction.
  void StartTransactionRemote();
  void CommitRemote(bool endTransaction, bool forceFlush);
  // The write locks of every listed table for a commit, never waiting for one while holding
  // another; 10249 when not had. ReleaseCommitLocks gives back those had.
  void LockTablesForCommit();
  void ReleaseCommitLocks();
  void RollbackRemote();
  bool TableExistsRemote(std::string_view name, bool inMemory) const;

  // The SQL statements created on this directory, registered by their constructors and removed
  // by their destructors.
  void AddStatement(const TExpressionStatement* statement) { statements_.push_back(statement); }
  void RemoveStatement(const TExpressionStatement* statement);
  const std::vector<const TExpressionStatement*>& Statements() const { return statements_; }

  // The open tables, in the order they were opened.
  const std::vector<std::unique_ptr<TDataTable>>& Tables() const { return tables_; }

 private:
  TDataTable* FindTable(std::string_view name, bool inMemory) const;
  std::vector<std::unique_ptr<TDataTable>>::iterator Position(const TDataTable* table);
  void JoinRunningTransaction(TDataTable& table);
  // Opens `table` for one more user; the SQL engine's count follows the query flags.
  void AddTableUser(TDataTable& table, bool querySource, bool queryResult);
  // Closes and frees a listed table that has no users, unless a transaction keeps it.
  void FreeUnusedTable(TDataTable* table, bool close);
  // Runs `step` on every table from the last to the first and then releases the table when it
  // has no users; all tables have their turn even when one fails, and the first failure is raised
  // at the end.
  void ForEachTableBackwards(const std::function<void(TDataTable&)>& step);

  TDataSession& session_;
  std::string name_;
  std::string directory_;
  std::vector<std::unique_ptr<TDataTable>> tables_;
  std::vector<const TExpressionStatement*> statements_;
  uint16_t useCount_ = 0;
  uint32_t remoteHandle_ = 0;
  bool inTransaction_ = false;
  bool transactionLostLock_ = false;
};

}  // namespace tuvaro::engine
