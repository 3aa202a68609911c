#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/session_database.h"
#include "dataset/vdb_session.h"

namespace tuvaro::dataset {

class TVDBDBDataSet;
class TVDBDatabase;

using TDatabaseNotifyHandler = std::function<void(TVDBDatabase& sender)>;

// One engine database directory (a folder of table files, or the in-memory database "Memory")
// named for the datasets of one session: opens and closes it as an engine directory, runs
// transactions on it and keeps the datasets that use it, which it closes before it closes.
// Owned by its creator, or by its session when the session made it on demand (temporary). Its
// session is the owner when that is a TVDBSession, else DefaultSession. Main thread only.
class TVDBDatabase : public TSessionDatabase {
 public:
  // Joins the session (see above) with KeepConnection set.
  explicit TVDBDatabase(TComponent* owner = nullptr);
  // The database a session makes for a name no database component has: owned by `session`,
  // temporary, named `name`, on `directory` (empty for the in-memory database).
  static std::unique_ptr<TVDBDatabase> MakeTemporary(TVDBSession& session, std::string_view name,
                                                     std::string_view directory,
                                                     bool keepConnection);
  // Closes the database and leaves its session.
  ~TVDBDatabase() override;

  std::string_view EngineVersion() const { return TVDBSession::kEngineVersion; }

  bool Connected() const { return handle_ != nullptr; }
  // True opens, false closes; see Open and Close.
  void SetConnected(bool connected);

  // '\' becomes '/'. Raises on an open database; for a persistent database, on a name holding a
  // folder separator ("Database name %s is not valid.") or one another database of the session
  // has, unless both share handles ("Database name %s already exists."). An unused temporary
  // database of that name is freed instead.
  void SetDatabaseName(std::string_view name);
  const std::string& Directory() const { return directory_; }
  // '\' becomes '/'. Raises on an open database.
  void SetDirectory(std::string_view directory);
  const std::string& RemoteDatabase() const { return remoteDatabase_; }
  void SetRemoteDatabase(std::string_view name) { remoteDatabase_ = name; }
  void SetHandleShared(bool value) { handleShared_ = value; }
  // False closes the database when nobody uses it.
  void SetKeepConnection(bool value);
  const std::string& SessionName() const { return sessionName_; }
  // Raises on an open database. Moves the database to the session of that name (a missing one
  // leaves it where it is); a name clash there clears DatabaseName and raises.
  void SetSessionName(std::string_view name);
  // The session the database belongs to; nullptr once that session was destroyed.
  TVDBSession* Session() const { return session_; }
  // Moves the database to the session SessionName names, when that exists and differs; a name
  // clash there clears DatabaseName and raises.
  void AttachToNamedSession();

  // Called before each opening.
  TDatabaseNotifyHandler BeforeConnect;

  // Transactions over the directory's tables. Each raises on a closed database; StartTransaction
  // when one runs already ("Database %s already has an active transaction."), Commit and
  // Rollback when none runs ("Database %s has no active transaction."). `flush` writes the
  // changes through to the disk.
  virtual void StartTransaction();
  virtual void Commit(bool flush);
  virtual void Rollback();
  bool InTransaction() const { return handle_ != nullptr && DirectoryInTransaction(); }

  // The datasets using the database, in the order they came.
  const std::vector<TVDBDBDataSet*>& DataSets() const { return dataSets_; }
  // Called by a dataset as it starts and stops using the database.
  void AddDataSet(TVDBDBDataSet& dataSet);
  void RemoveDataSet(TVDBDBDataSet& dataSet);

  engine::TDataDirectory* Handle() const override { return handle_; }
  // Opens the engine directory (nothing when open): BeforeConnect, the session's activation, then
  // another shared-handle database's directory or the engine's. Raises EDatabaseError for a
  // missing name or session, EVDBEngineError from the engine; the database then stays closed.
  void Open() override;
  // Closes every dataset (the last first) and every database that took this one's directory,
  // then the engine directory (nothing when closed).
  void Close() override;
  // True while Close runs: the datasets it disconnects hand back no use of their own, since
  // closing clears the use count.
  bool Closing() const { return closing_; }
  void DetachFromSession() override;

 private:
  TVDBDatabase(TVDBSession& session, bool temporary);

  void CheckInactive() const;
  void CheckActive() const;
  bool DirectoryInTransaction() const;
  void CloseDataSets();
  void CloseTakersOfHandle();
  // Leaves the current session and joins `session`, checking the name there.
  void AttachTo(TVDBSession& session);
  // Raises when another database of the session holds `name`, unless both share handles; frees
  // an unused temporary one of that name instead.
  void CheckNameIsFree(std::string_view name);

  TVDBSession* session_ = nullptr;
  std::string sessionName_;
  std::string directory_;
  std::string remoteDatabase_;
  std::vector<TVDBDBDataSet*> dataSets_;
  engine::TDataDirectory* handle_ = nullptr;
  // The directory belongs to another shared-handle database, which alone opens and closes it.
  bool handleTaken_ = false;
  bool closing_ = false;
};

}  // namespace tuvaro::dataset
