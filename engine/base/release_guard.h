#pragma once

#include <exception>
#include <utility>

#include "platform/exception_log.h"

namespace tuvaro::engine {

// Runs `release` once when the scope ends, however it ends, so that what a scope took goes back
// in one place. On a normal exit a failure of `release` raises; while an exception leaves the
// scope, that exception is the one the caller hears and the release's failure is only logged.
template <class Release>
class TReleaseGuard {
 public:
  explicit TReleaseGuard(Release release) : release_(std::move(release)) {}
  TReleaseGuard(const TReleaseGuard&) = delete;
  TReleaseGuard& operator=(const TReleaseGuard&) = delete;
  ~TReleaseGuard() noexcept(false) {
    if (std::uncaught_exceptions() > exceptionsAtStart_) {
      platform::LogIfItFails(release_);
    } else {
      release_();
    }
  }

 private:
  Release release_;
  int exceptionsAtStart_ = std::uncaught_exceptions();
};

}  // namespace tuvaro::engine
