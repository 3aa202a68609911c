#include "ui/support/exception_log.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/exception_log.h"
#include "platform/file_io.h"
#include "platform/local_time.h"
#include "ui/support/throw_backtrace.h"

namespace tuvaro::ui {
namespace {

// The readable form of a mangled name; the name itself when it does not demangle.
std::string Demangled(const char* name) {
  int status = 0;
  const std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && demangled != nullptr ? std::string(demangled.get()) : std::string(name);
}

// One line of backtrace_symbols ("file(symbol+0x1f) [0x...]") with the symbol demangled.
std::string DemangledFrame(std::string_view frame) {
  const std::size_t open = frame.find('(');
  const std::size_t end = frame.find_first_of("+)", open);
  if (open == std::string_view::npos || end == std::string_view::npos || end == open + 1) {
    return std::string(frame);
  }
  const std::string symbol(frame.substr(open + 1, end - open - 1));
  return std::string(frame.substr(0, open + 1)) + Demangled(symbol.c_str()) +
         std::string(frame.substr(end));
}

// Names call-stack frames as backtrace_symbols does, each return address once: the stacks of a
// trace step repeat the same addresses by the thousand, and naming one searches the program's
// whole symbol table under the dynamic loader's lock, which the unwinding of every throw needs too.
class TFrameNames {
 public:
  std::string CallStackText(const std::vector<void*>& frames) {
    if (frames.empty()) return "  (not recorded)\n";
    std::string text;
    for (void* frame : frames) text += "  " + NameOf(frame) + "\n";
    return text;
  }

 private:
  const std::string& NameOf(void* frame) {
    auto [name, added] = names_.try_emplace(frame);
    if (added) {
      const std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(&frame, 1),
                                                                 &std::free);
      name->second = symbols != nullptr ? DemangledFrame(symbols.get()[0]) : "?";
    }
    return name->second;
  }

  std::unordered_map<void*, std::string> names_;
};

// An entry as logged: its text up to the call stack, and the stack's return addresses, named only
// when the entry is written, by the writer's thread.
struct TPendingEntry {
  std::string head;
  std::vector<void*> frames;

  std::string Text(TFrameNames& names) const { return head + names.CallStackText(frames) + "\n"; }
  // Below the written size (a named frame takes more), so that trimming keeps enough.
  std::size_t EstimatedBytes() const { return head.size() + frames.size() * 32 + 1; }
};

TPendingEntry PendingEntryOf(const std::exception& exception) {
  return {.head = "Time: " + platform::CurrentLocalTimeText() +
                  "\nType: " + Demangled(typeid(exception).name()) +
                  "\nMessage: " + exception.what() + "\nCall stack:\n",
          .frames = ThrowBacktraceOf(exception)};
}

// Collects entries, newest first, and writes them in front of the file's text from a thread of its
// own: at once after a quiet interval, then at most once per interval while entries keep coming.
// The file is read again at each write, so a log deleted meanwhile (at start-up) stays deleted.
class TExceptionLogWriter {
 public:
  explicit TExceptionLogWriter(std::string path)
      : path_(std::move(path)), thread_([this] { WriteLoop(); }) {}

  ~TExceptionLogWriter() {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
    Flush();
  }

  void Add(TPendingEntry entry) {
    {
      const std::lock_guard<std::mutex> guard(lock_);
      pendingBytes_ += entry.EstimatedBytes();
      pending_.push_back(std::move(entry));
      // Entries that could never reach the file are dropped at once, keeping the newest, before
      // their call stacks cost the naming of every frame.
      while (pending_.size() > 1 &&
             pendingBytes_ - pending_.front().EstimatedBytes() >= kExceptionLogMaximumBytes) {
        pendingBytes_ -= pending_.front().EstimatedBytes();
        pending_.pop_front();
      }
    }
    wake_.notify_all();
  }

  // The log must never raise: a failure to write it loses the pending entries only.
  void Flush() {
    const std::lock_guard<std::mutex> writing(fileLock_);
    std::deque<TPendingEntry> taken;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      taken.swap(pending_);
      pendingBytes_ = 0;
    }
    if (taken.empty()) return;
    try {
      std::string entries;
      for (auto entry = taken.rbegin(); entry != taken.rend(); ++entry)
        entries += entry->Text(frameNames_);
      platform::SaveWholeFile(
          path_, BoundedExceptionLog(entries + platform::ReadWholeFile(path_).value_or("")));
    } catch (...) {
    }
  }

 private:
  void WriteLoop() {
    std::unique_lock<std::mutex> guard(lock_);
    while (true) {
      wake_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
      if (stopping_) return;
      guard.unlock();
      Flush();
      guard.lock();
      wake_.wait_for(guard, std::chrono::milliseconds(kExceptionLogWriteIntervalMs),
                     [this] { return stopping_; });
    }
  }

  const std::string path_;
  std::mutex fileLock_;  // one write of the file at a time; guards frameNames_
  TFrameNames frameNames_;
  std::mutex lock_;  // guards the fields below
  std::condition_variable wake_;
  std::deque<TPendingEntry> pending_;  // entries not yet in the file, oldest first
  std::size_t pendingBytes_ = 0;
  bool stopping_ = false;
  std::thread thread_;
};

std::mutex& InstalledWriterLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<TExceptionLogWriter>& InstalledWriter() {
  static std::shared_ptr<TExceptionLogWriter> writer;
  return writer;
}

}  // namespace

std::string BoundedExceptionLog(std::string log) {
  if (log.size() <= kExceptionLogMaximumBytes) return log;
  // Entries end with an empty line; the next one begins with its time.
  constexpr std::string_view kBetweenEntries = "\n\nTime: ";
  std::size_t cut = log.rfind(kBetweenEntries, kExceptionLogMaximumBytes - 2);
  if (cut == std::string::npos) cut = log.find(kBetweenEntries);
  if (cut != std::string::npos) log.resize(cut + 2);
  return log;
}

void KeepPreviousExceptionLog(const std::string& folder) {
  const std::string log = folder + std::string(kExceptionLogFileName);
  const std::string previous = folder + std::string(kPreviousExceptionLogFileName);
  // rename replaces the older copy in one step; without a log of the last run the older copy goes.
  if (std::rename(log.c_str(), previous.c_str()) != 0) std::remove(previous.c_str());
}

void InstallExceptionLog(std::string path) {
  auto writer = std::make_shared<TExceptionLogWriter>(std::move(path));
  platform::SetExceptionLogHook([writer](const std::exception& exception) {
    try {
      writer->Add(PendingEntryOf(exception));
    } catch (...) {
    }
  });
  const std::lock_guard<std::mutex> guard(InstalledWriterLock());
  InstalledWriter() = std::move(writer);
}

void FlushExceptionLog() {
  std::shared_ptr<TExceptionLogWriter> writer;
  {
    const std::lock_guard<std::mutex> guard(InstalledWriterLock());
    writer = InstalledWriter();
  }
  if (writer) writer->Flush();
}

}  // namespace tuvaro::ui
