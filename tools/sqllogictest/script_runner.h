#pragma once

// Runs one script of the test format on two targets: SQLite runs the script's own SQL and is
// checked against the script's expected results (a check of the runner itself); this system's
// target runs the translation of each statement and query, and its rows are compared with
// SQLite's as multisets of formatted rows (of values under valuesort) and, where the query has an
// ORDER BY, by the values of its ORDER BY columns row by row in order. Rows that differ only as
// the dialect's rules define (AVG over no rows is 0, where SQLite gives NULL) are counted apart. A
// statement or query that is skipped, or that uses a table a skipped statement should have changed,
// is not compared.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sqllogictest/query_target.h"

namespace tuvaro::sqllogictest {

struct TFileReport {
  std::string Path;
  std::string ScriptError;  // the script could not be read; nothing ran
  size_t Records = 0;       // statements and queries meant for SQLite
  size_t Excluded = 0;      // statements and queries that skipif or onlyif keep from SQLite
  size_t Translated = 0;
  std::map<std::string, size_t> Skipped;  // translations refused, by reason
  std::map<std::string, size_t> NotRun;   // translations not compared, by reason
  size_t Passed = 0;
  std::vector<size_t> PassedLines;  // the first lines of the records that passed, in order
  size_t Failed = 0;
  // Queries whose rows differ from SQLite's only as a rule of this system's dialect has it, by
  // rule: neither passed nor failed.
  std::map<std::string, size_t> ByRule;
  size_t SqliteMismatches = 0;        // SQLite's results differ from the script's
  std::vector<std::string> Messages;  // "<path>:<line>: <what went wrong>"
  // "<path>:<line>: <reason>: <SQL>" for every skip, when asked for.
  std::vector<std::string> SkipLines;

  bool HasFailures() const { return !ScriptError.empty() || Failed != 0 || SqliteMismatches != 0; }
};

struct TRunOptions {
  bool ListSkips = false;  // fill TFileReport::SkipLines
};

// Runs `script` (the text of the file at `path`) on fresh targets.
TFileReport RunScript(std::string_view path, std::string_view script, TQueryTarget& sqlite,
                      TQueryTarget& ours, const TRunOptions& options = {});

// One line: "<path>: records n, translated n, skipped n (<reason> n, ...), passed n, failed n,
// differs by rule n (<rule> n, ...), not run n (<reason> n, ...), excluded n, SQLite mismatches
// n".
std::string FormatReport(const TFileReport& report);

}  // namespace tuvaro::sqllogictest
