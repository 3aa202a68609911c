/*
 * Checks a reader that takes a text and a delimiter once, returns the number of fields and then
 * hands them out one call at a time. The reading position lives between calls, separately for each
 * thread, and a new InitNthField replaces it.
 */
#include "core/text/nth_field.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tuvaro::core {
namespace {

std::vector<std::string> ReadFields(int calls) {
  std::vector<std::string> fields;
  for (int i = 0; i < calls; ++i) fields.push_back(GetNextField());
  return fields;
}

TEST(NthFieldTest, ReadsFieldsInTurnThenEmptyTexts) {
  EXPECT_EQ(InitNthField("x,y", ","), 2);
  EXPECT_EQ(ReadFields(4), (std::vector<std::string>{"x", "y", "", ""}));

  // The delimiter matches in either case.
  EXPECT_EQ(InitNthField("a<AND>b<and>c;", "<and>"), 3);
  EXPECT_EQ(ReadFields(4), (std::vector<std::string>{"a", "b", "c;", ""}));

  // A closing delimiter leaves an empty fourth field, which looks like a read past the end; only
  // the returned count tells them apart.
  EXPECT_EQ(InitNthField("a;;b;", ";"), 4);
  EXPECT_EQ(ReadFields(5), (std::vector<std::string>{"a", "", "b", "", ""}));

  EXPECT_EQ(InitNthField("", ";"), 0);
  EXPECT_EQ(GetNextField(), "");
}

TEST(NthFieldTest, NewReadingDiscardsThePrevious) {
  InitNthField("1|2|3", "|");
  EXPECT_EQ(GetNextField(), "1");
  InitNthField("p|q", "|");
  EXPECT_EQ(ReadFields(2), (std::vector<std::string>{"p", "q"}));
}

TEST(NthFieldTest, ThreadsReadWithoutDisturbingEachOther) {
  auto readMany = [](const std::string& prefix, bool& intact) {
    intact = true;
    for (int round = 0; round < 2000; ++round) {
      // The prefixes differ in text and length, so a field from the other thread's reading cannot
      // pass as this one's.
      const std::string text = prefix + "1;" + prefix + "2;" + prefix + "3";
      const int count = InitNthField(text, ";");
      for (int i = 1; i <= count; ++i) {
        intact = intact && GetNextField() == prefix + std::to_string(i);
      }
    }
  };
  bool firstIntact = false;
  bool secondIntact = false;
  std::thread first(readMany, "first", std::ref(firstIntact));
  std::thread second(readMany, "second-thread", std::ref(secondIntact));
  first.join();
  second.join();
  EXPECT_TRUE(firstIntact);
  EXPECT_TRUE(secondIntact);
}

}  // namespace
}  // namespace tuvaro::core
