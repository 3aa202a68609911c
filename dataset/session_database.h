#pragma once

#include <string>
#include <string_view>

#include "dataset/component.h"

namespace tuvaro::engine {
class TDataDirectory;
}

namespace tuvaro::dataset {

class TVDBSession;

// A database component as its session keeps it: the name by which datasets find it, whether it
// may share its open directory with a same-named database, whether it stays open while unused,
// whether the session made it on demand (temporary), and how many users the session counted.
// The database component derives from it and adds its properties' rules. Main thread only.
class TSessionDatabase : public TComponent {
 public:
  using TComponent::TComponent;

  const std::string& DatabaseName() const { return databaseName_; }
  bool HandleShared() const { return handleShared_; }
  bool KeepConnection() const { return keepConnection_; }
  bool Temporary() const { return temporary_; }
  int UseCount() const { return useCount_; }
  // True once the component's destruction has begun; its session then never frees it.
  bool Destroying() const { return destroying_; }

  // The open engine directory; nullptr while the database is closed.
  virtual engine::TDataDirectory* Handle() const = 0;
  // Opens the engine directory (nothing when open); raises EDatabaseError or EVDBEngineError.
  virtual void Open() = 0;
  // Closes the directory and clears the use count (nothing when closed).
  virtual void Close() = 0;
  // Its session is being destroyed: close and forget it.
  virtual void DetachFromSession() = 0;

 protected:
  std::string databaseName_;
  bool handleShared_ = false;
  bool keepConnection_ = true;
  bool temporary_ = false;
  bool destroying_ = false;
  int useCount_ = 0;

 private:
  friend class TVDBSession;
};

}  // namespace tuvaro::dataset
