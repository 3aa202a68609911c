#pragma once

#include <atomic>
#include <thread>

namespace tuvaro::testing {

// A UDP port and a TCP port of a loopback address (127.0.0.1 unless given) that count what reaches
// them: every datagram and every connection, whatever it carries. For traffic that passes no
// request check (WebRTC's STUN and TURN, QUIC), which an HTTP server would never see. A thread of
// its own counts until this goes.
class CountingListeners {
 public:
  explicit CountingListeners(const char* address = "127.0.0.1");
  ~CountingListeners();
  CountingListeners(const CountingListeners&) = delete;
  CountingListeners& operator=(const CountingListeners&) = delete;

  int UdpPort() const { return udpPort_; }
  int TcpPort() const { return tcpPort_; }
  int Datagrams() const { return datagrams_.load(); }
  int Connections() const { return connections_.load(); }

 private:
  void Count();

  // The ports come first: binding the sockets sets them.
  int udpPort_ = 0;
  int tcpPort_ = 0;
  int udpSocket_ = -1;
  int tcpSocket_ = -1;
  int wakeUp_[2] = {-1, -1};
  std::atomic<int> datagrams_{0};
  std::atomic<int> connections_{0};
  std::thread counter_;
};

}  // namespace tuvaro::testing
