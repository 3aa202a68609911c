// libFuzzer entry for the expression pipeline: any byte string is an expression text and a tree
// stream (expression_fuzz_driver.h). A broken promise aborts, so the fuzzer keeps the input.
// Built and run by tools/fuzz_expressions.sh (clang; libFuzzer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/expressions/expression_fuzz_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tuvaro::engine::testing::TExpressionFuzzer fuzzer;
  const std::string broken =
      fuzzer.Check(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
