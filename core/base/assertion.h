#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tuvaro::core {

// A programming error found at run time (a missing object, a malformed internal value). It is
// raised to the caller; the message names the source file and line of the failed check.
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Raises EAssertionFailed with `message` followed by the caller's file and line.
[[noreturn]] void FailAssertion(std::string_view message,
                                std::source_location where = std::source_location::current());

// Raises EAssertionFailed, as FailAssertion, when `condition` is false.
inline void Assert(bool condition, std::string_view message,
                   std::source_location where = std::source_location::current()) {
  if (!condition) FailAssertion(message, where);
}

}  // namespace tuvaro::core
