#pragma once

#include <cstdint>
#include <string>

namespace tuvaro::engine {

class TDataSession;

// What a table file (data, index or BLOB file) asks of the table that owns it: the session whose
// settings it obeys, the names its errors carry, and the table-wide state that decides how it may
// read and write. The table (TDataTable) implements it; the files keep a reference for their
// lifetime. Used on the session's thread.
class TTableFileOwner {
 public:
  virtual ~TTableFileOwner() = default;

  virtual const TDataSession& Session() const = 0;
  // The table's name and its directory's name, for error messages.
  virtual std::string TableName() const = 0;
  virtual std::string DirectoryName() const = 0;

  // Called whenever a file writes to disk or marks a header changed.
  virtual void MarkFilesWritten() = 0;
  // Some file of the table was written since the table was opened.
  virtual bool FilesWritten() const = 0;
  // The table holds the data file's write semaphore for a transaction.
  virtual bool HoldsTransactionLock() const = 0;
  // The index file's primary index is the engine's internal record-ID index; such tables never
  // reuse deleted record slots.
  virtual bool UsesInternalPrimaryIndex() const = 0;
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
};

}  // namespace tuvaro::engine
