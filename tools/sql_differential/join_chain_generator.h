#pragma once

// Random chains of JOIN, LEFT OUTER JOIN and RIGHT OUTER JOIN over small tables for the
// differential run against SQLite, with comparisons in ON, WHERE, NOT, AND, OR and IF() (a bare
// boolean where it stands as an operand) that meet stored NULLs (in every column) and the NULLs
// of NULL-extended rows alike.
//
// Each query comes in two texts: this system's, and SQLite's, in which every comparison is
// written out under this system's NULL rule, so that SQLite answers what this system must: two
// NULL numbers compare as the zero values they hold (= <= >= hold, <> < > do not), one NULL
// number makes only <> hold, and a NULL text compares as the empty text (no text stored is
// empty). IF(c, TRUE, FALSE) becomes CASE WHEN c THEN 1 ELSE 0 END. A comma is never followed
// by a RIGHT JOIN, whose preserved side SQLite reads differently ("a, b RIGHT JOIN c").

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tools/sql_differential/query_generator.h"

namespace tuvaro::sqldifferential {

class TJoinChainGenerator {
 public:
  explicit TJoinChainGenerator(uint32_t seed) : random_(seed) {}

  // The CREATE TABLE, CREATE INDEX and INSERT statements of fresh tables t1, t2, t3 of at most
  // six rows each, so that a chain of four stays small.
  std::vector<std::string> MakeTables();
  // A query whose Sql is SQLite's text and EngineSql this system's.
  TGeneratedQuery MakeQuery();

 private:
  // A condition in both dialects.
  struct TCondition {
    std::string Engine;
    std::string Sqlite;
  };

  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::vector<std::string> MakeTable(const std::string& name);
  // A comparison of a column of `aliases` with a column of `aliases` or a constant.
  TCondition MakeComparison(const std::vector<std::string>& aliases, const std::string& joined);
  // A WHERE condition: a comparison, its negation, or IF() over it, alone or beside another.
  TCondition MakeWhereCondition();
  // `condition`, or NOT over it in `percent` of the cases.
  TCondition Negated(TCondition condition, int percent);
  // The two conditions joined by OR when `either`, else by AND.
  static TCondition Combine(const TCondition& left, const TCondition& right, bool either);
  // A column of `alias`, or a constant: a text when `text`, else a whole number. Both dialects
  // write them alike.
  std::string Column(const std::string& alias, bool text);
  std::string Constant(bool text);

  std::mt19937 random_;
  std::vector<std::string> aliases_;  // the query's tables, in the order written
};

}  // namespace tuvaro::sqldifferential
