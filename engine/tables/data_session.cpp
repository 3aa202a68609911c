/*
 * Keeps one client session's settings, passwords and open directories, working on local folders or
 * through a database server. Password and directory calls branch on Remote(): a remote session
 * begins a request on remoteClient_ and RunRemoteRequest sends it and raises an error reply, while
 * a local one works on its own lists. Settings are stored here in both cases and also sent once
 * the client is logged in. Openers of the same folder, or of the same name in a remote session,
 * share one counted TDataDirectory, so each open needs its own CloseDirectory.
 */
#include "engine/tables/data_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "engine/base/locale_compare.h"
#include "engine/base/path_names.h"
#include "engine/base/string_routines.h"
#include "engine/files/private_folder.h"
#include "engine/remote/request_codes.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

constexpr std::size_t kPasswordCapacity = 255;
constexpr std::string_view kMemoryDatabaseName = "MEMORY";

std::string WorkingFolder() {
  // Given a null buffer, getcwd allocates the result itself, hence the free below. On failure the
  // working folder is the empty text.
  char* folder = getcwd(nullptr, 0);
  if (folder == nullptr) return {};
  std::string result = AddTrailingPathDelimiter(folder);
  free(folder);
  return result;
}

bool IsMemoryDatabaseName(std::string_view name) {
  return platform::EqualsNoCase(name, kMemoryDatabaseName);
}

// Stores `value` in `field`; true when that changed it.
template <typename T>
bool StoreChanged(T& field, T value) {
  if (field == value) return false;
  field = value;
  return true;
}

}  // namespace

TDataSession::TDataSession(bool serverSide)
    : serverSide_(serverSide),
      currentDirectory_(WorkingFolder()),
      privateDirectory_(EnginePrivateFolder()) {}

TDataSession::~TDataSession() {
  if (Remote()) {
    remoteClient_.Disconnect();
  } else {
    passwords_.clear();
  }
  // Must happen here: members die in reverse order of declaration, so remoteClient_ and passwords_
  // would otherwise be gone before the directories, which refer to this session and roll back
  // pending transactions as they are freed.
  directories_.clear();
}

const std::string& TDataSession::GetPrivateDirectory() const {
  return privateDirectory_.empty() ? currentDirectory_ : privateDirectory_;
}

void TDataSession::SetPrivateDirectory(std::string_view directory) {
  privateDirectory_ = directory.empty() ? std::string() : AddTrailingPathDelimiter(directory);
}

void TDataSession::SetProgressSteps(uint16_t steps) {
  if (StoreChanged(progressSteps_, steps)) ResendSettings();
}

void TDataSession::SetForceBufferFlush(bool force) {
  if (StoreChanged(forceBufferFlush_, force)) ResendSettings();
}

void TDataSession::SetStrictChangeDetection(bool strict) {
  if (StoreChanged(strictChangeDetection_, strict)) ResendSettings();
}

void TDataSession::SetLockRetryCount(uint8_t count) {
  if (StoreChanged(lockRetryCount_, count)) ResendSettings();
}

void TDataSession::SetLockWaitTime(uint16_t milliseconds) {
  if (StoreChanged(lockWaitTime_, milliseconds)) ResendSettings();
}

void TDataSession::SetLockProtocol(uint8_t protocol) {
  // The value is stored whatever the server's version; only the sending depends on it.
  if (StoreChanged(lockProtocol_, protocol) &&
      remoteClient_.ServerVersionAtLeast(kServerVersion304)) {
    ResendSettings();
  }
}

void TDataSession::ResendSettings() {
  // Values set before login just stay in the fields. Any later change sends the whole set, not
  // only the changed value.
  if (!Remote() || !remoteClient_.LoggedIn()) return;
  remoteClient_.SendSessionParams({forceBufferFlush_, strictChangeDetection_, lockRetryCount_,
                                   lockWaitTime_, lockProtocol_, progressSteps_});
}

void TDataSession::RunRemoteRequest() {
  remoteClient_.Transact();
  remoteClient_.CheckReplyError();
}

