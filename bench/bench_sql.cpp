// SELECT statements through our SQL engine against SQLite through its C API, the same statements
// on the same rows and indexes:
//   point: SELECT id, name, amount FROM items WHERE id = ?  (prepared once, run 10,000 times with
//          ids spread over the table; our index on id against SQLite's `id INTEGER PRIMARY KEY`,
//          the table's own key, as its users declare an id; the earlier line against a
//          separate SQLite index on an ordinary id column is kept as sql-point-query-id-index)
//   group: SELECT category, COUNT(*), SUM(amount) FROM items GROUP BY category ORDER BY category
//          (50 categories, no index on category)
//   order: SELECT id, amount FROM items ORDER BY amount  (no index on amount; every row read)
//   join:  SELECT l.id, c.title FROM lines l, cats c WHERE l.cat = c.cat  (10,000 x 10 rows, an
//          index on cats.cat)
// Each statement is prepared once and run after one warm-up run; the median of the repetitions is
// the process's time. Every run's rows (the warm-up's too) are checked against the answer computed
// here from the rows' values, and both sides' answers against each other, before any time counts.
// Each side runs in processes of its own, several per side, the side that starts alternating; a
// statement's figure is the median of the per-process ratios. Both sides get the same cache bytes:
// ours the record cache and the index page cache the engine really keeps for the items table (the
// one table larger than them), SQLite a page cache of the same size. Our statements open their
// tables shared, so SQLite shares its database too (normal locking in both pairs), and each side
// looks for other processes' changes at every statement (ours locks the table when it reads its
// files, a point query served from the caches checks the stored counters alone). Durability: ours
// as it runs against SQLite without syncs. The statements only read, so forcing commits to disk
// would change nothing they do; a durable pair would time the same reads again and tell nothing
// of durability, which bench_index and bench_partner_table measure on writes.
// INSERT after a mass delete: 2,000 single-row INSERT statements, each prepared on its own (as a
// program that runs one statement at a time does; each opens its table), its values bound, and
// committed by itself, into a table of 1,000 rows that never lost one ("fresh") and into one of
// 200,000 rows of which an SQL DELETE removed 199,000, the same 1,000 left. Each side runs the
// statements once as a warm-up and then in timed runs, each on new ids; after every run, outside
// the timer, a COUNT and SUMs over the table must give the expected answer on both sides. SQLite
// checkpoints its WAL at the end of each timed run, since ours writes its files at every commit.
// A comma join beside a LEFT JOIN: SELECT COUNT(*) FROM ja, jb LEFT JOIN jc ON jc.k = jb.k
// WHERE ..., over three tables of 3,000 rows without indexes (TUVARO_BENCH_SQL_JOIN_ROWS), the
// LEFT JOIN giving jb's rows two partners or none. The WHERE clauses: ja.k = jb.k, pairing each
// row of ja with one of jb; ja.k = jc.k, an equi-join with the outer-joined table; ja.k = jb.k + 0,
// an expression on one side; ja.k = jb.k OR ja.v = 1, where the 30 rows of ja with v = 1 pair with
// every row of jb. Each side runs each once as a warm-up and then timed, the count checked after
// every run.
// IN list: SELECT id FROM items WHERE amount IN (10,000 constants), no index on amount, half of
// the constants held by some row; prepared once, run after a warm-up run, the rows checked as
// above.
// TUVARO_BENCH_SQL_ROWS sets the items rows (100,000), TUVARO_BENCH_SQL_POINTS the point queries
// per run (10,000), TUVARO_BENCH_REPETITIONS the repetitions in a process (3),
// TUVARO_BENCH_SQL_PROCESSES the processes per side (3), TUVARO_BENCH_SQL_CASES the statements
// run (their names, by default all). TUVARO_BENCH_SQL_SCALE=1 adds the point query over 10,000 and
// over 1,000,000 rows (fast pair; building the million rows takes a while on both sides, hence
// opt-in).

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/field_types.h"
#include "engine/cursors/data_cursor.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "sql/query_statement.h"

