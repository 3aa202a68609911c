#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/reply_params.h"
#include "engine/storage/table_file_settings.h"

namespace tuvaro::engine {

// A table field as index definitions see it; Number counts from 1.
struct TKeyFieldInfo {
  uint16_t Number = 0;
  std::string Name;
  uint8_t Type = 0;
  uint8_t SubType = 0;
  uint8_t KeySize = 0;  // key bytes of the field (8 for BCD, else its data size)
};

// What a table file (data, index or BLOB file) asks of the table that owns it: the session whose
// settings it obeys, the names its errors carry, its fields for index checks, and the table-wide
// state that decides how it may read and write. The table (TDataTable) implements it; the files
// keep a reference for their lifetime. Used on the session's thread.
class TTableFileOwner {
 public:
  virtual ~TTableFileOwner() = default;

  virtual const TTableFileSettings& Session() const = 0;
  // The table's name and its directory's name, for error messages.
  virtual std::string TableName() const = 0;
  virtual std::string DirectoryName() const = 0;
  // The field numbered `number`, or nothing when the table has no such field.
  virtual std::optional<TKeyFieldInfo> FieldInfo(uint16_t number) const = 0;

  // The table's files are stored through the page scrambler.
  virtual bool Encrypted() const = 0;
  // Called whenever a file writes to disk or marks a header changed.
  virtual void MarkFilesWritten() = 0;
  // Some file of the table was written since the table last flushed.
  virtual bool FilesWritten() const = 0;
  // Takes the table's count of records after a physical sort rewrote the data file.
  virtual void SetRecordCount(uint32_t count) = 0;
  // The table holds the data file's write semaphore for a transaction.
  virtual bool HoldsTransactionLock() const = 0;
  // Whether a cache miss may take a file's stored bytes from a mapping of the file instead of
  // taking the lock and reading them: while a run of reads goes without the lock
  // (TDataTable::TakeReadLockOnMiss), a copy that counts only once MappedCopyConfirmed says so
  // after it was made. Where the lock is held or the table held alone a read is as cheap as the
  // copy and does not fault the mapping's pages in one by one.
  virtual bool MissesCopiedFromMapping() const { return false; }
  // After a copy from the mapping: true when no commit of another session is overwriting the
  // files and none has finished a change since the caches were last brought up to date, so that
  // the copy shows what the caches' other contents show. False sends the miss the locked way.
  virtual bool MappedCopyConfirmed() { return false; }
  // Changed records, pages and blocks stay in the caches (which grow) instead of being written to
  // make room: a transaction keeps them until its commit, and a table that commits through its
  // side file writes them only inside a commit.
  virtual bool KeepsChangesInCache() const = 0;
  // The index file's primary index is the engine's internal record-ID index; such tables never
  // reuse deleted record slots.
  virtual bool UsesInternalPrimaryIndex() const = 0;
  // The last reply of the table's database server (remote sessions only): the files of a remote
  // table take their headers and counters from it.
  virtual TReplyParams& RemoteReply() = 0;

  // Engine error `code` naming the table, its directory and optionally an index or field.
  [[noreturn]] void Fail(uint16_t code, std::string index = {}, std::string field = {}) const {
    SignalEngineError(code, {.Database = DirectoryName(),
                             .Table = TableName(),
                             .Field = std::move(field),
                             .Index = std::move(index)});
  }
};

// What a table file asks of the cursor on whose behalf it reads. Implemented by the cursor
// (TDataCursor); passed per call, and may be absent.
class TTableFileCursor {
 public:
  virtual ~TTableFileCursor() = default;

  // Looks for changes by other sessions and drops stale caches; true when the table changed, so
  // that the running operation must start again.
  virtual bool CheckForChanges() = 0;
  // How many records from physical record `n` on (backwards unless `forward`) the cursor will
  // read next, at most `limit`.
  virtual uint32_t ReadAheadCount(uint32_t n, bool forward, uint32_t limit) = 0;
  // The physical records the cursor will read from `n` on (backwards unless `forward`), `n`
  // first, in its order and at most `limit`, into `records`; only `n` when it cannot tell.
  virtual void UpcomingRecords(uint32_t n, bool forward, uint32_t limit,
                               std::vector<uint32_t>& records) = 0;
};

}  // namespace tuvaro::engine
