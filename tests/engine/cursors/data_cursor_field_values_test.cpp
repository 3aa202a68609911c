/*
 * Drives a cursor over a table of eight field types and checks what a record image holds after
 * defaults, writes and limit checks have acted on it. The first tests write straight into images
 * or append them and read the values back through GetFieldValue. The later ones register typed
 * expression trees, put their handles into field descriptors and install these with SetFieldDefs,
 * after which a write to one field recomputes the calculated ones. Expressions are registered
 * while the cursor still shows the table's own fields, because column names are resolved at that
 * moment.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/value_layout.h"
#include "engine/cursors/data_cursor.h"
#include "engine/expressions/calculated_expressions.h"
#include "engine/expressions/column_resolver.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/type_checker.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::EngineErrorOf;
using testing::IntegerOf;
using testing::TextOf;
using testing::TRow;

// Numbered from 1 in the order of the definition's field list, so that a value less one is the
// field's place in that vector. Moving an entry in one place means moving it in the other.
enum TValueField : uint16_t {
  kValueId = 1,
  kValueName,
  kValueCode,
  kValueCount,
  kValueDay,
  kValueStamp,
  kValueFlag,
  kValueMemo
};

// Defaults and limits are given as text whatever the field's type. Name is required but has no
// default, and Count has limits but no default, so a new record fails both checks until a test
// fills them in.
TTableDefinition ValuesDefinition() {
  TTableDefinition definition;
  definition.Fields = {DefinedField(kValueId, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                       DefinedField(kValueName, "Name", kTypeString, 6),
                       DefinedField(kValueCode, "Code", kTypeString, 6),
                       DefinedField(kValueCount, "Count", kTypeInteger),
                       DefinedField(kValueDay, "Day", kTypeDate),
                       DefinedField(kValueStamp, "Stamp", kTypeTimestamp),
                       DefinedField(kValueFlag, "Flag", kTypeBoolean),
                       DefinedField(kValueMemo, "Memo", kTypeBlob, 0, kSubTypeMemo)};
  definition.Fields[kValueCode - 1].CharCase = 2;  // upper case
  definition.Fields[kValueCount - 1].MinValue = "1";
  definition.Fields[kValueCount - 1].MaxValue = "99";
  definition.Fields[kValueDay - 1].DefaultValue = "current_date";
  definition.Fields[kValueStamp - 1].DefaultValue = "2001-02-03 04:05:06";
  definition.Fields[kValueFlag - 1].DefaultValue = "TRUE";
  definition.Fields[kValueMemo - 1].DefaultValue = "ignored";
  definition.Fields[kValueName - 1].Required = true;
  definition.Indexes = {TIndexDescriptor{}};
  return definition;
}

using FieldValuesTest = CursorTableTest;

TEST_F(FieldValuesTest, NewRecordsTakeTheDefaults) {
  auto cursor = CreateOpen("Values", ValuesDefinition(), true);
  // Filled with a byte other than zero, so that a field InitRecord left untouched would not pass
  // for a zero or an empty one.
  std::vector<uint8_t> image(cursor->GetRecordSize(), 0xEE);
  cursor->InitRecord(image.data());
  int32_t today = 0;
  int32_t now = 0;
  CurrentLocalDateTime(today, now);
  bool isNull = true;
  int32_t day = 0;
  cursor->GetFieldValue(kValueDay, image.data(), isNull, reinterpret_cast<uint8_t*>(&day));
  EXPECT_FALSE(isNull);
  EXPECT_EQ(day, today);  // the keyword in lower case still means today
  double stamp = 0;
  cursor->GetFieldValue(kValueStamp, image.data(), isNull, reinterpret_cast<uint8_t*>(&stamp));
  // Day 730519 is 3 February 2001 when 1 January of year 1 is day 1; the time is in milliseconds,
  // 14,706,000 for 04:05:06.
  EXPECT_EQ(stamp, MakeTimestamp(730519, 4 * 3600000 + 5 * 60000 + 6000));
  uint16_t flag = 0;
  cursor->GetFieldValue(kValueFlag, image.data(), isNull, reinterpret_cast<uint8_t*>(&flag));
  EXPECT_EQ(flag, 1);
  // With no buffer for the value, the call is used for the NULL flag alone.
  cursor->GetFieldValue(kValueMemo, image.data(), isNull, nullptr);
  EXPECT_TRUE(isNull);  // a default on a BLOB leaves it NULL
  cursor->GetFieldValue(kValueName, image.data(), isNull, nullptr);
  EXPECT_TRUE(isNull);
  cursor->GetFieldValue(kValueId, image.data(), isNull, nullptr);
  EXPECT_FALSE(isNull);  // the auto-increment field is never NULL
  // The number is still 0 in a fresh image; it is given at the append, as the limits test shows
  // with ID 1.
  EXPECT_EQ(IntegerOf(*cursor, image.data(), kValueId), 0);
}

// A text written into a string field of 6 characters and what is stored.
struct TStringCase {
  const char* what;
  std::string written;
  uint16_t field;
  std::string stored;
  // Blanks trimmed down to nothing are stored as NULL, which reads back as an empty text.
  bool isNull;
};

TEST_F(FieldValuesTest, StringsAreTrimmedCasedAndCutOnACharacterBoundary) {
  auto cursor = CreateOpen("Strings", ValuesDefinition(), true);
  // The length of 6 counts bytes. "abcde" and a two-byte character make seven: a cut at six would
  // keep half the character, so five are stored. "abcd" and a three-byte one also make seven, and
  // four are stored.
  const std::vector<TStringCase> cases = {
      {"blanks only", "    ", kValueName, "", true},
      {"trailing blanks", "ab  ", kValueName, "ab", false},
      {"upper case field", "abc", kValueCode, "ABC", false},
      {"too long", "abcdefgh", kValueName, "abcdef", false},
      // "abcd" and a two-byte character fill six bytes; a third would be cut in half.
      {"a character at the edge", "abcd\xC3\xA9", kValueName, "abcd\xC3\xA9", false},
      {"a character across the edge", "abcde\xC3\xA9", kValueName, "abcde", false},
      {"three bytes across the edge", "abcd\xE2\x82\xAC", kValueName, "abcd", false},
  };
  for (const TStringCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new row for each case, so that no text of the case before can remain behind a shorter one.
    TRow row(*cursor);
    row.Text(c.field, c.written);
    bool isNull = false;
    cursor->GetFieldValue(c.field, row.data(), isNull, nullptr);
    EXPECT_EQ(isNull, c.isNull);
    EXPECT_EQ(TextOf(*cursor, row.data(), c.field), c.stored);
  }
}

// Each refused row breaks one rule and meets those tested before it, so the error code tells which
// check spoke. At the end the table holds one record, with ID 1: the three refused appends stored
// nothing and used up no number.
TEST_F(FieldValuesTest, RequiredMinimumAndMaximumAreTestedBeforeAnyChange) {
  auto cursor = CreateOpen("Limits", ValuesDefinition(), true);
  TRow unnamed(*cursor);
  unnamed.Value<int32_t>(kValueCount, 5);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(unnamed.data(), false); }), VDB_REQDERR);
  TRow nullCount(*cursor);
  nullCount.Text(kValueName, "x").Null(kValueCount);  // NULL compares as 0
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(nullCount.data(), false); }), VDB_MINVALERR);
  TRow big(*cursor);
  big.Text(kValueName, "x").Value<int32_t>(kValueCount, 100);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(big.data(), false); }), VDB_MAXVALERR);
  TRow fine(*cursor);
  // The maximum itself is allowed: 99 passes where 100 was refused.
  fine.Text(kValueName, "x").Value<int32_t>(kValueCount, 99);
  cursor->AppendRecord(fine.data(), true);
  EXPECT_EQ(cursor->GetRecordCount(), 1u);
  EXPECT_EQ(IntegerOf(*cursor, cursor->GetCurrentRecordBuffer(), kValueId), 1);
  // Field numbers run from 1 to 8 here, so 42 names no field.
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetFieldDef(42); }), VDB_OUTOFRANGE);
}

// Calculated fields of a cursor layout, as a result set installs them: their expressions are
// computed whenever another field of the image is written.
class CalculatedFieldsTest : public CursorTableTest {
 protected:
  // Handles are unregistered before the trees are freed, so that none is left registered for a
  // tree that is gone. A handle a test has already unregistered is still in the list and is passed
  // here a second time.
  void TearDown() override {
    for (uint32_t handle : handles_) UnregisterCalculatedExpression(handle);
    trees_.clear();
    CursorTableTest::TearDown();
  }

  // The typed tree of `text` over the cursor's table, registered for the test's length.
  uint32_t Register(TDataCursor& cursor, std::string_view text) {
    // This is the cursor's own parser, so its error code and text are set anew for each
    // expression. NextToken has to load the first token before ParseExpression starts.
    TExpressionParser& parser = cursor.Parser();
    parser.ErrorCode = VDB_SQLPARSE;
    parser.SetText(text);
    parser.NextToken();
    TExpTokenPtr tree = parser.ParseExpression(kParseExtendedPredicates);
    TFilterColumnResolver resolver(cursor);
    TTypeCheckSettings settings;
    settings.ErrorCode = VDB_SQLPARSE;
    settings.Resolver = &resolver;
    CheckExpressionTypes(settings, nullptr, *tree);
    // Registered before the move, since `tree` is empty afterwards. Moving the pointer leaves the
    // node at the same address. The newest tree is the last of `trees_`, where a test can still
    // mark its columns.
    handles_.push_back(RegisterCalculatedExpression(*tree));
    trees_.push_back(std::move(tree));
    return handles_.back();
  }

  static TFieldDescriptor CalculatedField(uint16_t number, const std::string& name, uint8_t type,
                                          uint8_t size, uint32_t expression) {
    TFieldDescriptor field = DefinedField(number, name, type, size);
    field.Calculated = true;
    field.Expression = expression;
    return field;
  }

  std::vector<uint32_t> handles_;
  std::vector<TExpTokenPtr> trees_;
};

TEST_F(CalculatedFieldsTest, WritingAFieldComputesTheCalculatedOnes) {
  auto cursor = CreateOpen("Values", ValuesDefinition(), true);
  std::vector<TFieldDescriptor> fields;
  for (uint16_t i = 1; i <= cursor->GetFieldCount(); ++i) fields.push_back(cursor->GetFieldDef(i));
  // With eight table fields the calculated ones are numbers 9, 10 and 11, following on without a
  // gap in the order they are pushed.
  const auto twice = static_cast<uint16_t>(fields.size() + 1);
  const auto shout = static_cast<uint16_t>(twice + 1);
  const auto lost = static_cast<uint16_t>(twice + 2);
  fields.push_back(
      CalculatedField(twice, "Twice", kTypeInteger, 0, Register(*cursor, "[Count] * 2")));
  fields.push_back(
      CalculatedField(shout, "Shout", kTypeString, 10, Register(*cursor, "UPPER(Name) + '!'")));
  const uint32_t forgotten = Register(*cursor, "[Count] + 1");
  UnregisterCalculatedExpression(forgotten);
  fields.push_back(CalculatedField(lost, "Lost", kTypeInteger, 0, forgotten));
  // The image below is sized after this call, since the new layout decides how long a record is.
  cursor->SetFieldDefs(fields);
  ASSERT_TRUE(cursor->HasCalculatedFields());

  // Calculated fields live behind the stored record.
  std::vector<uint8_t> image(cursor->GetRecordSize());
  cursor->InitRecord(image.data());
  const auto set = [&](uint16_t field, const uint8_t* value) {
    // The fourth argument is what lets a calculated field be written; this helper leaves it false.
    cursor->SetFieldValue(field, image.data(), value, false, false);
  };
  const int32_t count = 21;
  set(kValueCount, reinterpret_cast<const uint8_t*>(&count));
  // Six characters and a terminator, the rest zero, so a full field's length can be read from it.
  const char name[7] = "ab";
  set(kValueName, reinterpret_cast<const uint8_t*>(name));
  EXPECT_EQ(IntegerOf(*cursor, image.data(), twice), 42);
  EXPECT_EQ(TextOf(*cursor, image.data(), shout), "AB!");
  bool isNull = false;
  cursor->GetFieldValue(lost, image.data(), isNull, nullptr);
  EXPECT_TRUE(isNull) << "an expression no longer registered gives NULL";

  // A NULL operand gives a NULL result; a calculated field is written only when asked, and
  // writing it computes nothing.
  set(kValueCount, nullptr);
  cursor->GetFieldValue(twice, image.data(), isNull, nullptr);
  EXPECT_TRUE(isNull);
  const int32_t given = 5;
  set(twice, reinterpret_cast<const uint8_t*>(&given));
  cursor->GetFieldValue(twice, image.data(), isNull, nullptr);
  EXPECT_TRUE(isNull);
  cursor->SetFieldValue(twice, image.data(), reinterpret_cast<const uint8_t*>(&given), true, false);
  // Count is still NULL, so a computation would have made this NULL again; the 5 staying shows
  // that none ran.
  EXPECT_EQ(IntegerOf(*cursor, image.data(), twice), 5);
  EXPECT_EQ(TextOf(*cursor, image.data(), shout), "AB!");
}

// Marks every column of `tree` as an SQL statement resolves it: against its source table, so
// that it names the table's field whatever layout the cursor shows.
void ResolveAgainstSourceTable(TExpToken& tree) {
  // Its address serves as a mark that is not null. There is no source table behind it, so nothing
  // may read through the pointer.
  static int sourceTable = 0;
  if (tree.Class == kClassColumn)
    tree.SourceTable = reinterpret_cast<sql::TSourceTable*>(&sourceTable);
  for (TExpToken* child : {tree.Left.get(), tree.Right.get(), tree.Third.get()}) {
    if (child != nullptr) ResolveAgainstSourceTable(*child);
  }
  for (const TExpTokenPtr& argument : tree.Arguments) {
    if (argument != nullptr) ResolveAgainstSourceTable(*argument);
  }
}

// A live SQL result's layout over an open table: a renamed field moved to the front, a field
// left out, and a calculated one that reads the hidden field. Keys, filters, defaults and
// constraints still work on the table's own fields.
TEST_F(CalculatedFieldsTest, ALayoutReordersHidesAndComputesTheTablesFields) {
  TTableDefinition definition = ValuesDefinition();
  // The second index of the list, after the primary one, hence SetActiveIndex(1) below.
  definition.Indexes.push_back(testing::DefinedIndex("ByCount", {kValueCount}));
  auto cursor = CreateOpen("Values", std::move(definition), true);
  for (const auto& [name, count] : {std::pair{"c", 9}, {"a", 3}, {"b", 5}}) {
    TRow row(*cursor);
    row.Text(kValueName, name).Value<int32_t>(kValueCount, count);
    cursor->AppendRecord(row.data(), false);
  }
  const uint32_t twice = Register(*cursor, "[Count] * 2");
  // Must come before the layout changes what the cursor shows: Count is field 4 of the table,
  // while the layout has two fields and no Count.
  ResolveAgainstSourceTable(*trees_.back());
  TFieldDescriptor label = cursor->GetFieldDef(kValueName);
  // Number is the place in the layout, SourceFieldNumber the table's field behind it: field 1
  // reads and writes the table's field 2.
  label.Number = 1;
  label.Name = "Label";
  label.SourceFieldNumber = kValueName;
  cursor->SetFieldDefs({label, CalculatedField(2, "Twice", kTypeInteger, 0, twice)});
  ASSERT_EQ(cursor->GetFieldCount(), 2);

  // Walks from the first record in the cursor's current order and joins layout fields 1 and 2, so
  // the record "c" with Count 9 gives "c=18".
  const auto rows = [&] {
    std::string text;
    std::vector<uint8_t> image(cursor->GetRecordSize());
    cursor->First();
    while (cursor->GetNextRecord(image.data()) == 0) {
      text += (text.empty() ? "" : " ") + TextOf(*cursor, image.data(), 1) + "=" +
              std::to_string(IntegerOf(*cursor, image.data(), 2));
    }
    return text;
  };
  EXPECT_EQ(rows(), "c=18 a=6 b=10");
  cursor->SetActiveIndex(1);
  EXPECT_EQ(rows(), "a=6 b=10 c=18") << "the index orders by the hidden field";

  // A filter text names the layout's fields, the calculated one too.
  TFilterOptions options;
  // Twice is 18, 6 and 10 for c, a and b: the first condition leaves c and b, the second takes c
  // away.
  TFilter* filter = cursor->AddFilter("Twice > 8 AND Label <> 'c'", nullptr, nullptr, options);
  cursor->ActivateFilter(filter);
  EXPECT_EQ(rows(), "b=10");
  cursor->DropFilter(nullptr);

  // A new record takes the hidden fields' defaults and must meet their limits.
  TRow fresh(*cursor);
  // Writing Label fills the required Name. Count has no default and stays NULL, which compares as
  // 0 and falls below the minimum of 1, although the layout does not show the field.
  fresh.Text(1, "d");
  EXPECT_EQ(IntegerOf(*cursor, fresh.data(), 2), 0);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(fresh.data(), false); }), VDB_MINVALERR);
  EXPECT_EQ(cursor->GetRecordCount(), 3u);
}

}  // namespace
}  // namespace tuvaro::engine
