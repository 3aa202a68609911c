/*
 * Opens a non-blocking listening socket on a port the kernel picks, and counts connections by
 * emptying its accept queue on demand. No thread is involved: connections wait in the queue until
 * Arrivals takes them.
 */
#include "support/arrival_counter.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tuvaro::testing {

ArrivalCounter::ArrivalCounter(int family)
    : socket_(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
  sockaddr_storage address{};
  socklen_t size = 0;
  if (family == AF_INET6) {
    // Keeps IPv4 connections out of the IPv6 socket, so that it counts its own family only; the
    // option has to be set before bind.
    const int only = 1;
    ::setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_any;
    size = sizeof *in6;
  } else {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_addr.s_addr = htonl(INADDR_ANY);
    size = sizeof *in;
  }
  // The port is still 0 here, so bind picks a free one and getsockname reads it back.
  EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), size), 0);
  EXPECT_EQ(::listen(socket_, 16), 0);
  EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size), 0);
  port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

ArrivalCounter::~ArrivalCounter() { ::close(socket_); }

int ArrivalCounter::Arrivals() {
  int count = 0;
  // Accept on the non-blocking socket fails once the queue is empty, which ends the loop.
  for (int accepted; (accepted = ::accept(socket_, nullptr, nullptr)) >= 0; ++count)
    ::close(accepted);
  return count;
}

}  // namespace tuvaro::testing
