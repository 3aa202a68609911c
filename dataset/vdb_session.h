#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dataset/component.h"
#include "dataset/session_database.h"

namespace tuvaro::engine {
class TDataSession;
class TDataDirectory;
}  // namespace tuvaro::engine

namespace tuvaro::dataset {

// Texts handed to the engine (directory names, paths, passwords) are short texts of this many
// bytes at most.
inline constexpr std::size_t kShortTextCapacity = 255;

enum class TLockProtocol : uint8_t { lpPessimistic, lpOptimistic };
// Whether a session works on local folders or through a database server; this system's sessions
// stay local.
enum class TSessionType : uint8_t { stLocal, stRemote };
// How a remote session's data travels: as is (rtLAN) or compressed (rtInternet).
enum class TRemoteType : uint8_t { rtLAN, rtInternet };

class TVDBSession;

// Asked for table passwords: the handler adds passwords to the session and sets `continueOpen`
// (preset false) to have the engine try again.
using TVDBPasswordEvent = std::function<void(TVDBSession& sender, bool& continueOpen)>;
using TSessionNotifyEvent = std::function<void(TVDBSession& sender)>;
// Asked for a remote login: may change `user` and `password`; clearing `continueLogin` (preset
// true) declines.
using TRemoteLoginEvent = std::function<void(TVDBSession& sender, std::string& user,
                                             std::string& password, bool& continueLogin)>;
// Receives one line per traced exchange with the server.
using TRemoteTraceEvent = std::function<void(TVDBSession& sender, std::string_view line)>;

// What a session tells its notification hook about its databases.
enum class TDatabaseEvent { kOpened = 0, kClosing = 1, kAdded = 2, kRemoved = 3 };
using TDatabaseNotifyEvent = std::function<void(TDatabaseEvent event, TSessionDatabase& database)>;

// Stands between the dataset components and one engine session: holds the engine settings the
// components may change, activates the engine session on first use, keeps the database
// components opened on its behalf (owning the temporary ones) and serialises the components'
// engine calls through the process-wide session lock. Sessions register themselves in
// SessionList; the first one ever added (DefaultSession) owns the engine's process-wide session,
// so activating it starts the engine and deactivating it stops the engine. Main thread only.
class TVDBSession : public TComponent {
 public:
  // Registers the session in SessionList; raises "This auto-session already exists." when the
  // owner already holds a session with AutoSessionName.
  explicit TVDBSession(TComponent* owner = nullptr);
  // Deactivates the session and removes it from SessionList; database components still attached
  // are told to forget it.
  ~TVDBSession() override;

  static constexpr std::string_view kEngineVersion = "3.21";

  bool Active() const { return engineSession_ != nullptr; }
  // True activates (nothing when active); false deactivates. Activation failures leave the
  // session inactive and propagate (EDatabaseError, EVDBEngineError).
  void SetActive(bool active);

  bool AutoSessionName() const { return autoSessionName_; }
  // True names the session after its component with a free auto-session number ("Sess_1");
  // raises on an active session or when the owner holds another session.
  void SetAutoSessionName(bool value);
  void SetName(std::string_view name) override;
  // With AutoSessionName, a dataset or database joining the owner gets this session.
  void Notification(TComponent& component, TOperation operation) override;

  const std::string& SessionName() const { return sessionName_; }
  // Raises on an auto-named or active session and for a name another session uses.
  void SetSessionName(std::string_view name);

  // Engine settings: stored, and passed to the engine session at once when active.
  bool ForceBufferFlush() const { return forceBufferFlush_; }
  void SetForceBufferFlush(bool value);
  bool StrictChangeDetection() const { return strictChangeDetection_; }
  void SetStrictChangeDetection(bool value);
  uint8_t LockRetryCount() const { return lockRetryCount_; }
  void SetLockRetryCount(uint8_t value);
  uint16_t LockWaitTime() const { return lockWaitTime_; }
  void SetLockWaitTime(uint16_t milliseconds);
  TLockProtocol LockProtocol() const { return lockProtocol_; }
  void SetLockProtocol(TLockProtocol value);
  // Empty means the engine's own private folder.
  const std::string& PrivateDir() const { return privateDir_; }
  void SetPrivateDir(std::string_view directory);
  uint16_t ProgressSteps() const { return progressSteps_; }
  // Values above 100 are ignored.
  void SetProgressSteps(uint16_t steps);

  // Buffer limits copied into the engine session at activation.
  uint32_t RecordBufferSize() const { return 16384; }
  uint32_t RecordBufferCount() const { return 8192; }
  uint32_t IndexBufferSize() const { return 16384; }
  uint32_t BlobBufferSize() const { return 32768; }
  uint32_t BlobBufferCount() const { return 8192; }

