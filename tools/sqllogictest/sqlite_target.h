#pragma once

// The reference target: an in-memory SQLite database that lives as long as the object.

#include <string_view>

#include "tools/sqllogictest/query_target.h"

struct sqlite3;

namespace tuvaro::sqllogictest {

class TSqliteTarget final : public TQueryTarget {
 public:
  // Raises ETargetUnavailable when SQLite cannot open a database.
  TSqliteTarget();
  ~TSqliteTarget() override;
  TSqliteTarget(const TSqliteTarget&) = delete;
  TSqliteTarget& operator=(const TSqliteTarget&) = delete;

  void Execute(std::string_view sql) override;
  TQueryResult Query(std::string_view sql) override;

 private:
  sqlite3* database_ = nullptr;
};

}  // namespace tuvaro::sqllogictest
