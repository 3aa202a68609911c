/*
 * Runs SQL text on a private SQLite connection and returns the result as typed rows. Execute goes
 * through Query and drops the rows, so both prepare, step and report errors the same way. Query
 * passes each cell to ReadColumn, which picks the value's kind from the type SQLite reports for
 * that cell.
 */
#include "tools/sqllogictest/sqlite_target.h"

#include <sqlite3.h>

#include <memory>
#include <string>

namespace tuvaro::sqllogictest {
namespace {

struct TStatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using TStatementHandle = std::unique_ptr<sqlite3_stmt, TStatementCloser>;

// A NULL cell reaches the default branch and keeps the value as TValue constructs it.
TValue ReadColumn(sqlite3_stmt* statement, int column) {
  TValue value;
  switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
      value.Kind = TValueKind::Integer;
      value.Integer = sqlite3_column_int64(statement, column);
      break;
    case SQLITE_FLOAT:
      value.Kind = TValueKind::Real;
      value.Real = sqlite3_column_double(statement, column);
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      value.Kind = TValueKind::Text;
      // SQLite gives a null pointer for a zero-length blob, hence the empty text; the explicit
      // byte count keeps embedded zero bytes.
      const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, column));
      value.Text.assign(text == nullptr ? "" : text, sqlite3_column_bytes(statement, column));
      break;
    }
    default:
      break;
  }
  return value;
}

}  // namespace

TSqliteTarget::TSqliteTarget() {
  if (sqlite3_open(":memory:", &database_) != SQLITE_OK) {
    // The message belongs to the connection, so it is copied before the close. The destructor does
    // not run when a constructor throws.
    const std::string message = sqlite3_errmsg(database_);
    sqlite3_close(database_);
    throw ETargetUnavailable("SQLite: " + message);
  }
}

TSqliteTarget::~TSqliteTarget() { sqlite3_close(database_); }

void TSqliteTarget::Execute(std::string_view sql) { Query(sql); }

TQueryResult TSqliteTarget::Query(std::string_view sql) {
  sqlite3_stmt* prepared = nullptr;
  const char* tail = nullptr;
  // The length is passed because a string_view need not end in a zero byte.
  if (sqlite3_prepare_v2(database_, sql.data(), static_cast<int>(sql.size()), &prepared, &tail) !=
      SQLITE_OK) {
    throw ETargetError(sqlite3_errmsg(database_));
  }
  // Empty or comment-only text prepares without an error but yields no statement.
  if (prepared == nullptr) throw ETargetError("no statement");
  const TStatementHandle statement(prepared);
  TQueryResult result;
  result.ColumnCount = static_cast<size_t>(sqlite3_column_count(prepared));
  int step;
  while ((step = sqlite3_step(prepared)) == SQLITE_ROW) {
    TRow& row = result.Rows.emplace_back();
    row.reserve(result.ColumnCount);
    for (size_t column = 0; column < result.ColumnCount; ++column) {
      row.push_back(ReadColumn(prepared, static_cast<int>(column)));
    }
  }
  // Any end other than SQLITE_DONE discards the rows read so far.
  if (step != SQLITE_DONE) throw ETargetError(sqlite3_errmsg(database_));
  return result;
}

}  // namespace tuvaro::sqllogictest
