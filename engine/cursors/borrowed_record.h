#pragma once

#include "engine/storage/data_file.h"
#include "engine/storage/record.h"

namespace tuvaro::engine {

// Holds a record borrowed from its data file for a scope and gives it back at the end.
class TBorrowedRecord {
 public:
  TBorrowedRecord(TDataFile& file, TRecord* record) : file_(file), record_(record) {}
  ~TBorrowedRecord() { file_.ReleaseRecord(record_); }
  TBorrowedRecord(const TBorrowedRecord&) = delete;
  TBorrowedRecord& operator=(const TBorrowedRecord&) = delete;
  TRecord& operator*() const { return *record_; }
  TRecord* operator->() const { return record_; }

 private:
  TDataFile& file_;
  TRecord* record_;
};

}  // namespace tuvaro::engine
