// libFuzzer entry for the HTML routines: any byte string is a page. A broken promise aborts, so
// the fuzzer keeps the input; such inputs belong in tests/core/web/html_regression/.
// Built and run by tools/fuzz_html.sh (clang; libFuzzer).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/web/html_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken =
      tuvaro::core::CheckHTMLRoutines(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "broken promise: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
