/*
 * Manages the sessions through which datasets reach the engine: it lists and names them, activates
 * them on the engine, lends out their databases and ends them in order. The first session listed
 * owns the engine library; any other gets an engine session of its own after the default session
 * is active. A dataset calls OpenDatabase and CloseDatabase, which count uses and create or free
 * temporary databases. One recursive lock, shared by the sessions, guards activation and engine
 * calls, and taking it through LockSession also activates the session and makes it current.
 * InitializeSessions must run before SessionList or DefaultSession is used.
 */
#include "dataset/vdb_session.h"

#include <algorithm>
#include <cstdlib>

#include "dataset/database_error.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_db_data_set.h"
#include "engine/base/records_bitmap.h"
#include "engine/base/string_routines.h"
#include "engine/expressions/exp_token.h"
#include "engine/files/private_folder.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "platform/ascii_case.h"
#include "platform/exception_log.h"

namespace tuvaro::dataset {
namespace {

constexpr std::string_view kDefaultSessionName = "Default";
constexpr std::string_view kMemoryDatabaseName = "Memory";

// Declared before defaultSession, so static destruction ends the default session while the list it
// removes itself from still exists.
std::unique_ptr<TVDBSessionList> sessionList;
std::unique_ptr<TVDBSession> defaultSession;
TSessionPasswordDialog passwordDialog;

}  // namespace

// ---- TVDBSessionList ----

bool TVDBSessionList::Add(TVDBSession& session) {
  std::lock_guard guard(listLock_);
  // True only for a session joining an empty list; the constructor keeps it as ownsEngine_, which
  // decides who starts and stops the engine.
  const bool first = sessions_.empty();
  sessions_.push_back(&session);
  return first;
}

void TVDBSessionList::Remove(TVDBSession& session) {
  std::lock_guard guard(listLock_);
  std::erase(sessions_, &session);
}

TVDBSession* TVDBSessionList::FindSession(std::string_view name) const {
  // An empty name stands for the default session, so datasets and databases without a session name
  // end up there.
  if (name.empty()) return defaultSession.get();
  std::lock_guard guard(listLock_);
  for (TVDBSession* session : sessions_) {
    if (platform::EqualsNoCase(session->SessionName(), name)) return session;
  }
  return nullptr;
}

TVDBSession& TVDBSessionList::GetSession(std::string_view name) const {
  TVDBSession* session = FindSession(name);
  if (session == nullptr) DatabaseErrorFmt(messages::kInvalidSessionName, name);
  return *session;
}

std::vector<TVDBSession*> TVDBSessionList::Sessions() const {
  std::lock_guard guard(listLock_);
  // A copy, so callers can walk it without holding listLock_ while sessions come and go.
  return sessions_;
}

int TVDBSessionList::TakeAutoSessionNumber() {
  std::lock_guard guard(sessionLock_);
  // Takes the lowest free number. With 0 and 2 in use it returns 1; with 0, 1 and 2 in use the
  // search ends at index 3, which is appended and returned.
  const auto free = std::find(autoSessionNumbers_.begin(), autoSessionNumbers_.end(), false);
  const int number = static_cast<int>(free - autoSessionNumbers_.begin());
  if (free == autoSessionNumbers_.end()) {
    autoSessionNumbers_.push_back(true);
  } else {
    *free = true;
  }
  return number;
}

void TVDBSessionList::ReleaseAutoSessionNumber(int number) {
  std::lock_guard guard(sessionLock_);
  // A session without an automatic name passes -1, which is ignored here, so the destructor need
  // not check.
  if (number >= 0 && number < static_cast<int>(autoSessionNumbers_.size())) {
    autoSessionNumbers_[number] = false;
  }
}

// ---- TVDBSession: creation and destruction ----

TVDBSession::TVDBSession(TComponent* owner) : TComponent(owner) {
  // An automatically named session claims the datasets and databases of its owner, so no second
  // session may join that owner.
  if (owner != nullptr) {
    for (TComponent* sibling : owner->Components()) {
      const auto* session = dynamic_cast<const TVDBSession*>(sibling);
      if (session != nullptr && session != this && session->AutoSessionName()) {
        DatabaseError(messages::kAutoSessionExists);
      }
    }
  }
  // Comes after the check: a constructor that throws runs no destructor, and a session already
  // listed would leave a dangling pointer.
  ownsEngine_ = SessionList().Add(*this);
}

TVDBSession::~TVDBSession() {
  Deactivate();
  // Walks a copy, as detaching may change databases_. The databases may outlive the session and
  // must not keep a pointer to it.
  for (TSessionDatabase* database : std::vector(databases_)) database->DetachFromSession();
  // The list is gone when a session outlives FinalizeSessions.
  if (sessionList) {
    sessionList->ReleaseAutoSessionNumber(autoSessionNumber_);
    sessionList->Remove(*this);
  }
}

// ---- Activation ----

void TVDBSession::SetActive(bool active) {
  if (active) {
    Activate();
  } else {
    Deactivate();
  }
}

void TVDBSession::Activate() {
  if (Active()) return;
  std::lock_guard guard(SessionList().SessionLock());
  // Runs before the name check and before the settings are copied, so the handler can still supply
  // the name and change settings.
  if (OnStartup) OnStartup(*this);
  if (sessionName_.empty()) DatabaseError(messages::kSessionNameMissing);
  // The default session comes first, since it starts the engine library that the other engine
  // sessions need.
  if (this != &DefaultSession()) DefaultSession().Activate();
  if (ownsEngine_) {
    engine::InitializeEngine();
    engineSession_ = &engine::GetEngine();
  } else {
    ownEngineSession_ = engine::CreateDataSession(false);
    engineSession_ = ownEngineSession_.get();
  }
  try {
    CopySettingsToEngine();
  } catch (...) {
    // Undoes the half-done activation, so a later attempt starts from the beginning.
    Deactivate();
    throw;
  }
}

// The engine's sessions are local from creation (CreateDataSession(false)), so nothing marks them.
void TVDBSession::CopySettingsToEngine() {
  // An empty folder keeps the engine's private folder: temporary tables never land in the
  // working folder.
  engineSession_->SetPrivateDirectory(
      privateDir_.empty() ? engine::EnginePrivateFolder()
                          : std::string(engine::LeftChars(privateDir_, kShortTextCapacity)));
  // Setters called on an inactive session only store their values, so activation has to hand these
  // over to the new engine session.
  engineSession_->SetStrictChangeDetection(strictChangeDetection_);
  engineSession_->SetForceBufferFlush(forceBufferFlush_);
  engineSession_->SetLockRetryCount(lockRetryCount_);
  engineSession_->SetLockWaitTime(lockWaitTime_);
  engineSession_->SetLockProtocol(static_cast<uint8_t>(lockProtocol_));
  engineSession_->SetProgressSteps(progressSteps_);
  engineSession_->SetDataBufferSize(RecordBufferSize());
  engineSession_->SetDataBufferCount(RecordBufferCount());
  engineSession_->SetIndexBufferSize(IndexBufferSize());
  engineSession_->SetBlobBufferSize(BlobBufferSize());
  engineSession_->SetBlobBufferCount(BlobBufferCount());
}

void TVDBSession::Deactivate() {
  if (!Active()) return;
  std::lock_guard guard(SessionList().SessionLock());
  if (ownsEngine_) {
    // The other sessions' engine sessions and directories live on the engine library; they go
    // before it stops, never after.
    const std::vector<TVDBSession*> sessions = SessionList().Sessions();
    for (auto session = sessions.rbegin(); session != sessions.rend(); ++session) {
      if (*session != this) (*session)->Deactivate();
    }
  }
  // Deactivating the other sessions moved the current engine session to the default one's, and the
  // databases closed next belong to this session.
  MakeEngineSessionCurrent();
  // Must precede the end of the engine session, which the open directories depend on.
  CloseDatabases();
  if (ownsEngine_) {
    engine::FinalizeEngine();
    SessionList().currentEngineSession_ = nullptr;
  } else {
    ownEngineSession_.reset();
    // The engine session just destroyed must not stay current.
    SessionList().currentEngineSession_ = DefaultSession().Handle();
  }
  engineSession_ = nullptr;
}

void TVDBSession::MakeEngineSessionCurrent() {
  SessionList().currentEngineSession_ = engineSession_;
}

void TVDBSession::CloseDatabases() {
  // Goes from the last to the first and checks the index each time. If closing the third of three
  // databases also removes the second, index 2 exceeds the new size of 1 and is skipped, and index
  // 1 still gets closed.
  for (std::size_t i = databases_.size(); i > 0; --i) {
    if (i > databases_.size()) continue;  // closing one may have removed others
    TSessionDatabase& database = *databases_[i - 1];
    // A temporary database already in its destructor is only closed, as freeing it would delete it
    // twice.
    if (database.Temporary() && !database.Destroying()) {
      FreeTemporaryDatabase(database);
    } else {
      database.Close();
    }
  }
}

// ---- Names ----

void TVDBSession::SetAutoSessionName(bool value) {
  if (value == autoSessionName_) return;
  if (value) {
    CheckInactive();
    if (Owner() != nullptr) {
      for (TComponent* sibling : Owner()->Components()) {
        if (sibling != this && dynamic_cast<TVDBSession*>(sibling) != nullptr) {
          DatabaseError(messages::kAutoSessionExclusive);
        }
      }
    }
    // The number has to be known before NameAutomatically builds the name from it.
    autoSessionNumber_ = SessionList().TakeAutoSessionNumber();
    autoSessionName_ = true;
    NameAutomatically();
  } else {
    // The session keeps its last automatic name; only the number becomes free for others.
    SessionList().ReleaseAutoSessionNumber(autoSessionNumber_);
    autoSessionNumber_ = -1;
    autoSessionName_ = false;
  }
}

void TVDBSession::SetName(std::string_view name) {
  TComponent::SetName(name);
  // The session name is built from the component name, so it follows a rename.
  if (autoSessionName_) NameAutomatically();
}

void TVDBSession::NameAutomatically() {
  // Lets SetSessionName accept the change, which it otherwise refuses while automatic naming is
  // on. A component "Main" with number 0 becomes "Main_1". The flag must be reset on failure too,
  // or later outside changes would pass.
  renaming_ = true;
  try {
    SetSessionName(Name() + "_" + std::to_string(autoSessionNumber_ + 1));
  } catch (...) {
    renaming_ = false;
    throw;
  }
  renaming_ = false;
  if (Owner() == nullptr) return;
  // Walks a copy, so changes to the owner's list while components switch sessions do not disturb
  // the loop.
  for (TComponent* component : std::vector(Owner()->Components())) TakeOver(*component);
}

void TVDBSession::TakeOver(TComponent& component) {
  if (auto* dataSet = dynamic_cast<TVDBDBDataSet*>(&component)) {
    // The comparison matters: SetSessionName raises on an open dataset even when the name is the
    // same, and so does the one below for an open database.
    if (dataSet->SessionName() != sessionName_) dataSet->SetSessionName(sessionName_);
  } else if (auto* database = dynamic_cast<TVDBDatabase*>(&component)) {
    if (database->SessionName() != sessionName_) database->SetSessionName(sessionName_);
  }
}

void TVDBSession::Notification(TComponent& component, TOperation operation) {
  // Catches components added to the same owner after the session was named; those present earlier
  // were taken over by NameAutomatically.
  if (operation == TOperation::opInsert && autoSessionName_ && &component != this &&
      component.Owner() == Owner()) {
    TakeOver(component);
  }
}

void TVDBSession::CheckInactive() const {
  if (Active()) DatabaseError(messages::kSessionActive);
}

void TVDBSession::SetSessionName(std::string_view name) {
  if (autoSessionName_ && !renaming_) DatabaseError(messages::kAutoSessionActive);
  CheckInactive();
  if (!name.empty()) {
    const TVDBSession* holder = SessionList().FindSession(name);
    // Giving a session its own name again is allowed. The lookup ignores case, so "main" clashes
    // with another session's "MAIN". An empty name is accepted here but stops Activate.
    if (holder != nullptr && holder != this) {
      DatabaseErrorFmt(messages::kDuplicateSessionName, name);
    }
  }
  sessionName_ = name;
}

// ---- Settings ----

template <class Value, class Apply>
void TVDBSession::ChangeSetting(Value& setting, Value value, Apply apply) {
  // An inactive session just stores the value for its next activation. An active one passes it to
  // the engine only when it differs, and stores it first, since SetPrivateDir's `apply` reads the
  // field rather than a parameter.
  if (!Active()) {
    setting = value;
    return;
  }
  TSessionLock lock(*this);
  if (setting == value) return;
  setting = value;
  apply(*engineSession_);
}

void TVDBSession::SetForceBufferFlush(bool value) {
  ChangeSetting(forceBufferFlush_, value,
                [value](engine::TDataSession& engine) { engine.SetForceBufferFlush(value); });
}

void TVDBSession::SetStrictChangeDetection(bool value) {
  ChangeSetting(strictChangeDetection_, value,
                [value](engine::TDataSession& engine) { engine.SetStrictChangeDetection(value); });
}

void TVDBSession::SetLockRetryCount(uint8_t value) {
  ChangeSetting(lockRetryCount_, value,
                [value](engine::TDataSession& engine) { engine.SetLockRetryCount(value); });
}

void TVDBSession::SetLockWaitTime(uint16_t milliseconds) {
  ChangeSetting(lockWaitTime_, milliseconds, [milliseconds](engine::TDataSession& engine) {
    engine.SetLockWaitTime(milliseconds);
  });
}

void TVDBSession::SetLockProtocol(TLockProtocol value) {
  ChangeSetting(lockProtocol_, value, [value](engine::TDataSession& engine) {
    engine.SetLockProtocol(static_cast<uint8_t>(value));
  });
}

void TVDBSession::SetPrivateDir(std::string_view directory) {
  ChangeSetting(privateDir_, std::string(directory), [this](engine::TDataSession& engine) {
    engine.SetPrivateDirectory(
        privateDir_.empty() ? engine::EnginePrivateFolder()
                            : std::string(engine::LeftChars(privateDir_, kShortTextCapacity)));
  });
}

void TVDBSession::SetProgressSteps(uint16_t steps) {
  // Values above 100 are ignored without an error; 100 itself is accepted.
  if (steps > 100) return;
  ChangeSetting(progressSteps_, steps,
                [steps](engine::TDataSession& engine) { engine.SetProgressSteps(steps); });
}

// ---- The session lock ----

void TVDBSession::LockSession() {
  // Nested calls only count. Three nested locks bring the depth to 3 with the mutex taken once
  // here, and the third unlock releases it.
  if (lockDepth_ > 0) {
    ++lockDepth_;
    return;
  }
  std::recursive_mutex& lock = SessionList().SessionLock();
  lock.lock();
  try {
    // Takes the same mutex again, which works because it is recursive. If activation fails, the
    // mutex must be released here, since the depth is still 0 and UnlockSession would do nothing.
    Activate();
  } catch (...) {
    lock.unlock();
    throw;
  }
  MakeEngineSessionCurrent();
  lockDepth_ = 1;
}

void TVDBSession::UnlockSession() {
  // An unlock without a matching lock is ignored.
  if (lockDepth_ == 0) return;
  if (--lockDepth_ == 0) SessionList().SessionLock().unlock();
}

// ---- Databases ----

void TVDBSession::AddDatabase(TSessionDatabase& database) {
  // Order counts: lookups by name return the first match, and CloseDatabases starts at the end.
  databases_.push_back(&database);
  NotifyDatabaseEvent(TDatabaseEvent::kAdded, database);
}

void TVDBSession::RemoveDatabase(TSessionDatabase& database) {
  std::erase(databases_, &database);
  NotifyDatabaseEvent(TDatabaseEvent::kRemoved, database);
}

void TVDBSession::NotifyDatabaseEvent(TDatabaseEvent event, TSessionDatabase& database) {
  if (OnDatabaseEvent) OnDatabaseEvent(event, database);
}

TSessionDatabase& TVDBSession::OpenDatabase(std::string_view name, const TComponent* owner) {
  TSessionLock lock(*this);
  TSessionDatabase* database = nullptr;
  // A shared-handle database with the dataset's own owner wins over others of that name, so forms
  // that each carry a database of the same name use their own. Failing that, the first of that
  // name in the session is taken, and only then is a temporary one made.
  for (TSessionDatabase* candidate : databases_) {
    if (candidate->Owner() == owner && candidate->HandleShared() &&
        platform::EqualsNoCase(candidate->DatabaseName(), name)) {
      database = candidate;
      break;
    }
  }
  if (database == nullptr) database = FindDatabase(name);
  if (database == nullptr) {
    // Without a database component the name itself serves as the folder: "data/orders" opens that
    // folder, while "Memory" in any case gives the in-memory database.
    const std::string_view directory =
        platform::EqualsNoCase(name, kMemoryDatabaseName) ? "" : name;
    temporaryDatabases_.push_back(
        TVDBDatabase::MakeTemporary(*this, name, directory, keepConnections_));
    database = temporaryDatabases_.back().get();
    try {
      database->Open();
    } catch (...) {
      // Nobody uses the database yet, so no later CloseDatabase would free it.
      FreeTemporaryDatabase(*database);
      throw;
    }
  } else {
    database->Open();
  }
  // Counted only after opening succeeded, so a failed open leaves no use to give back.
  ++database->useCount_;
  return *database;
}

void TVDBSession::CloseDatabase(TSessionDatabase& database) {
  // The count may be zero already, because closing a database clears it. From 2 the call leaves 1
  // and the database stays open; from 1 it closes, unless KeepConnection is set.
  if (database.useCount_ > 0) --database.useCount_;
  if (database.useCount_ > 0 || database.KeepConnection()) return;
  if (!database.Temporary()) {
    database.Close();
  } else if (!database.Destroying()) {
    FreeTemporaryDatabase(database);
  }
}

void TVDBSession::FreeTemporaryDatabase(TSessionDatabase& database) {
  // The database's destruction closes it and removes it from databases_.
  std::erase_if(temporaryDatabases_,
                [&database](const auto& owned) { return owned.get() == &database; });
}

TSessionDatabase* TVDBSession::FindDatabase(std::string_view name) const {
  for (TSessionDatabase* database : databases_) {
    if (platform::EqualsNoCase(database->DatabaseName(), name)) return database;
  }
  return nullptr;
}

// Finds a directory that another database of this name may take over, hence only open databases
// that share their handle count.
engine::TDataDirectory* TVDBSession::FindOpenDirectory(std::string_view name) const {
  for (TSessionDatabase* database : databases_) {
    if (database->HandleShared() && database->Handle() != nullptr &&
        platform::EqualsNoCase(database->DatabaseName(), name)) {
      return database->Handle();
    }
  }
  return nullptr;
}

// ---- Passwords ----

void TVDBSession::AddPassword(std::string_view password) {
  TSessionLock lock(*this);
  engineSession_->AddPassword(engine::LeftChars(password, kShortTextCapacity));
}

void TVDBSession::RemovePassword(std::string_view password) {
  TSessionLock lock(*this);
  // Cut just as in AddPassword; otherwise a longer password would not match the one that was
  // added.
  engineSession_->RemovePassword(engine::LeftChars(password, kShortTextCapacity));
}

void TVDBSession::RemoveAllPasswords() {
  TSessionLock lock(*this);
  engineSession_->RemoveAllPasswords();
}

bool TVDBSession::PasswordCallback() {
  // A handler replaces the dialog entirely, and leaving its flag untouched means the open is not
  // continued.
  if (OnPassword) {
    bool continueOpen = false;
    OnPassword(*this, continueOpen);
    return continueOpen;
  }
  return ShowSessionPasswordDialog(*this);
}

// ---- The unit ----

void InitializeSessions() {
  if (sessionList) return;
  // A program that ends without FinalizeSessions still ends the sessions while the engine's
  // process-wide objects live: handlers registered now run before the static destructors of every
  // unit that started before, the engine's among them.
  // The engine's object pools are made on first use, and what is made after the handler is
  // registered is destroyed before it runs: made now, the pools outlive the cursors it closes.
  engine::IdleRecordsBitmapCount();
  engine::IdleExpTokenCount();
  // Being static, the handler is registered once, even when sessions are initialized again after
  // FinalizeSessions.
  static const bool endsAtExit =
      std::atexit([] { platform::LogIfItFails([] { FinalizeSessions(); }); }) == 0;
  (void)endsAtExit;
  // The list must exist before the default session, whose constructor joins it. Joining first also
  // makes that session the owner of the engine.
  sessionList = std::make_unique<TVDBSessionList>();
  defaultSession = std::make_unique<TVDBSession>();
  defaultSession->SetSessionName(kDefaultSessionName);
}

namespace {

// The program's end may come while windows still show the datasets (exit() from inside the event
// loop, when the display goes away): closing a dataset then must not tell its controls, whose
// toolkit may be half torn down already. Their controls stay disabled; the datasets are not used
// again.
void SilenceDataSets(const std::vector<TVDBSession*>& sessions) {
  for (const TVDBSession* session : sessions) {
    for (TSessionDatabase* database : session->Databases()) {
      const auto* vdbDatabase = dynamic_cast<const TVDBDatabase*>(database);
      if (vdbDatabase == nullptr) continue;
      for (TVDBDBDataSet* dataSet : vdbDatabase->DataSets()) dataSet->DisableControls();
    }
  }
}

}  // namespace

void FinalizeSessions() {
  if (!sessionList) return;
  const std::vector<TVDBSession*> sessions = sessionList->Sessions();
  SilenceDataSets(sessions);
  // Newest first, so the engine's owner, which joined first, is deactivated last.
  for (auto session = sessions.rbegin(); session != sessions.rend(); ++session) {
    (*session)->SetActive(false);
  }
  // Its destructor still takes itself off the list, so the list goes after it.
  defaultSession.reset();
  sessionList.reset();
}

// Valid only between InitializeSessions and FinalizeSessions, as is DefaultSession; outside that
// span the pointer is null.
TVDBSessionList& SessionList() { return *sessionList; }

TVDBSession& DefaultSession() { return *defaultSession; }

void SetSessionPasswordDialog(TSessionPasswordDialog dialog) { passwordDialog = std::move(dialog); }

bool ShowSessionPasswordDialog(TVDBSession& session) {
  // Without an installed dialog the answer is false, as if the user had declined.
  return passwordDialog ? passwordDialog(session) : false;
}

}  // namespace tuvaro::dataset
