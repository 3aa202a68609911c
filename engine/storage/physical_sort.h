#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/files/file_handler.h"
#include "engine/storage/field_descriptor.h"

namespace tuvaro::engine {

class TDataFile;
class TRecord;

// The grouping callbacks of the physical sort of a result table. The SQL statement implements
// them; the sort calls them on record images, the group record in its output buffer, so that
// changes are made in place. Called on the sort's thread; any of them may raise.
class TSortGroupHost {
 public:
  virtual ~TSortGroupHost() = default;

  // With `start`: y opens a new group (x is the previous group's record, or y itself for the
  // first record). Without: x belongs to the group whose record is y and is folded into it.
  virtual void AccumulateGroupRecord(bool start, uint8_t* x, uint8_t* y) = 0;
  // Called once on every completed group record.
  virtual void FinishGroupRecord(uint8_t* group) = 0;
  // False drops the group record.
  virtual bool FilterGroupRecord(uint8_t* group) = 0;
};

// What a physical sort does.
struct TSortRequest {
  // The sort fields, most significant first (copies of the table's descriptors; at most 1024).
  std::span<const TFieldDescriptor> Fields;
  bool CaseInsensitive = false;
  // Drop every record whose sort fields equal those of the record before it.
  bool Distinct = false;
  // The callbacks' owner; required for grouping, finishing and filtering.
  TSortGroupHost* Host = nullptr;
  // Fold records with equal sort fields into one group record.
  bool Grouping = false;
  bool HasFinish = false;
  bool HasFilter = false;
  // Stop after this many output records; -1 for no limit.
  int64_t MaxCount = -1;
};

// Rewrites a data file in the order of a list of fields (TDataFile::SortRecords): in memory when
// every slot is cached, else as an external merge sort through ".TMP" run files in the session's
// private directory. Deleted slots are left out and every output record is renumbered 1..W.
// Lives for one sort; afterwards the file's record cache is empty and no run file remains,
// whether the sort succeeded or raised. Used on the data file's thread.
class TPhysicalSort {
 public:
  TPhysicalSort(TDataFile& file, const TSortRequest& request);
  ~TPhysicalSort();
  TPhysicalSort(const TPhysicalSort&) = delete;
  TPhysicalSort& operator=(const TPhysicalSort&) = delete;

  void Run();

 private:
  struct TRun {
    std::unique_ptr<TFileHandler> file;
    uint32_t next = 1;  // 1-based index of the next record to take
    uint32_t count = 0;
  };

  void SortInMemory();
  void SortExternally();
  void MakeRun(uint32_t first, uint32_t count);
  bool ReadFromRun(uint32_t runIndex);
  void MergeRuns();
  void BuildKey(TRecord& record);
  int CompareKeys(const uint8_t* a, const uint8_t* b, bool tieBreak) const;
  bool KeyLess(const TRecord* a, const TRecord* b) const;
  // Writes one sorted record; true when the output must stop.
  bool WriteSorted(TRecord& record);
  // True when the group record was kept.
  bool CompleteGroup();
  bool LimitReached() const;
  void Emit(const uint8_t* image);
  uint8_t* LastOutput();
  void FlushOutput(bool keepLast);
  void Finish();
  void ReleaseSortList();
  TRecord* BorrowRecord(uint32_t number);

  TDataFile& file_;
  const TSortRequest& request_;
  const uint16_t recordSize_;
  const uint16_t language_;
  const uint16_t sortId_;
  // Up to 1024 fields of up to 256 key bytes each: wider than 16 bits.
  uint32_t fieldsLength_ = 0;  // key bytes of the fields, without the record ID
  uint32_t keyLength_ = 0;
  std::vector<uint8_t> value_;  // a field value, upper-cased in place for the key
  std::vector<TRecord*> sortList_;
  std::vector<TRun> runs_;
  // Records of the external path, borrowed from the file's pool.
  std::vector<std::unique_ptr<TRecord>> borrowed_;
  std::vector<uint8_t> runBuffer_;
  std::vector<uint8_t> output_;
  uint32_t outputCapacity_ = 0;
  uint32_t outputCount_ = 0;  // records in the output buffer
  uint32_t written_ = 0;      // W: output records so far
  uint32_t flushed_ = 0;      // output records already in the file
  uint32_t skipped_ = 0;      // deleted slots left out
  std::vector<uint8_t> previousKey_;
  bool havePrevious_ = false;
  bool groupOpen_ = false;
};

}  // namespace tuvaro::engine
