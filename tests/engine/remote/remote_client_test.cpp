/*
 * Runs a TRemoteClient against a scripted server on the local host and compares what the client
 * reports with the requests the server recorded. The fixture hands each request to a test's
 * script, which may answer it, send raw bytes, stay silent or close the connection; what the
 * script declines gets the usual answer. Start has to run before Connect, because it gives the
 * client the new server's port, and it also sets the timeout and transport type afresh. The client
 * and its trace last for the whole test, while tests that loop over cases take a new server for
 * each case.
 */
#include "engine/remote/remote_client.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/remote/remote_errors.h"
#include "engine/remote/request_codes.h"
#include "engine/remote/scripted_server.h"

namespace tuvaro::engine {
namespace {

using testing::AnswerAsUsual;
using testing::ErrorTexts;
using testing::I64;
using testing::JoinParams;
using testing::TReceivedRequest;
using testing::TScriptedServer;
using testing::TServerConnection;
using testing::U16;
using testing::U32;
using testing::U8;

std::string HostName() {
  // The zeroed buffer and the size less one leave a terminator in place even when the host name is
  // cut off.
  char host[256] = {};
  gethostname(host, sizeof(host) - 1);
  return host;
}

// Whether `line` is `pattern` with each '#' standing for a run of digits.
bool MatchesWithNumbers(std::string_view line, std::string_view pattern) {
  // Index of the next character of `line` to match; the pattern "Size: #" takes "Size: 30" by
  // matching six characters and then both digits.
  std::size_t at = 0;
  for (const char expected : pattern) {
    if (expected != '#') {
      // The length test has to come first, so that a line shorter than the pattern is not read
      // past its end.
      if (at == line.size() || line[at++] != expected) return false;
      continue;
    }
    // A '#' takes as many digits as there are, without giving any back: "#5" does not match "125",
    // because the '#' has already taken the 5.
    const std::size_t digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    // At least one digit is required, so a missing number is a mismatch and not an empty run.
    if (at == digits) return false;
  }
  // Text left over after the pattern has run out is a mismatch too.
  return at == line.size();
}

// How a request ended: "" on success, the transport error's text, or "engine <code>".
std::string Outcome(const std::function<void()>& action) {
  // Turning both kinds of error into text lets a table of cases hold its expected outcome as one
  // string. An exception of another type passes through to GoogleTest, which reports a failure.
  try {
    action();
  } catch (const ERemoteTransportError& error) {
    return error.what();
  } catch (const EVDBEngineError& error) {
    return "engine " + std::to_string(error.ErrorCode());
  }
  return "";
}

// A client of a scripted server, tracing into trace_.
class RemoteClientTest : public ::testing::Test {
 protected:
  // The server is built first because the client needs its port. The timeout is set to ten seconds
  // here, so a test that wants a shorter one must set it after this call.
  void Start(TScriptedServer::TScript script, bool compressed = false) {
    server_ = std::make_unique<TScriptedServer>(std::move(script), compressed);
    client_.SetRemote(true);
    client_.SetRemotePort(server_->Port());
    client_.SetRemoteType(compressed ? kRemoteTypeCompressed : kRemoteTypePlain);
    client_.SetTimeout(10);
    client_.SetRemoteTrace(true);
    // The view does not own its text, so each line is copied into a string that stays valid for
    // checks at the end of the test.
    client_.SetTraceCallback([this](std::string_view line) { trace_.emplace_back(line); });
  }
  // Starts a server that answers as usual after `script` has had its turn; the script returns
  // true when it answered.
  void StartWith(std::function<bool(const TReceivedRequest&, TServerConnection&)> script,
                 int64_t version = 31100, bool compressed = false) {
    // The script and the version are captured by value because the server goes on calling this
    // lambda after StartWith has returned.
    Start(
        [script, version](const TReceivedRequest& request, TServerConnection& peer) {
          // A script that has replied must return true; with false the request would be answered a
          // second time.
          if (!script(request, peer)) AnswerAsUsual(request, peer, version);
        },
        compressed);
  }
  // Reads from server_, so a looping test has to call it before server_.reset().
  std::vector<TReceivedRequest> RequestsWithCode(uint16_t code) const {
    std::vector<TReceivedRequest> found;
    for (const TReceivedRequest& request : server_->Requests())
      if (request.Code == code) found.push_back(request);
    return found;
  }
  // Searches the whole trace since the fixture was made, so a false result covers earlier
  // connections as well.
  bool TraceShows(std::string_view text) const {
    for (const std::string& line : trace_)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  // Null until Start runs and again after reset(); a test resets it when the next case needs a
  // server with no recorded requests.
  std::unique_ptr<TScriptedServer> server_;
  // Keeps its settings from one case of a loop to the next, apart from those Start sets again.
  TRemoteClient client_;
  std::vector<std::string> trace_;
};

TEST_F(RemoteClientTest, ConnectHandshakeWithAndWithoutServerVersion) {
  // A server version of 0 is taken as 30300. That drops the fifth session parameter, U8(1), so
  // {true, false, 15, 100, 1, 20} goes out as six parameters to 31100 and as five to 30300.
  const struct {
    int64_t sent;
    int64_t taken;
    std::vector<std::string> sessionParams;
  } cases[] = {
      {31100, 31100, {U8(1), U8(0), U8(15), U16(100), U8(1), U16(20)}},
      {0, 30300, {U8(1), U8(0), U8(15), U16(100), U16(20)}},  // 3.03: LockProtocol never sent
  };
  for (const auto& c : cases) {
    StartWith([](const TReceivedRequest&, TServerConnection&) { return false; }, c.sent);
    client_.Connect();
    EXPECT_TRUE(client_.Connected());
    EXPECT_EQ(client_.RemoteSessionId(), 77u);
    EXPECT_EQ(client_.ServerVersion(), c.taken);
    client_.SendSessionParams({true, false, 15, 100, 1, 20});
    const std::vector<TReceivedRequest> requests = server_->Requests();
    // Fatal on purpose of the indexing below: with fewer than two requests, requests[1] would read
    // past the end.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Code, REQUEST_CONNECTPARAMS);
    // The third parameter is the host name with the process id directly behind it, so the expected
    // text has to be computed at run time.
    EXPECT_EQ(requests[0].Params,
              (std::vector<std::string>{I64(32100), U8(1), HostName() + std::to_string(getpid())}));
    EXPECT_EQ(requests[1].Code, REQUEST_SESSIONPARAMS);
    EXPECT_EQ(requests[1].Params, c.sessionParams) << c.sent;
    // The next case expects exactly two requests again, so it needs a new handshake on a new
    // server.
    client_.Disconnect();
    server_.reset();
  }
}

TEST_F(RemoteClientTest, HandshakeRefusedWithAnErrorDisconnectsAndNamesOnlyTheServer) {
  StartWith([](const TReceivedRequest& request, TServerConnection& peer) {
    if (request.Code != REQUEST_CONNECTPARAMS) return false;
    // The reply names a table and an index, so the empty ErrorTable() below shows that the client
    // leaves the names out when the handshake itself is refused.
    peer.Reply(VDB_REMOTEMAXCONNECT, ErrorTexts("Partners", "ByName"));
    return true;
  });
  try {
    client_.Connect();
    // FAIL() returns from the test, so the checks after the try block run only if the error was
    // raised.
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VDB_REMOTEMAXCONNECT);
    EXPECT_EQ(error.ErrorServer(), "127.0.0.1");
    EXPECT_EQ(error.ErrorTable(), "");
  }
  EXPECT_FALSE(client_.Connected());
}

TEST_F(RemoteClientTest, NoServerListeningSignalsRemoteConnect) {
  Start([](const TReceivedRequest&, TServerConnection&) {});
  // Starting a server and destroying it yields a port number that was free to use and has no
  // listener any more. The number must be read before the reset.
  const uint16_t port = server_->Port();
  server_.reset();
  client_.SetRemotePort(port);
  try {
    client_.Connect();
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VDB_REMOTECONNECT);
    EXPECT_EQ(error.ErrorServer(), "127.0.0.1");
  }
  EXPECT_FALSE(client_.Connected());
}

TEST_F(RemoteClientTest, TraceNamesConnectionsRequestsAndReplies) {
  StartWith([](const TReceivedRequest&, TServerConnection&) { return false; });
  // The port number as text serves as the service name: the connection still reaches the scripted
  // server, while the trace says "service" in place of "port".
  client_.SetRemoteService(std::to_string(server_->Port()));
  client_.Connect();
  client_.Reconnect();
  const std::string at = " at host 127.0.0.1 completed in # msecs";
  const std::string service = "service " + std::to_string(server_->Port());
  // Sizes are a ten-byte header plus four length bytes per parameter. The handshake reply holds a
  // U32 and an I64: 10 + 8 + 12 = 30. The reconnect request holds an I64, a U32 and a U8: 10 + 12
  // + 8 + 5 = 35. The size of REQUEST_CONNECTPARAMS stays open because it depends on the host name
  // and process id.
  const std::vector<std::string> expected = {
      "Connection to " + service + at,
      "Send request - Code: REQUEST_CONNECTPARAMS Size: # Total Time: # msecs",
      "Receive reply - Code: VDB_NONE Size: 30 Total Time: # msecs",
      "Re-connection to " + service + at,
      "Send request - Code: REQUEST_RECONNECT Size: 35 Total Time: # msecs",
      "Receive reply - Code: VDB_NONE Size: 10 Total Time: # msecs",
  };
  ASSERT_EQ(trace_.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(MatchesWithNumbers(trace_[i], expected[i])) << trace_[i];
  client_.SetRemoteService("");
  client_.Reconnect();
  // Entries 0 to 5 belong to the first two connections, so 6 is the first line of this reconnect;
  // at() throws if it is absent.
  EXPECT_TRUE(MatchesWithNumbers(trace_.at(6),
                                 "Re-connection to port # at host 127.0.0.1 completed in # msecs"));
}

TEST_F(RemoteClientTest, LoginSendsUserAndPasswordButNeverTracesThePassword) {
  StartWith([](const TReceivedRequest&, TServerConnection&) { return false; });
  client_.SetRemoteUser("admin");
  client_.SetRemotePassword("s3cret-Pw");
  client_.Connect();
  client_.Login();
  EXPECT_TRUE(client_.LoggedIn());
  const std::vector<TReceivedRequest> logins = RequestsWithCode(REQUEST_LOGIN);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].Params, (std::vector<std::string>{"admin", "s3cret-Pw"}));
  EXPECT_TRUE(TraceShows("Send request - Code: REQUEST_LOGIN"));
  // Looking for the first part of the password also catches a trace line that shows it cut short.
  EXPECT_FALSE(TraceShows("s3cret"));

