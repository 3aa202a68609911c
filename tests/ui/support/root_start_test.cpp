/*
 * Checks the decision whether the program may start, made from the user id and two settings, and
 * the text shown when it may not. User id 0 is refused unless one of the settings switches the
 * sandbox off.
 */
#include "ui/support/root_start.h"

#include <gtest/gtest.h>

namespace tuvaro::ui {
namespace {

TEST(RootStartTest, OnlyRootWithTheSandboxOnIsRefused) {
  struct Case {
    unsigned userId;
    const char* disableSandbox;
    const char* chromiumFlags;
    bool refused;
  };
  // A null pointer stands for an unset variable, which is not the same input as "". The value "1"
  // counts, and so does --no-sandbox anywhere among the flags.
  const Case cases[] = {
      {1000, nullptr, nullptr, false},
      {0, nullptr, nullptr, true},
      {0, "1", nullptr, false},
      // Only the documented value switches the sandbox off.
      {0, "0", nullptr, true},
      {0, "", nullptr, true},
      {0, "yes", nullptr, true},
      {0, nullptr, "--disable-gpu --no-sandbox", false},
      {0, nullptr, "--disable-gpu", true},
      {1000, "1", "--no-sandbox", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RootStartRefused(c.userId, c.disableSandbox, c.chromiumFlags), c.refused)
        << c.userId << " " << (c.disableSandbox ? c.disableSandbox : "(unset)") << " "
        << (c.chromiumFlags ? c.chromiumFlags : "(unset)");
  }
}

// Looks for key phrases only, so the rest of the wording can change freely.
TEST(RootStartTest, TheAdviceSaysHowToStartAndNamesTheSwitch) {
  const std::string advice = RootStartAdvice();
  EXPECT_NE(advice.find("ordinary user"), std::string::npos);
  EXPECT_NE(advice.find("QTWEBENGINE_DISABLE_SANDBOX=1"), std::string::npos);
  EXPECT_NE(advice.find("own risk"), std::string::npos);
}

}  // namespace
}  // namespace tuvaro::ui