namespace {

using namespace tuvaro::engine;
using tuvaro::sql::TParameterDescriptor;
using tuvaro::sql::TQueryStatement;

// Our session's record cache (per table) and the index page cache it implies: the engine keeps,
// per index of a table, one page of 4096 bytes for every 8192 bytes of the record cache. The
// point, group and order statements read the items table and its id index, so SQLite's page cache
// gets the bytes ours can hold for them.
constexpr uint32_t kRecordCacheBytes = 4u << 20;
constexpr uint32_t kIndexCacheBytes = kRecordCacheBytes / 8192 * 4096;
constexpr uint32_t kCacheBytes = kRecordCacheBytes + kIndexCacheBytes;
constexpr int kCategories = 50;
constexpr int kJoinRows = 10000;
constexpr int kJoinTitles = 10;

constexpr int kCases = 5;
const char* const kCaseNames[kCases] = {"sql-point-query", "sql-group-by", "sql-order-by",
                                        "sql-join", "sql-point-query-id-index"};
// Ours runs these; the last is the point query again, for the line against SQLite's separate
// index.
const char* const kStatements[kCases] = {
    "SELECT id, name, amount FROM items WHERE id = ?",
    "SELECT category, COUNT(*), SUM(amount) FROM items GROUP BY category ORDER BY category",
    "SELECT id, amount FROM items ORDER BY amount",
    "SELECT l.id, c.title FROM lines l, cats c WHERE l.cat = c.cat",
    "SELECT id, name, amount FROM items WHERE id = ?"};
// SQLite's: the same, the last over a copy of the items with an ordinary id column and an index.
const char* const kSqliteStatements[kCases] = {
    kStatements[0], kStatements[1], kStatements[2], kStatements[3],
    "SELECT id, name, amount FROM items_id_index WHERE id = ?"};
// The point queries: run `points` times with a bound id.
constexpr bool IsPointQuery(int index) { return index == 0 || index == 4; }
// Whether a statement's row order is defined (then the checksum depends on it).
constexpr bool kOrdered[kCases] = {true, true, true, false, true};

struct TWork {
  int rows = 0;
  int points = 0;
  int repetitions = 0;
  std::array<bool, kCases> cases{true, true, true, true, true};
};

// One process's figures; `matched` is false for a statement when any of its runs gave rows other
// than the expected ones.
struct TResult {
  std::array<double, kCases> seconds{};
  std::array<uint64_t, kCases> rows{};
  std::array<uint64_t, kCases> checksums{};
  std::array<bool, kCases> matched{};
};

// INSERT after a mass delete: rows before the delete, rows it leaves, statements a run.
constexpr const char* kInsertCaseName = "sql-insert-after-mass-delete";
constexpr int kInsertTableRows = 200000;
constexpr int kInsertKeptRows = 1000;
constexpr int kInsertsPerRun = 2000;
// The two tables, and the statements on one of them.
constexpr const char* kInsertTables[2] = {"fresh", "massdeleted"};
std::string InsertStatement(const char* table) {
  return "INSERT INTO " + std::string(table) + " (id, amount, name) VALUES (?, ?, 'new')";
}
std::string MassDeleteStatement(const char* table) {
  return "DELETE FROM " + std::string(table) + " WHERE id > " + std::to_string(kInsertKeptRows);
}
std::string InsertCheckStatement(const char* table) {
  return "SELECT COUNT(*), SUM(id), SUM(amount) FROM " + std::string(table);
}

// Per table (0 fresh, 1 after the mass delete): the median time of the timed runs, and whether
// every run's table held the expected rows afterwards.
struct TInsertResult {
  std::array<double, 2> seconds{};
  std::array<bool, 2> matched{};
};

// The id and amount of the i-th row a run inserts (i counts over all runs of a process).
int32_t InsertedId(int i) { return 1000000 + i; }
int32_t InsertedAmount(int i) { return (i * 31) % 1000; }

// The COUNT, SUM(id) and SUM(amount) a table holds after `inserted` rows went in: the kept rows
// (ids 1..1000, amount = id % 100) and the inserted ones.
std::array<int64_t, 3> ExpectedInsertCheck(int inserted) {
  std::array<int64_t, 3> check{kInsertKeptRows, 0, 0};
  for (int id = 1; id <= kInsertKeptRows; ++id) {
    check[1] += id;
    check[2] += id % 100;
  }
  for (int i = 0; i < inserted; ++i) {
    ++check[0];
    check[1] += InsertedId(i);
    check[2] += InsertedAmount(i);
  }
  return check;
}

// The comma join beside a LEFT JOIN, with the WHERE clauses it is timed with.
struct TOuterJoinCase {
  const char* Name;
  const char* Statement;
};
constexpr int kOuterJoinCases = 4;
constexpr TOuterJoinCase kOuterJoinCaseList[kOuterJoinCases] = {
    {"sql-comma-join-beside-left-join",
     "SELECT COUNT(*) FROM ja, jb LEFT JOIN jc ON jc.k = jb.k WHERE ja.k = jb.k"},
    {"sql-where-join-names-outer-table",
     "SELECT COUNT(*) FROM ja, jb LEFT JOIN jc ON jc.k = jb.k WHERE ja.k = jc.k"},
    {"sql-where-join-expression-side",
     "SELECT COUNT(*) FROM ja, jb LEFT JOIN jc ON jc.k = jb.k WHERE ja.k = jb.k + 0"},
    {"sql-where-join-or",
     "SELECT COUNT(*) FROM ja, jb LEFT JOIN jc ON jc.k = jb.k WHERE ja.k = jb.k OR ja.v = 1"},
};
// The key of row i (0-based) of each table: ja's keys all different, jb's the same keys in
// another order, jc's the lower half of them twice. v runs through 0..99.
int32_t OuterJoinKey(char table, int i, int rows) {
  if (table == 'a') return i;
  if (table == 'b') return static_cast<int32_t>((int64_t{i} * 7919) % rows);
  return i % std::max(1, rows / 2);
}
int32_t OuterJoinValue(int i) { return i % 100; }
// The count of a case, from the rows' values: each pair of a row of ja and a row of jb that the
// WHERE clause keeps meets each jc row of jb's key, or none; the pairs of ja.k = jc.k are those
// of a jb row with partners in jc and ja's row of its key.
int64_t ExpectedOuterJoinCount(int which, int rows) {
  std::vector<int64_t> partners(static_cast<std::size_t>(rows), 0);
  for (int i = 0; i < rows; ++i) ++partners[static_cast<std::size_t>(OuterJoinKey('c', i, rows))];
  int64_t count = 0;
  for (int b = 0; b < rows; ++b) {
    const int32_t key = OuterJoinKey('b', b, rows);
    const int64_t joined = partners[static_cast<std::size_t>(key)];
    if (which == 1) {
      count += joined;  // ja holds each key once
      continue;
    }
    int64_t pairs = 1;  // the row of ja with jb's key
    if (which == 3) {
      for (int a = 0; a < rows; ++a) {
        if (OuterJoinValue(a) == 1 && OuterJoinKey('a', a, rows) != key) ++pairs;
      }
    }
    count += pairs * std::max<int64_t>(1, joined);
  }
  return count;
}
struct TOuterJoinResult {
  double seconds = 0;
  bool matched = false;
};

// The rows' values, from their number: ids 1..rows, amounts all different.
int32_t ItemAmount(int i, int rows) { return static_cast<int32_t>((int64_t{i} * 7919) % rows); }
int32_t ItemCategory(int i) { return (i * 37) % kCategories; }
std::string ItemName(int i) { return "item" + std::to_string(i % 997); }
// The ids the point queries look up, spread over the table.
int32_t PointId(int query, int rows) {
  return static_cast<int32_t>(1 + (int64_t{query} * 104729) % rows);
}

// An IN list of constants: the statement, and its answer's ids. The constants 1, 21, 41, ...
// reach twice the largest amount, so half of them match a row and half match none.
constexpr const char* kInListCaseName = "sql-in-list";
constexpr int kInListConstants = 10000;
std::string InListStatement() {
  std::string text = "SELECT id FROM items WHERE amount IN (";
  for (int k = 0; k < kInListConstants; ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(1 + 20 * k);
  }
  return text + ")";
}
bool InInList(int32_t amount) { return amount % 20 == 1 && amount / 20 < kInListConstants; }

// One process's figures for the IN list: the median time, and the rows of its last run; `matched`
// is false when any run gave rows other than the expected ones.
struct TInListResult {
  double seconds = 0;
  uint64_t rows = 0;
  uint64_t checksum = 0;
  bool matched = false;
};

// Folds a statement's rows into one number: each row's values in column order, and the rows in
// order for an ordered statement, as a sum otherwise.
class TChecksum {
 public:
  explicit TChecksum(bool ordered) : ordered_(ordered) {}
  void Value(uint64_t value) { row_ = row_ * 1000003u + value + 1; }
  void Text(const char* text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Value(static_cast<uint8_t>(text[i]));
  }
  void EndRow() {
    total_ = ordered_ ? total_ * 31u + row_ : total_ + row_;
    row_ = 0;
    ++rows_;
  }
  uint64_t Total() const { return total_; }
  uint64_t Rows() const { return rows_; }