  client_.Logout();
  EXPECT_FALSE(client_.LoggedIn());
  EXPECT_FALSE(client_.Connected());
  // Codes() is read only after the server has seen the connection close, so that the logout
  // request is already recorded.
  server_->WaitForClosedConnections(1);
  EXPECT_EQ(server_->Codes().back(), REQUEST_LOGOUT);
}

TEST_F(RemoteClientTest, ThreeRefusedLoginsGiveInvalidLoginWithoutThePassword) {
  StartWith([](const TReceivedRequest& request, TServerConnection& peer) {
    if (request.Code != REQUEST_LOGIN) return false;
    peer.Reply(VDB_REMOTEINVLOGIN, ErrorTexts("", ""));
    return true;
  });
  std::vector<std::string> offered;
  // Notes what the client passes in before overwriting it. The three logins are admin with
  // pw-secret-0, user1 with pw-secret-1 and user2 with pw-secret-2, so the callback runs twice and
  // the third refusal ends the attempt.
  client_.SetLoginCallback([&](std::string& user, std::string& password) {
    offered.push_back(user + "/" + password);
    user = "user" + std::to_string(offered.size());
    password = "pw-secret-" + std::to_string(offered.size());
    return true;
  });
  client_.SetRemoteUser("admin");
  client_.SetRemotePassword("pw-secret-0");
  client_.Connect();
  try {
    client_.Login();
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VDB_REMOTEINVLOGIN);
    EXPECT_EQ(error.ErrorUser(), "");
    EXPECT_EQ(error.ErrorServer(), "127.0.0.1");
    // The password must not leak through the error text any more than through the trace.
    EXPECT_EQ(std::string(error.what()).find("pw-secret"), std::string::npos);
  }
  EXPECT_FALSE(client_.LoggedIn());
  EXPECT_FALSE(client_.Connected());
  // The preset login first; after each refusal the callback is asked with cleared fields.
  EXPECT_EQ(offered, (std::vector<std::string>{"/", "/"}));
  const std::vector<TReceivedRequest> logins = RequestsWithCode(REQUEST_LOGIN);
  ASSERT_EQ(logins.size(), 3u);
  EXPECT_EQ(logins[2].Params, (std::vector<std::string>{"user2", "pw-secret-2"}));
  EXPECT_FALSE(TraceShows("pw-secret"));
}

