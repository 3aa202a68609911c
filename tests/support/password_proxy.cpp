/*
 * Runs a one-thread HTTP proxy that answers by itself and never contacts the target. The
 * constructor listens before it starts the thread, so a client can connect as soon as the object
 * exists. Serve takes one connection at a time and passes it to Answer, which reads the head,
 * records the request and picks 407 or 200. The test's thread shares requests_ under lock_ and
 * ends the loop through stopping_.
 */
#include "support/password_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <stdexcept>

namespace tuvaro::testing {
namespace {

// Bounds how long an idle Serve goes without looking at stopping_, and so how long the destructor
// waits for it.
constexpr int kPollMs = 50;

// The request head (up to the empty line), or what came before the peer stopped sending.
std::string ReadHead(int connection) {
  std::string head;
  char buffer[4096];
  // The whole head is searched each round because the empty line may be split between two reads.
  // The size limit ends a head that never finishes.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    pollfd ready{connection, POLLIN, 0};
    // Five seconds without data end the read; a silent client would otherwise hold the only
    // thread, and the destructor's join with it.
    if (poll(&ready, 1, 5000) <= 0) break;
    const ssize_t got = recv(connection, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  return head;
}

// The value of header `name` (matched without regard to case) in `head`, empty when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
  const QByteArray lowerHead = QByteArray::fromStdString(head).toLower();
  // The leading line break ties the match to the start of a header line, so the name inside
  // another header's value does not count.
  const QByteArray key = "\r\n" + QByteArray::fromStdString(name).toLower() + ":";
  const qsizetype at = lowerHead.indexOf(key);
  if (at < 0) return {};
  const size_t start = static_cast<size_t>(at + key.size());
  const size_t end = head.find("\r\n", start);
  // Cut from the original head, since the lowered copy would spoil the case-sensitive base64.
  // Lowering keeps byte positions, so the offset fits both.
  return QByteArray::fromStdString(head.substr(start, end - start)).trimmed().toStdString();
}

void SendAll(int connection, const std::string& text) {
  size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a connection closed by the client into an error return; SIGPIPE would end
    // the whole test process. A send may take only part of the text, hence the loop.
    const ssize_t wrote = send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) return;
    sent += static_cast<size_t>(wrote);
  }
}

// Each line in `extraHeaders` must bring its own line break, as the next header follows directly.
std::string HttpAnswer(const std::string& statusLine, const std::string& extraHeaders,
                       const std::string& body) {
  return "HTTP/1.1 " + statusLine + "\r\n" + extraHeaders +
         "Content-Type: text/html\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace

// The header value is built once and later compared whole: user "a" with password "b" gives "Basic
// YTpi".
PasswordProxy::PasswordProxy(std::string user, std::string password)
    : expected_("Basic " +
                QByteArray::fromStdString(user + ":" + password).toBase64().toStdString()) {
  socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at zero, so bind lets the kernel pick a free one and getsockname reads it
  // back.
  if (socket_ < 0 || bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(socket_, 16) != 0 ||
      getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (socket_ >= 0) close(socket_);
    throw std::runtime_error("the password proxy could not listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

PasswordProxy::~PasswordProxy() {
  // The order matters: the thread must have ended before the socket it polls is closed.
  stopping_ = true;
  thread_.join();
  close(socket_);
}

std::vector<PasswordProxy::Request> PasswordProxy::Requests() {
  const std::lock_guard guard(lock_);
  return requests_;
}

void PasswordProxy::Serve() {
  while (!stopping_) {
    pollfd ready{socket_, POLLIN, 0};
    if (poll(&ready, 1, kPollMs) <= 0) continue;
    const int connection = accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    Answer(connection);
    close(connection);
  }
}

void PasswordProxy::Answer(int connection) {
  const std::string head = ReadHead(connection);
  const size_t lineEnd = head.find("\r\n");
  if (lineEnd == std::string::npos) return;
  const std::string line = head.substr(0, lineEnd);
  // For "GET /a HTTP/1.1" the target starts at 4 and the last space is at 6, which gives the two
  // characters "/a".
  const size_t targetStart = line.find(' ') + 1;
  const std::string target = line.substr(targetStart, line.rfind(' ') - targetStart);
  const std::string authorization = HeaderValue(head, "Proxy-Authorization");
  {
    // Recorded before the answer goes out, so a client that has its answer finds its request in
    // Requests(). The lock is released before the sending, which may block.
    const std::lock_guard guard(lock_);
    requests_.push_back({target, authorization});
  }
  if (authorization != expected_) {
    SendAll(connection, HttpAnswer("407 Proxy Authentication Required",
                                   "Proxy-Authenticate: Basic realm=\"test proxy\"\r\n",
                                   "<html><body>password wanted</body></html>"));
    return;
  }
  SendAll(connection, HttpAnswer("200 OK", "",
                                 "<html><head><title>via proxy</title></head><body><p>" + target +
                                     "</p></body></html>"));
}

}  // namespace tuvaro::testing
