#pragma once

#include <string_view>

namespace tuvaro::engine {

// Where the verification and repair of a table's files write their findings, one line each: the
// cursor that runs the check, which hands every line to its log callback. Passed per call; used
// on the session's thread.
class TVerificationLog {
 public:
  virtual ~TVerificationLog() = default;

  virtual void DoLog(std::string_view line) = 0;
};

}  // namespace tuvaro::engine