TEST_F(RemoteClientTest, LoginWithoutAnswerAbortsSilently) {
  const struct {
    const char* what;
    TRemoteLoginCallback callback;
  } cases[] = {
      {"no callback", nullptr},
      {"callback declines", [](std::string&, std::string&) { return false; }},
  };
  for (const auto& c : cases) {
    StartWith([](const TReceivedRequest&, TServerConnection&) { return false; });
    client_.SetLoginCallback(c.callback);
    // Only the user name is preset. Without a password the client has to ask, and when no answer
    // comes it gives up before any REQUEST_LOGIN is sent.
    client_.SetRemoteUser("admin");
    client_.Connect();
    EXPECT_THROW(client_.Login(), ERemoteLoginAborted) << c.what;
    EXPECT_FALSE(client_.Connected()) << c.what;
    EXPECT_TRUE(RequestsWithCode(REQUEST_LOGIN).empty()) << c.what;
    server_.reset();
  }
}

TEST_F(RemoteClientTest, LoginRefusedForAnotherReasonRaisesThatError) {
  StartWith([](const TReceivedRequest& request, TServerConnection& peer) {
    if (request.Code != REQUEST_LOGIN) return false;
    peer.Reply(VDB_REMOTENOLOGIN, ErrorTexts("", ""));
    return true;
  });
  client_.SetRemoteUser("admin");
  client_.SetRemotePassword("pw");
  client_.Connect();
  // 11281 is the code the script replied with. Unlike VDB_REMOTEINVLOGIN, it ends the login at the
  // first refusal, hence the single request counted below.
  EXPECT_EQ(Outcome([&] { client_.Login(); }), "engine 11281");
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(RequestsWithCode(REQUEST_LOGIN).size(), 1u);
}

