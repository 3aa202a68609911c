#pragma once

#include <QString>
#include <string_view>

namespace tuvaro::core {

// The program's UTF-8 text as a QString, for the Qt boundary.
inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace tuvaro::core
