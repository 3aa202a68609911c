#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::DefinedIndex;
using testing::IntegerOf;
using testing::TRow;

constexpr uint16_t kFieldId = 1;
constexpr uint16_t kFieldName = 2;
constexpr uint16_t kFieldFlag = 3;
constexpr uint16_t kFieldQty = 4;
constexpr uint16_t kFieldRatio = 5;
constexpr uint16_t kFieldNote = 6;
constexpr int kStoredRecords = 3000;

// ID (auto-increment), Name string(20), Flag boolean, Qty small integer, Ratio float and a long
// Note, so that a scan of the records takes many reads; "ByName" the only index besides the
// primary one, so that every filter below is answered record by record.
TTableDefinition FixedFieldsDefinition() {
  TTableDefinition definition;
  definition.Fields = {DefinedField(kFieldId, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                       DefinedField(kFieldName, "Name", kTypeString, 20),
                       DefinedField(kFieldFlag, "Flag", kTypeBoolean),
                       DefinedField(kFieldQty, "Qty", kTypeSmallInt),
                       DefinedField(kFieldRatio, "Ratio", kTypeFloat),
                       DefinedField(kFieldNote, "Note", kTypeString, 250)};
  definition.Indexes = {TIndexDescriptor{}, DefinedIndex("ByName", {kFieldName})};
  return definition;
}

// The fields of a record as a filter's reference reads them; a NULL is std::nullopt.
struct TValues {
  std::optional<std::string> Name;
  bool Flag = false;
  std::optional<int16_t> Qty;
  double Ratio = 0;
};

// Filters over the stored fixed-size fields only (NULLs of Qty included), and filters that also
// read the Name text (NULL names, names of the field's whole capacity), each with the rows it
// keeps as a predicate.
struct TFilterCase {
  const char* Text;
  std::function<bool(const TValues&)> Keeps;
};
const TFilterCase kFilters[] = {
    {"Flag = TRUE", [](const TValues& v) { return v.Flag; }},
    {"Flag = FALSE AND Qty > 3", [](const TValues& v) { return !v.Flag && v.Qty && *v.Qty > 3; }},
    {"Qty < 2 OR Ratio >= 0.75",
     [](const TValues& v) { return (v.Qty && *v.Qty < 2) || v.Ratio >= 0.75; }},
    // A comparison with NULL is false, and NOT makes it true.
    {"NOT (Qty = 4)", [](const TValues& v) { return !(v.Qty && *v.Qty == 4); }},
    {"Name LIKE 'n1%' AND Flag = TRUE",
     [](const TValues& v) { return v.Name && v.Name->starts_with("n1") && v.Flag; }},
    {"Name = 'n16'", [](const TValues& v) { return v.Name == "n16"; }},
    {"Name LIKE '%7' AND Qty > 2",
     [](const TValues& v) { return v.Name && v.Name->ends_with("7") && v.Qty && *v.Qty > 2; }},
    {"Name IS NULL OR Flag = TRUE", [](const TValues& v) { return !v.Name || v.Flag; }},
    {"Name LIKE 'xx%'", [](const TValues& v) { return v.Name && v.Name->starts_with("xx"); }},
    // ByName answers the first condition: for most records (then, with counts estimated, the
    // records are read for the whole AND), or for few.
    {"Name >= 'n' AND Qty > 3",
     [](const TValues& v) { return v.Name && *v.Name >= "n" && v.Qty && *v.Qty > 3; }},
    {"Name >= 'n2' AND Name < 'n21' AND Flag = TRUE",
     [](const TValues& v) { return v.Name && *v.Name >= "n2" && *v.Name < "n21" && v.Flag; }},
};

class FixedFieldsTest : public CursorTableTest {
 protected:
  void TearDown() override {
    reader_.reset();
    cursor_.reset();
    CursorTableTest::TearDown();
  }

  void Open() {
    // A small record cache, so that records leave it while the filters run: a record no longer
    // cached is taken from the store.
    GetEngine().SetDataBufferCount(8);
    cursor_ = CreateOpen("Fixed", FixedFieldsDefinition(), true);
    cursor_->SetIndex("ByName");
    for (int i = 1; i <= kStoredRecords; ++i) cursor_->AppendRecord(NewRow(i).data(), false);
    // Every thirteenth record deleted again: free slots among the records in use.
    for (uint32_t n = kStoredRecords - 3; n >= 13; n -= 13) {
      ASSERT_TRUE(cursor_->SetToRecordNumber(n));
      ASSERT_EQ(cursor_->GetCurrentRecord(image_.data(), false), 0);
      cursor_->DeleteRecord(image_.data(), false);
    }
    cursor_->FlushBuffers({.Force = true, .Headers = kAllHeaders});
    // Another cursor on the table that never makes a pass: its filters read every record.
    reader_ = cursor_->Clone();
  }

  TRow NewRow(int i) {
    TRow row(*cursor_);
    // Every nineteenth name fills the field's whole capacity.
    const std::string number = std::to_string(i);
    row.Text(kFieldName, i % 19 == 0 ? std::string(19 - number.size(), 'x') + number : "n" + number)
        .Value<uint16_t>(kFieldFlag, i % 3 == 0 ? 1 : 0)
        .Value<int16_t>(kFieldQty, static_cast<int16_t>(i % 7))
        .Value<double>(kFieldRatio, (i % 10) / 10.0)
        .Text(kFieldNote, std::string(200, 'x'));
    if (i % 11 == 0) row.Null(kFieldQty);
    if (i % 17 == 0) row.Null(kFieldName);
    return row;
  }

  // A pass over every record in use, which fills the cursor's store.
  void Pass() {
    ASSERT_TRUE(cursor_->VisitStoredRecordsInView([](uint32_t, const uint8_t*) {}));
  }

  // The sorted IDs `cursor` shows under the filter text.
  std::vector<int32_t> FilteredIds(TDataCursor& cursor, const char* text, bool estimate = false) {
    return Ids(cursor, cursor.AddFilter(text, nullptr, nullptr, {.EstimateCounts = estimate}));
  }
  // The sorted IDs `cursor` shows under a filter that asks `keeps` about each record it reads
  // (a callback filter: never answered from the store).
  std::vector<int32_t> ReadIds(TDataCursor& cursor,
                               const std::function<bool(const TValues&)>& keeps) {
    return Ids(cursor,
               cursor.AddFilter({}, nullptr,
                                [&keeps](TDataCursor& reader, const uint8_t* image, uint32_t) {
                                  return keeps(ValuesOf(reader, image));
                                },
                                {}));
  }
  static TValues ValuesOf(TDataCursor& cursor, const uint8_t* image) {
    TValues values;
    bool isNull = false;
    std::array<char, 21> name{};
    cursor.GetFieldValue(kFieldName, image, isNull, reinterpret_cast<uint8_t*>(name.data()));
    if (!isNull) values.Name = std::string(name.data());
    uint16_t flag = 0;
    cursor.GetFieldValue(kFieldFlag, image, isNull, reinterpret_cast<uint8_t*>(&flag));
    values.Flag = !isNull && flag != 0;
    int16_t qty = 0;
    cursor.GetFieldValue(kFieldQty, image, isNull, reinterpret_cast<uint8_t*>(&qty));
    if (!isNull) values.Qty = qty;
    cursor.GetFieldValue(kFieldRatio, image, isNull, reinterpret_cast<uint8_t*>(&values.Ratio));
    return values;
  }
  std::vector<int32_t> Ids(TDataCursor& cursor, TFilter* filter) {
    cursor.ActivateFilter(filter);
    std::vector<int32_t> ids;
    image_.resize(cursor.GetRecordSize());
    cursor.First();
    while (cursor.GetNextRecord(image_.data()) == 0) {
      ids.push_back(IntegerOf(cursor, image_.data(), kFieldId));
    }
    cursor.DropFilter(filter);
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // Record `number` of `cursor`'s view with Flag turned, Qty set to 6 and Name to "xxchanged".
  void Change(TDataCursor& cursor, uint32_t number) {
    ASSERT_TRUE(cursor.SetToRecordNumber(number));
    image_.resize(cursor.GetRecordSize());
    ASSERT_EQ(cursor.GetCurrentRecord(image_.data(), true), 0);
    bool isNull = false;
    uint16_t flag = 0;
    cursor.GetFieldValue(kFieldFlag, image_.data(), isNull, reinterpret_cast<uint8_t*>(&flag));
    flag = flag == 0 ? 1 : 0;
    const int16_t qty = 6;
    cursor.SetFieldValue(kFieldFlag, image_.data(), reinterpret_cast<const uint8_t*>(&flag), false,
                         false);
    cursor.SetFieldValue(kFieldQty, image_.data(), reinterpret_cast<const uint8_t*>(&qty), false,
                         false);
    std::array<char, 21> name{};
    std::strcpy(name.data(), "xxchanged");
    cursor.SetFieldValue(kFieldName, image_.data(), reinterpret_cast<const uint8_t*>(name.data()),
                         false, false);
    cursor.ModifyRecord(image_.data(), true, false);
  }

  void Delete(TDataCursor& cursor, uint32_t number) {
    ASSERT_TRUE(cursor.SetToRecordNumber(number));
    image_.resize(cursor.GetRecordSize());
    ASSERT_EQ(cursor.GetCurrentRecord(image_.data(), false), 0);
    cursor.DeleteRecord(image_.data(), false);
  }

  std::unique_ptr<TDataCursor> cursor_;
  std::unique_ptr<TDataCursor> reader_;
  std::vector<uint8_t> image_;
};

TEST_F(FixedFieldsTest, FiltersFromTheStoreGiveTheRowsOfAReadingFilterThroughChanges) {
  Open();
  Pass();
  int appended = kStoredRecords;
  struct TStep {
    const char* Change;
    std::function<void()> Make;
    // The store still holds every record as stored, and answers the fixed-field filters.
    bool FromTheStore;
  };
  const TStep steps[] = {
      {"after the pass", [] {}, true},
      {"this cursor changed a record", [&] { Change(*cursor_, 10); }, true},
      {"this cursor appended a record",
       [&] { cursor_->AppendRecord(NewRow(++appended).data(), false); }, true},
      {"this cursor deleted records",
       [&] {
         Delete(*cursor_, 1);
         Delete(*cursor_, 100);
       },
       true},
      {"another cursor changed a record", [&] { Change(*reader_, 20); }, false},
      {"a pass filled the store again", [&] { Pass(); }, true},
      {"another cursor appended a record",
       [&] { reader_->AppendRecord(NewRow(++appended).data(), false); }, false},
      {"another cursor deleted a record after a pass",
       [&] {
         Pass();
         Delete(*reader_, 30);
       },
       false},
      {"another cursor's change waits in a transaction",
       [&] {
         Pass();
         directory_->StartTransaction();
         Change(*reader_, 40);
         reader_->AppendRecord(NewRow(++appended).data(), false);
       },
       true},
      {"this cursor's change in the transaction", [&] { Change(*cursor_, 50); }, true},
      {"the transaction rolled back", [&] { directory_->Rollback(); }, false},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Change);
    step.Make();
    EXPECT_EQ(cursor_->FixedFieldStoreCurrent(), step.FromTheStore);
    for (const TFilterCase& filter : kFilters) {
      SCOPED_TRACE(filter.Text);
      const std::vector<int32_t> read = ReadIds(*reader_, filter.Keeps);
      ASSERT_FALSE(read.empty());
      // Three times: the first scan notes the fields it reads, the second fills the store with
      // them, the third is answered from the store.
      for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(FilteredIds(*cursor_, filter.Text), read);
      }
      EXPECT_TRUE(cursor_->FixedFieldStoreCurrent());
      EXPECT_EQ(FilteredIds(*reader_, filter.Text, true), read);
    }
  }
}

}  // namespace
}  // namespace tuvaro::engine
