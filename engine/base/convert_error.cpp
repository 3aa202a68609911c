/*
 * Builds the exception's message by filling the first "%s"; a format without one is thrown
 * unchanged.
 */
#include "engine/base/convert_error.h"

namespace tuvaro::engine {

void RaiseConvertError(std::string_view format, std::string_view text) {
  std::string message(format);
  const std::size_t mark = message.find("%s");
  if (mark != std::string::npos) message.replace(mark, 2, text);
  throw EConvertError(message);
}

}  // namespace tuvaro::engine
