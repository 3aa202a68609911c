#pragma once

// A table's index file on a started engine for the index tests: the table stand-in the files
// need, an index file (memory or disk) and a context whose change check really rereads the
// header counter.

#include <memory>
#include <string>

#include "engine/storage/index_context.h"
#include "engine/storage/index_file.h"
#include "engine/tables/engine_library.h"
#include "test_table_owner.h"

namespace tuvaro::engine::testing {

// The change check of a cursor: another session's header write drops the caches. A session with
// unwritten header changes holds the write lock, so nobody else can have changed the file.
class TChangeCheckingContext : public TIndexContext {
 public:
  explicit TChangeCheckingContext(TIndexFile& file) : file_(file) {}
  bool CheckForChanges() override {
    if (file_.HeaderChanged() || !file_.CheckHeaderChanged()) return false;
    file_.ClearPageCache(false);
    return true;
  }

 private:
  TIndexFile& file_;
};

inline TIndexDescriptor MakeIndexDefinition(const std::string& name, uint16_t keySize, bool unique,
                                            uint8_t compression, uint16_t field = 1) {
  TIndexDescriptor definition;
  definition.SetName(name);
  definition.SetKeySize(keySize);
  definition.SetUnique(unique);
  definition.SetCompression(compression);
  definition.SetFieldCount(1);
  definition.SetFieldNumber(0, field);
  return definition;
}

}  // namespace tuvaro::engine::testing