 private:
  bool ordered_;
  uint64_t row_ = 0;
  uint64_t total_ = 0;
  uint64_t rows_ = 0;
};

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int EnvCount(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::max(1, std::atoi(text)) : fallback;
}

// Runs `once` after a warm-up run `repetitions` times; its median time. Every run's rows must be
// the expected ones, else the statement's figures are not used.
void Measure(int repetitions, int index, const TResult& expected, TResult& result,
             const std::function<void(TChecksum&)>& once) {
  std::vector<double> times;
  result.matched[index] = true;
  for (int run = 0; run <= repetitions; ++run) {
    TChecksum checksum(kOrdered[index]);
    const double seconds = Seconds([&] { once(checksum); });
    if (run > 0) times.push_back(seconds);
    result.rows[index] = checksum.Rows();
    result.checksums[index] = checksum.Total();
    if (checksum.Rows() != expected.rows[index] || checksum.Total() != expected.checksums[index]) {
      result.matched[index] = false;
    }
  }
  result.seconds[index] = tuvaro::bench::Median(times);
}

// Runs `insertRun(first)` (kInsertsPerRun rows from the first-th on) once as a warm-up and then
// `repetitions` times timed; `check()` after each run must give the expected answer. The median.
double MeasureInserts(int repetitions, bool& matched, const std::function<void(int)>& insertRun,
                      const std::function<std::array<int64_t, 3>()>& check) {
  std::vector<double> times;
  matched = true;
  for (int run = 0; run <= repetitions; ++run) {
    const double seconds = Seconds([&] { insertRun(run * kInsertsPerRun); });
    if (run > 0) times.push_back(seconds);
    if (check() != ExpectedInsertCheck((run + 1) * kInsertsPerRun)) matched = false;
  }
  return tuvaro::bench::Median(times);
}

// The median time of `repetitions` timed runs of `count` after a warm-up run; `matched` false when
// any run counted otherwise than `expected`.
double MeasureCount(int repetitions, int64_t expected, bool& matched,
                    const std::function<int64_t()>& count) {
  std::vector<double> times;
  matched = true;
  for (int run = 0; run <= repetitions; ++run) {
    int64_t counted = -1;
    const double seconds = Seconds([&] { counted = count(); });
    if (run > 0) times.push_back(seconds);
    if (counted != expected) matched = false;
  }
  return tuvaro::bench::Median(times);
}

// The IN list's rows (in any order), computed from the rows' values.
TInListResult ExpectedInListAnswer(int rows) {
  TChecksum checksum(false);
  for (int i = 0; i < rows; ++i) {
    if (!InInList(ItemAmount(i, rows))) continue;
    checksum.Value(static_cast<uint64_t>(int64_t{i + 1}));
    checksum.EndRow();
  }
  return {0, checksum.Rows(), checksum.Total(), true};
}

// Runs `once` after a warm-up run `repetitions` times: the median time, every run's rows checked
// against `expected`.
TInListResult MeasureInList(int repetitions, const TInListResult& expected,
                            const std::function<void(TChecksum&)>& once) {
  TInListResult result;
  result.matched = true;
  std::vector<double> times;
  for (int run = 0; run <= repetitions; ++run) {
    TChecksum checksum(false);
    const double seconds = Seconds([&] { once(checksum); });
    if (run > 0) times.push_back(seconds);
    result.rows = checksum.Rows();
    result.checksum = checksum.Total();
    if (result.rows != expected.rows || result.checksum != expected.checksum) {
      result.matched = false;
    }
  }
  result.seconds = tuvaro::bench::Median(times);
  return result;
}

// The answers both sides must give, computed from the rows' values.
TResult ExpectedAnswers(const TWork& work) {
  TResult expected;
  const auto keep = [&expected](int index, const TChecksum& checksum) {
    expected.rows[index] = checksum.Rows();
    expected.checksums[index] = checksum.Total();
  };
  TChecksum point(kOrdered[0]);
  for (int query = 0; query < work.points; ++query) {
    const int32_t id = PointId(query, work.rows);
    const std::string name = ItemName(id - 1);
    point.Value(static_cast<uint64_t>(int64_t{id}));
    point.Text(name.data(), name.size());
    point.Value(static_cast<uint64_t>(int64_t{ItemAmount(id - 1, work.rows)}));
    point.EndRow();
  }
  keep(0, point);
  keep(4, point);
  std::array<int64_t, kCategories> counts{}, sums{};
  std::vector<std::pair<int32_t, int32_t>> byAmount;
  for (int i = 0; i < work.rows; ++i) {
    ++counts[ItemCategory(i)];
    sums[ItemCategory(i)] += ItemAmount(i, work.rows);
    byAmount.emplace_back(ItemAmount(i, work.rows), i + 1);
  }
  TChecksum group(kOrdered[1]);
  for (int category = 0; category < kCategories; ++category) {
    if (counts[category] == 0) continue;
    group.Value(static_cast<uint64_t>(int64_t{category}));
    group.Value(static_cast<uint64_t>(counts[category]));
    group.Value(static_cast<uint64_t>(sums[category]));
    group.EndRow();
  }
  keep(1, group);
  std::sort(byAmount.begin(), byAmount.end());
  TChecksum order(kOrdered[2]);
  for (const auto& [amount, id] : byAmount) {
    order.Value(static_cast<uint64_t>(int64_t{id}));
    order.Value(static_cast<uint64_t>(int64_t{amount}));
    order.EndRow();
  }
  keep(2, order);
  TChecksum join(kOrdered[3]);
  for (int i = 0; i < kJoinRows; ++i) {
    const int cat = i % (kJoinTitles + 2);
    if (cat >= kJoinTitles) continue;
    const std::string title = "title" + std::to_string(cat);
    join.Value(static_cast<uint64_t>(int64_t{i + 1}));
    join.Text(title.data(), title.size());
    join.EndRow();
  }
  keep(3, join);
  return expected;
}

// --- Ours ------------------------------------------------------------------------------------

class TOurSide {
 public:
  explicit TOurSide(const std::string& folder) {
    InitializeEngine();
    TDataSession& session = GetEngine();
    // The record cache is bounded by its bytes, not by a record count.
    session.SetDataBufferSize(kRecordCacheBytes);
    session.SetDataBufferCount(kRecordCacheBytes);
    session.SetForceBufferFlush(false);
    session.SetPrivateDirectory(folder);
    directory_ = session.OpenDirectory("Bench", folder, false);
  }
  ~TOurSide() {
    statement_.reset();
    FinalizeEngine();
  }