TEST_F(RemoteClientTest, ErrorReplyGivesTheLocalMessageWithTheServerAsContext) {
  // With an empty host the error names the address, otherwise the host as it was set.
  const struct {
    const char* host;
    const char* server;
  } cases[] = {{"", "127.0.0.1"}, {"localhost", "localhost"}};
  for (const auto& c : cases) {
    StartWith([](const TReceivedRequest& request, TServerConnection& peer) {
      if (request.Code != REQUEST_GETTABLENAMES) return false;
      peer.Reply(VDB_KEYVIOL, ErrorTexts("Partners", "ByName"));
      return true;
    });
    client_.SetRemoteHost(c.host);
    client_.Connect();
    client_.BeginRequest(REQUEST_GETTABLENAMES).PutUInt32(1);
    // Transact hands back the server's code without raising it; CheckReplyError then turns the
    // stored reply into the exception.
    EXPECT_EQ(client_.Transact(), VDB_KEYVIOL);
    try {
      client_.CheckReplyError();
      FAIL() << "no error";
    } catch (const EVDBEngineError& error) {
      EXPECT_STREQ(error.what(),
                   "VDB Engine Error # 9729 Duplicate key found in the index 'ByName' of the table "
                   "'Partners'");
      EXPECT_EQ(error.ErrorServer(), c.server);
      EXPECT_EQ(error.ErrorIndex(), "ByName");
      EXPECT_EQ(error.ErrorTable(), "Partners");
    }
    // An error reply is still a complete reply, so the connection stays usable, in contrast to the
    // broken replies tested further down.
    EXPECT_TRUE(client_.Connected());
    client_.Disconnect();
    server_.reset();
  }
}

