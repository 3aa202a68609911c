#pragma once

// Reads a test script of the sqllogictest format into records: "statement ok", "statement
// error", "query <types> <sort mode> [<label>]" with its SQL and expected results (values one per
// line, or "<n> values hashing to <md5>"), "hash-threshold <n>", "halt", and the "skipif <db>" and
// "onlyif <db>" conditions in front of a record. Lines starting with "#" are comments; a blank
// line ends a record.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::sqllogictest {

enum class TRecordKind { StatementOk, StatementError, Query, HashThreshold, Halt };
enum class TSortMode { NoSort, RowSort, ValueSort };

struct TCondition {
  bool SkipIf = false;  // "skipif"; otherwise "onlyif"
  std::string Engine;
};

struct TScriptRecord {
  TRecordKind Kind = TRecordKind::StatementOk;
  size_t Line = 0;  // 1-based line of the record's first line (its first condition, if any)
  std::vector<TCondition> Conditions;
  std::string Sql;  // the SQL lines joined by "\n"
  // Queries only.
  std::string Types;  // one letter per column: I, T or R
  TSortMode SortMode = TSortMode::NoSort;
  std::string Label;
  bool HasExpected = false;         // a "----" line followed
  std::vector<std::string> Values;  // expected values, one per line
  bool ExpectedAsHash = false;
  size_t HashedValueCount = 0;
  std::string Hash;  // lower-case hex MD5
  // hash-threshold only.
  size_t Threshold = 0;
};

// A malformed script: the message names the line.
class EScriptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The records of `text` in order. Raises EScriptError on an unknown record line, a query without
// types or with an unknown type letter or sort mode, a record without SQL, or a malformed hash
// line.
std::vector<TScriptRecord> ReadScript(std::string_view text);

// True when the record's conditions let it run on the engine named `engine` (such as "sqlite").
bool RecordRunsOn(const TScriptRecord& record, std::string_view engine);

}  // namespace tuvaro::sqllogictest
