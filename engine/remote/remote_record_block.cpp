/*
 * Copies a reply's unread parameters, so that they outlive the reply's own buffer.
 */
#include "engine/remote/remote_record_block.h"

namespace tuvaro::engine {

void TRemoteRecordBlock::TakeFrom(const TRemoteReply& reply) {
  const std::string_view unread = reply.UnreadParams();
  bytes_.assign(unread.begin(), unread.end());
  position_ = 0;
}

}  // namespace tuvaro::engine
