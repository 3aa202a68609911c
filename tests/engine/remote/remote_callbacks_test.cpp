/*
 * Checks how a client handles callbacks that a server sends in the middle of a request, before the
 * final reply. A scripted server plays the other side: each test gives the fixture a script, which
 * connects the client and leaves one request begun but not sent. The single call of Transact then
 * runs the whole exchange, passing each callback to a target object and sending back an answer for
 * those kinds that want one. The tests look at the calls the target saw, the answers the server
 * received, and whether the connection outlives a failure, a timeout or a cancel.
 */
#include "engine/remote/remote_callbacks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/engine_fixture.h"
#include "engine/remote/remote_client.h"
#include "engine/remote/remote_errors.h"
#include "engine/remote/request_codes.h"
#include "engine/remote/scripted_server.h"

namespace tuvaro::engine {
namespace {

using testing::AnswerAsUsual;
using testing::EngineErrorOf;
using testing::TReceivedRequest;
using testing::TScriptedServer;
using testing::TServerConnection;
using testing::U16;
using testing::U32;
using testing::U8;

// A cursor's callbacks that write down each call.
class TRecordingTarget final : public TRemoteCallbackTarget {
 public:
  // Equals the length of "RECORD-8", the record the filter callback carries; a record of another
  // length is refused before the target is called.
  uint32_t RecordSize() const override { return 8; }
  bool RemotePassword() override {
    calls.push_back("password");
    return true;
  }
  // Refuses the record, so its answer is U8(0) and can be told from the password's U8(1).
  bool RemoteFilterAccepts(std::string_view record, uint32_t value) override {
    calls.push_back("filter " + std::string(record) + " " + std::to_string(value));
    return false;
  }
  void RemoteProgress(std::string_view text, int percent) override {
    calls.push_back("progress " + std::string(text) + " " + std::to_string(percent));
  }
  void RemoteLog(std::string_view line) override { calls.push_back("log " + std::string(line)); }
  void RemoteNotify(int slot, int value, std::string_view text) override {
    calls.push_back("notify " + std::to_string(slot) + " " + std::to_string(value) + " " +
                    std::string(text));
  }
  void RemoteExchange(uint8_t value, std::string_view text, uint8_t& first,
                      uint8_t& second) override {
    // Written down before the two values change, so the log shows what came from the server (1 and
    // 2) while the answer carries what the target left in them (11 and 22).
    calls.push_back("exchange " + std::to_string(value) + " " + std::string(text) + " " +
                    std::to_string(first) + " " + std::to_string(second));
    first += 10;
    second += 20;
  }

  std::vector<std::string> calls;
};

// Tests call Start first, then Transact, since Start leaves the request open for it.
class RemoteCallbacksTest : public ::testing::Test {
 protected:
  // A server that answers REQUEST_GETNEXTRECORD with `callbacks` and then the final reply.
  // `callbacks` runs once for the request and once for each callback answer
  // (REQUEST_CALLBACKRESPONSE).
  void Start(std::function<void(const TReceivedRequest&, TServerConnection&)> callbacks) {
    server_ = std::make_unique<TScriptedServer>(
        [callbacks](const TReceivedRequest& request, TServerConnection& peer) {
          // A callback answer reaches the server as a request of its own, so the same script must
          // handle both codes. Other requests get the usual answers.
          if (request.Code == REQUEST_GETNEXTRECORD || request.Code == REQUEST_CALLBACKRESPONSE) {
            callbacks(request, peer);
          } else {
            AnswerAsUsual(request, peer);
          }
        });
    client_.SetRemote(true);
    client_.SetRemotePort(server_->Port());
    // Tests that need a short timeout set it after Start, so connecting still has this longer one.
    client_.SetTimeout(10);
    client_.Connect();
    client_.BeginRequest(REQUEST_GETNEXTRECORD).PutUInt32(5);
  }
  // The parameters of each callback answer, in the order the server holds its requests; callbacks
  // that were not answered leave no entry.
  std::vector<std::vector<std::string>> Answers() const {
    std::vector<std::vector<std::string>> answers;
    for (const TReceivedRequest& request : server_->Requests())
      if (request.Code == REQUEST_CALLBACKRESPONSE) answers.push_back(request.Params);
    return answers;
  }

