#pragma once

#include <exception>

namespace tuvaro::platform {

// The silent abort: raised to end the command that is running on the calling thread without a
// message. Command handlers catch it and show nothing.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace tuvaro::platform