  TResult Run(const TWork& work, const TResult& expected) {
    MakeTables(work.rows);
    TResult result;
    std::vector<uint8_t> value(5);
    const TParameterDescriptor id{kTypeInteger, 0, 4, 0, 0};
    for (int index = 0; index < kCases; ++index) {
      if (!work.cases[index]) continue;
      Prepare(kStatements[index]);
      if (IsPointQuery(index)) {
        Measure(work.repetitions, index, expected, result, [&](TChecksum& checksum) {
          for (int query = 0; query < work.points; ++query) {
            const int32_t wanted = PointId(query, work.rows);
            value[0] = 1;
            std::memcpy(&value[1], &wanted, sizeof wanted);
            ReadRows(*statement_->Execute({&id, 1}, value), checksum);
          }
        });
      } else {
        Measure(work.repetitions, index, expected, result,
                [&](TChecksum& checksum) { ReadRows(*statement_->Execute(), checksum); });
      }
    }
    return result;
  }

  TInsertResult RunInserts(int repetitions) {
    TInsertResult result;
    const TParameterDescriptor parameters[2] = {{kTypeInteger, 0, 4, 0, 0},
                                                {kTypeInteger, 0, 4, 0, 5}};
    std::array<uint8_t, 10> values{};
    for (int table = 0; table < 2; ++table) {
      const char* name = kInsertTables[table];
      MakeInsertTable(name, table == 0 ? kInsertKeptRows : kInsertTableRows);
      if (table == 1) {
        Prepare(MassDeleteStatement(name).c_str());
        statement_->Execute();
        if (statement_->RowsAffected() != kInsertTableRows - kInsertKeptRows) return result;
      }
      TQueryStatement check(*directory_);
      check.Prepare(InsertCheckStatement(name));
      const std::string text = InsertStatement(name);
      const auto insertRun = [&](int first) {
        for (int i = first; i < first + kInsertsPerRun; ++i) {
          const int32_t id = InsertedId(i);
          const int32_t amount = InsertedAmount(i);
          values[0] = values[5] = 1;
          std::memcpy(&values[1], &id, sizeof id);
          std::memcpy(&values[6], &amount, sizeof amount);
          TQueryStatement insert(*directory_);
          insert.Prepare(text);
          insert.Execute(parameters, values);
        }
      };
      result.seconds[table] = MeasureInserts(repetitions, result.matched[table], insertRun,
                                             [&] { return CheckedSums(*check.Execute()); });
    }
    return result;
  }

  TOuterJoinResult RunOuterJoin(int which, int rows, int repetitions) {
    for (const char table : {'a', 'b', 'c'}) {
      const std::string name = std::string("j") + table;
      auto cursor =
          Create(name.c_str(), {Field(1, "k", kTypeInteger), Field(2, "v", kTypeInteger)}, {});
      std::vector<uint8_t> image(cursor->GetRecordSize());
      for (int i = 0; i < rows; ++i) {
        cursor->InitRecord(image.data());
        Set(*cursor, image.data(), 1, OuterJoinKey(table, i, rows));
        Set(*cursor, image.data(), 2, OuterJoinValue(i));
        cursor->AppendRecord(image.data(), false);
      }
      cursor->FlushBuffers({.Force = true, .Headers = kAllHeaders});
      cursor->Close(false);
    }
    Prepare(kOuterJoinCaseList[which].Statement);
    TOuterJoinResult result;
    const int64_t expected = ExpectedOuterJoinCount(which, rows);
    result.seconds = MeasureCount(repetitions, expected, result.matched, [&] {
      TDataCursor& cursor = *statement_->Execute();
      std::vector<uint8_t> record(cursor.GetRecordSize());
      int32_t count = -1;
      bool isNull = false;
      cursor.First();
      if (cursor.GetNextRecord(record.data()) == 0) {
        cursor.GetFieldValue(1, record.data(), isNull, reinterpret_cast<uint8_t*>(&count));
      }
      return int64_t{count};
    });
    return result;
  }

  TInListResult RunInList(const TWork& work) {
    MakeTables(work.rows);
    Prepare(InListStatement().c_str());
    return MeasureInList(work.repetitions, ExpectedInListAnswer(work.rows),
                         [&](TChecksum& checksum) { ReadRows(*statement_->Execute(), checksum); });
  }

 private:
  void MakeInsertTable(const char* name, int rows) {
    auto table = Create(name,
                        {Field(1, "id", kTypeInteger), Field(2, "amount", kTypeInteger),
                         Field(3, "name", kTypeString, 20)},
                        {});
    std::vector<uint8_t> image(table->GetRecordSize());
    for (int id = 1; id <= rows; ++id) {
      table->InitRecord(image.data());
      Set(*table, image.data(), 1, id);
      Set(*table, image.data(), 2, id % 100);
      Set(*table, image.data(), 3, ItemName(id));
      table->AppendRecord(image.data(), false);
    }
    table->FlushBuffers({.Force = true, .Headers = kAllHeaders});
    table->Close(false);
  }

  // The one row of the check statement: its values as integers.
  static std::array<int64_t, 3> CheckedSums(TDataCursor& cursor) {
    std::array<int64_t, 3> sums{-1, -1, -1};
    std::vector<uint8_t> record(cursor.GetRecordSize());
    std::array<uint8_t, 64> value{};
    cursor.First();
    if (cursor.GetNextRecord(record.data()) != 0 || cursor.GetFieldCount() != 3) return sums;
    for (uint16_t number = 1; number <= 3; ++number) {
      const TFieldDescriptor& field = cursor.GetFieldDef(number);
      bool isNull = false;
      cursor.GetFieldValue(field.Number, record.data(), isNull, value.data());
      if (field.Type == kTypeLargeInt) {
        std::memcpy(&sums[number - 1], value.data(), sizeof(int64_t));
      } else if (field.Type == kTypeFloat) {
        double number64 = 0;
        std::memcpy(&number64, value.data(), sizeof number64);
        sums[number - 1] = static_cast<int64_t>(number64);
      } else {
        int32_t number32 = 0;
        std::memcpy(&number32, value.data(), sizeof number32);
        sums[number - 1] = number32;
      }
    }
    return sums;
  }

  static TFieldDescriptor Field(uint16_t number, const char* name, uint8_t type, uint8_t size = 0) {
    TFieldDescriptor field;
    field.Number = number;
    field.Name = name;
    field.Type = type;
    field.DeclaredSize = size;
    return field;
  }
  static TIndexDescriptor Index(const char* name, uint16_t field) {
    TIndexDescriptor index;
    index.SetName(name);
    index.SetFieldNumber(0, field);
    return index;
  }

  std::unique_ptr<TDataCursor> Create(const char* name, std::vector<TFieldDescriptor> fields,
                                      std::vector<TIndexDescriptor> indexes) {
    TTableDefinition definition;
    definition.Fields = std::move(fields);
    definition.Indexes = {TIndexDescriptor{}};
    definition.Indexes.insert(definition.Indexes.end(), indexes.begin(), indexes.end());
    {
      TDataCursor creator(*directory_);
      creator.SetTableName(name);
      creator.SetExclusive(true);
      creator.CreateTable(std::move(definition), true, nullptr, {}, {}, false);
    }
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(true);
    cursor->Open();
    return cursor;
  }

