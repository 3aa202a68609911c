#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/remote_callbacks.h"
#include "engine/remote/remote_errors.h"
#include "engine/remote/remote_message_format.h"
#include "engine/remote/remote_reply.h"
#include "engine/remote/remote_request.h"
#include "engine/remote/remote_socket.h"

namespace tuvaro::engine {

// Asked for the login: may change `user` and `password`; false declines.
using TRemoteLoginCallback = std::function<bool(std::string& user, std::string& password)>;
// Receives one line per traced connect, request and reply.
using TRemoteTraceCallback = std::function<void(std::string_view line)>;

// The session settings a remote session sends to its server.
struct TRemoteSessionParams {
  bool ForceBufferFlush = false;
  bool StrictChangeDetection = false;
  uint8_t LockRetryCount = 0;
  uint16_t LockWaitTime = 0;
  uint8_t LockProtocol = 0;
  uint16_t ProgressSteps = 0;
};

// The client side of a session that works through a database server: its connection settings,
// the TCP connection, the connect and reconnect handshakes, login and logout, and the exchange of
// one request for its reply, with the server's callbacks in between. Owned by its session
// (TDataSession) and used by the session's thread.
//
// Failures: a message that does not travel whole raises ERemoteTransportError ("Send request
// error", "Receive reply error"); an error reply becomes the server's engine error with
// ContextServer the server's host (or address); a reply whose lengths do not fit signals 15002.
// Deadlines: a connect (the connection and its handshake) must be done within Timeout seconds, or
// it signals 11280; a request sent and its reply received whole within Timeout seconds, or it
// signals 11276 and disconnects. That deadline holds for the whole request, however many
// callbacks the server sends before its final reply; only the time the client's own callbacks
// take (a password asked of the user) is added to it. A server that trickles its bytes, or sends
// one callback after another, thus cannot hold the client longer than that.
class TRemoteClient {
 public:
  TRemoteClient() = default;
  // Disconnects.
  ~TRemoteClient() { Disconnect(); }
  TRemoteClient(const TRemoteClient&) = delete;
  TRemoteClient& operator=(const TRemoteClient&) = delete;

  // --- Settings ------------------------------------------------------------------------------
  // Whether the session is a remote client. Changes only while not connected.
  bool Remote() const { return remote_; }
  void SetRemote(bool remote);
  // kRemoteTypePlain, or kRemoteTypeCompressed for zlib-compressed data parts. Changes only while
  // not connected.
  uint8_t RemoteType() const { return remoteType_; }
  void SetRemoteType(uint8_t remoteType);

  const std::string& RemoteHost() const { return endpoint_.Host; }
  void SetRemoteHost(std::string_view host) { endpoint_.Host = host; }
  const std::string& RemoteAddress() const { return endpoint_.Address; }
  void SetRemoteAddress(std::string_view address) { endpoint_.Address = address; }
  uint32_t RemotePort() const { return endpoint_.Port; }
  void SetRemotePort(uint32_t port) { endpoint_.Port = port; }
  // A service name, used instead of the port when set.
  const std::string& RemoteService() const { return endpoint_.Service; }
  void SetRemoteService(std::string_view service) { endpoint_.Service = service; }
  const std::string& RemoteUser() const { return user_; }
  void SetRemoteUser(std::string_view user) { user_ = user; }
  void SetRemotePassword(std::string_view password) { password_ = password; }
  bool RemoteTrace() const { return trace_; }
  void SetRemoteTrace(bool trace) { trace_ = trace; }
  // Seconds a connect, or a request with its reply, may take in all.
  uint32_t Timeout() const { return timeout_; }
  void SetTimeout(uint32_t seconds) { timeout_ = seconds; }
  void SetLoginCallback(TRemoteLoginCallback callback) { loginCallback_ = std::move(callback); }
  void SetTraceCallback(TRemoteTraceCallback callback) { traceCallback_ = std::move(callback); }

  // --- State ---------------------------------------------------------------------------------
  bool Connected() const { return socket_.IsOpen(); }
  bool LoggedIn() const { return loggedIn_; }
  // The identifier the server gave at connect; sent again on reconnect.
  uint32_t RemoteSessionId() const { return sessionId_; }
  // The server's version x 10000; 30300 for a server that names none.
  int64_t ServerVersion() const { return serverVersion_; }
  bool ServerVersionAtLeast(int64_t version) const { return serverVersion_ >= version; }
  // The server as errors name it: RemoteHost, or RemoteAddress when no host is set.
  const std::string& ServerName() const;

