#include "core/web/browser_connection_guard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/patience.h"
#include "support/socks_server.h"

namespace tuvaro::core {
namespace {

using testing::SocksServer;
using testing::SocksServerOptions;

// Bytes each way through a tunnel: more than the guard's buffer and a socket's, so that the relay
// must wait for a slow side.
const std::string kPayload(300 * 1024, 'x');
const std::string kWelcome = "welcome\n";
const std::string kAnswer = kWelcome + "got:" + kPayload;

// A TCP listener on a loopback address (127.0.0.1, 127.0.0.2, ::1) that counts the connections
// arriving, greets each with kWelcome and answers it, once it has sent its end (a half-close),
// with "got:" and all it sent, then closes.
class AnsweringListener {
 public:
  explicit AnsweringListener(const char* address) {
    const bool six = std::strchr(address, ':') != nullptr;
    socket_ = socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (six) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      inet_pton(AF_INET6, address, &in6->sin6_addr);
      length = sizeof *in6;
    } else {
      auto* in = reinterpret_cast<sockaddr_in*>(&storage);
      in->sin_family = AF_INET;
      inet_pton(AF_INET, address, &in->sin_addr);
      length = sizeof *in;
    }
    auto* any = reinterpret_cast<sockaddr*>(&storage);
    EXPECT_EQ(bind(socket_, any, length), 0) << address;
    EXPECT_EQ(listen(socket_, 16), 0);
    getsockname(socket_, any, &length);
    port_ = ntohs(six ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                      : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    EXPECT_EQ(pipe(wake_), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~AnsweringListener() {
    EXPECT_EQ(write(wake_[1], "x", 1), 1);
    thread_.join();
    for (int descriptor : {socket_, wake_[0], wake_[1]}) close(descriptor);
  }
  AnsweringListener(const AnsweringListener&) = delete;
  AnsweringListener& operator=(const AnsweringListener&) = delete;

  int Port() const { return port_; }
  int Arrivals() const { return arrivals_.load(); }

 private:
  void Serve() {
    for (;;) {
      pollfd waits[] = {{socket_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      poll(waits, 2, -1);
      if (waits[1].revents != 0) return;
      const int connection = accept(socket_, nullptr, nullptr);
      if (connection < 0) continue;
      ++arrivals_;
      send(connection, kWelcome.data(), kWelcome.size(), MSG_NOSIGNAL);
      std::string received = "got:";
      char buffer[8192];
      for (ssize_t got; (got = recv(connection, buffer, sizeof buffer, 0)) > 0;) {
        received.append(buffer, static_cast<size_t>(got));
      }
      send(connection, received.data(), received.size(), MSG_NOSIGNAL);
      close(connection);
    }
  }

  int socket_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> arrivals_{0};
  std::thread thread_;
};

int ConnectToGuard(const TBrowserConnectionGuard& guard) {
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(guard.Port()));
  EXPECT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  timeval patience{std::chrono::seconds(test_support::kPatience).count(), 0};
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  return client;
}

void SendBytes(int socket, const std::string& bytes) {
  ASSERT_EQ(send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

// Everything the socket sends until its end.
std::string ReadToEnd(int socket) {
  std::string received;
  char buffer[8192];
  for (ssize_t got; (got = recv(socket, buffer, sizeof buffer, 0)) > 0;) {
    received.append(buffer, static_cast<size_t>(got));
  }
  return received;
}

std::string ReadBytes(int socket, size_t size) {
  std::string received(size, '\0');
  size_t have = 0;
  while (have < size) {
    const ssize_t got = recv(socket, received.data() + have, size - have, 0);
    if (got <= 0) break;
    have += static_cast<size_t>(got);
  }
  received.resize(have);
  return received;
}

std::string PortBytes(int port) {
  return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

// A SOCKS 5 CONNECT request for `host` (an IPv4 or IPv6 literal, or a name) on `port`.
std::string ConnectRequest(const std::string& host, int port) {
  std::string request = {5, 1, 0};
  in_addr four{};
  in6_addr six{};
  if (inet_pton(AF_INET, host.c_str(), &four) == 1) {
    request += '\x01';
    request.append(reinterpret_cast<const char*>(&four), 4);
  } else if (inet_pton(AF_INET6, host.c_str(), &six) == 1) {
    request += '\x04';
    request.append(reinterpret_cast<const char*>(&six), 16);
  } else {
    // "name:" sends what follows as a name, as the web engine sends an IPv6 literal.
    const std::string name = host.starts_with("name:") ? host.substr(5) : host;
    request += '\x03';
    request += static_cast<char>(name.size());
    request += name;
  }
  return request + PortBytes(port);
}

const std::string kGreeting = {5, 1, 0};
const std::string kMethodChosen = {5, 0};

// Greets the guard and asks for `host`:`port`; returns the reply code, or -1 when the guard
// answered otherwise.
int AskForConnection(int client, const std::string& host, int port) {
  SendBytes(client, kGreeting + ConnectRequest(host, port));
  if (ReadBytes(client, 2) != kMethodChosen) return -1;
  const std::string reply = ReadBytes(client, 10);
  if (reply.size() != 10 || reply[0] != 5) return -1;
  return static_cast<unsigned char>(reply[1]);
}

// Sends kPayload through the tunnel, ends its side and expects kAnswer back, then the end.
void ExpectExchangeThroughTunnel(int client) {
  std::thread sender([client] {
    SendBytes(client, kPayload);
    shutdown(client, SHUT_WR);
  });
  const std::string answer = ReadToEnd(client);
  sender.join();
  EXPECT_EQ(answer.size(), kAnswer.size());
  EXPECT_TRUE(answer == kAnswer) << "the bytes came back changed";
}

struct TListeners {
  AnsweringListener near{"127.0.0.1"};
  AnsweringListener far{"127.0.0.2"};
  AnsweringListener six{"::1"};
  AnsweringListener standIn{"127.0.0.1"};

  int Arrivals() const {
    return near.Arrivals() + far.Arrivals() + six.Arrivals() + standIn.Arrivals();
  }
};

// Every way a page may name its own machine is refused before a byte goes anywhere, by the address
// each name leads to; a public address (the tests' stand-in) and a local site the program started
// a page on are connected, bytes passing both ways whole, each side's end passed on.
TEST(TBrowserConnectionGuardTest, RefusesLocalAddressesAndRelaysTheRest) {
  TListeners listeners;
  TBrowserConnectionGuard guard;
  guard.SetResolveEntriesForTests(
      {"ip6-localhost:" + std::to_string(listeners.six.Port()) + ":::1"});
  guard.AllowLocalSite("127.0.0.2", listeners.far.Port());
  guard.AllowLocalSite("LocalHost", listeners.near.Port());
  SetPublicStandInPortForTests(listeners.standIn.Port());
  struct TCase {
    const char* name;
    std::string host;
    const AnsweringListener& target;
    bool relayed;
  };
  const TCase cases[] = {
      {"IPv6 literal", "::1", listeners.six, false},
      {"IPv6 literal as a name", "name:::1", listeners.six, false},
      {"localhost", "localhost", listeners.six, false},
      {"ip6-localhost", "ip6-localhost", listeners.six, false},
      {"another port of a local site", "127.0.0.2", listeners.standIn, false},
      {"IPv4 literal of a local site named otherwise", "127.0.0.1", listeners.near, false},
      {"public stand-in", "127.0.0.1", listeners.standIn, true},
      {"local site", "127.0.0.2", listeners.far, true},
      {"local site by its name", "localhost", listeners.near, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int arrivalsBefore = listeners.Arrivals();
    const int client = ConnectToGuard(guard);
    const int reply = AskForConnection(client, c.host, c.target.Port());
    if (c.relayed) {
      EXPECT_EQ(reply, 0x00);
      ExpectExchangeThroughTunnel(client);
      EXPECT_EQ(listeners.Arrivals(), arrivalsBefore + 1);
    } else {
      EXPECT_EQ(reply, 0x02);
      EXPECT_EQ(ReadToEnd(client), "");
      EXPECT_EQ(listeners.Arrivals(), arrivalsBefore);
    }
    close(client);
  }
  SetPublicStandInPortForTests(0);
}

// What the guard does not serve gets SOCKS 5's answer for it, or the connection closed; a client
// that breaks off leaves the guard serving the next one.
TEST(TBrowserConnectionGuardTest, AnswersWhatItDoesNotServeAndKeepsServing) {
  AnsweringListener standIn("127.0.0.1");
  TBrowserConnectionGuard guard;
  const std::string port = PortBytes(standIn.Port());
  struct TCase {
    const char* name;
    std::string sent;
    bool hangUp;           // the client closes after sending
    std::string expected;  // all the guard sends back
  };
  const TCase cases[] = {
      {"SOCKS 4", std::string{4, 1} + port + "\x7f\x00\x00\x01" + std::string(1, '\0'), false, ""},
      {"only a password method", {5, 1, 2}, false, {5, '\xff'}},
      {"no method", {5, 0}, false, {5, '\xff'}},
      {"BIND", kGreeting + std::string{5, 2, 0, 1, 127, 0, 0, 1} + port, false,
       kMethodChosen + std::string{5, 7, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"UDP ASSOCIATE", kGreeting + std::string{5, 3, 0, 1, 127, 0, 0, 1} + port, false,
       kMethodChosen + std::string{5, 7, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"unknown address type", kGreeting + std::string{5, 1, 0, 9, 127, 0, 0, 1} + port, false,
       kMethodChosen + std::string{5, 8, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"a name no address holds", kGreeting + ConnectRequest("a/b@c", standIn.Port()), false,
       kMethodChosen + std::string{5, 4, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"empty name", kGreeting + ConnectRequest("", standIn.Port()), false,
       kMethodChosen + std::string{5, 4, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"garbage", "GET / HTTP/1.1\r\n\r\n", false, ""},
      {"hang-up in the greeting", {5, 3, 0}, true, ""},
      {"hang-up in the request", kGreeting + std::string{5, 1, 0, 3, 20, 'a'}, true, ""},
  };
  SetPublicStandInPortForTests(standIn.Port());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const int client = ConnectToGuard(guard);
    SendBytes(client, c.sent);
    if (c.hangUp) {
      close(client);
      continue;
    }
    EXPECT_EQ(ReadToEnd(client), c.expected);
    close(client);
  }
  const int client = ConnectToGuard(guard);
  EXPECT_EQ(AskForConnection(client, "127.0.0.1", standIn.Port()), 0x00);
  ExpectExchangeThroughTunnel(client);
  close(client);
  SetPublicStandInPortForTests(0);
  EXPECT_EQ(standIn.Arrivals(), 1);
}

// A guard that stops ends its open tunnels and its clients' handshakes rather than waiting for
// them: a tunnel may stay open as long as its sides want.
TEST(TBrowserConnectionGuardTest, StopsWithTunnelsOpen) {
  AnsweringListener standIn("127.0.0.1");
  SetPublicStandInPortForTests(standIn.Port());
  auto guard = std::make_unique<TBrowserConnectionGuard>();
  const int tunnel = ConnectToGuard(*guard);
  EXPECT_EQ(AskForConnection(tunnel, "127.0.0.1", standIn.Port()), 0x00);
  EXPECT_EQ(ReadBytes(tunnel, kWelcome.size()), kWelcome);
  const int greeting = ConnectToGuard(*guard);
  SendBytes(greeting, {5, 1});
  guard.reset();
  EXPECT_EQ(ReadToEnd(tunnel), "");
  EXPECT_EQ(ReadToEnd(greeting), "");
  close(tunnel);
  close(greeting);
  SetPublicStandInPortForTests(0);
}

// Through a SOCKS 5 proxy of the options, with its login, which resolves the names: a local
// site the program started a page on is reached through it; any other local name is refused by
// name before the proxy hears of it; a proxy that refuses the login fails the connection.
TEST(TBrowserConnectionGuardTest, ConnectsThroughASocksProxyWithItsLogin) {
  std::unique_ptr<SocksServer> socks;
  try {
    socks = std::make_unique<SocksServer>(SocksServerOptions{.user = "ann", .password = "s3cret"});
  } catch (const std::runtime_error& error) {
    GTEST_SKIP() << "no SOCKS server: " << error.what();
  }
  TListeners listeners;
  TBrowserConnectionGuard guard;
  guard.AllowLocalSite("127.0.0.1", listeners.near.Port());
  TProxySettings proxy{TProxySettings::Kind::kSocks5, "127.0.0.1", socks->Port(), "ann", "s3cret"};
  guard.SetUpstreamProxy(proxy);
  struct TCase {
    const char* name;
    std::string host;
    const AnsweringListener& target;
    std::string password;
    int reply;
  };
  const TCase cases[] = {
      {"local site", "127.0.0.1", listeners.near, "s3cret", 0x00},
      {"another local address", "127.0.0.2", listeners.far, "s3cret", 0x02},
      {"a local name", "localhost", listeners.standIn, "s3cret", 0x02},
      {"wrong password", "127.0.0.1", listeners.near, "wrong", 0x01},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    proxy.password = c.password;
    guard.SetUpstreamProxy(proxy);
    const int arrivalsBefore = listeners.Arrivals();
    const int client = ConnectToGuard(guard);
    EXPECT_EQ(AskForConnection(client, c.host, c.target.Port()), c.reply);
    if (c.reply == 0x00) {
      // The proxy ends a tunnel at either side's end, so only the way back is looked at.
      EXPECT_EQ(ReadBytes(client, kWelcome.size()), kWelcome);
    } else {
      EXPECT_EQ(ReadToEnd(client), "");
    }
    EXPECT_EQ(listeners.Arrivals(), arrivalsBefore + (c.reply == 0x00 ? 1 : 0));
    close(client);
  }
}

}  // namespace
}  // namespace tuvaro::core
