#include "core/base/assertion.h"

namespace tuvaro::core {
namespace {

std::string_view FileName(std::string_view path) {
  const size_t slash = path.rfind('/');
  // Only '/' counts as a separator: "core/base/x.cpp" gives "x.cpp".
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void FailAssertion(std::string_view message, std::source_location where) {
  std::string text(message);
  text += " (";
  text += FileName(where.file_name());
  text += ", line ";
  text += std::to_string(where.line());
  text += ")";
  throw EAssertionFailed(text);
}

}  // namespace tuvaro::core
