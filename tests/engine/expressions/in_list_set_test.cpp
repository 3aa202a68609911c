#include "engine/expressions/in_list_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/engine_languages.h"
#include "engine/base/field_types.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_preparation.h"
#include "engine/expressions/type_checker.h"
#include "expression_test_table.h"
#include "table_filter_reader.h"

namespace tuvaro::engine {
namespace {

using testing::CellOf;
using testing::NullCell;
using testing::SmithRecord;
using testing::TCell;
using testing::TextCell;
using testing::TTestHost;
using testing::TTestRecord;

const uint16_t kInListGerman = MakeLanguageId(7, 1);

class InListSetTest : public ::testing::Test {
 protected:
  // Parsed, typed and prepared as a table filter is, under `language`.
  TExpTokenPtr Prepared(std::string_view text, uint16_t language = 0,
                        TPreparationOptions options = {}) {
    return PrepareExpressionTree(*reader_.Filter(text), {nullptr, &host_, language, 0}, options);
  }

  bool Passes(const TExpToken& prepared, const TTestRecord& record, uint16_t language = 0) {
    return EvaluateCondition(prepared, {&record, &host_, language, 0});
  }

  // The same tree without its set: every element compared by "=" in turn.
  static TExpToken& ItemByItem(TExpToken& prepared) {
    prepared.InList.reset();
    return prepared;
  }

  // Records that differ from the Smith record in field `number` alone, one per cell.
  static std::vector<TTestRecord> Records(uint16_t number, const std::vector<TCell>& cells) {
    std::vector<TTestRecord> records;
    for (const TCell& cell : cells) {
      TTestRecord record = SmithRecord();
      record[number - 1] = cell;
      records.push_back(std::move(record));
    }
    return records;
  }