  // Whether databases opened on demand stay open when no dataset uses them.
  bool KeepConnections() const { return keepConnections_; }
  void SetKeepConnections(bool value) { keepConnections_ = value; }

  // Remote access. Every setter but SetRemoteTrace raises "Cannot perform this operation on an
  // active session." on an active session.
  TSessionType SessionType() const { return sessionType_; }
  void SetSessionType(TSessionType value) { SetRemoteSetting(sessionType_, value); }
  TRemoteType RemoteType() const { return remoteType_; }
  void SetRemoteType(TRemoteType value) { SetRemoteSetting(remoteType_, value); }
  const std::string& RemoteHost() const { return remoteHost_; }
  void SetRemoteHost(std::string_view host) { SetRemoteSetting(remoteHost_, std::string(host)); }
  const std::string& RemoteAddress() const { return remoteAddress_; }
  void SetRemoteAddress(std::string_view address) {
    SetRemoteSetting(remoteAddress_, std::string(address));
  }
  uint32_t RemotePort() const { return remotePort_; }
  void SetRemotePort(uint32_t port) { SetRemoteSetting(remotePort_, port); }
  const std::string& RemoteService() const { return remoteService_; }
  void SetRemoteService(std::string_view service) {
    SetRemoteSetting(remoteService_, std::string(service));
  }
  const std::string& RemoteUser() const { return remoteUser_; }
  void SetRemoteUser(std::string_view user) { SetRemoteSetting(remoteUser_, std::string(user)); }
  const std::string& RemotePassword() const { return remotePassword_; }
  void SetRemotePassword(std::string_view password) {
    SetRemoteSetting(remotePassword_, std::string(password));
  }
  bool RemoteTrace() const { return remoteTrace_; }
  void SetRemoteTrace(bool trace) { remoteTrace_ = trace; }
  const TRemoteLoginEvent& OnRemoteLogin() const { return onRemoteLogin_; }
  void SetOnRemoteLogin(TRemoteLoginEvent handler) {
    SetRemoteSetting(onRemoteLogin_, std::move(handler));
  }
  const TRemoteTraceEvent& OnRemoteTrace() const { return onRemoteTrace_; }
  void SetOnRemoteTrace(TRemoteTraceEvent handler) {
    SetRemoteSetting(onRemoteTrace_, std::move(handler));
  }

  TVDBPasswordEvent OnPassword;
  TSessionNotifyEvent OnStartup;
  TDatabaseNotifyEvent OnDatabaseEvent;

  // The engine session; nullptr while inactive. Owned by the engine for DefaultSession, else by
  // this component.
  engine::TDataSession* Handle() const { return engineSession_; }

  // Takes the process-wide session lock, counted per session: the first level enters the lock,
  // activates the session when needed and makes its engine session the current one; deeper
  // levels only count. UnlockSession leaves the lock when the count returns to 0.
  void LockSession();
  void UnlockSession();

  // Database components of this session, in the order they were added.
  const std::vector<TSessionDatabase*>& Databases() const { return databases_; }
  // Called by database components as they join and leave the session.
  void AddDatabase(TSessionDatabase& database);
  void RemoveDatabase(TSessionDatabase& database);
  // Tells the notification hook about a database event (used by the database component).
  void NotifyDatabaseEvent(TDatabaseEvent event, TSessionDatabase& database);

  // Under the session lock: the database of that name (first a shared-handle one of `owner`,
  // then any), else a new temporary one; opens it and counts one more user. A temporary database
  // whose open fails is freed and the error propagates.
  TSessionDatabase& OpenDatabase(std::string_view name, const TComponent* owner);
  // Counts one user less; at 0 without KeepConnection a temporary database is freed and a
  // persistent one closed.
  void CloseDatabase(TSessionDatabase& database);
  // Frees a temporary database the session made (its destruction closes it and removes it from
  // Databases()); nothing for any other database.
  void FreeTemporaryDatabase(TSessionDatabase& database);
  // The first database named `name` (ignoring case), temporary ones included; nullptr when none.
  TSessionDatabase* FindDatabase(std::string_view name) const;
  // The open directory of a shared-handle database named `name`; nullptr when none.
  engine::TDataDirectory* FindOpenDirectory(std::string_view name) const;

  // Table passwords of the engine session (activating the session when needed); each is kept up
  // to 255 bytes.
  void AddPassword(std::string_view password);
  void RemovePassword(std::string_view password);
  void RemoveAllPasswords();

  // The engine's question for a table password the session lacks: OnPassword when assigned,
  // else the session password dialog. True asks the engine to try again.
  bool PasswordCallback();

 private:
  friend class TVDBSessionList;

