#include "ui/support/exception_log.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeinfo>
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

std::string CallStackText(const std::vector<void*>& frames) {
  if (frames.empty()) return "  (not recorded)\n";
  const std::unique_ptr<char*, decltype(&std::free)> symbols(
      backtrace_symbols(frames.data(), static_cast<int>(frames.size())), &std::free);
  std::string text;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    text += "  ";
    text += symbols != nullptr ? DemangledFrame(symbols.get()[i]) : "?";
    text += "\n";
  }
  return text;
}

// Puts the entry before the older ones. The log must never raise: a failure to write it loses
// the entry only.
void PrependToLog(const std::string& path, const std::string& entry) {
  static std::mutex logLock;
  const std::lock_guard<std::mutex> guard(logLock);
  try {
    platform::SaveWholeFile(path, entry + platform::ReadWholeFile(path).value_or(""));
  } catch (...) {
  }
}

}  // namespace

std::string FormatExceptionLogEntry(const std::exception& exception) {
  return "Time: " + platform::CurrentLocalTimeText() +
         "\nType: " + Demangled(typeid(exception).name()) + "\nMessage: " + exception.what() +
         "\nCall stack:\n" + CallStackText(ThrowBacktraceOf(exception)) + "\n";
}

void InstallExceptionLog(std::string path) {
  platform::SetExceptionLogHook([path = std::move(path)](const std::exception& exception) {
    std::string entry;
    try {
      entry = FormatExceptionLogEntry(exception);
    } catch (...) {
      return;
    }
    PrependToLog(path, entry);
  });
}

}  // namespace tuvaro::ui
