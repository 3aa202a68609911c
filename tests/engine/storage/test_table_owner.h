#pragma once

// The table side of the table files for the engine tests (and the index benchmark): a plain
// state holder whose answers the tests steer.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/table_file_owner.h"
#include "engine/tables/data_session.h"

namespace tuvaro::engine::testing {

class TTestTableOwner : public TTableFileOwner {
 public:
  explicit TTestTableOwner(const TDataSession& session) : session_(&session) {}

  const TTableFileSettings& Session() const override { return *session_; }
  std::string TableName() const override { return Table; }
  std::string DirectoryName() const override { return Directory; }
  std::optional<TKeyFieldInfo> FieldInfo(uint16_t number) const override {
    for (const TKeyFieldInfo& field : Fields) {
      if (field.Number == number) return field;
    }
    return std::nullopt;
  }
  bool Encrypted() const override { return IsEncrypted; }
  void MarkFilesWritten() override { Written = true; }
  bool FilesWritten() const override { return Written; }
  void SetRecordCount(uint32_t count) override { RecordCount = count; }
  bool HoldsTransactionLock() const override { return TransactionLock; }
  bool KeepsChangesInCache() const override { return TransactionLock; }
  bool UsesInternalPrimaryIndex() const override { return InternalPrimary; }
  TReplyParams& RemoteReply() override { return *Reply; }

  std::string Table = "Partners";
  std::string Directory = "/data/";
  std::vector<TKeyFieldInfo> Fields;
  bool IsEncrypted = false;
  bool Written = false;
  bool TransactionLock = false;
  bool InternalPrimary = false;
  uint32_t RecordCount = 0;
  TReplyParams* Reply = nullptr;  // set by tests of the remote readers

 private:
  const TDataSession* session_;
};

}  // namespace tuvaro::engine::testing
