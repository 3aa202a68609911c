#include "core/project/version_utilities.h"

#include <gtest/gtest.h>

#include "tuvaro_version.h"

namespace tuvaro::core {
namespace {

TEST(FormatVersionTest, DropsTrailingZeroParts) {
  EXPECT_EQ(FormatVersion(2, 1, 0, 0), "2.1");
  EXPECT_EQ(FormatVersion(2, 1, 3, 0), "2.1.3");
  EXPECT_EQ(FormatVersion(2, 1, 0, 5), "2.1.0.5");
  EXPECT_EQ(FormatVersion(0, 0, 0, 0), "0.0");
}

TEST(GetAppVersionTest, IsTheBuiltVersion) {
  EXPECT_EQ(GetAppVersion(), FormatVersion(kVersionMajor, kVersionMinor, kVersionPatch, 0));
}

}  // namespace
}  // namespace tuvaro::core