  static void Set(TDataCursor& cursor, uint8_t* image, uint16_t field, int32_t value) {
    cursor.SetFieldValue(field, image, reinterpret_cast<const uint8_t*>(&value), false, false);
  }
  static void Set(TDataCursor& cursor, uint8_t* image, uint16_t field, const std::string& text) {
    std::array<uint8_t, 64> value{};
    std::memcpy(value.data(), text.data(), std::min<std::size_t>(text.size(), 20));
    cursor.SetFieldValue(field, image, value.data(), false, false);
  }

  void MakeTables(int rows) {
    auto items = Create("items",
                        {Field(1, "id", kTypeInteger), Field(2, "category", kTypeInteger),
                         Field(3, "amount", kTypeInteger), Field(4, "name", kTypeString, 20)},
                        {Index("ById", 1)});
    std::vector<uint8_t> image(items->GetRecordSize());
    for (int i = 0; i < rows; ++i) {
      items->InitRecord(image.data());
      Set(*items, image.data(), 1, i + 1);
      Set(*items, image.data(), 2, ItemCategory(i));
      Set(*items, image.data(), 3, ItemAmount(i, rows));
      Set(*items, image.data(), 4, ItemName(i));
      items->AppendRecord(image.data(), false);
    }
    auto lines = Create("lines", {Field(1, "id", kTypeInteger), Field(2, "cat", kTypeInteger)}, {});
    image.assign(lines->GetRecordSize(), 0);
    for (int i = 0; i < kJoinRows; ++i) {
      lines->InitRecord(image.data());
      Set(*lines, image.data(), 1, i + 1);
      Set(*lines, image.data(), 2, i % (kJoinTitles + 2));  // some lines have no title
      lines->AppendRecord(image.data(), false);
    }
    auto cats = Create("cats", {Field(1, "cat", kTypeInteger), Field(2, "title", kTypeString, 20)},
                       {Index("ByCat", 1)});
    image.assign(cats->GetRecordSize(), 0);
    for (int i = 0; i < kJoinTitles; ++i) {
      cats->InitRecord(image.data());
      Set(*cats, image.data(), 1, i);
      Set(*cats, image.data(), 2, "title" + std::to_string(i));
      cats->AppendRecord(image.data(), false);
    }
    for (TDataCursor* cursor : {items.get(), lines.get(), cats.get()}) {
      cursor->FlushBuffers({.Force = true, .Headers = kAllHeaders});
      cursor->Close(false);
    }
  }

  void Prepare(const char* text) {
    statement_.reset();
    statement_ = std::make_unique<TQueryStatement>(*directory_);
    statement_->Prepare(text);
  }

  static void ReadRows(TDataCursor& cursor, TChecksum& checksum) {
    std::vector<uint8_t> record(cursor.GetRecordSize());
    std::array<uint8_t, 256> value{};
    cursor.First();
    while (cursor.GetNextRecord(record.data()) == 0) {
      for (uint16_t number = 1; number <= cursor.GetFieldCount(); ++number) {
        const TFieldDescriptor& field = cursor.GetFieldDef(number);
        bool isNull = false;
        cursor.GetFieldValue(field.Number, record.data(), isNull, value.data());
        if (field.Type == kTypeString) {
          checksum.Text(reinterpret_cast<const char*>(value.data()),
                        strnlen(reinterpret_cast<const char*>(value.data()), value.size()));
        } else if (field.Type == kTypeLargeInt) {
          int64_t number64 = 0;
          std::memcpy(&number64, value.data(), sizeof number64);
          checksum.Value(static_cast<uint64_t>(number64));
        } else {
          int32_t number32 = 0;
          std::memcpy(&number32, value.data(), sizeof number32);
          checksum.Value(static_cast<uint64_t>(int64_t{number32}));
        }
      }
      checksum.EndRow();
    }
  }

  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TQueryStatement> statement_;
};

// --- SQLite ----------------------------------------------------------------------------------

class TSqliteSide {
 public:
  explicit TSqliteSide(const std::string& folder) {
    sqlite3_open((folder + "/bench.sqlite").c_str(), &db_);
    Exec(tuvaro::bench::SqlitePairedSettings(false, kCacheBytes));
    // Our statements open their tables shared, never exclusively: each one looks for other
    // processes' changes. SQLite shares its file the same way here; the fast settings' exclusive
    // locking would let it skip the lock and the look for the whole connection.
    Exec("PRAGMA locking_mode=NORMAL");
    // A shared table's commits that are not forced sync nothing, so SQLite syncs nothing either.
    Exec("PRAGMA synchronous=OFF");
    Exec("PRAGMA temp_store_directory='" + folder + "'");
  }
  ~TSqliteSide() { sqlite3_close(db_); }

  TResult Run(const TWork& work, const TResult& expected) {
    MakeTables(work.rows);
    TResult result;
    for (int index = 0; index < kCases; ++index) {
      if (!work.cases[index]) continue;
      sqlite3_stmt* statement = Prepare(kSqliteStatements[index]);
      if (IsPointQuery(index)) {
        Measure(work.repetitions, index, expected, result, [&](TChecksum& checksum) {
          for (int query = 0; query < work.points; ++query) {
            sqlite3_bind_int(statement, 1, PointId(query, work.rows));
            ReadRows(statement, checksum);
          }
        });
      } else {
        Measure(work.repetitions, index, expected, result,
                [&](TChecksum& checksum) { ReadRows(statement, checksum); });
      }
      sqlite3_finalize(statement);
    }
    return result;
  }

