#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/value_layout.h"
#include "engine/cursors/data_cursor.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::EngineErrorOf;
using testing::IntegerOf;
using testing::TextOf;
using testing::TRow;

enum TValueField : uint16_t { kId = 1, kName, kCode, kCount, kDay, kStamp, kFlag, kMemo };

TTableDefinition ValuesDefinition() {
  TTableDefinition definition;
  definition.Fields = {DefinedField(kId, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                       DefinedField(kName, "Name", kTypeString, 6),
                       DefinedField(kCode, "Code", kTypeString, 6),
                       DefinedField(kCount, "Count", kTypeInteger),
                       DefinedField(kDay, "Day", kTypeDate),
                       DefinedField(kStamp, "Stamp", kTypeTimestamp),
                       DefinedField(kFlag, "Flag", kTypeBoolean),
                       DefinedField(kMemo, "Memo", kTypeBlob, 0, kSubTypeMemo)};
  definition.Fields[kCode - 1].CharCase = 2;  // upper case
  definition.Fields[kCount - 1].MinValue = "1";
  definition.Fields[kCount - 1].MaxValue = "99";
  definition.Fields[kDay - 1].DefaultValue = "current_date";
  definition.Fields[kStamp - 1].DefaultValue = "2001-02-03 04:05:06";
  definition.Fields[kFlag - 1].DefaultValue = "TRUE";
  definition.Fields[kMemo - 1].DefaultValue = "ignored";
  definition.Fields[kName - 1].Required = true;
  definition.Indexes = {TIndexDescriptor{}};
  return definition;
}

using FieldValuesTest = CursorTableTest;

TEST_F(FieldValuesTest, NewRecordsTakeTheDefaults) {
  auto cursor = CreateOpen("Values", ValuesDefinition(), true);
  std::vector<uint8_t> image(cursor->GetRecordSize(), 0xEE);
  cursor->InitRecord(image.data());
  int32_t today = 0;
  int32_t now = 0;
  CurrentLocalDateTime(today, now);
  bool isNull = true;
  int32_t day = 0;
  cursor->GetFieldValue(kDay, image.data(), isNull, reinterpret_cast<uint8_t*>(&day));
  EXPECT_FALSE(isNull);
  EXPECT_EQ(day, today);  // the keyword in lower case still means today
  double stamp = 0;
  cursor->GetFieldValue(kStamp, image.data(), isNull, reinterpret_cast<uint8_t*>(&stamp));
  EXPECT_EQ(stamp, MakeTimestamp(730519, 4 * 3600000 + 5 * 60000 + 6000));
  uint16_t flag = 0;
  cursor->GetFieldValue(kFlag, image.data(), isNull, reinterpret_cast<uint8_t*>(&flag));
  EXPECT_EQ(flag, 1);
  cursor->GetFieldValue(kMemo, image.data(), isNull, nullptr);
  EXPECT_TRUE(isNull);  // a default on a BLOB leaves it NULL
  cursor->GetFieldValue(kName, image.data(), isNull, nullptr);
  EXPECT_TRUE(isNull);
  cursor->GetFieldValue(kId, image.data(), isNull, nullptr);
  EXPECT_FALSE(isNull);  // the auto-increment field is never NULL
  EXPECT_EQ(IntegerOf(*cursor, image.data(), kId), 0);
}

// A text written into a string field of 6 characters and what is stored.
struct TStringCase {
  const char* what;
  std::string written;
  uint16_t field;
  std::string stored;
  bool isNull;
};

TEST_F(FieldValuesTest, StringsAreTrimmedCasedAndCutOnACharacterBoundary) {
  auto cursor = CreateOpen("Strings", ValuesDefinition(), true);
  const std::vector<TStringCase> cases = {
      {"blanks only", "    ", kName, "", true},
      {"trailing blanks", "ab  ", kName, "ab", false},
      {"upper case field", "abc", kCode, "ABC", false},
      {"too long", "abcdefgh", kName, "abcdef", false},
      // "abcd" and a two-byte character fill six bytes; a third would be cut in half.
      {"a character at the edge", "abcd\xC3\xA9", kName, "abcd\xC3\xA9", false},
      {"a character across the edge", "abcde\xC3\xA9", kName, "abcde", false},
      {"three bytes across the edge", "abcd\xE2\x82\xAC", kName, "abcd", false},
  };
  for (const TStringCase& c : cases) {
    SCOPED_TRACE(c.what);
    TRow row(*cursor);
    row.Text(c.field, c.written);
    bool isNull = false;
    cursor->GetFieldValue(c.field, row.data(), isNull, nullptr);
    EXPECT_EQ(isNull, c.isNull);
    EXPECT_EQ(TextOf(*cursor, row.data(), c.field), c.stored);
  }
}

TEST_F(FieldValuesTest, RequiredMinimumAndMaximumAreTestedBeforeAnyChange) {
  auto cursor = CreateOpen("Limits", ValuesDefinition(), true);
  TRow unnamed(*cursor);
  unnamed.Value<int32_t>(kCount, 5);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(unnamed.data(), false); }), VDB_REQDERR);
  TRow nullCount(*cursor);
  nullCount.Text(kName, "x").Null(kCount);  // NULL compares as 0
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(nullCount.data(), false); }), VDB_MINVALERR);
  TRow big(*cursor);
  big.Text(kName, "x").Value<int32_t>(kCount, 100);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(big.data(), false); }), VDB_MAXVALERR);
  TRow fine(*cursor);
  fine.Text(kName, "x").Value<int32_t>(kCount, 99);
  cursor->AppendRecord(fine.data(), true);
  EXPECT_EQ(cursor->GetRecordCount(), 1u);
  EXPECT_EQ(IntegerOf(*cursor, cursor->GetCurrentRecordBuffer(), kId), 1);
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetFieldDef(42); }), VDB_OUTOFRANGE);
}

}  // namespace
}  // namespace tuvaro::engine
