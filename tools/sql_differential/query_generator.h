#pragma once

// Random tables and SELECTs in SQLite's dialect for the differential run against SQLite: small
// tables of whole numbers and short texts (some of two-byte characters), with unique and plain
// indexes; queries over one to four of them (a table may come twice), joined by commas, JOIN, LEFT
// JOIN and RIGHT JOIN, ON clauses with constant conditions on either side and on any table joined
// before (also one an outer join NULL-extends), WHERE conditions, DISTINCT, grouping (also by
// aliases that swap two columns' names) and aggregates over groups that may be empty.
//
// The queries keep clear of what this system's dialect defines otherwise than SQLite, so that a
// difference is a fault: NULL is compared only with constants (here NULL equals NULL and two NULL
// numbers compare as they stand), texts are never ordered (a NULL text orders as the empty text
// here), LIKE patterns and texts are lower-case (SQLite's LIKE ignores case), and AVG, NOT and
// <> are not used (AVG over no rows is 0 here; NOT and <> keep NULL rows).

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tuvaro::sqldifferential {

struct TGeneratedQuery {
  std::string Sql;
  std::string Types;  // one letter per result column: I (whole number) or T (text)
  // This system's text, when the generator writes it itself; empty: Sql translated.
  std::string EngineSql;
};

class TQueryGenerator {
 public:
  explicit TQueryGenerator(uint32_t seed) : random_(seed) {}

  // The CREATE TABLE, CREATE INDEX and INSERT statements of a fresh set of tables t1, t2, t3.
  std::vector<std::string> MakeTables();
  TGeneratedQuery MakeQuery();

 private:
  struct TSource {
    std::string Alias;
    bool NullExtended = false;  // an outer join may give it a NULL row
  };
  struct TColumn {
    std::string Text;
    char Type = 'I';
  };

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::vector<std::string> MakeTable(const std::string& name);
  std::string MakeFrom();
  std::string MakeCondition();
  std::string MakeComparison();
  std::string MakeColumnComparison();
  void MakeSelectList(TGeneratedQuery& query, std::string& tail);
  TColumn AnyColumn();
  std::string WholeColumn(const TSource& source);
  std::string Constant();

  std::mt19937 random_;
  std::vector<TSource> sources_;
};

}  // namespace tuvaro::sqldifferential
