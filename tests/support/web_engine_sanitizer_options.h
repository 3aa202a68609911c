#pragma once

// For an executable that runs Qt WebEngine, included by exactly one of its source files.
// Chromium inside Qt WebEngine frees some objects through a base of another size and keeps some
// for the process's life; AddressSanitizer reports both from inside the libraries. That check is
// off for the executable, and leaks from those libraries are not ours.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore\nleak:libfontconfig\nleak:libudev\n";
}
