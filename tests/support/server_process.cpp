#include "support/server_process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace tuvaro::testing {
namespace {

// Debian's python3-* packages (aiosmtpd) belong to this interpreter, not to any other on PATH.
constexpr const char* kPython = "/usr/bin/python3";
// Generous: a loaded CI machine running the sanitizer build may start Python slowly.
constexpr std::chrono::milliseconds kStartTimeout{15000};
constexpr std::chrono::milliseconds kCommandTimeout{10000};

[[noreturn]] void ThrowSystemError(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

std::filesystem::path MakePrivateFolder(std::string_view script) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / ("tuvaro-" + std::string(script) + "-XXXXXX"))
          .string();
  if (mkdtemp(pattern.data()) == nullptr) ThrowSystemError("mkdtemp " + pattern);
  return pattern;
}

void SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0) ThrowSystemError("sending a command to a test server");
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

ServerProcess::ServerProcess(std::string_view script, const std::vector<std::string>& arguments)
    : name_(script), folder_(MakePrivateFolder(script)) {
  try {
    Spawn(script, arguments);
    ready_ = ReadLine(kStartTimeout);
    if (ready_.Name() != "ready") {
      throw std::runtime_error(name_ + " started with '" + ready_.Encode() + "' in place of ready");
    }
  } catch (...) {
    Stop();
    throw;
  }
}

ServerProcess::~ServerProcess() { Stop(); }

void ServerProcess::Spawn(std::string_view script, const std::vector<std::string>& arguments) {
  std::vector<std::string> words = {
      kPython, "-B",  // -B: no __pycache__ in the source tree
      std::string(TUVARO_TEST_SUPPORT_DIR) + "/" + std::string(script), "--folder",
      folder_.string()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    ThrowSystemError("socketpair");
  }
  channel_ = ends[0];
  const int childEnd = ends[1];
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  // The channel becomes the script's stdin and stdout; stderr stays the test's, for diagnostics.
  posix_spawn_file_actions_adddup2(&actions, childEnd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, childEnd, STDOUT_FILENO);
  // No other descriptor of the test reaches the server: an inherited file would keep the
  // test's locks (OFD locks live with the open file) and sockets alive as long as the server.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  sigset_t noSignals;
  sigemptyset(&noSignals);
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
  const int error = posix_spawn(&pid_, kPython, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(childEnd);
  if (error != 0) {
    pid_ = -1;
    throw std::system_error(error, std::generic_category(), "starting " + name_);
  }
}

std::vector<ControlLine> ServerProcess::Command(const ControlLine& command) {
  SendAll(channel_, command.Encode() + "\n");
  std::vector<ControlLine> lines;
  for (;;) {
    ControlLine line = ReadLine(kCommandTimeout);
    if (line.Name() == "ok") return lines;
    if (line.Name() == "error") {
      throw std::runtime_error(name_ + " refused '" + command.Name() +
                               "': " + line.Value("message").value_or(""));
    }
    lines.push_back(std::move(line));
  }
}

ControlLine ServerProcess::ReadLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
      ControlLine line = ControlLine::Decode(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd wait = {channel_, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&wait, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) ThrowSystemError("waiting for " + name_);
    if (ready == 0) throw std::runtime_error(name_ + " did not answer in time");
    char buffer[64 * 1024];
    const ssize_t received = recv(channel_, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received < 0) ThrowSystemError("reading from " + name_);
    if (received == 0) throw std::runtime_error(name_ + " exited (its messages are above)");
    pending_.append(buffer, static_cast<std::size_t>(received));
  }
}

void ServerProcess::Stop() {
  if (channel_ >= 0) {
    close(channel_);
    channel_ = -1;
  }
  if (pid_ > 0) {
    // The whole group, so that the children a script started (danted forks many) end too. The
    // leader is reaped only afterwards, so the group id cannot have been reused meanwhile.
    kill(-pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
  std::error_code ignored;  // a folder that cannot be removed must not fail the test
  std::filesystem::remove_all(folder_, ignored);
}

}  // namespace tuvaro::testing
