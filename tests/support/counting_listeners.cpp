/*
 * Binds a UDP and a TCP socket to ports the kernel picks and counts their traffic on a background
 * thread. The thread sleeps in poll on both sockets and a pipe, and adds to atomic counters that
 * other threads may read meanwhile. The destructor writes to the pipe to end the thread.
 */
#include "support/counting_listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tuvaro::testing {
namespace {

// A socket of `type` bound to an ephemeral port of `host`; sets `port`.
int BoundLoopbackSocket(const char* host, int type, int& port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, host, &address.sin_addr) != 1) {
    close(fd);
    throw std::runtime_error("not an IPv4 address");
  }
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

CountingListeners::CountingListeners(const char* address)
    : udpSocket_(BoundLoopbackSocket(address, SOCK_DGRAM, udpPort_)),
      tcpSocket_(BoundLoopbackSocket(address, SOCK_STREAM, tcpPort_)) {
  // When listen fails, pipe2 is not called, so only the two sockets are left to close.
  if (listen(tcpSocket_, 16) != 0 || pipe2(wakeUp_, O_CLOEXEC) != 0) {
    close(udpSocket_);
    close(tcpSocket_);
    throw std::runtime_error("cannot listen");
  }
  // Started last, because the thread uses the sockets and the pipe at once.
  counter_ = std::thread([this] { Count(); });
}

CountingListeners::~CountingListeners() {
  const char stop = 0;
  [[maybe_unused]] const ssize_t written = write(wakeUp_[1], &stop, 1);
  // The join comes before the closes, so the thread never polls a descriptor that is already
  // closed.
  counter_.join();
  for (const int fd : {udpSocket_, tcpSocket_, wakeUp_[0], wakeUp_[1]}) close(fd);
}

void CountingListeners::Count() {
  while (true) {
    pollfd watched[] = {{udpSocket_, POLLIN, 0}, {tcpSocket_, POLLIN, 0}, {wakeUp_[0], POLLIN, 0}};
    if (poll(watched, 3, -1) < 0) continue;
    if (watched[2].revents != 0) return;
    char datagram[2048];
    if (watched[0].revents != 0) {
      while (recv(udpSocket_, datagram, sizeof datagram, 0) >= 0) ++datagrams_;
    }
    if (watched[1].revents != 0) {
      for (int connection;
           (connection = accept4(tcpSocket_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        ++connections_;
        close(connection);
      }
    }
  }
}

}  // namespace tuvaro::testing
