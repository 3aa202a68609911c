// A remote session's directory: transactions and table checks are requests to the server.

#include "engine/remote/request_codes.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"

namespace tuvaro::engine {

namespace {

// The request stays open for more parameters: callers append theirs after the handle and then call
// RunDirectoryRequest.
TRemoteRequest& BeginDirectoryRequest(TDataSession& session, uint16_t code, uint32_t handle) {
  TRemoteRequest& request = session.RemoteClient().BeginRequest(code);
  request.PutUInt32(handle);
  return request;
}

void RunDirectoryRequest(TDataSession& session) {
  session.RemoteClient().Transact();
  session.RemoteClient().CheckReplyError();
}

}  // namespace

void TDataDirectory::StartTransactionRemote() {
  BeginDirectoryRequest(session_, REQUEST_STARTTXN, remoteHandle_);
  RunDirectoryRequest(session_);
  // Reached only when the reply carried no error, so a refused start leaves InTransaction false.
  inTransaction_ = true;
}

void TDataDirectory::CommitRemote(bool endTransaction, bool forceFlush) {
  TRemoteRequest& request = BeginDirectoryRequest(session_, REQUEST_COMMITTXN, remoteHandle_);
  request.PutBool(endTransaction);
  request.PutBool(forceFlush);
  RunDirectoryRequest(session_);
  // An error reply raises before this line, so after a failed commit the directory still counts as
  // being in a transaction and can be rolled back.
  inTransaction_ = false;
}

void TDataDirectory::RollbackRemote() {
  BeginDirectoryRequest(session_, REQUEST_ROLLBACKTXN, remoteHandle_);
  // Cleared before the request goes out, unlike in CommitRemote: even when the rollback fails to
  // reach the server, this side has left the transaction.
  inTransaction_ = false;
  RunDirectoryRequest(session_);
}

bool TDataDirectory::TableExistsRemote(std::string_view name, bool inMemory) const {
  TRemoteRequest& request = BeginDirectoryRequest(session_, REQUEST_TABLEEXISTS, remoteHandle_);
  request.PutParam(name);
  request.PutBool(inMemory);
  RunDirectoryRequest(session_);
  return session_.RemoteClient().Reply().GetBool();
}

}  // namespace tuvaro::engine
