#include "engine/storage/stored_counter_view.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

#include "engine/base/little_endian.h"

namespace tuvaro::engine {
namespace {

// Every header keeps its counter in its first four bytes, and a sound table file is never
// shorter than its header.
constexpr std::size_t kMappedBytes = 4096;

// A file cut short under the table (by another program) would make reading its mapped page
// raise SIGBUS. The handler puts a page of zeros in the place of a page of these views and marks
// it, so that the read goes on and the check falls back to the header read, which reports the
// damage as any read of the file does. Other faults go to the handler that was there before.
constexpr std::size_t kMostViews = 1024;
std::array<std::atomic<uint8_t*>, kMostViews> gViewPages{};
std::array<std::atomic<bool>, kMostViews> gViewsCutShort{};
struct sigaction gEarlierBusAction {};
std::once_flag gBusHandlerInstalled;

void OnBusError(int signal, siginfo_t* info, void* context) {
  auto* address = static_cast<uint8_t*>(info->si_addr);
  for (std::size_t i = 0; i < kMostViews; ++i) {
    uint8_t* page = gViewPages[i].load(std::memory_order_acquire);
    if (page == nullptr || address < page || address >= page + kMappedBytes) continue;
    mmap(page, kMappedBytes, PROT_READ, MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    gViewsCutShort[i].store(true, std::memory_order_release);
    return;
  }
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
  raise(SIGBUS);
}

void InstallBusHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnBusError;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, &gEarlierBusAction);
}

int ClaimViewSlot(uint8_t* page) {
  for (std::size_t i = 0; i < kMostViews; ++i) {
    uint8_t* empty = nullptr;
    if (gViewPages[i].compare_exchange_strong(empty, page, std::memory_order_acq_rel)) {
      gViewsCutShort[i].store(false, std::memory_order_release);
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

bool TStoredCounterView::Read(const TFileHandler& file, uint32_t& counter) {
  const int descriptor = file.IsOpen() && !file.InMemory() ? file.OsDescriptor() : -1;
  if (descriptor < 0) return false;
  if (page_ != nullptr &&
      (descriptor != descriptor_ ||
       gViewsCutShort[static_cast<std::size_t>(slot_)].load(std::memory_order_acquire))) {
    Forget();
  }
  if (page_ == nullptr && !Map(descriptor)) return false;
  // A writer stores the header while it holds the write lock, which the caller's read lock
  // keeps out: the four bytes are never seen half-written.
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) bytes[i] = __atomic_load_n(page_ + i, __ATOMIC_ACQUIRE);
  if (gViewsCutShort[static_cast<std::size_t>(slot_)].load(std::memory_order_acquire)) {
    return false;
  }
  counter = LoadUInt32(bytes);
  return true;
}

bool TStoredCounterView::Map(int descriptor) {
  std::call_once(gBusHandlerInstalled, InstallBusHandler);
  void* mapped = mmap(nullptr, kMappedBytes, PROT_READ, MAP_SHARED, descriptor, 0);
  if (mapped == MAP_FAILED) return false;
  const int slot = ClaimViewSlot(static_cast<uint8_t*>(mapped));
  if (slot < 0) {
    munmap(mapped, kMappedBytes);
    return false;
  }
  page_ = static_cast<const uint8_t*>(mapped);
  descriptor_ = descriptor;
  slot_ = slot;
  return true;
}

void TStoredCounterView::Forget() {
  if (page_ == nullptr) return;
  gViewPages[static_cast<std::size_t>(slot_)].store(nullptr, std::memory_order_release);
  munmap(const_cast<uint8_t*>(page_), kMappedBytes);
  page_ = nullptr;
  descriptor_ = -1;
  slot_ = -1;
}

}  // namespace tuvaro::engine
