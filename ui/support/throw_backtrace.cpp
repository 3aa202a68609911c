#include "ui/support/throw_backtrace.h"

#include <dlfcn.h>
#include <execinfo.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <typeinfo>

namespace tuvaro::ui {
namespace {

constexpr int kMaxFrames = 64;
constexpr std::size_t kKeptThrows = 8;

struct TThrowRecord {
  const void* exceptionObject = nullptr;
  std::array<void*, kMaxFrames> frames{};
  int frameCount = 0;
};

// A ring of the thread's latest throws: a rethrow or an exception thrown while handling another
// must not take the first one's stack.
struct TThrowRing {
  std::array<TThrowRecord, kKeptThrows> records;
  std::size_t next = 0;
};

thread_local TThrowRing throwRing;

// The first backtrace loads the unwinder library; done at start-up so that no throw has to load
// it, possibly while the dynamic loader's own lock is held.
[[maybe_unused]] const int unwinderLoaded = [] {
  void* frame = nullptr;
  return backtrace(&frame, 1);
}();

// Not inlined, so that the frames to skip are known.
[[gnu::noinline]] void RecordThrow(const void* exceptionObject) {
  TThrowRecord& record = throwRing.records[throwRing.next];
  throwRing.next = (throwRing.next + 1) % kKeptThrows;
  record.exceptionObject = exceptionObject;
  record.frameCount = backtrace(record.frames.data(), kMaxFrames);
}

using TCxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

TCxaThrow RealCxaThrow() {
  static const auto real = reinterpret_cast<TCxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
  return real;
}

}  // namespace

std::vector<void*> ThrowBacktraceOf(const std::exception& exception) {
  // The thrown object is the most derived one; a catch by base reference may point inside it.
  const void* object = dynamic_cast<const void*>(&exception);
  for (std::size_t i = 1; i <= kKeptThrows; ++i) {
    const TThrowRecord& record =
        throwRing.records[(throwRing.next + kKeptThrows - i) % kKeptThrows];
    if (record.exceptionObject != object || record.frameCount == 0) continue;
    // Frame 0 is RecordThrow and frame 1 this library's __cxa_throw: the stack starts at the throw.
    const int skipped = std::min(record.frameCount, 2);
    return {record.frames.begin() + skipped, record.frames.begin() + record.frameCount};
  }
  return {};
}

}  // namespace tuvaro::ui

// Every throw of the process passes through here first (the program's definition takes the
// place of the C++ runtime's), so the log can show where an exception came from.
extern "C" [[noreturn]] void __cxa_throw(void* thrownException, std::type_info* type,
                                         void (*destructor)(void*)) {
  tuvaro::ui::RecordThrow(thrownException);
  tuvaro::ui::RealCxaThrow()(thrownException, type, destructor);
  __builtin_unreachable();
}
