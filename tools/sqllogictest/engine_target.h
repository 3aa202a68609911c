#pragma once

// The target of this system's SQL engine: a session with one database directory in a folder that
// the caller provides and removes. Statements are parsed by the statement handle; running them
// waits for the engine's statement execution, so every statement it parses reports the target
// unavailable ("engine execution not built"), and the runner counts the translations it cannot
// compare yet.

#include <string>
#include <string_view>

#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "tools/sqllogictest/query_target.h"

namespace tuvaro::sqllogictest {

class TEngineTarget final : public TQueryTarget {
 public:
  // The reason reported for every statement until execution is connected.
  static constexpr std::string_view kNotBuilt = "engine execution not built";

  explicit TEngineTarget(std::string_view folder);

  // Both raise ETargetError with the engine's message when the text does not parse.
  void Execute(std::string_view sql) override;
  TQueryResult Query(std::string_view sql) override;

 private:
  void Prepare(std::string_view sql);

  engine::TDataSession session_{false};
  engine::TDataDirectory directory_;
};

}  // namespace tuvaro::sqllogictest
