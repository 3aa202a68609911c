#pragma once

// A database server for the remote client's tests, written from the protocol alone: it listens on
// 127.0.0.1, takes one connection at a time, records every framed request it receives and answers
// from the test's script. It frames and compresses on its own (never through the client's
// classes), so that a fault on either side shows as a mismatch.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tuvaro::engine::testing {

// Parameter encoders: numbers as their little-endian bytes.
inline std::string Le(uint64_t value, int size) {
  std::string bytes;
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}
inline std::string U8(uint8_t value) { return Le(value, 1); }
inline std::string U16(uint16_t value) { return Le(value, 2); }
inline std::string U32(uint32_t value) { return Le(value, 4); }
inline std::string I64(int64_t value) { return Le(static_cast<uint64_t>(value), 8); }

inline uint32_t ReadLe32(const uint8_t* bytes) {
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline std::string Deflate(const std::string& data, int level = 9) {
  uLongf length = compressBound(data.size());
  std::string packed(length, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &length,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), level);
  packed.resize(length);
  return packed;
}

inline std::string Inflate(const std::string& packed) {
  for (std::size_t room = packed.size() * 4 + 1024;; room *= 2) {
    std::string data(room, '\0');
    uLongf length = data.size();
    const int status = uncompress(reinterpret_cast<Bytef*>(data.data()), &length,
                                  reinterpret_cast<const Bytef*>(packed.data()), packed.size());
    if (status == Z_OK) {
      data.resize(length);
      return data;
    }
    if (status != Z_BUF_ERROR) throw std::runtime_error("request data part does not inflate");
  }
}

inline std::string JoinParams(const std::vector<std::string>& params) {
  std::string data;
  for (const std::string& param : params) data += U32(param.size()) + param;
  return data;
}

// A whole message: total length, code, data length, data part.
inline std::string Message(uint16_t code, const std::string& data) {
  return U32(10 + data.size()) + U16(code) + U32(data.size()) + data;
}

// The six texts of an error reply: user, database, table, field, index, message.
inline std::vector<std::string> ErrorTexts(const std::string& table, const std::string& index) {
  return {"", "", table, "", index, ""};
}

// A request as the server received it.
struct TReceivedRequest {
  int Connection = 0;        // numbered from 1 in the order of acceptance
  uint32_t TotalLength = 0;  // as the header gives it
  uint16_t Code = 0;
  uint32_t DataLength = 0;          // as the header gives it
  std::vector<std::string> Params;  // from the data part, inflated when it travelled compressed
};

class TScriptedServer;

// The server's side of the connection that a script answers on.
class TServerConnection {
 public:
  TServerConnection(int handle, bool compressed) : handle_(handle), compressed_(compressed) {}

  // Answers the request being handled; the data part is compressed when the server runs
  // compressed and the request is not a handshake.
  void Reply(uint16_t code, const std::vector<std::string>& params = {}) {
    const std::string data = JoinParams(params);
    SendRaw(Message(code, compressed_ && !handshake_ ? Deflate(data) : data));
  }
  // A server callback (result code 11284) of `kind`.
  void Callback(uint16_t kind, const std::vector<std::string>& params = {}) {
    std::vector<std::string> all{U16(kind)};
    all.insert(all.end(), params.begin(), params.end());
    Reply(11284, all);
  }
  // False when the client has gone.
  bool SendRaw(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(handle_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += n;
    }
    return true;
  }
  // Drops the connection once the script returns.
  void Close() { closeRequested_ = true; }

 private:
  friend class TScriptedServer;
  int handle_;
  bool compressed_;
  bool handshake_ = false;
  bool closeRequested_ = false;
};

class TScriptedServer {
 public:
  using TScript = std::function<void(const TReceivedRequest&, TServerConnection&)>;