  TInsertResult RunInserts(int repetitions) {
    TInsertResult result;
    for (int table = 0; table < 2; ++table) {
      const char* name = kInsertTables[table];
      Exec("CREATE TABLE " + std::string(name) + " (id INTEGER, amount INTEGER, name TEXT)");
      Exec("BEGIN");
      sqlite3_stmt* fill =
          Prepare(("INSERT INTO " + std::string(name) + " VALUES (?, ?, ?)").c_str());
      const int rows = table == 0 ? kInsertKeptRows : kInsertTableRows;
      for (int id = 1; id <= rows; ++id) {
        const std::string text = ItemName(id);
        sqlite3_bind_int(fill, 1, id);
        sqlite3_bind_int(fill, 2, id % 100);
        sqlite3_bind_text(fill, 3, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(fill);
        sqlite3_reset(fill);
      }
      sqlite3_finalize(fill);
      Exec("COMMIT");
      if (table == 1) {
        Exec(MassDeleteStatement(name));
        if (sqlite3_changes(db_) != kInsertTableRows - kInsertKeptRows) return result;
      }
      Exec("PRAGMA wal_checkpoint(TRUNCATE)");
      const std::string text = InsertStatement(name);
      sqlite3_stmt* check = Prepare(InsertCheckStatement(name).c_str());
      const auto insertRun = [&](int first) {
        for (int i = first; i < first + kInsertsPerRun; ++i) {
          sqlite3_stmt* insert = Prepare(text.c_str());
          sqlite3_bind_int(insert, 1, InsertedId(i));
          sqlite3_bind_int(insert, 2, InsertedAmount(i));
          sqlite3_step(insert);
          sqlite3_finalize(insert);
        }
        // Ours has written its files at every commit.
        Exec("PRAGMA wal_checkpoint(PASSIVE)");
      };
      const auto checkedSums = [&] {
        std::array<int64_t, 3> sums{-1, -1, -1};
        if (sqlite3_step(check) == SQLITE_ROW) {
          for (int i = 0; i < 3; ++i) sums[i] = sqlite3_column_int64(check, i);
        }
        sqlite3_reset(check);
        return sums;
      };
      result.seconds[table] =
          MeasureInserts(repetitions, result.matched[table], insertRun, checkedSums);
      sqlite3_finalize(check);
    }
    return result;
  }

  TOuterJoinResult RunOuterJoin(int which, int rows, int repetitions) {
    Exec("BEGIN");
    for (const char table : {'a', 'b', 'c'}) {
      const std::string name = std::string("j") + table;
      Exec("CREATE TABLE " + name + " (k INTEGER, v INTEGER)");
      sqlite3_stmt* insert = Prepare(("INSERT INTO " + name + " VALUES (?, ?)").c_str());
      for (int i = 0; i < rows; ++i) {
        sqlite3_bind_int(insert, 1, OuterJoinKey(table, i, rows));
        sqlite3_bind_int(insert, 2, OuterJoinValue(i));
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
    }
    Exec("COMMIT");
    Exec("ANALYZE");
    sqlite3_stmt* statement = Prepare(kOuterJoinCaseList[which].Statement);
    TOuterJoinResult result;
    const int64_t expected = ExpectedOuterJoinCount(which, rows);
    result.seconds = MeasureCount(repetitions, expected, result.matched, [&] {
      int64_t count = -1;
      if (sqlite3_step(statement) == SQLITE_ROW) count = sqlite3_column_int64(statement, 0);
      sqlite3_reset(statement);
      return count;
    });
    sqlite3_finalize(statement);
    return result;
  }

  TInListResult RunInList(const TWork& work) {
    MakeTables(work.rows);
    sqlite3_stmt* statement = Prepare(InListStatement().c_str());
    const TInListResult result =
        MeasureInList(work.repetitions, ExpectedInListAnswer(work.rows),
                      [&](TChecksum& checksum) { ReadRows(statement, checksum); });
    sqlite3_finalize(statement);
    return result;
  }

 private:
  void Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", error);
      sqlite3_free(error);
      std::exit(1);
    }
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
    return statement;
  }

  // The items as SQLite's users declare an id, and a copy with the id an ordinary column under an
  // index of its own for the line kept from before.
  void MakeTables(int rows) {
    Exec(
        "CREATE TABLE items (id INTEGER PRIMARY KEY, category INTEGER, amount INTEGER, name TEXT)");
    Exec("CREATE TABLE items_id_index (id INTEGER, category INTEGER, amount INTEGER, name TEXT)");
    Exec("CREATE INDEX byid ON items_id_index (id)");
    Exec("CREATE TABLE lines (id INTEGER, cat INTEGER)");
    Exec("CREATE TABLE cats (cat INTEGER, title TEXT)");
    Exec("CREATE INDEX bycat ON cats (cat)");
    Exec("BEGIN");
    for (const char* table : {"items", "items_id_index"}) {
      sqlite3_stmt* insert =
          Prepare(("INSERT INTO " + std::string(table) + " VALUES (?, ?, ?, ?)").c_str());
      for (int i = 0; i < rows; ++i) {
        const std::string name = ItemName(i);
        sqlite3_bind_int(insert, 1, i + 1);
        sqlite3_bind_int(insert, 2, ItemCategory(i));
        sqlite3_bind_int(insert, 3, ItemAmount(i, rows));
        sqlite3_bind_text(insert, 4, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
    }
    sqlite3_stmt* insert = Prepare("INSERT INTO lines VALUES (?, ?)");
    for (int i = 0; i < kJoinRows; ++i) {
      sqlite3_bind_int(insert, 1, i + 1);
      sqlite3_bind_int(insert, 2, i % (kJoinTitles + 2));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    for (int i = 0; i < kJoinTitles; ++i) {
      Exec("INSERT INTO cats VALUES (" + std::to_string(i) + ", 'title" + std::to_string(i) + "')");
    }
    Exec("COMMIT");
    Exec("ANALYZE");
  }

  static void ReadRows(sqlite3_stmt* statement, TChecksum& checksum) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (sqlite3_column_type(statement, i) == SQLITE_TEXT) {
          checksum.Text(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)),
                        static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
        } else {
          checksum.Value(static_cast<uint64_t>(sqlite3_column_int64(statement, i)));
        }
      }
      checksum.EndRow();
    }
    sqlite3_reset(statement);
  }

  sqlite3* db_ = nullptr;
};

// --- Runs ------------------------------------------------------------------------------------

TResult RunInProcess(bool ours, const TWork& work, const TResult& expected) {
  return tuvaro::bench::RunInOwnProcess<TResult>(
      ours ? "engine" : "SQLite", [&](const char* folder) {
        return ours ? TOurSide(folder).Run(work, expected)
                    : TSqliteSide(folder).Run(work, expected);
      });
}

// One pair over `processes` processes per side, the side that starts alternating.
// Per statement: the median of the per-process ratios (SQLite time / ours), or a negative value
// when any run of either side gave other rows than expected (then nothing of it is timed).
struct TPairFigures {
  std::array<double, kCases> ratios{};
  std::array<double, kCases> oursSeconds{};
  std::array<double, kCases> sqliteSeconds{};
};

