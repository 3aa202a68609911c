/*
 * Opens a database's folder through its session and runs transactions on the resulting handle. A
 * database is listed in one session at a time, and Open moves it to the session its name calls
 * for. The handle is either its own or, with sharing on, taken from a database already open under
 * the same name; handleTaken_ tells which. Close first lets go of the datasets and of the
 * databases that took the handle, and closes the directory only when the handle is its own.
 */
#include "dataset/vdb_database.h"

#include <algorithm>

#include "dataset/database_error.h"
#include "dataset/vdb_db_data_set.h"
#include "dataset/vdb_session.h"
#include "engine/base/path_names.h"
#include "engine/base/string_routines.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "platform/ascii_case.h"

namespace tuvaro::dataset {
namespace {

// An owner that is no session, or no owner at all, leads to the default session.
TVDBSession& SessionOfOwner(TComponent* owner) {
  auto* session = dynamic_cast<TVDBSession*>(owner);
  return session != nullptr ? *session : DefaultSession();
}

// A name holding a folder separator is a path, not a database name.
bool IsPath(std::string_view name) { return name.find(engine::kPathDelimiter) != name.npos; }

}  // namespace

// ---- Creation and destruction ----

TVDBDatabase::TVDBDatabase(TComponent* owner) : TSessionDatabase(owner) {
  TVDBSession& session = SessionOfOwner(owner);
  session_ = &session;
  sessionName_ = session.SessionName();
  session.AddDatabase(*this);
  AnnounceInsertion();
}

// Does not enter the database in the session's list; MakeTemporary does so once name and directory
// are set, so that the session never lists it half made.
TVDBDatabase::TVDBDatabase(TVDBSession& session, bool temporary) : TSessionDatabase(&session) {
  temporary_ = temporary;
  session_ = &session;
  sessionName_ = session.SessionName();
}

std::unique_ptr<TVDBDatabase> TVDBDatabase::MakeTemporary(TVDBSession& session,
                                                          std::string_view name,
                                                          std::string_view directory,
                                                          bool keepConnection) {
  std::unique_ptr<TVDBDatabase> database(new TVDBDatabase(session, true));
  database->databaseName_ = engine::NormalizePathDelimiters(name);
  database->directory_ = engine::NormalizePathDelimiters(directory);
  database->keepConnection_ = keepConnection;
  session.AddDatabase(*database);
  return database;
}

TVDBDatabase::~TVDBDatabase() {
  destroying_ = true;
  // Closing needs the session for its event and for the engine call, so it comes before the
  // removal.
  Close();
  if (session_ != nullptr) session_->RemoveDatabase(*this);
}

void TVDBDatabase::DetachFromSession() {
  // Closed while the session is still known; afterwards the handle could not be given back.
  Close();
  session_ = nullptr;
  sessionName_.clear();
}

// ---- Properties ----

void TVDBDatabase::CheckInactive() const {
  if (Connected()) DatabaseError(messages::kDatabaseOpen);
}

void TVDBDatabase::CheckActive() const {
  if (!Connected()) DatabaseError(messages::kDatabaseClosed);
}

void TVDBDatabase::SetConnected(bool connected) {
  if (connected) {
    Open();
  } else {
    Close();
  }
}

void TVDBDatabase::SetDatabaseName(std::string_view name) {
  const std::string normalized = engine::NormalizePathDelimiters(name);
  // Setting the same name again is accepted even while connected.
  if (normalized == databaseName_) return;
  CheckInactive();
  // Only a temporary database may have a path as its name.
  if (!temporary_ && !normalized.empty() && IsPath(normalized)) {
    DatabaseErrorFmt(messages::kInvalidDatabaseName, normalized);
  }
  CheckNameIsFree(normalized);
  databaseName_ = normalized;
}

void TVDBDatabase::CheckNameIsFree(std::string_view name) {
  if (session_ == nullptr || name.empty()) return;
  // Goes through a copy, because freeing a temporary database changes the session's list. Names
  // are compared without regard to case, so Sales and SALES clash.
  for (TSessionDatabase* other : std::vector(session_->Databases())) {
    if (other == this || !platform::EqualsNoCase(other->DatabaseName(), name)) continue;
    // Sharing must be on in both databases for them to bear one name.
    if (other->HandleShared() && handleShared_) continue;
    // A temporary database that nobody uses gives way to the new name.
    if (other->Temporary() && other->UseCount() == 0) {
      session_->FreeTemporaryDatabase(*other);
      continue;
    }
    DatabaseErrorFmt(messages::kDuplicateDatabaseName, name);
  }
}

void TVDBDatabase::SetDirectory(std::string_view directory) {
  CheckInactive();
  directory_ = engine::NormalizePathDelimiters(directory);
}

void TVDBDatabase::SetKeepConnection(bool value) {
  keepConnection_ = value;
  // With no user left, nothing else would trigger the close, so it happens at once.
  if (!value && useCount_ == 0) Close();
}

void TVDBDatabase::SetSessionName(std::string_view name) {
  CheckInactive();
  sessionName_ = name;
  AttachToNamedSession();
}

void TVDBDatabase::AttachToNamedSession() {
  TVDBSession* named = SessionList().FindSession(sessionName_);
  // An unknown session name is no error at this point; Open looks the session up again.
  if (named != nullptr && named != session_) AttachTo(*named);
}

void TVDBDatabase::AttachTo(TVDBSession& session) {
  if (session_ != nullptr) session_->RemoveDatabase(*this);
  session_ = &session;
  session.AddDatabase(*this);
  try {
    CheckNameIsFree(databaseName_);
  } catch (const EDatabaseError&) {
    // The database stays in the new session but loses its clashing name, so no duplicate remains
    // there when the error reaches the caller.
    databaseName_.clear();
    throw;
  }
}

// ---- Opening and closing ----

void TVDBDatabase::Open() {
  if (Connected()) return;
  if (BeforeConnect) BeforeConnect(*this);
  if (databaseName_.empty() && !temporary_) DatabaseError(messages::kDatabaseNameMissing);
  TVDBSession& session = SessionList().GetSession(sessionName_);
  if (&session != session_) AttachTo(session);
  session.SetActive(true);
  if (handleShared_) {
    handle_ = session.FindOpenDirectory(databaseName_);
    if (handle_ != nullptr) {
      // Marks the handle as borrowed, so that Close leaves the directory open for its owner. No
      // opened event is sent on this path.
      handleTaken_ = true;
      return;
    }
  }
  {
    TSessionLock lock(session);
    // A path or an empty name is not passed as a name; the directory alone then says what to open.
    const std::string_view engineName =
        databaseName_.empty() || IsPath(databaseName_) ? std::string_view{} : databaseName_;
    handle_ =
        session.Handle()->OpenDirectory(engine::LeftChars(engineName, kShortTextCapacity),
                                        engine::LeftChars(directory_, kShortTextCapacity), false);
  }
  session.NotifyDatabaseEvent(TDatabaseEvent::kOpened, *this);
}

void TVDBDatabase::Close() {
  // Closing datasets or handling the event may lead back here; closing_ ends such a nested call at
  // once.
  if (!Connected() || closing_) return;
  closing_ = true;
  try {
    if (session_ != nullptr) session_->NotifyDatabaseEvent(TDatabaseEvent::kClosing, *this);
    CloseDataSets();
    // Must come before CloseDirectory, while the handle the takers hold is still good.
    if (!handleTaken_) CloseTakersOfHandle();
  } catch (...) {
    // The database stays connected, and a later Close can try again.
    closing_ = false;
    throw;
  }
  if (!handleTaken_ && session_ != nullptr && session_->Handle() != nullptr) {
    session_->Handle()->CloseDirectory(handle_, false);
  }
  handle_ = nullptr;
  handleTaken_ = false;
  useCount_ = 0;
  closing_ = false;
}

void TVDBDatabase::CloseDataSets() {
  while (!dataSets_.empty()) {
    TVDBDBDataSet& last = *dataSets_.back();
    last.Disconnect();
    // A dataset that failed to let go must not hold the loop.
    if (!dataSets_.empty() && dataSets_.back() == &last) dataSets_.pop_back();
  }
}

// A database that took this directory would keep a dangling handle; it closes first.
void TVDBDatabase::CloseTakersOfHandle() {
  if (session_ == nullptr) return;
  // A copy again, since closing a taker runs event handlers that may change the list.
  for (TSessionDatabase* other : std::vector(session_->Databases())) {
    auto* taker = dynamic_cast<TVDBDatabase*>(other);
    if (taker != nullptr && taker != this && taker->handleTaken_ && taker->handle_ == handle_) {
      taker->Close();
    }
  }
}

// ---- Transactions ----

bool TVDBDatabase::DirectoryInTransaction() const { return handle_->InTransaction(); }

void TVDBDatabase::StartTransaction() {
  CheckActive();
  // One transaction at a time per directory; the directory is asked, so one begun through a shared
  // handle counts too.
  if (DirectoryInTransaction()) DatabaseErrorFmt(messages::kTransactionActive, databaseName_);
  handle_->StartTransaction();
}

void TVDBDatabase::Commit(bool flush) {
  CheckActive();
  if (!DirectoryInTransaction()) DatabaseErrorFmt(messages::kNoTransaction, databaseName_);
  handle_->Commit(true, flush);
}

void TVDBDatabase::Rollback() {
  CheckActive();
  if (!DirectoryInTransaction()) DatabaseErrorFmt(messages::kNoTransaction, databaseName_);
  handle_->Rollback();
}

// ---- Datasets ----

void TVDBDatabase::AddDataSet(TVDBDBDataSet& dataSet) { dataSets_.push_back(&dataSet); }

// Does nothing for a dataset that is not listed, such as one CloseDataSets has already taken out.
void TVDBDatabase::RemoveDataSet(TVDBDBDataSet& dataSet) { std::erase(dataSets_, &dataSet); }

}  // namespace tuvaro::dataset