void TDataSession::AddPassword(std::string_view password) {
  if (Remote()) {
    remoteClient_.BeginRequest(REQUEST_ADDPASSWORD).PutParam(password);
    return RunRemoteRequest();
  }
  if (password.empty()) return;
  const std::string_view kept = LeftChars(password, kPasswordCapacity);
  // The check uses the shortened text, so two passwords of 300 bytes that agree in their first 255
  // are kept as one entry.
  if (!HasPassword(kept)) passwords_.emplace_back(kept);
}

void TDataSession::RemovePassword(std::string_view password) {
  if (Remote()) {
    remoteClient_.BeginRequest(REQUEST_DELPASSWORD).PutParam(password);
    return RunRemoteRequest();
  }
  const auto found = std::find(passwords_.begin(), passwords_.end(), password);
  if (found != passwords_.end()) passwords_.erase(found);
}

void TDataSession::RemoveAllPasswords() {
  if (Remote()) {
    remoteClient_.BeginRequest(REQUEST_DELALLPASSWORDS);
    return RunRemoteRequest();
  }
  passwords_.clear();
}

bool TDataSession::HasPassword(std::string_view password) const {
  return std::find(passwords_.begin(), passwords_.end(), password) != passwords_.end();
}

TDataDirectory* TDataSession::OpenDirectory(std::string_view name, std::string_view path,
                                            bool byNameOnly) {
  if (Remote()) return OpenRemoteDirectory(name, byNameOnly);
  std::string folder;
  if (!path.empty()) {
    // An explicit path wins over the name: "Memory" with a path opens that folder on disk. Without
    // a path, " memory " leaves the folder empty, which is the in-memory database.
    folder = AddTrailingPathDelimiter(path);
  } else if (!IsMemoryDatabaseName(TrimChar(name, " "))) {
    folder = currentDirectory_;
  }
  for (const auto& directory : directories_) {
    // The folder decides, not the name: opening "a" and then "b", both without a path, gives the
    // same directory twice, still named "a".
    if (TrimChar(directory->Directory(), " ") == folder) {
      directory->IncUseCount();
      return directory.get();
    }
  }
  auto directory = std::make_unique<TDataDirectory>(*this);
  directory->SetName(name);
  directory->SetDirectory(folder);
  // Only the first opener of a folder gets here, before the directory is listed or has any table
  // open.
  directory->RemoveStaleTemporaryTables();
  directory->IncUseCount();
  directories_.push_back(std::move(directory));
  return directories_.back().get();
}

TDataDirectory* TDataSession::OpenRemoteDirectory(std::string_view name, bool byNameOnly) {
  const std::string_view trimmed = TrimChar(name, " ");
  for (const auto& directory : directories_) {
    if (LocaleCompareStrings(0, 0, TrimChar(directory->Name(), " "), trimmed, 0, true) == 0) {
      directory->IncUseCount();
      return directory.get();
    }
  }
  auto directory = std::make_unique<TDataDirectory>(*this);
  directory->SetName(name);
  if (!byNameOnly) {
    remoteClient_.BeginRequest(REQUEST_OPENDATADIR).PutParam(name);
    // A refused open raises here, before the directory is listed, so nothing is left to close.
    RunRemoteRequest();
    directory->SetRemoteHandle(remoteClient_.Reply().GetUInt32());
  }
  directory->IncUseCount();
  directories_.push_back(std::move(directory));
  return directories_.back().get();
}

void TDataSession::CloseDirectory(TDataDirectory* directory, bool force) {
  const auto found =
      std::find_if(directories_.begin(), directories_.end(),
                   [directory](const auto& held) { return held.get() == directory; });
  // The pointer is looked up by address before it is used, so one that is no longer listed is
  // ignored without being read.
  if (found == directories_.end() || directory->UseCount() == 0) return;
  directory->DecUseCount();
  if (directory->UseCount() > 0) return;
  // The directory goes whether or not the server heard of it.
  const std::unique_ptr<TDataDirectory> closing = std::move(*found);
  // Removes only the emptied slot; `closing` keeps the object alive for its handle below and frees
  // it on return, even when the request raises.
  directories_.erase(found);
  if (Remote() && !force) {
    remoteClient_.BeginRequest(REQUEST_CLOSEDATADIR).PutUInt32(closing->RemoteHandle());
    RunRemoteRequest();
  }
}

}  // namespace tuvaro::engine