bool RunPair(const char* label, const TWork& work, int processes, TPairFigures& figures) {
  const TResult expected = ExpectedAnswers(work);
  std::array<std::vector<double>, kCases> ratios, ours, sqlite;
  std::array<bool, kCases> same{};
  same.fill(true);
  for (int process = 0; process < processes; ++process) {
    const bool oursFirst = process % 2 == 1;
    TResult first = RunInProcess(oursFirst, work, expected);
    TResult second = RunInProcess(!oursFirst, work, expected);
    const TResult& ourResult = oursFirst ? first : second;
    const TResult& sqliteResult = oursFirst ? second : first;
    for (int i = 0; i < kCases; ++i) {
      if (!work.cases[i]) continue;
      if (!ourResult.matched[i] || !sqliteResult.matched[i]) {
        if (same[i]) {
          std::printf(
              "%s %s: ours %llu rows (checksum %llx), SQLite %llu (%llx), expected %llu "
              "(%llx); nothing is timed\n",
              label, kCaseNames[i], static_cast<unsigned long long>(ourResult.rows[i]),
              static_cast<unsigned long long>(ourResult.checksums[i]),
              static_cast<unsigned long long>(sqliteResult.rows[i]),
              static_cast<unsigned long long>(sqliteResult.checksums[i]),
              static_cast<unsigned long long>(expected.rows[i]),
              static_cast<unsigned long long>(expected.checksums[i]));
        }
        same[i] = false;
        continue;
      }
      ratios[i].push_back(sqliteResult.seconds[i] / ourResult.seconds[i]);
      ours[i].push_back(ourResult.seconds[i]);
      sqlite[i].push_back(sqliteResult.seconds[i]);
    }
  }
  bool allSame = true;
  for (int i = 0; i < kCases; ++i) {
    if (!work.cases[i]) continue;
    if (!same[i]) {
      figures.ratios[i] = -1;
      allSame = false;
      continue;
    }
    figures.ratios[i] = tuvaro::bench::Median(ratios[i]);
    figures.oursSeconds[i] = tuvaro::bench::Median(ours[i]);
    figures.sqliteSeconds[i] = tuvaro::bench::Median(sqlite[i]);
    std::printf("%s %s (%d rows): %llu rows out; ours %.3f ms, SQLite %.3f ms (medians)\n", label,
                kCaseNames[i], work.rows, static_cast<unsigned long long>(expected.rows[i]),
                figures.oursSeconds[i] * 1e3, figures.sqliteSeconds[i] * 1e3);
  }
  return allSame;
}

// INSERT after a mass delete over `processes` processes a side, the side that starts alternating:
// the median per-process ratios (SQLite time / ours) on the fresh table and after the delete,
// printed with each side's median times and ours' cost after the delete against fresh; false when
// any run's table disagreed with the expected rows (then nothing is printed as a speedup).
bool RunInsertPair(int repetitions, int processes, std::array<double, 2>& ratios) {
  std::array<std::vector<double>, 2> ratioRuns, ours, sqlite;
  for (int process = 0; process < processes; ++process) {
    const bool oursFirst = process % 2 == 1;
    std::array<TInsertResult, 2> results;
    for (int side = 0; side < 2; ++side) {
      const bool runOurs = (side == 0) == oursFirst;
      results[runOurs ? 0 : 1] = tuvaro::bench::RunInOwnProcess<TInsertResult>(
          runOurs ? "engine" : "SQLite", [&](const char* folder) {
            return runOurs ? TOurSide(folder).RunInserts(repetitions)
                           : TSqliteSide(folder).RunInserts(repetitions);
          });
    }
    for (int table = 0; table < 2; ++table) {
      if (!results[0].matched[table] || !results[1].matched[table]) {
        std::printf(
            "%s (%s table): the rows after the INSERTs differ from the expected ones; "
            "nothing is timed\n",
            kInsertCaseName, kInsertTables[table]);
        return false;
      }
      ratioRuns[table].push_back(results[1].seconds[table] / results[0].seconds[table]);
      ours[table].push_back(results[0].seconds[table]);
      sqlite[table].push_back(results[1].seconds[table]);
    }
  }
  for (int table = 0; table < 2; ++table) {
    ratios[table] = tuvaro::bench::Median(ratioRuns[table]);
    std::printf("%s, %s table: %d INSERTs, ours %.3f ms, SQLite %.3f ms (medians)\n",
                kInsertCaseName, kInsertTables[table], kInsertsPerRun,
                tuvaro::bench::Median(ours[table]) * 1e3,
                tuvaro::bench::Median(sqlite[table]) * 1e3);
  }
  std::printf("%s: ours after %d deletes takes %.2f times as long as on the fresh table\n",
              kInsertCaseName, kInsertTableRows - kInsertKeptRows,
              tuvaro::bench::Median(ours[1]) / tuvaro::bench::Median(ours[0]));
  return true;
}

// One WHERE clause of the comma join beside a LEFT JOIN over `processes` processes a side, the
// side that starts alternating: the median per-process ratio (SQLite time / ours), printed with
// each side's median time; false when any run of either side counted otherwise than expected
// (nothing is timed).
bool RunOuterJoinPair(int which, int rows, int repetitions, int processes, double& ratio) {
  const char* name = kOuterJoinCaseList[which].Name;
  const int64_t expected = ExpectedOuterJoinCount(which, rows);
  std::vector<double> ratios, ours, sqlite;
  for (int process = 0; process < processes; ++process) {
    const bool oursFirst = process % 2 == 1;
    std::array<TOuterJoinResult, 2> results;
    for (int side = 0; side < 2; ++side) {
      const bool runOurs = (side == 0) == oursFirst;
      results[runOurs ? 0 : 1] = tuvaro::bench::RunInOwnProcess<TOuterJoinResult>(
          runOurs ? "engine" : "SQLite", [&](const char* folder) {
            return runOurs ? TOurSide(folder).RunOuterJoin(which, rows, repetitions)
                           : TSqliteSide(folder).RunOuterJoin(which, rows, repetitions);
          });
    }
    if (!results[0].matched || !results[1].matched) {
      std::printf(
          "%s: a count differs from the expected %lld (ours %s, SQLite %s); nothing is "
          "timed\n",
          name, static_cast<long long>(expected), results[0].matched ? "right" : "wrong",
          results[1].matched ? "right" : "wrong");
      return false;
    }
    ratios.push_back(results[1].seconds / results[0].seconds);
    ours.push_back(results[0].seconds);
    sqlite.push_back(results[1].seconds);
  }
  ratio = tuvaro::bench::Median(ratios);
  std::printf("%s (%d rows a table, count %lld): ours %.3f ms, SQLite %.3f ms (medians)\n", name,
              rows, static_cast<long long>(expected), tuvaro::bench::Median(ours) * 1e3,
              tuvaro::bench::Median(sqlite) * 1e3);
  return true;
}

