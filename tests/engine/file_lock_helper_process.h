#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuvaro::engine::testing {

// Drives one file_lock_helper process (or another helper `program` with `arguments`): the second
// process of the cross-process tests, spoken to in lines. Its private folder goes under
// `temporaryRoot`, so that a helper killed by Kill() (SIGKILL, as a crash would end it) leaves
// nothing behind outside the test's folder. The destructor ends a running helper by closing its
// input.
class TFileLockHelperProcess {
 public:
  explicit TFileLockHelperProcess(const std::string& temporaryRoot,
                                  const std::string& program = TUVARO_FILE_LOCK_HELPER,
                                  const std::vector<std::string>& arguments = {}) {
    int toChild[2];
    int fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe failed");
    }
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      setenv("TMPDIR", temporaryRoot.c_str(), 1);
      std::vector<char*> argv = {const_cast<char*>(program.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    output_ = fromChild[0];
    if (ReadLine() != "ready") throw std::runtime_error("file lock helper did not start");
  }

  ~TFileLockHelperProcess() {
    close(input_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    close(output_);
  }

  TFileLockHelperProcess(const TFileLockHelperProcess&) = delete;
  TFileLockHelperProcess& operator=(const TFileLockHelperProcess&) = delete;

  // Sends one command line and returns the answer line.
  std::string Command(const std::string& line) {
    Send(line);
    return ReadLine();
  }

  void Send(const std::string& line) {
    const std::string sent = line + "\n";
    if (write(input_, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) {
      throw std::runtime_error("file lock helper is gone");
    }
  }

  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // The helper's next line, within `silenceMs`. The default lets only a hung helper trip it: a race
  // of hundreds of statements under the sanitizers on a loaded machine takes tens of seconds.
  std::string ReadLine(int silenceMs = 120000) {
    std::string line;
    for (;;) {
      pollfd ready{output_, POLLIN, 0};
      if (poll(&ready, 1, silenceMs) <= 0) throw std::runtime_error("file lock helper is silent");
      char c = 0;
      if (read(output_, &c, 1) != 1) throw std::runtime_error("file lock helper ended");
      if (c == '\n') return line;
      line += c;
    }
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
};

}  // namespace tuvaro::engine::testing
