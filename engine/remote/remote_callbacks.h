#pragma once

#include <cstdint>
#include <string_view>

namespace tuvaro::engine {

class TRemoteReply;
class TRemoteRequest;

// What the server may call back during a cursor request: the cursor's own callbacks. The cursor
// implements it; the client reaches it only while that cursor's request runs.
class TRemoteCallbackTarget {
 public:
  virtual ~TRemoteCallbackTarget() = default;

  // The size of a record image of the cursor's table.
  virtual uint32_t RecordSize() const = 0;
  // The password callback: true when the user supplied a password, so that the server tries again.
  virtual bool RemotePassword() = 0;
  // The callback of the cursor's active callback filter for `record`; false without such a filter.
  virtual bool RemoteFilterAccepts(std::string_view record, uint32_t value) = 0;
  virtual void RemoteProgress(std::string_view text, int percent) = 0;
  virtual void RemoteLog(std::string_view line) = 0;
  // Further callback `slot` (numbered from 1) with a value and, for slots 1 and 2, a text.
  virtual void RemoteNotify(int slot, int value, std::string_view text) = 0;
  // Further callback 7: a value and a text in, two bytes that the server gets back.
  virtual void RemoteExchange(uint8_t value, std::string_view text, uint8_t& first,
                              uint8_t& second) = 0;
  // Asked after every callback: true ends the request (TRemoteClient::Transact). Targets that
  // cannot be cancelled keep this default.
  virtual bool RemoteCancelled() const { return false; }
};

// Carries out the server callback in `reply` (result code 11284): reads its kind and parameters
// and calls `target`. Returns true when the server waits for an answer, which is then built in
// `answer` (REQUEST_CALLBACKRESPONSE); kinds that are not known are ignored. A parameter that
// does not fit signals 15002.
bool DispatchServerCallback(TRemoteReply& reply, TRemoteCallbackTarget& target,
                            TRemoteRequest& answer);

}  // namespace tuvaro::engine