TEST_F(RemoteClientTest, CompressedTransportCompressesAllButTheHandshakes) {
  // Thirty thousand equal bytes deflate to far less than 1000, so the data length alone tells a
  // compressed request from a plain one.
  const std::string big(30000, 'b');
  StartWith(
      [&](const TReceivedRequest& request, TServerConnection& peer) {
        if (request.Code != REQUEST_ADDPASSWORD) return false;
        peer.Reply(0, {big, U32(9)});
        return true;
      },
      31100, true);
  client_.Connect();
  EXPECT_EQ(client_.RemoteSessionId(), 77u);
  client_.BeginRequest(REQUEST_ADDPASSWORD).PutParam(big);
  EXPECT_EQ(client_.Transact(), 0);
  EXPECT_EQ(client_.Reply().GetParam(), big);
  EXPECT_EQ(client_.Reply().GetUInt32(), 9u);

  const std::vector<TReceivedRequest> requests = server_->Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The handshake travels plain: its data part is the parameters as they stand.
  EXPECT_EQ(requests[0].Params[1], U8(kRemoteTypeCompressed));
  EXPECT_EQ(requests[0].DataLength, JoinParams(requests[0].Params).size());
  EXPECT_EQ(requests[1].Params, std::vector<std::string>{big});
  EXPECT_LT(requests[1].DataLength, 1000u);
  // The total counts the data as compressed, plus the ten header bytes.
  EXPECT_EQ(requests[1].TotalLength, 10 + requests[1].DataLength);
}

TEST_F(RemoteClientTest, BrokenRepliesEndTheRequestAndTheConnection) {
  // The raw bytes are a U32 total length, a U16 code, a U32 data length and the data. The
  // truncated case promises 100 bytes and delivers 20; in the data length case a total of 14
  // leaves 4 bytes for data where 5 are claimed. Where the connection stays open, the client has
  // to reject the lengths by itself instead of waiting for more bytes.
  const struct {
    const char* what;
    std::string wire;
    bool close;
    const char* outcome;
  } cases[] = {
      {"truncated", U32(100) + U16(0) + U32(90) + std::string(10, 'x'), true,
       "Receive reply error"},
      {"oversized total", U32(0xFFFFFFF0) + U16(0) + U32(0), false, "engine 15002"},
      {"total below the header", U32(6) + U16(0), false, "engine 15002"},
      {"data length beyond the message", U32(14) + U16(0) + U32(5) + U32(0), false, "engine 15002"},
      {"closed before a byte", "", true, "Receive reply error"},
  };
  for (const auto& c : cases) {
    StartWith([&](const TReceivedRequest& request, TServerConnection& peer) {
      if (request.Code != REQUEST_GETTABLENAMES) return false;
      peer.SendRaw(c.wire);
      if (c.close) peer.Close();
      return true;
    });
    client_.Connect();
    client_.BeginRequest(REQUEST_GETTABLENAMES);
    EXPECT_EQ(Outcome([&] { client_.Transact(); }), c.outcome) << c.what;
    EXPECT_FALSE(client_.Connected()) << c.what;
    // A broken reply must not make the client send the request again.
    EXPECT_EQ(RequestsWithCode(REQUEST_GETTABLENAMES).size(), 1u) << c.what;
    server_.reset();
  }
}

