#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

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

// The bytes of a file, for comparing a table's files before and after a change or reading what
// a writer left in them.
inline std::string FileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace tuvaro::engine::testing
