#pragma once

// The tables a parsed SQL query reads or writes, and the joins between them. The parser creates
// and names a TSourceTable for every table reference; analysis opens it and planning links the
// tables with TTableJoin objects, through which execution walks the joined rows. A source table
// is owned by one list of its query, and owns its joins, its record buffer and the database
// directory opened for it. Used by the thread that uses the query's statement.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/cursors/data_cursor.h"
#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {
class TDataDirectory;
}  // namespace tuvaro::engine

namespace tuvaro::sql {

class TDataQuery;
class TSourceTable;

inline constexpr std::string_view kDataExtension = ".DAT";
inline constexpr std::string_view kMemoryDatabase = "Memory";

// Join types: planning's untyped link, and the joins the statement writes.
enum TJoinType : uint8_t {
  kJoinUntyped = 0,
  kJoinInner = 1,
  kJoinLeftOuter = 2,
  kJoinRightOuter = 3,  // as written; planning turns it into a left outer join of the other side
};

// A filter as planning places it on a source table's cursor: a typed condition tree, which
// execution prepares and adds as an active expression filter that owns its tree and neither
// estimates counts nor checks selectivity. AfterOthers puts a join's filter behind the filters
// of the WHERE conditions.
struct TPlannedFilter {
  engine::TExpTokenPtr Condition;
  bool AfterOthers = false;
};

// Evaluates `expression` against the current rows of the source tables and returns its value as
// a constant node, converted to the type of `model` unless it is NULL or a string (the engine's
// constant folding, with the query's language, sort and source-column values).
using TConstantFolder = std::function<engine::TExpTokenPtr(const engine::TExpToken& model,
                                                           const engine::TExpToken& expression)>;

// The cursor side of planning, which execution provides over the source tables' cursors.
class TFilterHost {
 public:
  virtual ~TFilterHost() = default;
  // True when the table's indexes can answer the condition.
  virtual bool CanOptimize(TSourceTable& table, const engine::TExpToken& condition) = 0;
  // The records the table shows with the filters installed so far.
  virtual uint32_t FilteredRecordCount(TSourceTable& table) = 0;
  // Takes a filter for the table's cursor.
  virtual void InstallFilter(TSourceTable& table, TPlannedFilter filter) = 0;
  // True when an index gives the table's rows for `condition` directly (TSourceTable's index
  // point), which then holds for this execution.
  virtual bool TakeIndexPoint(TSourceTable& table, const engine::TExpToken& condition) {
    (void)table;
    (void)condition;
    return false;
  }
};

// One join from its owner (the source side) to a target table, with the condition that links
// them. Owns the condition; the target belongs to the query.
class TTableJoin {
 public:
  TTableJoin(TSourceTable& owner, TSourceTable& target, engine::TExpTokenPtr condition,
             uint8_t joinType);
  TTableJoin(const TTableJoin&) = delete;
  TTableJoin& operator=(const TTableJoin&) = delete;

  TSourceTable& Owner() const { return owner_; }
  TSourceTable& Target() const { return target_; }

  // A join without a condition takes the type and the condition. Otherwise the condition becomes
  // the old one joined with the new one by the operator that linked the new condition into the
  // tree it came from (its Parent, AND or OR), or by AND.
  void AddCondition(engine::TExpTokenPtr condition, uint8_t joinType);
  // Joins `condition` to TreeCondition as AddCondition joins it to Condition.
  void AddTreeCondition(engine::TExpTokenPtr condition);
  // A typed join's filter, which shows the target's rows joined to the current rows of the
  // tables before it: the condition with every part that does not read the target evaluated now
  // by `fold`, and every comparison between the target and those values read from the target's
  // side (its operator mirrored where the target stood on the right).
  TPlannedFilter BuildFilter(const TConstantFolder& fold) const;
  // Shows the target's rows that join the current rows before it (a typed join's filter,
  // installed or refreshed), and moves the target to its first joined row. True when there is
  // one, and for a left outer join also when there is none: the target stands on its NULL row.
  bool Step();
  // Takes a prepared filter tree: installs and activates it on the target's cursor, or replaces
  // the installed filter's expression.
  void InstallFilter(engine::TExpTokenPtr prepared);
  // Installs and activates a callback filter that tests RecordCondition.
  void InstallFilter(engine::TFilterCallback callback);
  // Has the installed callback filter test every record again after RecordCondition changed.
  void ReevaluateFilter();
  // Drops the filter, and lets the next execution try the target's index again.
  void DropFilter();