TEST_F(RemoteClientTest, ConnectionDroppedWhileIdleReconnectsOnceAndSendsTheRequest) {
  StartWith([](const TReceivedRequest& request, TServerConnection& peer) {
    // Closes only after the handshake; the reconnect and the request that follow get the usual
    // answers.
    if (request.Code != REQUEST_CONNECTPARAMS) return false;
    AnswerAsUsual(request, peer);
    peer.Close();
    return true;
  });
  client_.Connect();
  // Without this wait the request could go out before the close, and the test would then exercise
  // a lost reply instead of an idle connection.
  server_->WaitForClosedConnections(1);
  client_.BeginRequest(REQUEST_ADDPASSWORD).PutParam("abc");
  EXPECT_EQ(client_.Transact(), 0);
  EXPECT_EQ(server_->Codes(),
            (std::vector<uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_RECONNECT, REQUEST_ADDPASSWORD}));
  EXPECT_EQ(server_->Connections(), 2);
  const TReceivedRequest reconnect = RequestsWithCode(REQUEST_RECONNECT).at(0);
  // The reconnect carries session id 77 from the handshake reply, which ties the new connection to
  // the old session.
  EXPECT_EQ(reconnect.Params, (std::vector<std::string>{I64(32100), U32(77), U8(1)}));
  EXPECT_EQ(RequestsWithCode(REQUEST_ADDPASSWORD).at(0).Connection, 2);
}

TEST_F(RemoteClientTest, RequestCutOffWhileSendingIsSentAgainAfterAReconnect) {
  StartWith([](const TReceivedRequest&, TServerConnection&) { return false; });
  client_.Connect();
  // More than the connection's buffers take in before the server drops it.
  const std::string large(16 << 20, 'L');
  server_->DropDuringNextRequest();
  client_.BeginRequest(REQUEST_ADDPASSWORD).PutParam(large);
  EXPECT_EQ(client_.Transact(), 0);
  // The request that was cut off does not appear here; the one REQUEST_ADDPASSWORD is the repeat,
  // which has to carry the parameter from its first byte.
  EXPECT_EQ(server_->Codes(),
            (std::vector<uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_RECONNECT, REQUEST_ADDPASSWORD}));
  EXPECT_EQ(RequestsWithCode(REQUEST_ADDPASSWORD).at(0).Params.at(0).size(), large.size());
}

// The server may have carried out a request whose reply was lost: sending it again could, for
// example, append a record twice.
TEST_F(RemoteClientTest, RequestSentWholeIsNotSentAgainWhenItsReplyIsLost) {
  StartWith([](const TReceivedRequest& request, TServerConnection& peer) {
    if (request.Code != REQUEST_APPENDRECORD) return false;
    // The script runs once the request has been read, so the client has sent it whole and loses
    // only the reply.
    peer.Close();
    return true;
  });
  client_.Connect();
  client_.BeginRequest(REQUEST_APPENDRECORD).PutParam("record");
  EXPECT_EQ(Outcome([&] { client_.Transact(); }), "Receive reply error");
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(RequestsWithCode(REQUEST_APPENDRECORD).size(), 1u);

  // The next request resumes the session on a new connection.
  client_.BeginRequest(REQUEST_GETTABLENAMES);
  EXPECT_EQ(client_.Transact(), 0);
  EXPECT_EQ(server_->Codes(), (std::vector<uint16_t>{REQUEST_CONNECTPARAMS, REQUEST_APPENDRECORD,
                                                     REQUEST_RECONNECT, REQUEST_GETTABLENAMES}));
  EXPECT_EQ(RequestsWithCode(REQUEST_RECONNECT).at(0).Params.at(1), U32(77));
}

