#include "ui/support/exception_log.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <algorithm>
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

#include "core/text/text_utilities.h"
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
// when the entry is written, by the writer's thread. A trace step is its one line alone.
struct TPendingEntry {
  std::string head;
  std::vector<void*> frames;
  bool trace = false;

  std::string Text(TFrameNames& names) const {
    return trace ? head : head + names.CallStackText(frames) + "\n";
  }
  // Below the written size (a named frame takes more), so that trimming keeps enough.
  std::size_t EstimatedBytes() const { return head.size() + frames.size() * 32 + 1; }
};

// A trace step marks normal work: one line, without the call stack, which would only show the
// step's own caller and made the log of a day's work crowd out its failures.
TPendingEntry TraceEntryOf(const core::EControlC& trace) {
  std::string line =
      std::string(kExceptionLogTracePrefix) + platform::CurrentLocalTimeText() + " " + trace.what();
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return {.head = line + "\n", .frames = {}, .trace = true};
}

TPendingEntry PendingEntryOf(const std::exception& exception) {
  if (const auto* trace = dynamic_cast<const core::EControlC*>(&exception)) {
    return TraceEntryOf(*trace);
  }
  return {.head = "Time: " + platform::CurrentLocalTimeText() +
                  "\nType: " + Demangled(typeid(exception).name()) +
                  "\nMessage: " + exception.what() + "\nCall stack:\n",
          .frames = ThrowBacktraceOf(exception)};
}

// The bytes that pending entries of one kind may take before the oldest of that kind is dropped:
// trace steps have their own share, so that they never displace a failure.
std::size_t PendingShareOf(bool trace) {
  return trace ? kExceptionLogTraceMaximumBytes : kExceptionLogMaximumBytes;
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
      DropPendingBeyondShare(entry.trace, entry.EstimatedBytes());
      pendingBytes_[entry.trace] += entry.EstimatedBytes();
      pending_.push_back(std::move(entry));
    }
    wake_.notify_all();
  }

  // The log must never raise: a failure to write it loses the pending entries only. A log in a
  // folder that cannot take the new file beside it (a read-only data folder) is written in
  // place, as long as the file itself may be written: the failures told at start and exit of
  // such a run are the ones most worth keeping.
  void Flush() {
    const std::lock_guard<std::mutex> writing(fileLock_);
    std::deque<TPendingEntry> taken;
    {
      const std::lock_guard<std::mutex> guard(lock_);
      taken.swap(pending_);
      pendingBytes_[false] = pendingBytes_[true] = 0;
    }
    if (taken.empty()) return;
    try {
      std::string entries;
      for (auto entry = taken.rbegin(); entry != taken.rend(); ++entry)
        entries += entry->Text(frameNames_);
      const std::string log =
          BoundedExceptionLog(entries + platform::ReadWholeFile(path_).value_or(""));
      try {
        platform::SaveWholeFile(path_, log);
      } catch (const platform::FileError&) {
        platform::OverwriteFile(path_, log);
      }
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

  // Entries that could never reach the file are dropped at once, oldest of the new entry's kind
  // first, before their call stacks cost the naming of every frame. The newest failure stays.
  void DropPendingBeyondShare(bool trace, std::size_t adding) {
    const std::size_t share = PendingShareOf(trace);
    auto oldest = pending_.begin();
    while (pendingBytes_[trace] + adding > share) {
      oldest = std::find_if(oldest, pending_.end(),
                            [trace](const TPendingEntry& entry) { return entry.trace == trace; });
      if (oldest == pending_.end()) return;
      pendingBytes_[trace] -= oldest->EstimatedBytes();
      oldest = pending_.erase(oldest);
    }
  }

  const std::string path_;
  std::mutex fileLock_;  // one write of the file at a time; guards frameNames_
  TFrameNames frameNames_;
  std::mutex lock_;  // guards the fields below
  std::condition_variable wake_;
  std::deque<TPendingEntry> pending_;     // entries not yet in the file, oldest first
  std::size_t pendingBytes_[2] = {0, 0};  // of failures, of trace steps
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

// One entry of a log's text: a failure runs up to the empty line before the next entry; a trace
// step is one line.
struct TLogEntry {
  std::string_view text;
  bool trace;
};

bool StartsEntry(std::string_view rest) {
  return rest.empty() || rest.starts_with("Time: ") || rest.starts_with(kExceptionLogTracePrefix);
}

std::vector<TLogEntry> LogEntriesOf(std::string_view log) {
  std::vector<TLogEntry> entries;
  while (!log.empty()) {
    const bool trace = log.starts_with(kExceptionLogTracePrefix);
    std::size_t end = trace ? log.find('\n') : log.find("\n\n");
    while (!trace && end != std::string_view::npos && !StartsEntry(log.substr(end + 2))) {
      end = log.find("\n\n", end + 1);
    }
    end = end == std::string_view::npos ? log.size() : end + (trace ? 1 : 2);
    entries.push_back({log.substr(0, end), trace});
    log.remove_prefix(end);
  }
  return entries;
}

}  // namespace

std::string BoundedExceptionLog(std::string log) {
  std::vector<TLogEntry> entries = LogEntriesOf(log);
  std::size_t traceBytes = 0;
  std::size_t failureBytes = 0;
  for (const TLogEntry& entry : entries)
    (entry.trace ? traceBytes : failureBytes) += entry.text.size();
  if (traceBytes <= kExceptionLogTraceMaximumBytes &&
      traceBytes + failureBytes <= kExceptionLogMaximumBytes) {
    return log;
  }
  // Oldest trace steps go first, within their share and then for the failures' room; failures go
  // only when they alone pass the size, oldest first, the newest one kept whole.
  std::vector<bool> kept(entries.size(), true);
  bool newestFailure = true;
  std::size_t failuresKept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].trace) continue;
    failuresKept += entries[i].text.size();
    kept[i] = newestFailure || failuresKept <= kExceptionLogMaximumBytes;
    if (!kept[i]) failuresKept -= entries[i].text.size();
    newestFailure = false;
  }
  const std::size_t traceRoom =
      std::min(kExceptionLogTraceMaximumBytes,
               kExceptionLogMaximumBytes - std::min(kExceptionLogMaximumBytes, failuresKept));
  std::size_t tracesKept = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].trace) continue;
    tracesKept += entries[i].text.size();
    kept[i] = tracesKept <= traceRoom;
  }
  std::string bounded;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept[i]) bounded += entries[i].text;
  }
  return bounded;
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
