#pragma once

// A statement on a database folder "/db/" that parses SQL texts, with helpers that give the
// master query in the compact form of query_printer.h or the message of a failed parse.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "engine/base/engine_error.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "sql/query_printer.h"
#include "sql/query_statement.h"

namespace tuvaro::sql::testing {

class SqlParserTest : public ::testing::Test {
 protected:
  SqlParserTest() : directory_(session_) { directory_.SetDirectory("/db/"); }

  TQueryStatement& Parse(std::string_view text) {
    statement_ = std::make_unique<TQueryStatement>(directory_);
    statement_->ParseFirstStatement(text);
    return *statement_;
  }

  std::string Print(std::string_view text) { return PrintQuery(Parse(text).MasterQuery()); }

  // The message of the SQL error `text` raises; "no error" when it parses.
  std::string Error(std::string_view text) {
    try {
      Parse(text);
    } catch (const engine::EVDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), engine::VDB_SQLPARSE) << text;
      return error.ErrorMessage();
    }
    return "no error";
  }

  engine::TDataSession session_{false};
  engine::TDataDirectory directory_;
  std::unique_ptr<TQueryStatement> statement_;
};

struct TParseCase {
  const char* Sql;
  const char* Expected;  // the printed master query, or the error message
};

}  // namespace tuvaro::sql::testing
