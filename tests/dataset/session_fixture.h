#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "dataset/session_database.h"
#include "dataset/vdb_session.h"
#include "engine/tables/data_session.h"

namespace tuvaro::dataset::testing {

// A database component reduced to what its session relies on: it joins its session at creation,
// opens and closes an engine directory under the session lock, and leaves the session when
// destroyed. BeforeConnect runs before each open, as the database component's event does.
class TTestDatabase : public TSessionDatabase {
 public:
  TTestDatabase(TVDBSession& session, TComponent* owner, std::string_view name,
                std::string_view directory = {})
      : TSessionDatabase(owner), session_(&session), directory_(directory) {
    databaseName_ = name;
    session_->AddDatabase(*this);
  }
  ~TTestDatabase() override {
    destroying_ = true;
    Close();
    if (session_ != nullptr) session_->RemoveDatabase(*this);
  }

  void SetTemporary(bool temporary) { temporary_ = temporary; }
  void SetHandleShared(bool shared) { handleShared_ = shared; }
  void SetKeepConnection(bool keep) { keepConnection_ = keep; }
  const std::string& Directory() const { return directory_; }
  TVDBSession* Session() const { return session_; }

  engine::TDataDirectory* Handle() const override { return handle_; }
  void Open() override {
    if (handle_ != nullptr) return;
    if (BeforeConnect) BeforeConnect();
    TSessionLock lock(*session_);
    handle_ = session_->Handle()->OpenDirectory(databaseName_, directory_, false);
    session_->NotifyDatabaseEvent(TDatabaseEvent::kOpened, *this);
  }
  void Close() override {
    if (handle_ == nullptr) return;
    session_->NotifyDatabaseEvent(TDatabaseEvent::kClosing, *this);
    session_->Handle()->CloseDirectory(handle_, false);
    handle_ = nullptr;
    useCount_ = 0;
  }
  void DetachFromSession() override {
    Close();
    session_ = nullptr;
  }

  std::function<void()> BeforeConnect;

 private:
  TVDBSession* session_;
  std::string directory_;
  engine::TDataDirectory* handle_ = nullptr;
};

// The sessions unit started for each test.
class SessionFixture : public ::testing::Test {
 protected:
  void SetUp() override { InitializeSessions(); }
  void TearDown() override {
    FinalizeSessions();
    SetSessionPasswordDialog(nullptr);
  }
};

}  // namespace tuvaro::dataset::testing