  // Declared before the client, so it is destroyed after it and the server is still there when the
  // client goes.
  std::unique_ptr<TScriptedServer> server_;
  TRemoteClient client_;
  TRecordingTarget target_;
};

TEST_F(RemoteCallbacksTest, CallbacksOfEveryKindRunBeforeTheFinalReply) {
  // Shared because the script is copied on its way into the server; every copy must advance the
  // same count.
  auto answered = std::make_shared<int>(0);
  Start([answered](const TReceivedRequest& request, TServerConnection& peer) {
    if (request.Code == REQUEST_GETNEXTRECORD) {
      // These go out in one run without waiting, as the client answers none of them. Kind 0, the
      // password, comes last because its answer is what calls the script again.
      peer.Callback(2, {"Reading", U16(40)});
      peer.Callback(3, {"line one"});
      for (uint16_t kind : {4, 5, 6, 7, 15, 16}) peer.Callback(kind, {U16(kind * 10)});
      peer.Callback(9, {"text nine", U16(9)});
      peer.Callback(10, {"text ten"});
      // A kind the client does not know: it is passed over, with no call to the target and no
      // answer.
      peer.Callback(99);
      peer.Callback(0);
      return;
    }
    // The first answer is the password's and brings the filter callback, the second is the
    // filter's and brings the exchange, and the third lets the request finish.
    switch (++*answered) {
      case 1:
        peer.Callback(1, {"RECORD-8", U32(3)});
        return;
      case 2:
        peer.Callback(8, {U8(7), "question", U8(1), U8(2)});
        return;
      default:
        peer.Reply(0, {"final"});
    }
  });
  EXPECT_EQ(client_.Transact(&target_), 0);
  EXPECT_EQ(client_.Reply().GetParam(), "final");
  // Kinds 4 to 7 arrive as slots 3 to 6, 15 and 16 as 8 and 9, and 9 and 10 as 1 and 2. Kind 15,
  // for example, sent with 15 * 10, gives "notify 8 150 " with an empty text; kind 10 brings no
  // number, so its value is 0.
  EXPECT_EQ(target_.calls, (std::vector<std::string>{
                               "progress Reading 40", "log line one", "notify 3 40 ",
                               "notify 4 50 ", "notify 5 60 ", "notify 6 70 ", "notify 8 150 ",
                               "notify 9 160 ", "notify 1 9 text nine", "notify 2 0 text ten",
                               "password", "filter RECORD-8 3", "exchange 7 question 1 2"}));
  EXPECT_EQ(Answers(), (std::vector<std::vector<std::string>>{{U8(1)}, {U8(0)}, {U8(11), U8(22)}}));
}

TEST_F(RemoteCallbacksTest, WithoutATargetACallbackIsTheReply) {
  Start([](const TReceivedRequest&, TServerConnection& peer) { peer.Callback(2, {"x", U16(1)}); });
  EXPECT_EQ(client_.Transact(), VDB_REMOTECALLBACK);
}

TEST_F(RemoteCallbacksTest, RecordOfTheWrongSizeEndsTheRequestAndTheConnection) {
  // 4000 bytes against a record size of 8.
  Start([](const TReceivedRequest&, TServerConnection& peer) {
    peer.Callback(1, {std::string(4000, 'r'), U32(1)});
  });
  EXPECT_EQ(EngineErrorOf([&] { client_.Transact(&target_); }), VDB_UNCOMPRESS);
  EXPECT_TRUE(target_.calls.empty());
  EXPECT_FALSE(client_.Connected());
}

TEST_F(RemoteCallbacksTest, AFailingCallbackLeavesTheConnection) {
  class TFailingTarget final : public TRemoteCallbackTarget {
    uint32_t RecordSize() const override { return 8; }
    bool RemotePassword() override { throw std::runtime_error("callback failed"); }
    bool RemoteFilterAccepts(std::string_view, uint32_t) override { return false; }
    void RemoteProgress(std::string_view, int) override {}
    void RemoteLog(std::string_view) override {}
    void RemoteNotify(int, int, std::string_view) override {}
    void RemoteExchange(uint8_t, std::string_view, uint8_t&, uint8_t&) override {}
  } failing;
  Start([](const TReceivedRequest&, TServerConnection& peer) { peer.Callback(0); });
  // The target's own exception passes through Transact unchanged. The server is still owed an
  // answer at that point, so the connection cannot serve another request and is closed.
  EXPECT_THROW(client_.Transact(&failing), std::runtime_error);
  EXPECT_FALSE(client_.Connected());
}

// The Timeout holds for the whole request: a server that sends one callback after another (each
// a whole message, well within the Timeout) cannot keep the client waiting for ever.
TEST_F(RemoteCallbacksTest, AServerCallingBackWithoutEndIsGivenUpAtTheRequestsDeadline) {
  Start([](const TReceivedRequest&, TServerConnection& peer) {
    const std::string progress =
        testing::Message(VDB_REMOTECALLBACK, testing::JoinParams({U16(2), "Working", U16(1)}));
    // The script ends by itself after about 10 seconds (100 times 100 ms), so a client that
    // ignored its deadline would fail the checks below instead of hanging the test.
    for (int sent = 0; sent < 100; ++sent) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!peer.SendRaw(progress)) return;  // the client has gone
    }
    peer.Reply(0);
  });
  client_.SetTimeout(1);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(EngineErrorOf([&] { client_.Transact(&target_); }), VDB_REMOTECOMMLOST);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  // About ten callbacks fit into the one-second timeout; asking for five leaves room for a slow
  // machine, yet shows that callbacks ran until the deadline.
  EXPECT_GE(target_.calls.size(), 5u);
  EXPECT_FALSE(client_.Connected());
}

