#include "tools/sqllogictest/pass_list.h"

#include <gtest/gtest.h>

namespace tuvaro::sqllogictest {
namespace {

TFileReport Report(std::string path, std::vector<size_t> passedLines) {
  TFileReport report;
  report.Path = std::move(path);
  report.PassedLines = std::move(passedLines);
  return report;
}

TEST(PassListTest, NamesPassedRecordsByFileNameAndLine) {
  const std::set<std::string> entries =
      PassedEntries({Report("/corpus/a.test", {12, 3}), Report("other/b.test", {7})});
  EXPECT_EQ(entries, (std::set<std::string>{"a.test:12", "a.test:3", "b.test:7"}));
  EXPECT_EQ(ReadPassList("# passed\r\na.test:12\n\na.test:3\r\nb.test:7"), entries);
}

// A record that passed before and fails now is a regression wherever the corpus lies; entries
// of files that were not run, and a file whose name only starts like a listed one, are not.
TEST(PassListTest, ListedRecordsThatNoLongerPassAreRegressions) {
  const std::set<std::string> listed = {"a.test:3", "a.test:12", "a.test:40", "ab.test:5",
                                        "c.test:1"};
  const std::vector<std::string> regressions =
      FindRegressions(listed, {Report("/elsewhere/a.test", {3, 12, 99}), Report("ab.test", {})});
  EXPECT_EQ(regressions,
            (std::vector<std::string>{"/elsewhere/a.test:40: passed before, does not pass now",
                                      "ab.test:5: passed before, does not pass now"}));
}

}  // namespace
}  // namespace tuvaro::sqllogictest
