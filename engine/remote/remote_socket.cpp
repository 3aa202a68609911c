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
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (getaddrinfo(node.c_str(), service.c_str(), &hints, &list) != 0) return nullptr;
  return TAddressList(list);
}

// Waits until `handle` is ready for `events` or `timeoutMs` passed since `start`; false on
// time-out or a failed wait. Interrupted waits resume with the time that is left.
bool WaitFor(int handle, short events, int timeoutMs, TClock::time_point start) {
  for (;;) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - start).count();
    const int left = static_cast<int>(std::max<int64_t>(0, timeoutMs - elapsed));
    pollfd entry{handle, events, 0};
    const int ready = poll(&entry, 1, left);
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Connects the non-blocking `handle` to `address` within `timeoutMs`.
bool ConnectWithin(int handle, const addrinfo& address, int timeoutMs) {
  if (connect(handle, address.ai_addr, address.ai_addrlen) == 0) return true;
  if (errno != EINPROGRESS) return false;
  if (!WaitFor(handle, POLLOUT, timeoutMs, TClock::now())) return false;
  int error = 0;
  socklen_t size = sizeof(error);
  return getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

}  // namespace

bool TRemoteSocket::Open(const TRemoteEndpoint& endpoint, int timeoutMs) {
  Close();
  const TAddressList list = ResolveEndpoint(endpoint);
  for (const addrinfo* address = list.get(); address != nullptr; address = address->ai_next) {
    const int handle =
        socket(address->ai_family, address->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
               address->ai_protocol);
    if (handle < 0) continue;
    if (ConnectWithin(handle, *address, timeoutMs)) {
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
  handle_ = -1;
}

bool TRemoteSocket::PeerConnected() const {
  if (handle_ < 0) return false;
  pollfd entry{handle_, POLLIN, 0};
  if (poll(&entry, 1, 0) <= 0) return true;
  uint8_t byte = 0;
  const ssize_t peeked = recv(handle_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

std::size_t TRemoteSocket::Send(std::span<const uint8_t> bytes, int timeoutMs) const {
  std::size_t sent = 0;
  auto lastProgress = TClock::now();
  while (handle_ >= 0 && sent < bytes.size()) {
    const std::size_t piece = std::min(bytes.size() - sent, kTransferPieceSize);
    const ssize_t written = send(handle_, bytes.data() + sent, piece, MSG_NOSIGNAL);
    if (written > 0) {
      sent += static_cast<std::size_t>(written);
      lastProgress = TClock::now();
    } else if (written < 0 && errno == EINTR) {
      continue;
    } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(handle_, POLLOUT, timeoutMs, lastProgress)) break;
    } else {
      break;
    }
  }
  return sent;
}

bool TRemoteSocket::Receive(uint8_t* destination, std::size_t length, int timeoutMs) const {
  std::size_t received = 0;
  auto lastProgress = TClock::now();
  while (handle_ >= 0 && received < length) {
    const std::size_t piece = std::min(length - received, kTransferPieceSize);
    const ssize_t read = recv(handle_, destination + received, piece, 0);
    if (read > 0) {
      received += static_cast<std::size_t>(read);
      lastProgress = TClock::now();
    } else if (read < 0 && errno == EINTR) {
      continue;
    } else if (read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitFor(handle_, POLLIN, timeoutMs, lastProgress)) return false;
    } else {
      return false;  // closed by the peer, or failed
    }
  }
  return received == length;
}

}  // namespace tuvaro::engine
