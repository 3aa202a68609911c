#pragma once

#include <string_view>

// The system's fixed vocabulary. Read-only; safe to read from any thread.
namespace tuvaro::core {

inline constexpr std::string_view kProductName = "TUVARO";
// The main window's caption without its version, and the default caption of every message box.
inline constexpr std::string_view kProductTitle = "TUVARO - Link Partner Manager";

}  // namespace tuvaro::core
