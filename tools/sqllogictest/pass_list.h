#pragma once

// The pass list: the statements and queries that passed, one "<file name>:<line>" a line, so that
// a later run can show that nothing which passed fails now. Files are named without their folder,
// so the list holds wherever the corpus lies.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tools/sqllogictest/script_runner.h"

namespace tuvaro::sqllogictest {

// The entries of the reports' passed records, sorted.
std::set<std::string> PassedEntries(const std::vector<TFileReport>& reports);

// The entries of a pass list's text; blank lines and lines starting with "#" are ignored.
std::set<std::string> ReadPassList(std::string_view text);

// The listed entries of the reported files that did not pass this time, as
// "<path>:<line>: passed before, does not pass now". Entries of files not run are ignored.
std::vector<std::string> FindRegressions(const std::set<std::string>& listed,
                                         const std::vector<TFileReport>& reports);

}  // namespace tuvaro::sqllogictest