  // --- Connection ----------------------------------------------------------------------------
  // When not connected: opens the connection (11280 when it cannot) and sends the connect
  // handshake with the client's version, RemoteType and identification (host name and process
  // id); an error reply disconnects and signals that error.
  void Connect();
  // Opens the connection again and resumes the session under RemoteSessionId.
  void Reconnect();
  // Logs in with RemoteUser and RemotePassword, or what the login callback answers when either
  // is empty. A refused login asks again; the third refusal disconnects and signals 11287. No
  // callback, or one that declines, disconnects and raises ERemoteLoginAborted.
  void Login();
  // Tells the server (without waiting for a reply, ignoring failures) and disconnects.
  void Logout();
  void Disconnect();

  // --- Requests ------------------------------------------------------------------------------
  // Starts the request of the next Transact.
  TRemoteRequest& BeginRequest(uint16_t code);
  // Sends the request and receives its reply; returns the reply's result code. Reconnects first
  // when not connected. A request that could not be sent whole is sent once more after a
  // reconnect; one sent whole is never sent again, since the server may have run it. With a
  // `target`, server callbacks are carried out until the final reply arrives; when the target
  // asks to cancel after one of them, the client disconnects (the server is left in the middle of
  // the request) and raises ERemoteRequestCancelled.
  uint16_t Transact(TRemoteCallbackTarget* target = nullptr);
  // The last reply.
  TRemoteReply& Reply() { return reply_; }
  // Signals the error of an error reply with the server's texts.
  void CheckReplyError();

  // Sends the session's settings (LockProtocol only to servers from 3.04).
  void SendSessionParams(const TRemoteSessionParams& params);

 private:
  // When a connect or an exchange must be done, and the error signalled when it is not.
  struct TDeadline {
    TRemoteDeadline At;
    uint16_t OverdueCode;
  };

  // Whether data parts travel compressed; never in the handshakes.
  bool Compressed() const { return remoteType_ == kRemoteTypeCompressed; }
  // Timeout seconds from now.
  TDeadline DeadlineFor(uint16_t overdueCode) const;
  void Trace(const std::string& line) const;

  void OpenSocket(std::string_view traceVerb, const TDeadline& deadline);
  // Sends a handshake request (uncompressed both ways) and reads its reply's result; an error
  // reply disconnects and signals the error with ContextServer only.
  void Handshake(TRemoteRequest& request, const TDeadline& deadline);
  // Sends a packed request whole, or disconnects and raises "Send request error" (the deadline's
  // error once it has passed).
  void SendRequest(const TRemoteRequest& request, const TDeadline& deadline);
  // Receives one reply whole, or disconnects and raises (transport error, the deadline's error
  // once it has passed, or 15002).
  void ReceiveReply(bool compressed, const TDeadline& deadline);
  void ReceiveMessage(std::vector<uint8_t>& buffer, const TDeadline& deadline);
  uint16_t ReceiveFinalReply(TRemoteCallbackTarget* target, TDeadline deadline);
  // Raises the deadline's error when it has passed, else a transport error with `text`.
  [[noreturn]] void FailTransport(const char* text, const TDeadline& deadline) const;
  bool AskLogin();
  // Signals `code` with ContextServer only.
  [[noreturn]] void SignalServerError(uint16_t code) const;

  bool remote_ = false;
  uint32_t sessionId_ = 0;
  int64_t serverVersion_ = 0;
  uint8_t remoteType_ = kRemoteTypePlain;
  bool loggedIn_ = false;
  TRemoteEndpoint endpoint_{"", "127.0.0.1", 12005, ""};
  std::string user_;
  std::string password_;
  bool trace_ = false;
  TRemoteSocket socket_;
  TRemoteRequest request_;
  TRemoteRequest answer_;  // the answers to server callbacks, apart from the request they serve
  TRemoteReply reply_;
  uint32_t timeout_ = 300;
  TRemoteLoginCallback loginCallback_;
  TRemoteTraceCallback traceCallback_;
};

}  // namespace tuvaro::engine
