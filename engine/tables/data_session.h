#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/remote/remote_client.h"
#include "engine/storage/table_file_settings.h"
#include "engine/tables/data_directory.h"

namespace tuvaro::engine {

// The root of everything a client opens in the engine: the settings every table, file and lock of
// the session obeys, the table passwords the user supplied, and the open database directories,
// which it owns. A session may instead be the client of a database server (Remote); it owns that
// client. Used by one thread at a time (its owner serialises).
//
// The setters of the settings below store a value only when it differs; a remote session that is
// logged in then sends its settings to the server.
class TDataSession final : public TTableFileSettings {
 public:
  // `serverSide` marks a session of a hosting server; this program's sessions pass false.
  explicit TDataSession(bool serverSide);
  ~TDataSession() override;
  TDataSession(const TDataSession&) = delete;
  TDataSession& operator=(const TDataSession&) = delete;

  bool ServerSide() const { return serverSide_; }

  // The process's working folder at creation, with a trailing '/': where directories opened
  // without a path live.
  const std::string& CurrentDirectory() const { return currentDirectory_; }
  // Where temporary tables and index files go: the set folder, else CurrentDirectory. The default
  // is the process's private folder.
  const std::string& GetPrivateDirectory() const override;
  // An empty text clears the folder; another is trimmed and given a trailing '/'.
  void SetPrivateDirectory(std::string_view directory);

  uint16_t ProgressSteps() const { return progressSteps_; }
  void SetProgressSteps(uint16_t steps);
  // The percentage by which a long operation's progress must advance between reports:
  // 100 div ProgressSteps, 100 when ProgressSteps is 0.
  int GetProgressStep() const { return progressSteps_ == 0 ? 100 : 100 / progressSteps_; }

  // Ask the system to write table files through after buffers are written.
  bool ForceBufferFlush() const override { return forceBufferFlush_; }
  void SetForceBufferFlush(bool force);
  // Look for other processes' changes before every access instead of on cache misses.
  bool StrictChangeDetection() const override { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool strict);
  // Attempts of a table or record lock, and milliseconds between them.
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(uint8_t count);
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(uint16_t milliseconds);
  // Record locking: 0 pessimistic, 1 optimistic. Sent only to servers from version 3.04.
  uint8_t LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(uint8_t protocol);

  // Whether the session works through a database server; its client holds the connection and
  // its settings.
  bool Remote() const { return remoteClient_.Remote(); }
  TRemoteClient& RemoteClient() { return remoteClient_; }
  const TRemoteClient& RemoteClient() const { return remoteClient_; }

  // Buffer budgets of each table's record, index page and BLOB block caches.
  uint32_t DataBufferSize() const override { return dataBufferSize_; }
  uint32_t DataBufferCount() const override { return dataBufferCount_; }
  uint32_t IndexBufferSize() const { return indexBufferSize_; }
  uint32_t BlobBufferSize() const override { return blobBufferSize_; }
  uint32_t BlobBufferCount() const override { return blobBufferCount_; }
  void SetDataBufferSize(uint32_t bytes) { dataBufferSize_ = bytes; }
  void SetDataBufferCount(uint32_t count) { dataBufferCount_ = count; }
  void SetIndexBufferSize(uint32_t bytes) { indexBufferSize_ = bytes; }
  void SetBlobBufferSize(uint32_t bytes) { blobBufferSize_ = bytes; }
  void SetBlobBufferCount(uint32_t count) { blobBufferCount_ = count; }

  // Table passwords, compared with case significant. Adding ignores an empty or known password;
  // each is kept up to 255 bytes. Removing takes the first equal one away. A remote session sends
  // adding and removing to the server (which keeps its passwords) and raises its errors.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();
  bool HasPassword(std::string_view password) const;

  // The directory of a folder: `path` when given, else the in-memory database for the name
  // "Memory" (any case), else CurrentDirectory. A folder already open is shared (it keeps its first
  // name) and its use count raised. The session keeps ownership.
  TDataDirectory* OpenDirectory(std::string_view name, std::string_view path, bool byNameOnly);
  // A remote session's directories are the server's databases: an open one of the same name
  // (trimmed, any case) is shared; a new one is opened on the server, unless `byNameOnly`, which
  // makes a directory with the name and no folder without asking.
  TDataDirectory* OpenRemoteDirectory(std::string_view name, bool byNameOnly);
  // Lowers the use count of one of this session's directories and frees it at zero; a remote
  // session first tells the server, unless `force`.
  void CloseDirectory(TDataDirectory* directory, bool force);
  const std::vector<std::unique_ptr<TDataDirectory>>& Directories() const { return directories_; }

 private:
  // Sends the settings when the session is remote and logged in.
  void ResendSettings();
  // Sends the request begun on the client and raises the error of an error reply.
  void RunRemoteRequest();

  const bool serverSide_;
  std::vector<std::unique_ptr<TDataDirectory>> directories_;
  std::string currentDirectory_;
  std::string privateDirectory_;
  uint16_t progressSteps_ = 20;
  std::vector<std::string> passwords_;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  uint8_t lockRetryCount_ = 15;
  uint16_t lockWaitTime_ = 100;
  uint8_t lockProtocol_ = 0;
  TRemoteClient remoteClient_;
  uint32_t dataBufferSize_ = 16384;
  uint32_t dataBufferCount_ = 8192;
  uint32_t indexBufferSize_ = 16384;
  uint32_t blobBufferSize_ = 32768;
  uint32_t blobBufferCount_ = 8192;
};

}  // namespace tuvaro::engine
