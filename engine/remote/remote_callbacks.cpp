/*
 * Decodes one server callback from a reply, calls the matching method of the target and builds the
 * answer where the server expects one. The kind is read first and decides which parameters follow;
 * each read takes the next one, so the reads must keep the order of the message. Password, filter
 * and exchange callbacks return true with the answer built, while the others return false and
 * leave it untouched.
 */
#include "engine/remote/remote_callbacks.h"

#include "engine/base/engine_error.h"
#include "engine/remote/remote_reply.h"
#include "engine/remote/remote_request.h"
#include "engine/remote/request_codes.h"

namespace tuvaro::engine {
namespace {

// Callback kinds a server sends inside a reply with the result code 11284. Kinds 4 to 7, 15 and
// 16 carry a value for a further callback (NotifySlotOfValueKind).
enum TServerCallbackKind : uint16_t {
  kCallbackPassword = 0,
  kCallbackFilter = 1,
  kCallbackProgress = 2,
  kCallbackLog = 3,
  kCallbackExchange = 8,
  kCallbackTextAndValue = 9,  // further callback 1
  kCallbackText = 10,         // further callback 2
};

// The further callback that a kind carrying only a value goes to; 0 for other kinds.
int NotifySlotOfValueKind(uint16_t kind) {
  // Kinds 4 to 7 give slots 3 to 6, and kinds 15 and 16 give slots 8 and 9.
  if (kind >= 4 && kind <= 7) return kind - 1;
  if (kind == 15 || kind == 16) return kind - 7;
  return 0;
}

bool AnswerBoolean(TRemoteRequest& answer, bool value) {
  answer.Reset(REQUEST_CALLBACKRESPONSE);
  answer.PutBool(value);
  return true;
}

bool CallFilter(TRemoteReply& reply, TRemoteCallbackTarget& target, TRemoteRequest& answer) {
  const std::string_view record = reply.GetParam();
  // The size is checked before the filter sees the record, which it reads as an image of the
  // cursor's table.
  if (record.size() != target.RecordSize()) SignalEngineError(VDB_UNCOMPRESS);
  const uint32_t value = reply.GetUInt32();
  return AnswerBoolean(answer, target.RemoteFilterAccepts(record, value));
}

bool CallExchange(TRemoteReply& reply, TRemoteCallbackTarget& target, TRemoteRequest& answer) {
  const uint8_t value = reply.GetUInt8();
  const std::string_view text = reply.GetParam();
  // Both bytes start with the server's values, so a target that leaves them alone sends them back
  // unchanged.
  uint8_t first = reply.GetUInt8();
  uint8_t second = reply.GetUInt8();
  target.RemoteExchange(value, text, first, second);
  answer.Reset(REQUEST_CALLBACKRESPONSE);
  answer.PutUInt8(first);
  answer.PutUInt8(second);
  return true;
}

}  // namespace

bool DispatchServerCallback(TRemoteReply& reply, TRemoteCallbackTarget& target,
                            TRemoteRequest& answer) {
  const uint16_t kind = reply.GetUInt16();
  switch (kind) {
    case kCallbackPassword:
      return AnswerBoolean(answer, target.RemotePassword());
    case kCallbackFilter:
      return CallFilter(reply, target, answer);
    case kCallbackProgress: {
      // Read into a variable first: C++ does not fix the order in which arguments are evaluated,
      // and the text comes before the number.
      const std::string_view text = reply.GetParam();
      target.RemoteProgress(text, reply.GetUInt16());
      return false;
    }
    case kCallbackLog:
      target.RemoteLog(reply.GetParam());
      return false;
    case kCallbackExchange:
      return CallExchange(reply, target, answer);
    case kCallbackTextAndValue: {
      const std::string_view text = reply.GetParam();
      target.RemoteNotify(1, reply.GetUInt16(), text);
      return false;
    }
    case kCallbackText:
      target.RemoteNotify(2, 0, reply.GetParam());
      return false;
    default:
      if (const int slot = NotifySlotOfValueKind(kind); slot != 0) {
        target.RemoteNotify(slot, reply.GetUInt16(), {});
      }
      return false;
  }
}

}  // namespace tuvaro::engine