// What the client's own callbacks take (here a password asked of a slow user) is not the server's
// time.
TEST_F(RemoteCallbacksTest, TheClientsOwnCallbackTimeDoesNotCountAgainstTheServer) {
  class TSlowUser final : public TRemoteCallbackTarget {
    uint32_t RecordSize() const override { return 8; }
    bool RemotePassword() override {
      // Longer than the one-second timeout set below, so the request would fail if this time were
      // counted.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      return true;
    }
    bool RemoteFilterAccepts(std::string_view, uint32_t) override { return false; }
    void RemoteProgress(std::string_view, int) override {}
    void RemoteLog(std::string_view) override {}
    void RemoteNotify(int, int, std::string_view) override {}
    void RemoteExchange(uint8_t, std::string_view, uint8_t&, uint8_t&) override {}
  } slowUser;
  Start([](const TReceivedRequest& request, TServerConnection& peer) {
    if (request.Code == REQUEST_GETNEXTRECORD) {
      peer.Callback(0);
    } else {
      peer.Reply(0);
    }
  });
  client_.SetTimeout(1);
  EXPECT_EQ(client_.Transact(&slowUser), 0);
  EXPECT_TRUE(client_.Connected());
}

// The user's Cancel reaches the request through its target: the request ends silently, and the
// connection, left in the middle of it, is dropped.
TEST_F(RemoteCallbacksTest, ATargetCanCancelTheRequest) {
  class TCancellingTarget final : public TRemoteCallbackTarget {
   public:
    uint32_t RecordSize() const override { return 8; }
    bool RemotePassword() override { return true; }
    bool RemoteFilterAccepts(std::string_view, uint32_t) override { return false; }
    // Progress of 20 lets the request go on and 40 cancels it, well before the server's final
    // reply.
    void RemoteProgress(std::string_view, int percent) override { cancelled_ = percent >= 40; }
    void RemoteLog(std::string_view) override {}
    void RemoteNotify(int, int, std::string_view) override {}
    void RemoteExchange(uint8_t, std::string_view, uint8_t&, uint8_t&) override {}
    bool RemoteCancelled() const override { return cancelled_; }

   private:
    bool cancelled_ = false;
  } cancelling;
  Start([](const TReceivedRequest&, TServerConnection& peer) {
    for (int percent = 20; percent <= 100; percent += 20)
      peer.Callback(2, {"Repairing", U16(percent)});
    peer.Reply(0);
  });
  EXPECT_THROW(client_.Transact(&cancelling), ERemoteRequestCancelled);
  EXPECT_FALSE(client_.Connected());
}

}  // namespace
}  // namespace tuvaro::engine
