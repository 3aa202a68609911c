#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tuvaro::dataset {

// A value of no fixed type, as fields, parameters, Locate and Lookup pass it: Null, a Boolean, an
// integer, a floating-point number (dates and times as TDateTime) or a text (bytes as a text of
// those bytes).
using TVariant = std::variant<std::monostate, bool, int64_t, double, std::string>;

inline bool VarIsNull(const TVariant& value) {
  return std::holds_alternative<std::monostate>(value);
}

}  // namespace tuvaro::dataset
