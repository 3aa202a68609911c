#include "tools/sqllogictest/engine_target.h"

#include <string>

#include "engine/base/engine_error.h"
#include "sql/query_statement.h"

namespace tuvaro::sqllogictest {

TEngineTarget::TEngineTarget(std::string_view folder) : directory_(session_) {
  std::string path(folder);
  if (path.empty() || path.back() != '/') path += '/';
  directory_.SetDirectory(path);
}

void TEngineTarget::Prepare(std::string_view sql) {
  try {
    sql::TQueryStatement statement(directory_);
    statement.ParseFirstStatement(sql);
  } catch (const engine::EVDBEngineError& error) {
    throw ETargetError(error.what());
  }
}

void TEngineTarget::Execute(std::string_view sql) {
  Prepare(sql);
  throw ETargetUnavailable(std::string(kNotBuilt));
}

TQueryResult TEngineTarget::Query(std::string_view sql) {
  Prepare(sql);
  throw ETargetUnavailable(std::string(kNotBuilt));
}

}  // namespace tuvaro::sqllogictest
