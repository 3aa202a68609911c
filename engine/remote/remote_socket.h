#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tuvaro::engine {

// Where the database server listens: `host` (a name, resolved) or else `address`, and `service`
// (a service name) or else `port`.
struct TRemoteEndpoint {
  std::string Host;
  std::string Address;
  uint32_t Port = 0;
  std::string Service;
};

// The moment by which a connect, or a message to or from the server, must be done: a server that
// sends a byte now and then cannot hold the client past it.
using TRemoteDeadline = std::chrono::steady_clock::time_point;

// The TCP connection of a remote client: a non-blocking POSIX socket whose every wait is a poll
// that ends at the caller's deadline. Owned by its client; one thread at a time.
class TRemoteSocket {
 public:
  TRemoteSocket() = default;
  ~TRemoteSocket() { Close(); }
  TRemoteSocket(const TRemoteSocket&) = delete;
  TRemoteSocket& operator=(const TRemoteSocket&) = delete;

  // Connects to the first address of `endpoint` that accepts before `deadline`; false when none
  // does (or the names do not resolve).
  bool Open(const TRemoteEndpoint& endpoint, TRemoteDeadline deadline);
  bool IsOpen() const { return handle_ >= 0; }
  void Close();

  // False when the peer has closed the connection or it failed; checked before a request goes
  // out, so that a connection dropped while idle is known before anything is sent.
  bool PeerConnected() const;
  // Sends `bytes` in pieces of at most 65536 bytes. Returns how many bytes went out: fewer than
  // all when the connection failed or `deadline` passed first.
  std::size_t Send(std::span<const uint8_t> bytes, TRemoteDeadline deadline) const;
  // Receives exactly `length` bytes. False when the connection closed or failed, or when
  // `deadline` passed first.
  bool Receive(uint8_t* destination, std::size_t length, TRemoteDeadline deadline) const;

 private:
  int handle_ = -1;
};

}  // namespace tuvaro::engine
