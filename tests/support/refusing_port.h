#pragma once

namespace tuvaro::testing {

// A port of 127.0.0.1 that refuses every connection while this lives: bound, so that no other
// process can take it, but never listening. A port merely freed by a stopped server could be given
// to a server of a test running beside this one, which would then answer.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int Port() const { return port_; }

 private:
  int socket_;
  int port_ = 0;
};

}  // namespace tuvaro::testing
