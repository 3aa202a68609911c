#pragma once

#include <bitset>
#include <string>
#include <string_view>

#include "dataset/vdb_data_set.h"

namespace tuvaro::dataset {

class TVDBDatabase;
class TVDBSession;

// The common base of the table and query components: binds a dataset to a database and a session
// by name, and holds that database open while any use flag is set, so the database is acquired
// from its session on first use and handed back with the last flag. Main thread only.
class TVDBDBDataSet : public TVDBDataSet {
 public:
  // What a dataset needs its database for; each sets one use flag.
  enum TDBFlag : int {
    kFlagOpen = 0,
    kFlagTableMaintenance = 3,
    kFlagFieldDefs = 4,
    kFlagIndexDefs = 5,
  };
  static constexpr int kFlagCount = 16;

  explicit TVDBDBDataSet(TComponent* owner = nullptr);
  // Hands the database back when a flag is still set.
  ~TVDBDBDataSet() override;

  const std::string& DatabaseName() const { return databaseName_; }
  // '\' becomes '/'. Raises on an open dataset ("Cannot perform this operation on an open
  // dataset") and while the dataset holds its database ("Cannot perform this operation on an
  // open database."); then tells the data sources of the property change.
  void SetDatabaseName(std::string_view name);
  const std::string& SessionName() const { return sessionName_; }
  // Raises on an open dataset; then tells the data sources of the property change.
  void SetSessionName(std::string_view name);

  // The database while any use flag is set, else nullptr.
  TVDBDatabase* Database() const { return database_; }
  bool DBFlag(int flag) const { return dbFlags_.test(flag); }

  // Closes the dataset; called by its database as the database closes.
  virtual void Disconnect();
  // Sets or clears a use flag: the first flag set acquires the database (raising "Session name
  // %s is not valid." or what opening the database raises) and joins its dataset list; the last
  // flag cleared leaves the list and hands the database back to its session.
  virtual void SetDBFlag(int flag, bool value);

 protected:
  // Hooks of the table and query components around a change of DatabaseName: before the checks
  // (a query unprepares) and after the new name is stored (a table notes an in-memory database).
  virtual void DatabaseNameChanging() {}
  virtual void DatabaseNameChanged() {}
  // Before a changed SessionName is stored (a query unprepares).
  virtual void SessionNameChanging() {}

  // Holds the database while the cursor is open: flag 0 is set before the cursor opens and
  // cleared after it closes.
  void OpenCursor() override;
  void CloseCursor() override;

 private:
  TVDBDatabase& AcquireDatabase();
  void ReleaseDatabase();

  std::string databaseName_;
  std::string sessionName_;
  std::bitset<kFlagCount> dbFlags_;
  TVDBDatabase* database_ = nullptr;
};

}  // namespace tuvaro::dataset