  uint8_t JoinType = kJoinUntyped;
  engine::TExpTokenPtr Condition;
  engine::TFilter* FilterHandle = nullptr;  // filter installed on the target's cursor
  // The target's index cannot serve this execution's rows of the join (TakeJoinPoint).
  bool IndexPointRefused = false;
  // The join's conditions read rows that joins before it of the same table find (planning sets
  // it at each execution).
  bool ReadsEarlierJoins = false;
  // The prepared filter condition a callback filter tests, for a condition the target's cursor
  // cannot evaluate alone; shared with the callback.
  std::shared_ptr<engine::TExpTokenPtr> RecordCondition;
  // A RIGHT JOIN's ON condition over the group of tables joined before it, which the target's
  // join tree reads: each joined row of the tree must pass it, or the group gives its NULL row.
  // As a filter on the target it would read the tables below the target before they move.
  engine::TExpTokenPtr TreeCondition;
  engine::TExpTokenPtr PreparedTreeCondition;  // this execution's, for the row walk

 private:
  // ANDs `condition` to `tree`, by the operator that linked it into the tree it came from.
  static void Combine(engine::TExpTokenPtr& tree, engine::TExpTokenPtr condition);
  void AddFilter(engine::TExpTokenPtr prepared, engine::TFilterCallback callback);

  TSourceTable& owner_;
  TSourceTable& target_;
};

// Mirrors a condition in place so that it reads from the other table's side: NOT is passed
// through, AND and OR recurse into both operands, and each comparison swaps its operands and
// mirrors its operator ("<" becomes ">", "<=" becomes ">=", "=" and "<>" stay).
void SwapConditionSides(engine::TExpToken& condition);

class TSourceTable {
 public:
  explicit TSourceTable(TDataQuery& owner);
  // Frees the joins, the record buffer and the cursor, and closes the directory through its
  // session.
  ~TSourceTable();
  TSourceTable(const TSourceTable&) = delete;
  TSourceTable& operator=(const TSourceTable&) = delete;

  TDataQuery& Owner() const { return owner_; }

  // Names the table: '\' separates folders as '/' does, a ".DAT" extension is dropped. A MEMORY
  // table lives in the database "Memory"; a name without a folder in the statement's database
  // (an in-memory table when that is the in-memory database); otherwise in its folder. An empty
  // correlation name becomes the bare table name. Nothing changes while the cursor is open.
  void SetTableName(std::string_view name);
  void SetCorrelationName(std::string_view name);

  // Opens the table's database in the statement's session and a cursor on the table: shared,
  // read-only unless `writable`, as a query source. `passwordCallback` is asked for an encrypted
  // table's password during the open only. Raises the engine's errors; the source table keeps
  // what it opened, for its destructor to release.
  void Open(const engine::TPasswordCallback& passwordCallback, bool writable);
  bool IsOpen() const { return Cursor != nullptr && Cursor->IsOpen(); }
  // One record of the open table, zeroed; replaces an earlier buffer.
  void AllocRecordBuffer();
  uint8_t* GetRecordBuffer() { return RecordBuffer.data(); }
  // The open table's number of the field `name` (any case); 0 when there is none.
  uint16_t FieldNumberOf(std::string_view name) const;
  // The open table's field 1; false when the table has no fields.
  bool GetFirstField(uint16_t& fieldNumber, std::string& name) const;

