#pragma once

// The target of this system's SQL engine: a session with one database directory in a folder that
// the caller provides and removes. Each statement is prepared and executed by its own statement
// handle; a query's result cursor is read into typed values.

#include <string>
#include <string_view>

#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "tools/sqllogictest/query_target.h"

namespace tuvaro::sqllogictest {

class TEngineTarget final : public TQueryTarget {
 public:
  explicit TEngineTarget(std::string_view folder);
  ~TEngineTarget() override;
  TEngineTarget(const TEngineTarget&) = delete;
  TEngineTarget& operator=(const TEngineTarget&) = delete;

  // Both raise ETargetError with the engine's message when the statement fails.
  void Execute(std::string_view sql) override;
  TQueryResult Query(std::string_view sql) override;

 private:
  // Runs the engine for the target's life unless it ran already.
  struct TEngineUse {
    TEngineUse();
    ~TEngineUse();
    bool Started = false;
  } engineUse_;
  engine::TDataSession session_{false};
  engine::TDataDirectory* directory_ = nullptr;
};

}  // namespace tuvaro::sqllogictest
