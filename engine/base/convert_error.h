#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tuvaro::engine {

// A text that is no valid value of the type asked for. Not an engine error: the engine's callers
// turn it into their own messages, or into false as the validity tests do.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws EConvertError with `format`, whose one "%s" becomes `text`.
[[noreturn]] void RaiseConvertError(std::string_view format, std::string_view text);

}  // namespace tuvaro::engine
