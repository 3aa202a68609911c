#pragma once

// A database that the runner sends statements to: SQLite, which runs the script's own SQL, and
// this system's engine, which runs the translations. Values come back with their types so that
// both sides are formatted by the same rules.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::sqllogictest {

enum class TValueKind { Null, Integer, Real, Text };

struct TValue {
  TValueKind Kind = TValueKind::Null;
  int64_t Integer = 0;
  double Real = 0;
  std::string Text;
};

using TRow = std::vector<TValue>;

struct TQueryResult {
  size_t ColumnCount = 0;
  std::vector<TRow> Rows;
};

// A statement the target ran and refused; the message is the target's.
class ETargetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The target cannot run statements at all; the message is the reason the runner reports.
class ETargetUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One database, used by one thread. Each raises ETargetError when the statement fails and
// ETargetUnavailable when the target cannot run it.
class TQueryTarget {
 public:
  virtual ~TQueryTarget() = default;
  // Runs a statement whose rows, if any, are not wanted.
  virtual void Execute(std::string_view sql) = 0;
  // Runs a query and returns its rows.
  virtual TQueryResult Query(std::string_view sql) = 0;
};

}  // namespace tuvaro::sqllogictest
