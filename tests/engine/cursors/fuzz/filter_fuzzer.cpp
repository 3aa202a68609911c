// libFuzzer entry for cursor filters: any byte string is a filter text applied to an indexed and
// a plain copy of one table (filter_fuzz_driver.h). A broken promise aborts, so the fuzzer keeps
// the input. Built and run by tools/fuzz_filters.sh (clang; libFuzzer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "engine/cursors/filter_fuzz_driver.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tuvaro::engine;
  static testing::TFilterFuzzer* fuzzer = [] {
    InitializeEngine();
    // The engine's statics die in no set order at exit: its tables are closed first, while the
    // file list they close through still stands.
    std::atexit(FinalizeEngine);
    // The two tables live in the fuzzer's working folder.
    TDataDirectory* directory = GetEngine().OpenDirectory("Fuzz", ".", false);
    return new testing::TFilterFuzzer(*directory);
  }();
  const std::string broken =
      fuzzer->Check(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