  void Activate();
  void Deactivate();
  void CopySettingsToEngine();
  void MakeEngineSessionCurrent();
  void CloseDatabases();
  void NameAutomatically();
  // Gives a dataset or database component this session's name, when it names another.
  void TakeOver(TComponent& component);
  // Stores `value` in `setting`; on an active session only when it differs, under the session
  // lock, and then passes it on with `apply`.
  template <class Value, class Apply>
  void ChangeSetting(Value& setting, Value value, Apply apply);
  // Raises "Cannot perform this operation on an active session." when active.
  void CheckInactive() const;
  template <class Value>
  void SetRemoteSetting(Value& setting, Value value) {
    CheckInactive();
    setting = std::move(value);
  }

  engine::TDataSession* engineSession_ = nullptr;
  std::unique_ptr<engine::TDataSession> ownEngineSession_;
  std::vector<TSessionDatabase*> databases_;
  std::vector<std::unique_ptr<TSessionDatabase>> temporaryDatabases_;
  bool ownsEngine_ = false;
  bool autoSessionName_ = false;
  int autoSessionNumber_ = -1;
  bool renaming_ = false;
  int lockDepth_ = 0;

  std::string sessionName_;
  std::string privateDir_;
  bool forceBufferFlush_ = false;
  bool strictChangeDetection_ = false;
  bool keepConnections_ = true;
  uint8_t lockRetryCount_ = 15;
  uint16_t lockWaitTime_ = 100;
  TLockProtocol lockProtocol_ = TLockProtocol::lpPessimistic;
  uint16_t progressSteps_ = 20;

  TSessionType sessionType_ = TSessionType::stLocal;
  TRemoteType remoteType_ = TRemoteType::rtLAN;
  std::string remoteHost_;
  std::string remoteAddress_ = "127.0.0.1";
  uint32_t remotePort_ = 12005;
  std::string remoteService_;
  std::string remoteUser_;
  std::string remotePassword_;
  bool remoteTrace_ = false;
  TRemoteLoginEvent onRemoteLogin_;
  TRemoteTraceEvent onRemoteTrace_;
};

// Holds a session's counted lock for the rest of the scope.
class TSessionLock {
 public:
  explicit TSessionLock(TVDBSession& session) : session_(session) { session_.LockSession(); }
  ~TSessionLock() { session_.UnlockSession(); }
  TSessionLock(const TSessionLock&) = delete;
  TSessionLock& operator=(const TSessionLock&) = delete;

 private:
  TVDBSession& session_;
};

// Every session of the process, in creation order, behind its own list lock; the auto-session
// numbers in use; the engine session made current by the last LockSession; and the process-wide
// session lock. Created and freed with the sessions unit (InitializeSessions).
class TVDBSessionList {
 public:
  // An empty name gives DefaultSession; else the first session named so (ignoring case), or
  // nullptr.
  TVDBSession* FindSession(std::string_view name) const;
  // FindSession, raising "Session name %s is not valid." when there is none.
  TVDBSession& GetSession(std::string_view name) const;
  // A copy of the list, taken under its lock.
  std::vector<TVDBSession*> Sessions() const;

  // The engine session that engine work without an explicit session belongs to; nullptr before
  // any session was locked or after the engine stopped.
  engine::TDataSession* CurrentEngineSession() const { return currentEngineSession_; }

  // The critical section that serialises the components' engine calls.
  std::recursive_mutex& SessionLock() { return sessionLock_; }

 private:
  friend class TVDBSession;

  // Adds `session`; true when the list was empty (the session then owns the engine).
  bool Add(TVDBSession& session);
  void Remove(TVDBSession& session);
  int TakeAutoSessionNumber();
  void ReleaseAutoSessionNumber(int number);

  mutable std::recursive_mutex listLock_;
  std::vector<TVDBSession*> sessions_;
  std::vector<bool> autoSessionNumbers_;
  engine::TDataSession* currentEngineSession_ = nullptr;
  std::recursive_mutex sessionLock_;
};

// The sessions unit's start: creates SessionList and DefaultSession ("Default"), which owns the
// engine's process-wide session. A second call does nothing.
void InitializeSessions();
// The unit's end: closes the sessions' datasets without telling their controls (data sources and
// links, whose windows may be half gone at the program's end), frees every session from last to
// first, so DefaultSession goes last and stops the engine; then frees SessionList.
void FinalizeSessions();

// Valid between InitializeSessions and FinalizeSessions.
TVDBSessionList& SessionList();
TVDBSession& DefaultSession();
inline TVDBSession& GetDefaultSession() { return DefaultSession(); }

// How a session without OnPassword asks the user for table passwords (the password dialog of the
// user interface installs itself here); answers true when the user confirmed.
using TSessionPasswordDialog = std::function<bool(TVDBSession& session)>;
void SetSessionPasswordDialog(TSessionPasswordDialog dialog);
// Shows the installed dialog for `session`; false (give up) when none is installed.
bool ShowSessionPasswordDialog(TVDBSession& session);

}  // namespace tuvaro::dataset
