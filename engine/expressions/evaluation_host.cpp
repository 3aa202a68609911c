/*
 * Answers for a host without full-text search, auto-increment values or sub-selects: a search or
 * match fails, and a count or last value is 0.
 */
#include "engine/expressions/evaluation_host.h"

namespace tuvaro::engine {

bool TEvaluationHost::TextSearch(const TExpToken&, std::string_view, std::string_view) {
  return false;
}

uint32_t TEvaluationHost::TextOccurs(const TExpToken&, std::string_view, std::string_view) {
  return 0;
}

uint32_t TEvaluationHost::LastAutoIncValue(const TExpToken&) { return 0; }

bool TEvaluationHost::SubSelectHasMatch(const TExpToken&) { return false; }

}  // namespace tuvaro::engine