// The IN list over `processes` processes a side, the side that starts alternating: the median of
// the per-process ratios (SQLite time / ours), or a negative value when any run of either side
// gave other rows than expected (then nothing is timed).
double RunInListPair(const TWork& work, int processes) {
  std::vector<double> ratios, ours, sqlite;
  for (int process = 0; process < processes; ++process) {
    const bool oursFirst = process % 2 == 1;
    std::array<TInListResult, 2> results;  // ours, SQLite
    for (int side = 0; side < 2; ++side) {
      const bool runOurs = (side == 0) == oursFirst;
      results[runOurs ? 0 : 1] = tuvaro::bench::RunInOwnProcess<TInListResult>(
          runOurs ? "engine" : "SQLite", [&](const char* folder) {
            return runOurs ? TOurSide(folder).RunInList(work) : TSqliteSide(folder).RunInList(work);
          });
    }
    if (!results[0].matched || !results[1].matched) {
      const TInListResult expected = ExpectedInListAnswer(work.rows);
      std::printf(
          "%s: ours %llu rows (checksum %llx), SQLite %llu (%llx), expected %llu (%llx); "
          "nothing is timed\n",
          kInListCaseName, static_cast<unsigned long long>(results[0].rows),
          static_cast<unsigned long long>(results[0].checksum),
          static_cast<unsigned long long>(results[1].rows),
          static_cast<unsigned long long>(results[1].checksum),
          static_cast<unsigned long long>(expected.rows),
          static_cast<unsigned long long>(expected.checksum));
      return -1;
    }
    ratios.push_back(results[1].seconds / results[0].seconds);
    ours.push_back(results[0].seconds);
    sqlite.push_back(results[1].seconds);
  }
  std::printf("%s (%d rows, %d constants): ours %.3f ms, SQLite %.3f ms (medians)\n",
              kInListCaseName, work.rows, kInListConstants, tuvaro::bench::Median(ours) * 1e3,
              tuvaro::bench::Median(sqlite) * 1e3);
  return tuvaro::bench::Median(ratios);
}

// The speedup lines of a pair's agreeing statements, the point query last.
void PrintSpeedups(const TWork& work, const TPairFigures& figures) {
  for (int i : {1, 2, 3, 4, 0}) {
    if (!work.cases[i] || figures.ratios[i] < 0) continue;
    tuvaro::bench::PrintSpeedup(kCaseNames[i], "sqlite", figures.ratios[i]);
  }
}

// The point query alone over 10,000 and over 1,000,000 rows: its cost per query on
// each size, and the speedup at a million rows.
bool RunScale(const TWork& base, int processes, TPairFigures& million) {
  TWork work = base;
  work.cases = {true, false, false, false, false};
  TPairFigures small;
  work.rows = 10000;
  bool same = RunPair("scale", work, processes, small);
  work.rows = 1000000;
  same = RunPair("scale", work, processes, million) && same;
  if (!same) return false;
  const double perQuery = 1e6 / work.points;
  std::printf(
      "point query cost, ours: %.2f us at 10,000 rows, %.2f us at 1,000,000 rows (x%.2f); "
      "SQLite: %.2f us, %.2f us\n",
      small.oursSeconds[0] * perQuery, million.oursSeconds[0] * perQuery,
      million.oursSeconds[0] / small.oursSeconds[0], small.sqliteSeconds[0] * perQuery,
      million.sqliteSeconds[0] * perQuery);
  return true;
}

}  // namespace

int main() {
  TWork work;
  work.rows = EnvCount("TUVARO_BENCH_SQL_ROWS", 100000);
  work.points = EnvCount("TUVARO_BENCH_SQL_POINTS", 10000);
  work.repetitions = std::max(3, EnvCount("TUVARO_BENCH_REPETITIONS", 3));
  const int processes = EnvCount("TUVARO_BENCH_SQL_PROCESSES", 3);
  if (const char* cases = std::getenv("TUVARO_BENCH_SQL_CASES")) {
    for (int i = 0; i < kCases; ++i) work.cases[i] = std::strstr(cases, kCaseNames[i]) != nullptr;
  }
  std::printf(
      "sql, %d item rows, %d point queries a run, %d x %d join, median of %d runs in a process, "
      "median ratio of %d alternating processes a side, %u cache bytes a side\n",
      work.rows, work.points, kJoinRows, kJoinTitles, work.repetitions, processes, kCacheBytes);
  tuvaro::bench::PrintRunConditions("before");
  const char* scale = std::getenv("TUVARO_BENCH_SQL_SCALE");
  const bool scaleRun = scale != nullptr && std::strcmp(scale, "1") == 0;
  const char* cases = std::getenv("TUVARO_BENCH_SQL_CASES");
  const bool insertRun = cases == nullptr || std::strstr(cases, kInsertCaseName) != nullptr;
  TPairFigures fast, million;
  bool same = !scaleRun || RunScale(work, processes, million);
  if (std::any_of(work.cases.begin(), work.cases.end(), [](bool run) { return run; })) {
    same = RunPair("fast", work, processes, fast) && same;
  }
  std::array<double, 2> insertRatios{-1, -1};
  if (insertRun) same = RunInsertPair(work.repetitions, processes, insertRatios) && same;
  std::array<double, kOuterJoinCases> outerJoinRatios{};
  for (int which = 0; which < kOuterJoinCases; ++which) {
    outerJoinRatios[which] = -1;
    const char* name = kOuterJoinCaseList[which].Name;
    if (cases != nullptr && std::strstr(cases, name) == nullptr) continue;
    same = RunOuterJoinPair(which, EnvCount("TUVARO_BENCH_SQL_JOIN_ROWS", 3000), work.repetitions,
                            processes, outerJoinRatios[which]) &&
           same;
  }
  const bool inListRun = cases == nullptr || std::strstr(cases, kInListCaseName) != nullptr;
  const double inListRatio = inListRun ? RunInListPair(work, processes) : 0;
  same = inListRatio >= 0 && same;
  tuvaro::bench::PrintRunConditions("after");
  if (insertRatios[1] >= 0) {
    tuvaro::bench::PrintSpeedup("sql-insert-fresh-table", "sqlite", insertRatios[0]);
    tuvaro::bench::PrintSpeedup(kInsertCaseName, "sqlite", insertRatios[1]);
  }
  for (int which = 0; which < kOuterJoinCases; ++which) {
    if (outerJoinRatios[which] < 0) continue;
    tuvaro::bench::PrintSpeedup(kOuterJoinCaseList[which].Name, "sqlite", outerJoinRatios[which]);
  }
  if (inListRun && inListRatio >= 0) {
    tuvaro::bench::PrintSpeedup(kInListCaseName, "sqlite", inListRatio);
  }
  if (scaleRun && million.ratios[0] >= 0) {
    tuvaro::bench::PrintSpeedup("sql-point-query-1m", "sqlite", million.ratios[0]);
  }
  PrintSpeedups(work, fast);
  return same ? 0 : 1;
}