TEST_F(RemoteClientTest, SilentServerEndsTheRequestAfterTheTimeout) {
  StartWith([](const TReceivedRequest& request, TServerConnection&) {
    // Returning true without replying also holds back the usual answer.
    return request.Code == REQUEST_GETTABLENAMES;  // never answered
  });
  client_.Connect();
  // Lowered after Connect, so the handshake still has the ten seconds from Start.
  client_.SetTimeout(1);
  client_.BeginRequest(REQUEST_GETTABLENAMES);
  EXPECT_EQ(Outcome([&] { client_.Transact(); }), "engine 11276");
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(RequestsWithCode(REQUEST_GETTABLENAMES).size(), 1u);
}

// A server that sends a reply of 1 MiB at 1 KiB/s, so that a byte always arrives within any wait
// for the next one; it gives up after five seconds (the client's Timeout is one) or once the
// client has gone.
void TrickleAHugeReply(TServerConnection& peer) {
  constexpr uint32_t kTotal = 1 << 20;
  // Both lengths agree and the data length is the total less the ten header bytes, so the client
  // has no reason to reject the header and goes on to wait for the data.
  if (!peer.SendRaw(U32(kTotal) + U16(0) + U32(kTotal - 10))) return;
  // Fifty pieces at 100 ms take about five seconds and bring 5000 bytes, far short of the total,
  // so the reply cannot complete before the client's deadline.
  for (int piece = 0; piece < 50; ++piece) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!peer.SendRaw(std::string(100, 't'))) return;
  }
  peer.Close();
}

TEST_F(RemoteClientTest, TricklingServerIsGivenUpAtTheDeadlineWithAnEngineError) {
  const struct {
    const char* what;
    uint16_t trickled;
    const char* outcome;  // 11280: no connection; 11276: the connection was lost
  } cases[] = {
      {"connect handshake", REQUEST_CONNECTPARAMS, "engine 11280"},
      {"request", REQUEST_GETTABLENAMES, "engine 11276"},
  };
  for (const auto& c : cases) {
    StartWith([&](const TReceivedRequest& request, TServerConnection& peer) {
      if (request.Code != c.trickled) return false;
      TrickleAHugeReply(peer);
      return true;
    });
    // Must follow StartWith, which sets the timeout back to ten seconds.
    client_.SetTimeout(1);
    std::string outcome = Outcome([&] { client_.Connect(); });
    // An empty outcome means Connect succeeded, which is the request case; in the handshake case
    // the error from Connect is the result and no request is begun.
    if (outcome.empty()) {
      client_.BeginRequest(REQUEST_GETTABLENAMES);
      outcome = Outcome([&] { client_.Transact(); });
    }
    EXPECT_EQ(outcome, c.outcome) << c.what;
    EXPECT_FALSE(client_.Connected()) << c.what;
    server_.reset();
  }
}

TEST_F(RemoteClientTest, RemoteAndRemoteTypeChangeOnlyWhileNotConnected) {
  StartWith([](const TReceivedRequest&, TServerConnection&) { return false; });
  client_.Connect();
  // While connected, both setters leave the value as it was and raise no error.
  client_.SetRemote(false);
  client_.SetRemoteType(kRemoteTypeCompressed);
  EXPECT_TRUE(client_.Remote());
  EXPECT_EQ(client_.RemoteType(), kRemoteTypePlain);
  client_.Disconnect();
  client_.SetRemoteType(kRemoteTypeCompressed);
  EXPECT_EQ(client_.RemoteType(), kRemoteTypeCompressed);
}

}  // namespace
}  // namespace tuvaro::engine
