/*
 * Checks that adding a batch to a string list leaves the same items in the same order as adding
 * them singly, for sorted and unsorted lists.
 */
#include "core/text/string_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tuvaro::core {
namespace {

TEST(StringListAddItemsTest, AddsABatchAsAddingOneByOneWould) {
  const std::vector<std::string> held{"beta", "Delta"};
  // Holds items that differ only in case from held ones or from each other, and an empty one.
  const std::vector<std::string> batch{"delta", "alpha", "Beta", "gamma", "ALPHA", "", "Gamma"};
  for (const bool sorted : {true, false}) {
    TStringList oneByOne(sorted);
    TStringList batched(sorted);
    for (const std::string& item : held) {
      oneByOne.Add(item);
      batched.Add(item);
    }
    for (const std::string& item : batch) oneByOne.Add(item);
    batched.AddItems(batch);
    EXPECT_EQ(batched.Items(), oneByOne.Items()) << "sorted " << sorted;
  }
}

}  // namespace
}  // namespace tuvaro::core
