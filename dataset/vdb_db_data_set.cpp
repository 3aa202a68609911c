/*
 * Ties a dataset to a database found by name and holds it while at least one use flag is set. The
 * first flag set asks the session for the database and joins its dataset list; clearing the last
 * one leaves the list and gives the use back to the session. Opening the cursor sets a flag and
 * closing it clears that flag, so an ordinary open and close drives the whole exchange.
 */
#include "dataset/vdb_db_data_set.h"

#include <stdexcept>

#include "dataset/database_error.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_session.h"
#include "engine/base/path_names.h"

namespace tuvaro::dataset {

// A dynamic_cast to TVDBDBDataSet, as TVDBSession::TakeOver makes, succeeds only once this
// constructor runs, hence the call here.
TVDBDBDataSet::TVDBDBDataSet(TComponent* owner) : TVDBDataSet(owner) { AnnounceInsertion(); }

TVDBDBDataSet::~TVDBDBDataSet() {
  if (database_ != nullptr) {
    dbFlags_.reset();
    ReleaseDatabase();
  }
}

void TVDBDBDataSet::SetDatabaseName(std::string_view name) {
  const std::string normalized = engine::NormalizePathDelimiters(name);
  if (normalized == databaseName_) return;
  CheckInactive();
  DatabaseNameChanging();
  // A closed dataset can still hold its database through another flag, such as the one for table
  // maintenance.
  if (database_ != nullptr) DatabaseError(messages::kDatabaseOpen);
  databaseName_ = normalized;
  DatabaseNameChanged();
  DataEvent(TDataEvent::dePropertyChange);
}

void TVDBDBDataSet::SetSessionName(std::string_view name) {
  CheckInactive();
  if (name != sessionName_) SessionNameChanging();
  sessionName_ = name;
  DataEvent(TDataEvent::dePropertyChange);
}

void TVDBDBDataSet::Disconnect() { Close(); }

void TVDBDBDataSet::SetDBFlag(int flag, bool value) {
  if (dbFlags_.test(flag) == value) return;
  if (value) {
    if (dbFlags_.none()) {
      TVDBDatabase& database = AcquireDatabase();
      database.AddDataSet(*this);
      database_ = &database;
    }
    // Set last: when acquiring throws, the flag stays clear and a later call tries again.
    dbFlags_.set(flag);
  } else {
    dbFlags_.reset(flag);
    if (dbFlags_.none()) ReleaseDatabase();
  }
}

TVDBDatabase& TVDBDBDataSet::AcquireDatabase() {
  // A database component made under DefaultSession but naming this dataset's session moves there
  // first, so the dataset finds it rather than a temporary one.
  TVDBSession* named = SessionList().FindSession(sessionName_);
  if (named != nullptr && named->FindDatabase(databaseName_) == nullptr) {
    auto* moving = dynamic_cast<TVDBDatabase*>(DefaultSession().FindDatabase(databaseName_));
    if (moving != nullptr) moving->AttachToNamedSession();
  }
  TVDBSession& session = SessionList().GetSession(sessionName_);
  TSessionDatabase& opened = session.OpenDatabase(databaseName_, Owner());
  auto* database = dynamic_cast<TVDBDatabase*>(&opened);
  if (database == nullptr) {
    session.CloseDatabase(opened);
    throw std::logic_error("a session database is not a database component");
  }
  return *database;
}

void TVDBDBDataSet::ReleaseDatabase() {
  TVDBDatabase* database = database_;
  // Emptied first, because CloseDatabase may destroy a temporary database; the local pointer must
  // not be used after that call.
  database_ = nullptr;
  database->RemoveDataSet(*this);
  if (database->Session() != nullptr && !database->Closing()) {
    database->Session()->CloseDatabase(*database);
  }
}

void TVDBDBDataSet::OpenCursor() {
  SetDBFlag(kFlagOpen, true);
  TVDBDataSet::OpenCursor();
}

void TVDBDBDataSet::CloseCursor() {
  TVDBDataSet::CloseCursor();
  SetDBFlag(kFlagOpen, false);
}

}  // namespace tuvaro::dataset
