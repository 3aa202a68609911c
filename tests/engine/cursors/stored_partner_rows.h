#pragma once

// The live partner rows of a table as a crash test reads them back: by record ID, each with its
// checksum and what tells an announced change in it (URL, status, memos).

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "partner_rows.h"
#include "table_walker.h"

namespace tuvaro::engine::testing {

struct TStoredRow {
  uint64_t Checksum = 0;
  std::string Url;
  std::string Status;
  uint64_t MemoDigest = 0;
};

// The live rows of the open `cursor`'s table by record ID; the walker must find nothing amiss.
inline std::map<uint32_t, TStoredRow> StoredPartnerRows(TDataCursor& cursor) {
  TTableWalker walker(cursor);
  EXPECT_EQ(walker.Walk(), std::vector<std::string>{});
  std::map<uint32_t, TStoredRow> stored;
  for (const auto& [n, image] : walker.Live()) {
    TStoredRow& row =
        stored[static_cast<uint32_t>(IntegerOf(cursor, image.data(), partner::kAutoInc))];
    row.Checksum = partner::PartnerRowChecksum(cursor, image.data());
    row.Url = TextOf(cursor, image.data(), partner::kURL);
    row.Status = TextOf(cursor, image.data(), partner::kStatus);
    partner::TMemoTexts memos;
    if (partner::ReadMemoTexts(cursor, image.data(), memos)) {
      row.MemoDigest = partner::MemoDigest(memos);
    }
  }
  return stored;
}

}  // namespace tuvaro::engine::testing
