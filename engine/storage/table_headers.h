#pragma once

namespace tuvaro::engine {

// The headers of a table's three files (data, index, BLOB) that a buffer call names.
struct TTableHeaders {
  bool Data = false;
  bool Index = false;
  bool Blob = false;
};
inline constexpr TTableHeaders kAllHeaders{.Data = true, .Index = true, .Blob = true};

}  // namespace tuvaro::engine
