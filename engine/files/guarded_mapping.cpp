/*
 * Turns a SIGBUS inside a registered mapping into a mark that the mapping's owner can poll. The
 * shared state is a fixed table of slots, which ordinary threads claim and the signal handler
 * searches; its fields are atomics, because a handler must not wait for a lock that the
 * interrupted thread may hold. GuardMappedRange hands out a slot number, and the owner passes that
 * number to the other two calls until it gives the slot back.
 */
#include "engine/files/guarded_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>

namespace tuvaro::engine {
namespace {

// A null `start` means the slot is free; the other fields count only while it is set.
struct TGuardedRange {
  std::atomic<uint8_t*> start{nullptr};
  std::atomic<int64_t> length{0};
  std::atomic<int> protection{0};
  std::atomic<bool> faulted{false};
};

// Every open table file may hold a change-counter view, an overwrite mapping and a read mapping.
constexpr std::size_t kMostRanges = 2048;
std::array<TGuardedRange, kMostRanges> gRanges;
struct sigaction gEarlierBusAction {};
std::once_flag gBusHandlerInstalled;

void PassToEarlierHandler(int signal, siginfo_t* info, void* context) {
  // The two handler members share storage on Linux, so the flag must be looked at first to know
  // which one is valid.
  if ((gEarlierBusAction.sa_flags & SA_SIGINFO) != 0 && gEarlierBusAction.sa_sigaction != nullptr) {
    gEarlierBusAction.sa_sigaction(signal, info, context);
    return;
  }
  if (gEarlierBusAction.sa_handler == SIG_IGN) return;
  if (gEarlierBusAction.sa_handler != SIG_DFL && gEarlierBusAction.sa_handler != nullptr) {
    gEarlierBusAction.sa_handler(signal);
    return;
  }
  ::signal(SIGBUS, SIG_DFL);
  // SIGBUS is blocked while its handler runs, so this one stays pending and ends the process by
  // the default action once the handler returns.
  raise(SIGBUS);
}

void OnBusError(int signal, siginfo_t* info, void* context) {
  auto* address = static_cast<uint8_t*>(info->si_addr);
  for (TGuardedRange& range : gRanges) {
    uint8_t* start = range.start.load(std::memory_order_acquire);
    if (start == nullptr || address < start ||
        address >= start + range.length.load(std::memory_order_acquire)) {
      continue;
    }
    const auto pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    // Rounds down to the page start, which MAP_FIXED requires: with pages of 4096 bytes, 0x12345
    // becomes 0x12000.
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~(pageSize - 1));
    // Only the faulting page is replaced. On return the interrupted instruction runs again and
    // succeeds; what it stores stays in private memory and does not reach the file.
    mmap(page, pageSize, range.protection.load(std::memory_order_acquire),
         MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    range.faulted.store(true, std::memory_order_release);
    return;
  }
  PassToEarlierHandler(signal, info, context);
}

void InstallBusHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &gEarlierBusAction);
}

}  // namespace

int GuardMappedRange(uint8_t* start, int64_t length, int protection) {
  std::call_once(gBusHandlerInstalled, InstallBusHandler);
  for (std::size_t i = 0; i < kMostRanges; ++i) {
    TGuardedRange& range = gRanges[i];
    uint8_t* empty = nullptr;
    // The plain load passes over taken slots cheaply; the exchange decides when two threads want
    // the same free one.
    if (range.start.load(std::memory_order_relaxed) != nullptr ||
        !range.start.compare_exchange_strong(empty, start, std::memory_order_acq_rel)) {
      continue;
    }
    range.faulted.store(false, std::memory_order_release);
    range.protection.store(protection, std::memory_order_release);
    range.length.store(length, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

bool MappedRangeFaulted(int slot) {
  return gRanges[static_cast<std::size_t>(slot)].faulted.load(std::memory_order_acquire);
}

void UnguardMappedRange(int slot) {
  gRanges[static_cast<std::size_t>(slot)].start.store(nullptr, std::memory_order_release);
}

}  // namespace tuvaro::engine