  testing::TTableFilterReader reader_;
  TTestHost host_;
};

// Field numbers of the evaluation table.
struct TInListField {
  static constexpr uint16_t Name = 1, Price = 3, Qty = 4, Small = 5, Big = 6, Amount = 7,
                            Active = 8, OrderDate = 10, OrderTime = 11, Stamp = 12, Notes = 13,
                            Wordy = 20;
};

// The set gives the answers that comparing item by item gives, for IN and NOT IN, over values of
// every kind, NULL values and NULL elements; lists it cannot keep exactly are left to the
// comparison one by one.
TEST_F(InListSetTest, AnswersAsComparingItemByItem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<TCell> names = {TextCell("Smith"), TextCell("SMITH"), TextCell("smith"),
                                    TextCell("Jon"),   TextCell("Jones"), TextCell(""),
                                    TextCell("Café"),  TextCell("Cafe"),  NullCell()};
  const struct {
    const char* list;  // the value and the list: "<column> IN (...)" is tested, and NOT IN
    uint16_t field;
    std::vector<TCell> values;
    bool setBuilt;
    uint16_t language = 0;
    TPreparationOptions options{};
  } cases[] = {
      {"Qty IN (1, 7, -5)",
       TInListField::Qty,
       {CellOf(int32_t{7}), CellOf(int32_t{1}), CellOf(int32_t{3}), CellOf(int32_t{-5}),
        CellOf(int32_t{INT32_MIN}), NullCell()},
       true},
      {"Qty IN (1, 7, NULL)",
       TInListField::Qty,
       {CellOf(int32_t{7}), CellOf(int32_t{3}), NullCell()},
       true},
      {"Qty IN (1, CAST(NULL AS INTEGER))",
       TInListField::Qty,
       {CellOf(int32_t{1}), CellOf(int32_t{2}), NullCell()},
       true},
      {"Qty IN (NULL)", TInListField::Qty, {CellOf(int32_t{0}), NullCell()}, true},
      // 1.0 takes the column's type, 7.5 stays a float: the kinds differ.
      {"Qty IN (1.0, 7.5)",
       TInListField::Qty,
       {CellOf(int32_t{1}), CellOf(int32_t{7}), NullCell()},
       false},
      {"Qty IN (Qty, 2)",
       TInListField::Qty,
       {CellOf(int32_t{2}), CellOf(int32_t{5}), NullCell()},
       false},
      {"Small IN (-3, 70000, 2)",
       TInListField::Small,
       {CellOf(int16_t{-3}), CellOf(int16_t{2}), CellOf(int16_t{4464}), NullCell()},
       true},
      {"Big IN (3000000000, -1, 9007199254740993)",
       TInListField::Big,
       {CellOf(int64_t{3000000000}), CellOf(int64_t{-1}), CellOf(int64_t{9007199254740992}),
        CellOf(int64_t{9007199254740993}), NullCell()},
       true},
      {"Wordy IN (65535, 0)",
       TInListField::Wordy,
       {CellOf(uint16_t{65535}), CellOf(uint16_t{0}), CellOf(uint16_t{1}), NullCell()},
       true},
      {"Price IN (10.5, 3, -0.0, 1e300)",
       TInListField::Price,
       {CellOf(10.5), CellOf(3.0), CellOf(0.0), CellOf(-0.0), CellOf(1e300), CellOf(nan),
        CellOf(10.25), NullCell()},
       true},
      {"Amount IN (1234, 12.34)",
       TInListField::Amount,
       {testing::BcdCell(123400, 2), NullCell()},
       false},
      {"Active IN (TRUE)",
       TInListField::Active,
       {CellOf(uint16_t{1}), CellOf(uint16_t{0}), NullCell()},
       true},
      {"Active IN (FALSE, NULL)",
       TInListField::Active,
       {CellOf(uint16_t{1}), CellOf(uint16_t{0}), NullCell()},
       true},
      {"OrderDate IN (CAST('2004-02-29' AS DATE), CAST('2004-03-01' AS DATE))",
       TInListField::OrderDate,
       {CellOf(testing::Day(2004, 2, 29)), CellOf(testing::Day(2004, 3, 1)),
        CellOf(testing::Day(2004, 3, 2)), NullCell()},
       true},
      {"OrderTime IN (CAST('13:05' AS TIME))",
       TInListField::OrderTime,
       {CellOf(testing::k1305), CellOf(testing::k1305 + 1), NullCell()},
       true},
      {"Stamp IN (CAST('2004-02-29 13:05' AS TIMESTAMP))",
       TInListField::Stamp,
       {CellOf(MakeTimestamp(testing::Day(2004, 2, 29), testing::k1305)),
        CellOf(MakeTimestamp(testing::Day(2004, 2, 29), 0)), NullCell()},
       true},
      {"Name IN ('Smith', 'Jones', '')", TInListField::Name, names, true},
      {"Name IN ('Smith', 'Jones', NULL)", TInListField::Name, names, true},
      // The list compares with case as it always has, also in a filter that ignores case.
      {"Name IN ('smith', 'Cafe')", TInListField::Name, names, true, 0, {.CaseInsensitive = true}},
      // Under a language: its collation decides which texts are equal.
      {"Name IN ('Smith', 'Cafe', 'Jon')", TInListField::Name, names, true, kInListGerman},
      {"Notes IN ('Notes about a partner that run past eight bytes', 'x')",
       TInListField::Notes,
       {TextCell(testing::kNotes), TextCell("x"), TextCell("y"), NullCell()},
       true},
  };
  for (const auto& c : cases) {
    for (const char* form : {"", "NOT "}) {
      std::string text(c.list);
      text.insert(text.find("IN ("), form);
      SCOPED_TRACE(text);
      TExpTokenPtr prepared = Prepared(text, c.language, c.options);
      ASSERT_EQ(prepared->Class, kClassPredicate);
      EXPECT_EQ(prepared->InList != nullptr, c.setBuilt);
      TExpTokenPtr reference = Prepared(text, c.language, c.options);
      ItemByItem(*reference);
      for (const TTestRecord& record : Records(c.field, c.values)) {
        const TCell& cell = record[c.field - 1];
        SCOPED_TRACE(cell.IsNull ? std::string("NULL value")
                                 : "value bytes " + ::testing::PrintToString(cell.Bytes));
        EXPECT_EQ(Passes(*prepared, record, c.language), Passes(*reference, record, c.language));
      }
    }
  }
}

// The rule for NULL (a NULL value equals a NULL element) as the evaluation tests state it.
TEST_F(InListSetTest, NullValueIsInTheListOnlyWithANullElement) {
  const TTestRecord smith = SmithRecord();  // Missing is NULL
  EXPECT_TRUE(Passes(*Prepared("Missing IN (1, 2, NULL)"), smith));
  EXPECT_FALSE(Passes(*Prepared("Missing IN (1, 2)"), smith));
  EXPECT_TRUE(Passes(*Prepared("Missing NOT IN (1, 2)"), smith));
  EXPECT_FALSE(Passes(*Prepared("Missing NOT IN (1, NULL)"), smith));
  EXPECT_FALSE(Passes(*Prepared("Qty IN (1, 2, NULL)"), smith));  // Qty is 7
  EXPECT_TRUE(Passes(*Prepared("Qty NOT IN (1, 2, NULL)"), smith));
}

// A list of 10,000 constants, every value from below its first to beyond its last: the set
// finds what the comparison item by item finds.
TEST_F(InListSetTest, LongListFindsWhatEveryComparisonFinds) {
  std::string text = "Qty IN (";
  for (int k = 0; k < 10000; ++k) text += (k > 0 ? ", " : "") + std::to_string(3 * k - 500);
  text += ")";
  TExpTokenPtr prepared = Prepared(text);
  ASSERT_NE(prepared->InList, nullptr);
  TExpTokenPtr reference = Prepared(text);
  ItemByItem(*reference);
  TTestRecord record = SmithRecord();
  int found = 0;
  for (int32_t qty = -600; qty <= 30000; qty += 7) {
    record[TInListField::Qty - 1] = CellOf(qty);
    const bool passes = Passes(*prepared, record);
    EXPECT_EQ(passes, Passes(*reference, record)) << qty;
    found += passes ? 1 : 0;
  }
  EXPECT_GT(found, 0);
}

// Copies of a prepared tree (a cloned cursor's filter) share the set and answer alike.
TEST_F(InListSetTest, CopiesOfAPreparedTreeShareTheSet) {
  TExpTokenPtr prepared = Prepared("Qty IN (7, 8)");
  TExpTokenPtr copy = NewExpToken();
  copy->Assign(*prepared);
  EXPECT_EQ(copy->InList, prepared->InList);
  copy->Reset();
  EXPECT_EQ(copy->InList, nullptr);
}

}  // namespace
}  // namespace tuvaro::engine
