#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "engine/base/engine_error.h"
#include "engine/tables/engine_library.h"
#include "support/temporary_folder.h"

namespace tuvaro::engine::testing {

// A started engine (file registry, default session) and an empty private folder for each test.
class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override { InitializeEngine(); }
  void TearDown() override { FinalizeEngine(); }

  test_support::TemporaryFolder folder_;
};

// The engine error code `action` raises; 0 when it raises nothing.
inline uint16_t EngineErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EVDBEngineError& error) {
    return error.ErrorCode();
  }
  return 0;
}

}  // namespace tuvaro::engine::testing
