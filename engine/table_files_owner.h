#pragma once

// What the files of one table (index file, BLOB file) need from the table that owns them: its
// session's settings, the encryption flag, the transaction and files-written state, its field
// descriptors for index checks, and the names every engine error carries. The table implements
// it; tests may use it as it stands. Used by the table's thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/data_session.h"
#include "engine/engine_error.h"

namespace tuvaro::engine {

// A table field as index definitions see it; Number counts from 1.
struct TKeyFieldInfo {
  uint16_t Number = 0;
  std::string Name;
  uint8_t Type = 0;
  uint8_t SubType = 0;
  uint8_t KeySize = 0;  // key bytes of the field (8 for BCD, else its data size)
};

class TTableFilesOwner {
 public:
  explicit TTableFilesOwner(TDataSession& session) : session_(&session) {}
  virtual ~TTableFilesOwner() = default;

  TDataSession& Session() const { return *session_; }

  // The field numbered `number`, or nothing when the table has no such field.
  virtual std::optional<TKeyFieldInfo> FieldInfo(uint16_t number) const {
    for (const TKeyFieldInfo& field : fields_) {
      if (field.Number == number) return field;
    }
    return std::nullopt;
  }
  void SetFields(std::vector<TKeyFieldInfo> fields) { fields_ = std::move(fields); }

  bool Encrypted() const { return encrypted_; }
  void SetEncrypted(bool encrypted) { encrypted_ = encrypted; }
  bool InTransaction() const { return inTransaction_; }
  void SetInTransaction(bool inTransaction) { inTransaction_ = inTransaction; }
  // Set by every write to one of the table's files; the table clears it when it flushes.
  bool FilesWritten() const { return filesWritten_; }
  void SetFilesWritten(bool written) { filesWritten_ = written; }

  const std::string& TableName() const { return tableName_; }
  const std::string& DirectoryName() const { return directoryName_; }
  void SetNames(std::string tableName, std::string directoryName) {
    tableName_ = std::move(tableName);
    directoryName_ = std::move(directoryName);
  }

  // Engine error `code` naming the table, its directory and optionally an index or field.
  [[noreturn]] void Fail(uint16_t code, std::string index = {}, std::string field = {}) const {
    SignalEngineError(code, {.Database = directoryName_,
                             .Table = tableName_,
                             .Field = std::move(field),
                             .Index = std::move(index)});
  }

 private:
  TDataSession* session_;
  std::vector<TKeyFieldInfo> fields_;
  bool encrypted_ = false;
  bool inTransaction_ = false;
  bool filesWritten_ = false;
  std::string tableName_;
  std::string directoryName_;
};

}  // namespace tuvaro::engine
