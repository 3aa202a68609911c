#pragma once

#include <string>

namespace tuvaro::testing {

// A TCP port on every local address of one family (0.0.0.0 or ::), listening but never answering,
// that counts the connections which reached it: whatever name or address of the user's machine a
// request is sent to, its connection arrives here. The kernel completes them unanswered, so a
// client that connects waits for its read time-out.
class ArrivalCounter {
 public:
  // AF_INET or AF_INET6; the test fails when the port cannot be opened.
  explicit ArrivalCounter(int family);
  ~ArrivalCounter();
  ArrivalCounter(const ArrivalCounter&) = delete;
  ArrivalCounter& operator=(const ArrivalCounter&) = delete;

  std::string Port() const { return std::to_string(port_); }
  // The connections that arrived since the last call.
  int Arrivals();

 private:
  int socket_;
  int port_ = 0;
};

}  // namespace tuvaro::testing
