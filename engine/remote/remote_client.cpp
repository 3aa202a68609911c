/*
 * Carries a session's conversation with the server over one socket, one request at a time. A
 * caller fills the request from BeginRequest, calls Transact and then reads reply_, which the next
 * reply overwrites. Transact sends request_, after which ReceiveFinalReply hands callbacks to the
 * target and sends back answer_ until a reply with another code arrives. Each step gets the same
 * deadline passed down to it. A transport failure closes the socket before it reaches the caller,
 * but the session id is kept, so the next Transact can resume the session.
 */
#include "engine/remote/remote_client.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/files/tick_count.h"
#include "engine/remote/remote_errors.h"
#include "engine/remote/request_codes.h"

namespace tuvaro::engine {
namespace {

constexpr int kLoginTries = 3;

// Tells the server which client connects: the computer's name followed by the process id.
std::string ClientIdentification() {
  char host[256] = {};
  // The array is zeroed and its last byte is held back, so the name stays terminated even when it
  // is cut short.
  gethostname(host, sizeof(host) - 1);
  return host + std::to_string(getpid());
}

std::string ElapsedMs(uint64_t start) { return std::to_string(EngineTickCount() - start); }

// Runs `step`; when it raises, disconnects `client` and raises on.
template <typename Step>
auto DisconnectOnFailure(TRemoteClient& client, Step step) {
  try {
    return step();
  } catch (...) {
    client.Disconnect();
    throw;
  }
}

}  // namespace

void TRemoteClient::SetRemote(bool remote) {
  if (!Connected()) remote_ = remote;
}

void TRemoteClient::SetRemoteType(uint8_t remoteType) {
  // Compressed() looks at this value for every message, so a change in mid-connection would
  // contradict the type announced in the handshake.
  if (!Connected()) remoteType_ = remoteType;
}

const std::string& TRemoteClient::ServerName() const {
  return endpoint_.Host.empty() ? endpoint_.Address : endpoint_.Host;
}

TRemoteClient::TDeadline TRemoteClient::DeadlineFor(uint16_t overdueCode) const {
  return {std::chrono::steady_clock::now() + std::chrono::seconds(timeout_), overdueCode};
}

void TRemoteClient::FailTransport(const char* text, const TDeadline& deadline) const {
  // The clock decides, not the cause: a connection that breaks after the deadline is also reported
  // as overdue.
  if (std::chrono::steady_clock::now() >= deadline.At) SignalServerError(deadline.OverdueCode);
  throw ERemoteTransportError(text);
}

void TRemoteClient::Trace(const std::string& line) const {
  // Callers build the line before this test, so its formatting is paid for even while tracing is
  // off.
  if (trace_ && traceCallback_) traceCallback_(line);
}

void TRemoteClient::SignalServerError(uint16_t code) const {
  TEngineErrorTexts texts;
  texts.Server = ServerName();
  SignalEngineError(code, std::move(texts));
}

// --- Connection --------------------------------------------------------------------------------

void TRemoteClient::OpenSocket(std::string_view traceVerb, const TDeadline& deadline) {
  Disconnect();
  const uint64_t start = EngineTickCount();
  if (!socket_.Open(endpoint_, deadline.At)) SignalServerError(VDB_REMOTECONNECT);
  const std::string where = endpoint_.Service.empty() ? "port " + std::to_string(endpoint_.Port)
                                                      : "service " + endpoint_.Service;
  Trace(std::string(traceVerb) + where + " at host " + ServerName() + " completed in " +
        ElapsedMs(start) + " msecs");
}

void TRemoteClient::Handshake(TRemoteRequest& request, const TDeadline& deadline) {
  request.Pack(false);
  SendRequest(request, deadline);
  ReceiveReply(false, deadline);
  if (reply_.Code() != VDB_NONE) {
    // Closing the socket leaves reply_ as it is, so its code can still be signalled.
    Disconnect();
    SignalServerError(reply_.Code());
  }
}

void TRemoteClient::Connect() {
  if (Connected()) return;
  const TDeadline deadline = DeadlineFor(VDB_REMOTECONNECT);
  OpenSocket("Connection to ", deadline);
  // Reading the reply's parameters can fail too; the wrapper then closes the socket, so that
  // Connected() does not report a half-made session.
  DisconnectOnFailure(*this, [&] {
    TRemoteRequest request;
    request.Reset(REQUEST_CONNECTPARAMS);
    request.PutInt64(kClientVersion);
    request.PutUInt8(remoteType_);
    request.PutParam(ClientIdentification());
    Handshake(request, deadline);
    sessionId_ = reply_.GetUInt32();
    serverVersion_ = reply_.HasMoreParams() ? reply_.GetInt64() : kUnversionedServerVersion;
  });
}

void TRemoteClient::Reconnect() {
  const TDeadline deadline = DeadlineFor(VDB_REMOTECONNECT);
  OpenSocket("Re-connection to ", deadline);
  // A local request, because Transact may reconnect while request_ holds the request still to be
  // sent.
  TRemoteRequest request;
  request.Reset(REQUEST_RECONNECT);
  request.PutInt64(kClientVersion);
  request.PutUInt32(sessionId_);
  request.PutUInt8(remoteType_);
  Handshake(request, deadline);
}

bool TRemoteClient::AskLogin() { return loginCallback_ && loginCallback_(user_, password_); }

void TRemoteClient::Login() {
  for (int refusals = 0;;) {
    if ((user_.empty() || password_.empty()) && !AskLogin()) {
      Disconnect();
      throw ERemoteLoginAborted();
    }
    TRemoteRequest& request = BeginRequest(REQUEST_LOGIN);
    request.PutParam(user_);
    request.PutParam(password_);
    const uint16_t code = Transact();
    if (code == VDB_NONE) {
      loggedIn_ = true;
      return;
    }
    // Since the code is not VDB_NONE, CheckReplyError signals here and the loop ends.
    if (code != VDB_REMOTEINVLOGIN) {
      Disconnect();
      CheckReplyError();
    }
    // Clearing both makes the next round ask the callback instead of repeating the refused login.
    // Without a callback, the first refusal therefore ends in ERemoteLoginAborted.
    user_.clear();
    password_.clear();
    if (++refusals == kLoginTries) {
      Disconnect();
      SignalServerError(VDB_REMOTEINVLOGIN);
    }
  }
}

void TRemoteClient::Logout() {
  if (Connected()) {
    try {
      BeginRequest(REQUEST_LOGOUT).Pack(Compressed());
      // Sent directly, since Transact would reconnect after a failed send and wait for a reply.
      SendRequest(request_, DeadlineFor(VDB_REMOTECOMMLOST));
    } catch (const std::exception&) {
      // The session ends either way; the server drops it on its own.
    }
  }
  loggedIn_ = false;
  Disconnect();
}

// Leaves loggedIn_ and sessionId_ alone: after a lost connection the session still counts as
// logged in, and Reconnect resumes it under the same id. Only Logout clears loggedIn_.
void TRemoteClient::Disconnect() { socket_.Close(); }

// --- Requests ----------------------------------------------------------------------------------

TRemoteRequest& TRemoteClient::BeginRequest(uint16_t code) {
  request_.Reset(code);
  return request_;
}

void TRemoteClient::SendRequest(const TRemoteRequest& request, const TDeadline& deadline) {
  const uint64_t start = EngineTickCount();
  const std::span<const uint8_t> message = request.Message();
  // A connection the server closed while idle still takes bytes; asking first makes the request
  // one that was not sent, which may safely go out again after a reconnect.
  if (!socket_.PeerConnected() || socket_.Send(message, deadline.At) != message.size()) {
    Disconnect();
    FailTransport(kSendRequestError, deadline);
  }
  Trace("Send request - Code: " + std::string(GetRequestName(request.Code())) +
        " Size: " + std::to_string(message.size()) + " Total Time: " + ElapsedMs(start) + " msecs");
}

void TRemoteClient::ReceiveMessage(std::vector<uint8_t>& buffer, const TDeadline& deadline) {
  buffer.resize(kMessageTotalLengthSize);
  if (!socket_.Receive(buffer.data(), buffer.size(), deadline.At)) {
    FailTransport(kReceiveReplyError, deadline);
  }
  // The total counts the length field itself, which is already in the buffer, so the loop fetches
  // only the rest.
  const uint32_t total = TRemoteReply::CheckTotalLength(LoadUInt32(buffer.data()));
  // The buffer grows as bytes arrive, so a total that the peer does not send is never allocated.
  while (buffer.size() < total) {
    const std::size_t received = buffer.size();
    // The last piece is trimmed to the total, so no byte of a following message is taken.
    buffer.resize(std::min<std::size_t>(total, received + kTransferPieceSize));
    if (!socket_.Receive(buffer.data() + received, buffer.size() - received, deadline.At)) {
      FailTransport(kReceiveReplyError, deadline);
    }
  }
}

void TRemoteClient::ReceiveReply(bool compressed, const TDeadline& deadline) {
  const uint64_t start = EngineTickCount();
  // Unpacking is covered as well as receiving: a malformed reply also ends the connection.
  DisconnectOnFailure(*this, [&] {
    ReceiveMessage(reply_.Buffer(), deadline);
    reply_.Unpack(compressed);
  });
  Trace("Receive reply - Code: " + GetEngineErrorName(reply_.Code()) + " Size: " +
        std::to_string(reply_.TotalLength()) + " Total Time: " + ElapsedMs(start) + " msecs");
}

uint16_t TRemoteClient::ReceiveFinalReply(TRemoteCallbackTarget* target, TDeadline deadline) {
  for (;;) {
    ReceiveReply(Compressed(), deadline);
    // Without a target, a callback reply is returned to the caller like any other result code.
    if (reply_.Code() != VDB_REMOTECALLBACK || target == nullptr) return reply_.Code();
    // A callback that fails, or is cancelled, leaves the server waiting in the middle of the
    // request: the connection cannot carry another one.
    const auto calledAt = std::chrono::steady_clock::now();
    const bool answers = DisconnectOnFailure(
        *this, [&] { return DispatchServerCallback(reply_, *target, answer_); });
    // If the user takes 40 seconds to answer a password callback, the deadline moves 40 seconds
    // later; time spent waiting for the server is not given back.
    deadline.At += std::chrono::steady_clock::now() - calledAt;
    // Asked before the answer goes out, so a cancelled request drops an answer already built.
    if (target->RemoteCancelled()) {
      Disconnect();
      throw ERemoteRequestCancelled();
    }
    if (answers) {
      answer_.Pack(Compressed());
      // A failure here leaves Transact without a second try, as its catch covers only the sending
      // of the request itself.
      SendRequest(answer_, deadline);
    }
  }
}

uint16_t TRemoteClient::Transact(TRemoteCallbackTarget* target) {
  if (!Connected()) Reconnect();
  // Packed once; the second try below sends the same packed message.
  request_.Pack(Compressed());
  TDeadline deadline = DeadlineFor(VDB_REMOTECOMMLOST);
  try {
    SendRequest(request_, deadline);
  } catch (const ERemoteTransportError&) {
    Reconnect();
    // The second try gets the full timeout again, not what the failed send and the reconnect left
    // of it.
    deadline = DeadlineFor(VDB_REMOTECOMMLOST);
    SendRequest(request_, deadline);
  }
  // This must stay outside the try: a transport error while receiving would otherwise send again a
  // request the server may have run.
  return ReceiveFinalReply(target, deadline);
}

void TRemoteClient::CheckReplyError() {
  const uint16_t code = reply_.Code();
  if (code == VDB_NONE) return;
  TEngineErrorTexts texts;
  texts.Server = ServerName();
  // Each GetText takes the next text of the reply, so this list must keep the order in which the
  // server sends them.
  for (std::string* text :
       {&texts.User, &texts.Database, &texts.Table, &texts.Field, &texts.Index, &texts.Message}) {
    *text = reply_.GetText();
  }
  SignalEngineError(code, std::move(texts));
}

void TRemoteClient::SendSessionParams(const TRemoteSessionParams& params) {
  TRemoteRequest& request = BeginRequest(REQUEST_SESSIONPARAMS);
  request.PutBool(params.ForceBufferFlush);
  request.PutBool(params.StrictChangeDetection);
  request.PutUInt8(params.LockRetryCount);
  request.PutUInt16(params.LockWaitTime);
  // This byte sits between two other settings, so a server that does not know it would find it
  // where ProgressSteps is due.
  if (ServerVersionAtLeast(kServerVersion304)) request.PutUInt8(params.LockProtocol);
  request.PutUInt16(params.ProgressSteps);
  // The returned code can be ignored because CheckReplyError reads it from reply_.
  Transact();
  CheckReplyError();
}

}  // namespace tuvaro::engine
