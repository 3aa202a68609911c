#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/control_line.h"

namespace tuvaro::testing {

// A server script of tests/support, run by /usr/bin/python3 for one fixture. It starts in a
// process group of its own with a private temporary folder, tells its port on a "ready" line,
// and takes commands over its stdin/stdout (ControlLine). The destructor kills the whole group,
// children included, and removes the folder; should the test process die instead, the script sees
// its control channel close and ends itself. Owned by one fixture; used from one thread.
class ServerProcess {
 public:
  // Starts the script (a file name in tests/support) with "--folder <private folder>" and the
  // arguments, and waits for its ready line. Throws std::runtime_error when the script cannot be
  // started, exits first, or is not ready within the start time-out.
  ServerProcess(std::string_view script, const std::vector<std::string>& arguments);
  ~ServerProcess();

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  // The ready line: "port" and whatever else the server reports at start.
  const ControlLine& Ready() const { return ready_; }
  // Sends a command and returns the data lines of its answer. Throws std::runtime_error when the
  // server answers with an error, exits, or does not answer within the time-out.
  std::vector<ControlLine> Command(const ControlLine& command);

 private:
  // Starts the script with a socket pair as its stdin and stdout; keeps the other end.
  void Spawn(std::string_view script, const std::vector<std::string>& arguments);
  ControlLine ReadLine(std::chrono::milliseconds timeout);
  void Stop();

  std::string name_;
  std::filesystem::path folder_;
  int channel_ = -1;
  pid_t pid_ = -1;
  std::string pending_;  // bytes received after the last complete line
  ControlLine ready_{"ready"};
};

}  // namespace tuvaro::testing