  // Adds `condition` to this table's join to `target` of the same type (or an untyped one), or
  // appends a new join; the join that took it.
  TTableJoin& AddJoin(uint8_t joinType, engine::TExpTokenPtr condition, TSourceTable& target);
  // Gives every typed join's target this table's order number plus 1, down the join tree. The
  // typed joins form a tree (planning tests a condition that would close a cycle per row).
  void SetJoinLevels();
  // Types the condition of every typed join as a boolean condition of the query.
  void PrepareJoinConditions();
  // True when a typed join of this table targets `target`.
  bool HasJoinTo(const TSourceTable& target) const;
  // Whether `table` is this table or lies below it in the tree of its joins.
  bool JoinTreeHolds(const TSourceTable& table) const;

  // Row walk (joined_rows.cpp). Reads go into the record buffer; at the end of the table AtEnd
  // is set and the buffer holds zeros. The joined-row operations are true when a row of the
  // whole join tree below this table is available.
  void First();
  void Next();
  bool FirstJoinedRow(uint8_t joinType);
  bool NextJoinedRow();

  engine::TDataDirectory* Directory = nullptr;  // opened for this table; closed with it
  std::unique_ptr<engine::TDataCursor> Cursor;  // created by Open
  bool InMemory = false;                        // MEMORY written before the name
  uint16_t OrderNumber = 0;                     // depth in the join tree, 1 for the driving table
  uint16_t Position = 0;                        // 1-based place in the statement text
  std::string Database;                         // "Memory", a folder, or empty
  std::string TableName;                        // bare name: no folder, no ".DAT"
  std::string CorrelationName;
  uint16_t RecordSize = 0;
  std::vector<uint8_t> RecordBuffer;
  std::vector<std::unique_ptr<TTableJoin>> Joins;
  bool AtEnd = false;  // the last read found no record (an outer join's null row)
  // The prepared tree condition of the join to this table, which every joined row of this
  // table's join tree passes; nullptr when there is none (set for each execution).
  const engine::TExpToken* TreeCondition = nullptr;
  uint32_t RowsRead = 0;  // records read since First: the driving table's progress

  // A point condition an index answers (planning): the matching records, read once per execution
  // through a cursor of their own on that index and walked in physical order, in place of a
  // filter over the whole table. Cleared with the filters at each execution.
  // The records in view: the index point's, or the cursor's.
  uint32_t ViewCount() const;
  // Reads the records whose index key equals `value` (of the field's type) through `slot`, when
  // they are at most `limit`; false (nothing changed) when there are more.
  bool TakeIndexPoint(uint8_t slot, uint16_t fieldNumber, const uint8_t* value, uint32_t limit);
  // Bounds of an index range: values of the field's type (nullptr for an open side), each
  // included unless strict.
  struct TKeyRange {
    const uint8_t* Low = nullptr;
    bool LowStrict = false;
    const uint8_t* High = nullptr;
    bool HighStrict = false;
  };
  // Reads the records whose index key lies in `range` through `slot`, an index of the field
  // alone, when they are at most `limit` and a quarter of the table; false (nothing changed)
  // otherwise.
  bool TakeIndexRange(uint8_t slot, uint16_t fieldNumber, const TKeyRange& range, uint32_t limit);
  // A join's point on a target without a suitable index: every row of the unfiltered table read
  // once per execution and ordered by its key, an exact-typed value of `keySize` bytes that
  // `readKey` gives for a record image (nullptr for NULL), when the rows take at most
  // `limitBytes`; false (nothing read) when they would take more. `key` is the join condition's
  // side that the key stands for: a column of the table or an expression over it.
  using TJoinKeyReader = std::function<const uint8_t*(const uint8_t* image)>;
  bool ReadJoinTable(const engine::TExpToken& key, const TJoinKeyReader& readKey, uint8_t keySize,
                     std::size_t limitBytes);
  // Whether the join table of this execution is read, and for which key.
  bool JoinTableRead() const { return joinTableRead_; }
  bool JoinTableKeyedBy(const engine::TExpToken& key) const;
  // The join table's rows whose key holds `value` (its stored bytes; nullptr for NULL, which
  // equals NULL as the filter's "=" has it), in physical order.
  void TakeJoinTablePoint(const uint8_t* value);
  // A prepared condition over this table alone that each row of the point shows only when it
  // passes (the join's other conditions beside its key); nullptr for none. Taken with each point.
  void SetPointCondition(engine::TExpTokenPtr prepared) { pointCondition_ = std::move(prepared); }
  // Every row of the table, through its cursor; a join table read stays for later points.
  void ShowWholeTable() { indexPointActive_ = false; }
  // No row at all.
  void ShowNoRows() {
    pointRows_ = nullptr;
    indexRowCount_ = 0;
    indexPointActive_ = true;
  }
  // Ends the point and forgets the join table.
  void DropIndexPoint() {
    indexPointActive_ = false;
    joinTableRead_ = false;
    pointCondition_.reset();
  }
  bool IndexPointActive() const { return indexPointActive_; }

