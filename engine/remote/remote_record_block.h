#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/base/reply_params.h"
#include "engine/remote/remote_reply.h"

namespace tuvaro::engine {

// A cursor's read-ahead block: the answers of one record-block reply, kept so that the next
// reads of the same kind are answered without a request. Read parameter by parameter like a
// reply (15002 past its end). The buffer is kept between blocks.
class TRemoteRecordBlock final : public TReplyParams {
 public:
  // Takes the unread parameters of `reply` as the block.
  void TakeFrom(const TRemoteReply& reply);
  void Clear() {
    bytes_.clear();
    position_ = 0;
  }

  std::string_view GetParam() override { return ReadParamAt(bytes_, position_); }
  bool HasMoreParams() const override { return position_ < bytes_.size(); }
  // Passes over one parameter.
  void SkipParam() { GetParam(); }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace tuvaro::engine
