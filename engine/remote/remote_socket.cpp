/*
 * Connects to a server over TCP and moves bytes on a non-blocking socket. Send and Receive try the
 * system call first and poll only when it would block; the deadline is a fixed moment, so retries
 * do not extend it. handle_ is set only once a connection is complete, and is -1 otherwise. A
 * failed transfer leaves it open until Close or the next Open.
 */
#include "engine/remote/remote_socket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <memory>

#include "engine/remote/remote_message_format.h"

namespace tuvaro::engine {
namespace {

using TClock = std::chrono::steady_clock;

struct TAddressListDeleter {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using TAddressList = std::unique_ptr<addrinfo, TAddressListDeleter>;

TAddressList ResolveEndpoint(const TRemoteEndpoint& endpoint) {
  const std::string& node = endpoint.Host.empty() ? endpoint.Address : endpoint.Host;
  const std::string service =
      endpoint.Service.empty() ? std::to_string(endpoint.Port) : endpoint.Service;
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are wanted; Open tries them in the order of the list.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(node.c_str(), service.c_str(), &hints, &list) != 0) return nullptr;
  return TAddressList(list);
}

// Waits until `handle` is ready for `events` or `deadline` passed; false on time-out or a failed
// wait. Interrupted waits resume with the time that is left.
bool WaitFor(int handle, short events, TRemoteDeadline deadline) {
  for (;;) {
    // Rounded up, so that 0.4 ms left waits 1 ms instead of ending early. A deadline already
    // passed gives 0: one look without waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - TClock::now());
    pollfd entry{handle, events, 0};
    const int ready =
        poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX)));
    // Also true when poll reports an error or hang-up; the caller's next system call then tells
    // which.
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Connects the non-blocking `handle` to `address` before `deadline`.
bool ConnectWithin(int handle, const addrinfo& address, TRemoteDeadline deadline) {
  if (connect(handle, address.ai_addr, address.ai_addrlen) == 0) return true;
  // A non-blocking connect normally goes on in the background and reports this.
  if (errno != EINPROGRESS) return false;
  if (!WaitFor(handle, POLLOUT, deadline)) return false;
  int error = 0;
  socklen_t size = sizeof(error);
  // Becoming writable only says that the attempt has ended; SO_ERROR says whether it succeeded.
  return getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

bool TRemoteSocket::Open(const TRemoteEndpoint& endpoint, TRemoteDeadline deadline) {
  Close();
  const TAddressList list = ResolveEndpoint(endpoint);
  // The addresses share one deadline: time spent on one is gone for the next.
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    const int handle =
        socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
               address->ai_protocol);
    if (handle < 0) continue;
    if (ConnectWithin(handle, *address, deadline)) {
      // Requests and replies are exchanged whole; nothing is gained by holding a last piece back.
      const int on = 1;
      setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
      handle_ = handle;
      return true;
    }
    close(handle);
  }
  return false;
}

void TRemoteSocket::Close() {
  if (handle_ < 0) return;
  close(handle_);
  // Makes a second Close, such as the destructor's, do nothing.
  handle_ = -1;
}

bool TRemoteSocket::PeerConnected() const {
  if (handle_ < 0) return false;
  pollfd entry{handle_, POLLIN, 0};
  // Nothing pending is the normal state of an idle connection.
  if (poll(&entry, 1, 0) <= 0) return true;
  uint8_t byte = 0;
  // Readable means either data or the end of the stream, and a result of 0 is the end. Peeking
  // leaves the byte for Receive.
  const ssize_t peeked = recv(handle_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

std::size_t TRemoteSocket::Send(std::span<const uint8_t> bytes, TRemoteDeadline deadline) const {
  std::size_t sent = 0;
  while (handle_ >= 0 && sent < bytes.size()) {
    const std::size_t piece = std::min(bytes.size() - sent, kTransferPieceSize);
    // Without MSG_NOSIGNAL, writing to a connection the peer closed would raise SIGPIPE, which
    // ends the process by default. send may also take less than the piece, so the loop goes on
    // from what was written: 150000 bytes go as 65536, 65536 and 18928 when each is taken whole.
    const ssize_t written = send(handle_, bytes.data() + sent, piece, MSG_NOSIGNAL);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(handle_, POLLOUT, deadline)) break;
    } else {
      break;
    }
  }
  return sent;
}

bool TRemoteSocket::Receive(uint8_t* destination, std::size_t length,
                            TRemoteDeadline deadline) const {
  std::size_t received = 0;
  while (handle_ >= 0 && received < length) {
    const std::size_t piece = std::min(length - received, kTransferPieceSize);
    // TCP keeps no message boundaries, so one call may return only part of the piece.
    const ssize_t read = recv(handle_, destination + received, piece, 0);
    if (read > 0) {
      received += static_cast<std::size_t>(read);
    } else if (read < 0 && errno == EINTR) {
      continue;
    } else if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(handle_, POLLIN, deadline)) return false;
    } else {
      return false;  // closed by the peer, or failed
    }
  }
  // With no open socket the loop never runs, and only a length of 0 succeeds.
  return received == length;
}

}  // namespace tuvaro::engine
