#pragma once

#include <exception>
#include <stdexcept>

namespace tuvaro::engine {

// A message to or from the database server did not travel whole: the connection failed, closed
// or stayed silent for the session's Timeout. It carries no engine error code; its text is one of
// the two below.
class ERemoteTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kSendRequestError = "Send request error";
inline constexpr const char* kReceiveReplyError = "Receive reply error";

// The silent abort of a login that the user declined (or that nobody could be asked for): ends
// the operation without a message. Callers show nothing for it.
class ERemoteLoginAborted : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The silent end of a request whose callback target asked to cancel it (the user pressed Cancel
// while the server reported progress). Callers show nothing for it.
class ERemoteRequestCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

}  // namespace tuvaro::engine