 private:
  // A shared cursor on the table, set up as a query source reads it; not yet open.
  std::unique_ptr<engine::TDataCursor> NewCursor(bool writable) const;
  void SetJoinLevelsBelow(std::size_t levelsLeft);
  // The index cursor on `slot`, opened on first use.
  engine::TDataCursor& IndexCursor(uint8_t slot);
  // The entries of the active index (`unique` or not) whose key fields equal those of `image`
  // (whose record ID it overwrites), counted by positioning alone; the first one's record is
  // loneEntry_.
  uint32_t CountKeyEntries(engine::TDataCursor& cursor, bool unique, uint8_t* image);
  // The ordinal of the first entry of the active one-field index whose key is at least (with
  // `after`: above) the key of `image` (whose record ID it overwrites); the entry count plus
  // one when there is none. The cursor stands on that entry.
  uint32_t KeyOrdinal(engine::TDataCursor& cursor, uint8_t* image, bool after);
  // Keeps the images read in key order (indexScratch_, their positions in indexPositions_) as
  // the point's rows, in physical order.
  void KeepInPhysicalOrder();
  // Reads loneEntry_'s record into indexRows_; false when it must be read through the cursor.
  bool ReadLoneEntry(engine::TDataCursor& cursor);
  void Read();
  // The row of an outer join without a match: this table and every table joined below it at end.
  void SetNullRow();
  // Steps every join in list order to the first combination of rows they all find; false when
  // there is none.
  bool StepJoins();
  // The first joined row of the join tree below the current row that passes TreeCondition.
  bool FirstTreeRowOfCurrentRow();
  // The next such row below the current row.
  bool NextTreeRowOfCurrentRow();
  bool TreeRowPasses();
  // Advances join `i`'s target to its next joined row, or join i-1 and restarts join i.
  bool AdvanceJoin(std::ptrdiff_t i);

  TDataQuery& owner_;
  std::unique_ptr<engine::TDataCursor> indexCursor_;  // opened on the first index point, kept
  bool indexPointActive_ = false;
  // The rows the point shows: images of RecordSize bytes, taken in the order of pointRows_ (row
  // numbers in pointImages_) or, without it, one after another.
  const uint8_t* pointImages_ = nullptr;
  const uint32_t* pointRows_ = nullptr;
  engine::TExpTokenPtr pointCondition_;
  std::vector<uint8_t> indexRows_;        // the index point's record images, in physical order
  std::vector<uint32_t> indexPositions_;  // scratch: their physical record numbers
  std::vector<uint8_t> indexScratch_;     // scratch: the images in key order
  std::vector<uint8_t> keyScratch_;       // scratch: a key of the index point's index
  uint32_t loneEntry_ = 0;                // record of the key's first entry (CountKeyEntries)
  std::size_t indexRowCount_ = 0;
  std::size_t indexRowNext_ = 0;
  engine::TExpTokenPtr joinKey_;  // the join condition's side the join table is keyed by
  uint8_t joinKeySize_ = 0;
  bool joinTableRead_ = false;
  std::vector<uint8_t> joinImages_;     // the join table's rows, in physical order
  std::vector<uint64_t> joinKeys_;      // their non-NULL keys' bytes, ascending
  std::vector<uint32_t> joinRows_;      // the row of each key, in physical order within a key
  std::vector<uint32_t> joinNullRows_;  // the rows whose key is NULL, in physical order
};

}  // namespace tuvaro::sql