  // `compressed`: the client uses the compressed transport (its RemoteType 0).
  explicit TScriptedServer(TScript script, bool compressed = false)
      : script_(std::move(script)), compressed_(compressed) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      throw std::runtime_error("the scripted server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TScriptedServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }

  uint16_t Port() const { return port_; }
  std::vector<TReceivedRequest> Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The codes of the received requests, in order.
  std::vector<uint16_t> Codes() const {
    std::vector<uint16_t> codes;
    for (const TReceivedRequest& request : Requests()) codes.push_back(request.Code);
    return codes;
  }
  int Connections() const {
    std::lock_guard lock(mutex_);
    return accepted_;
  }
  // Waits until the server has closed its side of `count` connections.
  void WaitForClosedConnections(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return closed_ >= count; });
  }
  // The next request's connection is dropped as soon as its length has arrived, before the rest.
  void DropDuringNextRequest() { dropDuringNext_ = true; }

 private:
  // Reads exactly `length` bytes; false when the client closed or the server stops.
  bool ReadExact(int handle, char* destination, std::size_t length) {
    std::size_t received = 0;
    while (received < length) {
      pollfd entry{handle, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) {
        if (stop_) return false;
        continue;
      }
      const ssize_t n = recv(handle, destination + received, length - received, 0);
      if (n <= 0) return false;
      received += n;
    }
    return true;
  }

  bool ReadRequest(int handle, TReceivedRequest& request) {
    std::string wire(4, '\0');
    if (!ReadExact(handle, wire.data(), 4)) return false;
    if (dropDuringNext_.exchange(false)) return false;
    request.TotalLength = ReadLe32(reinterpret_cast<const uint8_t*>(wire.data()));
    if (request.TotalLength < 10) return false;
    wire.resize(request.TotalLength);
    if (!ReadExact(handle, wire.data() + 4, wire.size() - 4)) return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());
    request.Code = bytes[4] | (bytes[5] << 8);
    request.DataLength = ReadLe32(bytes + 6);
    wire.erase(0, 10);
    wire.resize(std::min<std::size_t>(wire.size(), request.DataLength));
    if (compressed_ && !IsHandshake(request.Code) && !wire.empty()) wire = Inflate(wire);
    for (std::size_t at = 0; at + 4 <= wire.size();) {
      const uint32_t length = ReadLe32(reinterpret_cast<const uint8_t*>(wire.data()) + at);
      request.Params.push_back(wire.substr(at + 4, length));
      at += 4 + length;
    }
    return true;
  }

  static bool IsHandshake(uint16_t code) { return code == 82 || code == 0; }

  void Serve() {
    while (!stop_) {
      pollfd entry{listener_, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      const int handle = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (handle < 0) continue;
      int connection;
      {
        std::lock_guard lock(mutex_);
        connection = ++accepted_;
      }
      Converse(handle, connection);
      close(handle);
      std::lock_guard lock(mutex_);
      ++closed_;
      changed_.notify_all();
    }
  }

  void Converse(int handle, int connection) {
    TServerConnection peer(handle, compressed_);
    for (;;) {
      TReceivedRequest request;
      request.Connection = connection;
      if (!ReadRequest(handle, request)) return;
      {
        // Recorded before the answer, so that a client holding the reply finds it recorded.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      peer.handshake_ = IsHandshake(request.Code);
      script_(request, peer);
      if (peer.closeRequested_) return;
    }
  }

  TScript script_;
  const bool compressed_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> dropDuringNext_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TReceivedRequest> requests_;
  int accepted_ = 0;
  int closed_ = 0;
  std::thread thread_;
};

// The usual answers of a server: the connect handshake gives session id 77 and, when `version` is
// not 0, that version; reconnects and logins succeed; logout gets no reply; every other request
// succeeds without parameters.
inline void AnswerAsUsual(const TReceivedRequest& request, TServerConnection& peer,
                          int64_t version = 31100) {
  switch (request.Code) {
    case 82:
      peer.Reply(0, version != 0 ? std::vector<std::string>{U32(77), I64(version)}
                                 : std::vector<std::string>{U32(77)});
      return;
    case 2:
      return;
    default:
      peer.Reply(0);
  }
}

}  // namespace tuvaro::engine::testing
