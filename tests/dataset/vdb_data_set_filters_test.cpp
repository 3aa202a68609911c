#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "dataset/native_value.h"
#include "dataset/vdb_data_set.h"
#include "table_fixture.h"

namespace tuvaro::dataset {
namespace {

using testing::ErrorOf;

// Rows: Id, Name, Rank. Names differ in case and share prefixes; Id 5 has no name.
class VDBFilterTest : public testing::TableFixture {
 protected:
  TVDBTable& OpenPartners(std::string_view indexName = "") {
    table_ = NewTable();
    table_->SetIndexName(indexName);
    table_->Open();
    AppendRow(1, "abc", 10);
    AppendRow(2, "ABC", 20);
    AppendRow(3, "abcdef", 30);
    AppendRow(4, "Ab*", 40);
    table_->Append();
    table_->FieldByName("Id").SetAsInteger(5);
    table_->FieldByName("Rank").SetAsInteger(50);
    table_->Post();
    table_->First();
    return *table_;
  }
  int CurrentId() { return table_->FieldByName("Id").AsInteger(); }
};

// One Locate: the active index, key fields and values, options, and the Id found (0: none).
struct TLocateCase {
  const char* name;
  const char* index;
  const char* fields;
  std::vector<TVariant> values;
  uint8_t options;
  int found;
};

const TVariant kNull;

class LocateCases : public VDBFilterTest, public ::testing::WithParamInterface<TLocateCase> {};

TEST_P(LocateCases, FindTheRowAndLeaveNoFilter) {
  const TLocateCase& c = GetParam();
  TVDBTable& table = OpenPartners(c.index);
  table.Last();
  const int before = CurrentId();
  const bool found = table.Locate(c.fields, c.values, c.options);
  EXPECT_EQ(found, c.found != 0);
  EXPECT_EQ(CurrentId(), found ? c.found : before);
  EXPECT_EQ(table.EngineFilterCount(), 0u);
  EXPECT_EQ(table.RecordCount(), 5);

  const std::vector<TVariant> looked = table.Lookup(c.fields, c.values, "Rank");
  if (c.options == 0 && c.found != 0) {
    ASSERT_EQ(looked.size(), 1u);
    EXPECT_EQ(looked[0], TVariant(int64_t{c.found * 10}));
  }
  EXPECT_EQ(table.EngineFilterCount(), 0u);
  EXPECT_EQ(CurrentId(), found ? c.found : before);
}

INSTANTIATE_TEST_SUITE_P(
    IndexAndFilterPaths, LocateCases,
    ::testing::Values(
        // The own cursor's index.
        TLocateCase{"OwnIndexExact", "ByNameExact", "Name", {TVariant("ABC")}, 0, 2},
        TLocateCase{"OwnIndexNoMatch", "ByNameExact", "Name", {TVariant("abd")}, 0, 0},
        TLocateCase{"OwnIndexPartial", "ByNameExact", "Name", {TVariant("abcd")}, loPartialKey, 3},
        // On an index the key is a plain prefix: a star is one of its characters.
        TLocateCase{
            "OwnIndexPartialWithStar", "ByNameExact", "Name", {TVariant("Ab*")}, loPartialKey, 4},
        TLocateCase{"OwnIndexNullKey", "ByNameExact", "Name", {kNull}, 0, 5},
        TLocateCase{"OwnIndexCaseInsensitive",
                    "ByName",
                    "Name",
                    {TVariant("ABCDEF")},
                    loCaseInsensitive,
                    3},
        TLocateCase{"PrimaryKey", "", "Id", {TVariant(int64_t{4})}, 0, 4},
        // A clone on another index: the case rule must be exactly the asked one.
        TLocateCase{"LookupCloneCaseSensitive", "", "Name", {TVariant("abc")}, 0, 1},
        TLocateCase{
            "LookupCloneCaseInsensitive", "", "Name", {TVariant("aBc")}, loCaseInsensitive, 1},
        // No index: a filter for the occasion.
        TLocateCase{"FilterExact", "", "Rank", {TVariant(int64_t{30})}, 0, 3},
        TLocateCase{
            "FilterTwoFields", "", "Name;Rank", {TVariant("ABC"), TVariant(int64_t{20})}, 0, 2},
        TLocateCase{"FilterTwoFieldsCaseInsensitive",
                    "",
                    "Rank;Name",
                    {TVariant(int64_t{10}), TVariant("ABC")},
                    loCaseInsensitive,
                    1},
        TLocateCase{"FilterTwoFieldsCaseSensitiveMiss",
                    "",
                    "Rank;Name",
                    {TVariant(int64_t{10}), TVariant("ABC")},
                    0,
                    0},
        TLocateCase{"FilterNullKey", "", "Rank;Name", {TVariant(int64_t{50}), kNull}, 0, 5},
        TLocateCase{"FilterPartialWithStar",
                    "",
                    "Rank;Name",
                    {TVariant(int64_t{30}), TVariant("abc*")},
                    loPartialKey,
                    3},
        TLocateCase{"FilterPartialWithoutStar",
                    "",
                    "Rank;Name",
                    {TVariant(int64_t{30}), TVariant("abcd")},
                    loPartialKey,
                    3},
        TLocateCase{"FilterStarIsACharacterWithoutPartial",
                    "",
                    "Rank;Name",
                    {TVariant(int64_t{40}), TVariant("Ab*")},
                    0,
                    4},
        TLocateCase{"FilterNoMatch", "", "Rank", {TVariant(int64_t{31})}, 0, 0}),
    [](const ::testing::TestParamInfo<TLocateCase>& info) { return info.param.name; });

TEST_F(VDBFilterTest, QuotesInKeyValuesStayValues) {
  TVDBTable& table = OpenPartners();
  table.Edit();
  table.FieldByName("Name").SetAsString("O'Brien] OR 1=1");
  table.Post();
  EXPECT_TRUE(table.Locate("Rank;Name", {TVariant(int64_t{10}), TVariant("O'Brien] OR 1=1")}, 0));
  EXPECT_FALSE(table.Locate("Rank;Name", {TVariant(int64_t{20}), TVariant("x' OR 'a'='a")}, 0));
  EXPECT_EQ(table.EngineFilterCount(), 0u);
}

TEST_F(VDBFilterTest, LocateOfAnUnknownFieldRaises) {
  TVDBTable& table = OpenPartners();
  EXPECT_EQ(ErrorOf([&] { table.Locate("Nope", {TVariant("x")}, 0); }),
            "db: Field 'Nope' not found");
  EXPECT_EQ(table.EngineFilterCount(), 0u);
}

TEST_F(VDBFilterTest, FilterTextAndFilteredSwitchTheRows) {
  TVDBTable& table = OpenPartners();
  table.SetFilterText("Rank > 20");
  // Made, but not in force until Filtered.
  EXPECT_EQ(table.RecordCount(), 5);
  table.SetFiltered(true);
  EXPECT_EQ(table.RecordCount(), 3);
  EXPECT_EQ(CurrentId(), 3);
  table.SetFilterText("Rank > 40");
  EXPECT_EQ(table.RecordCount(), 1);
  table.SetFiltered(false);
  EXPECT_EQ(table.RecordCount(), 5);
  EXPECT_EQ(ErrorOf([&] { table.SetFilterText("Rank >"); }), "engine: 10051");
  EXPECT_EQ(table.Filter(), "Rank > 40");

  // A filter given while closed is made at open.
  table.Close();
  table.SetFilterText("Rank < 20");
  table.SetFiltered(true);
  table.Open();
  EXPECT_EQ(table.RecordCount(), 1);
}

TEST_F(VDBFilterTest, FilteredWithoutAnyFilterShowsAllRowsFromTheFirst) {
  TVDBTable& table = OpenPartners();
  table.Last();
  table.SetFiltered(true);
  EXPECT_EQ(table.RecordCount(), 5);
  EXPECT_EQ(CurrentId(), 1);
}

TEST_F(VDBFilterTest, FindRecordUsesTheFiltersOnlyForTheSearch) {
  TVDBTable& table = OpenPartners();
  table.SetOnFilterRecord([](TDataSet& dataSet, bool& accept) {
    accept = dataSet.FieldByName("Rank").AsInteger() % 20 == 0;
  });
  EXPECT_TRUE(table.FindFirst());
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_TRUE(table.FindNext());
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_FALSE(table.FindNext());
  EXPECT_TRUE(table.FindLast());
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_TRUE(table.FindPrior());
  EXPECT_EQ(CurrentId(), 2);
  EXPECT_EQ(table.RecordCount(), 5);
}

// A handler installed with the fields it reads, over a filtered view, is asked about each record
// once, and the view shows what it accepts.
TEST_F(VDBFilterTest, AHandlerGivenWithItsFieldsIsAskedOnceARecord) {
  TVDBTable& table = OpenPartners();
  table.SetFilterOptions(foRecordFilterReadsInPlace);
  table.SetFiltered(true);
  const std::vector<const TField*> fields{&table.FieldByName("Name")};
  const auto namesStarting = [](char first, int& asked) {
    return [first, &asked](TDataSet& dataSet, bool& accept) {
      ++asked;
      accept = dataSet.FieldByName("Name").AsString().starts_with(first);
    };
  };
  int asked = 0;
  table.SetOnFilterRecord(namesStarting('a', asked), fields);
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(table.RecordCount(), 2);
  asked = 0;
  table.SetOnFilterRecord(namesStarting('A', asked), fields);
  EXPECT_EQ(asked, 5);
  EXPECT_EQ(table.RecordCount(), 2);
  EXPECT_EQ(CurrentId(), 2);
}

// A handler that throws must not leave the dataset filtered: neither FindNext's filters nor
// Locate's temporary filter stay in force.
TEST_F(VDBFilterTest, AThrowingFilterHandlerLeavesNoFilterInForce) {
  TVDBTable& table = OpenPartners();
  bool fail = true;
  table.SetOnFilterRecord([&fail](TDataSet&, bool&) {
    if (fail) throw std::runtime_error("handler failed");
  });
  const std::size_t filters = table.EngineFilterCount();
  EXPECT_THROW(table.FindNext(), std::runtime_error);
  fail = false;
  EXPECT_EQ(table.RecordCount(), 5);

  // Filtered, the handler is asked again when another user's change rebuilds the view, here
  // during the Locate.
  table.SetFiltered(true);
  auto other = NewTable();
  other->Open();
  other->Append();
  other->FieldByName("Id").SetAsInteger(6);
  other->Post();
  fail = true;
  EXPECT_THROW(table.Locate("Rank", {TVariant(int64_t{30})}, 0), std::runtime_error);
  EXPECT_EQ(table.EngineFilterCount(), filters);
  fail = false;
  table.SetFiltered(false);
  EXPECT_EQ(table.RecordCount(), 6);
}

TEST_F(VDBFilterTest, FlushTableToDiskNeedsAnOpenDataset) {
  TVDBTable& table = OpenPartners();
  table.Close();
  EXPECT_EQ(ErrorOf([&] { table.FlushTableToDisk(); }),
            "db: Cannot perform this operation on a closed dataset");
  table.SetExclusive(true);
  table.Open();
  table.FlushTableToDisk();
  EXPECT_EQ(table.RecordCount(), 5);
}

// A table whose text keys have only case-insensitive indexes, as the partner table's URL: Code
// unique, Name not unique; Names and Codes differ in letter case only.
class FoldedIndexTest : public testing::TableFixture {
 protected:
  TVDBTable& OpenFolded() {
    auto table = NewTable("Folded");
    TFieldDefs& fields = table->FieldDefs();
    fields.Add("Id", TFieldType::ftInteger, 0, true);
    fields.Add("Code", TFieldType::ftString, 20);
    fields.Add("Name", TFieldType::ftString, 20);
    table->IndexDefs().Add("", "Id", ixPrimary | ixUnique);
    table->IndexDefs().Add("ByCode", "Code", ixUnique | ixCaseInsensitive);
    table->IndexDefs().Add("ByName", "Name", ixCaseInsensitive);
    table->CreateTable();
    table_ = NewTable("Folded");
    table_->Open();
    const char* const rows[][2] = {
        {"x-1", "abc"}, {"X-2", "ABC"}, {"x-3", "aBc"}, {"X-4", "abd"}, {"x-5", "Abc"}};
    for (int id = 1; id <= 5; ++id) {
      table_->Append();
      table_->FieldByName("Id").SetAsInteger(id);
      table_->FieldByName("Code").SetAsString(rows[id - 1][0]);
      table_->FieldByName("Name").SetAsString(rows[id - 1][1]);
      table_->Post();
    }
    table_->First();
    return *table_;
  }
  int CurrentId() { return table_->FieldByName("Id").AsInteger(); }
};

// An exact search finds the record through the case-insensitive index and compares what it finds:
// among values that differ only in case it takes the one written so, and a value written in no
// stored case is not found.
TEST_F(FoldedIndexTest, AnExactLocateFindsTheExactCaseAmongItsCaseVariants) {
  TVDBTable& table = OpenFolded();
  const struct {
    const char* fields;
    const char* value;
    int found;
  } cases[] = {
      {"Name", "ABC", 2}, {"Name", "aBc", 3}, {"Name", "Abc", 5}, {"Name", "abc", 1},
      {"Name", "ABc", 0}, {"Name", "abd", 4}, {"Name", "abe", 0}, {"Code", "X-2", 2},
      {"Code", "x-2", 0}, {"Code", "x-5", 5}, {"Code", "X-5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fields) + " = " + c.value);
    table.Last();
    const int before = CurrentId();
    EXPECT_EQ(table.Locate(c.fields, {TVariant(c.value)}, 0), c.found != 0);
    EXPECT_EQ(CurrentId(), c.found != 0 ? c.found : before);
    const std::vector<TVariant> looked = table.Lookup(c.fields, {TVariant(c.value)}, "Id");
    EXPECT_EQ(looked.empty() ? 0 : VariantInteger(looked[0]), c.found);
    // The search leaves neither a filter nor a key range behind.
    EXPECT_EQ(table.EngineFilterCount(), 0u);
    EXPECT_EQ(table.RecordCount(), 5);
  }
  EXPECT_TRUE(table.Locate("Name", {TVariant("ABc")}, loCaseInsensitive));
}

TEST_F(FoldedIndexTest, AnExactLocateSeesOnlyTheRecordsTheFilterLetsThrough) {
  TVDBTable& table = OpenFolded();
  table.SetFilterText("Id <> 2");
  table.SetFiltered(true);
  EXPECT_FALSE(table.Locate("Name", {TVariant("ABC")}, 0));
  // The unique index's one entry for the key is looked at alone: filtered out, it is not found.
  EXPECT_FALSE(table.Locate("Code", {TVariant("X-2")}, 0));
  ASSERT_TRUE(table.Locate("Code", {TVariant("x-3")}, 0));
  EXPECT_EQ(CurrentId(), 3);
  table.First();
  ASSERT_TRUE(table.Locate("Name", {TVariant("aBc")}, 0));
  EXPECT_EQ(CurrentId(), 3);
  // The dataset moves on from the record found, in its own order.
  table.Next();
  EXPECT_FALSE(table.Eof());
}

TEST_F(FoldedIndexTest, OnItsOwnFoldedIndexAnExactLocateMissLeavesTheDatasetWhereItWas) {
  // The table's own order is the unique folded index the search uses: a key found in another
  // letter case moves the cursor, but not the dataset, which goes on from its own record.
  TVDBTable& table = OpenFolded();
  table.SetIndexName("ByCode");
  const struct {
    const char* code;
    int found;
  } cases[] = {{"X-2", 2}, {"x-2", 0}, {"x-5", 5}, {"X-5", 0}, {"x-9", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(table.Locate("Id", {TVariant(int64_t{3})}, 0));
    EXPECT_EQ(table.Locate("Code", {TVariant(c.code)}, 0), c.found != 0);
    const int current = c.found != 0 ? c.found : 3;
    EXPECT_EQ(CurrentId(), current);
    // In Code order (x-1, X-2, x-3, X-4, x-5) the next record is the one after the current.
    table.Next();
    EXPECT_EQ(table.Eof(), current == 5);
    if (current != 5) {
      EXPECT_EQ(CurrentId(), current + 1);
    }
  }
}

TEST_F(FoldedIndexTest, ReadingARecordNeitherMovesTheDatasetNorEndsItsEdit) {
  TVDBTable& table = OpenFolded();
  ASSERT_TRUE(table.Locate("Id", {TVariant(int64_t{4})}, 0));
  table.Edit();
  table.FieldByName("Name").SetAsString("typed");
  std::string read;
  EXPECT_TRUE(table.ReadRecord("Code", {TVariant("x-3")}, 0,
                               [&] { read = table.FieldByName("Name").AsString(); }));
  EXPECT_EQ(read, "aBc");
  EXPECT_FALSE(table.ReadRecord("Code", {TVariant("X-3")}, 0, [] { FAIL(); }));
  EXPECT_EQ(table.State(), TDataSetState::dsEdit);
  EXPECT_EQ(table.FieldByName("Name").AsString(), "typed");
  table.Post();
  EXPECT_EQ(CurrentId(), 4);
  EXPECT_EQ(table.FieldByName("Name").AsString(), "typed");
}

TEST_F(FoldedIndexTest, AVisitOfTheRecordsInViewFollowsTheFilterAndLeavesTheCurrentRecord) {
  TVDBTable& table = OpenFolded();
  table.SetFilterOptions(foCaseInsensitive);
  table.SetFilterText("Name = 'abc'");
  table.SetFiltered(true);
  ASSERT_TRUE(table.Locate("Id", {TVariant(int64_t{3})}, 0));
  std::vector<int> seen;
  std::vector<uint32_t> passNumbers;
  table.ForEachRecordInView([&](uint32_t record) {
    seen.push_back(table.FieldByName("Id").AsInteger());
    passNumbers.push_back(record);
  });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 5}));
  // The view's record numbers, told without reading, are the ones the pass read (when both can
  // tell them); record 4 is the one left out.
  std::vector<uint32_t> viewNumbers;
  if (table.ForEachRecordNumberInView([&](uint32_t record) { viewNumbers.push_back(record); }) &&
      passNumbers.front() != 0) {
    std::sort(passNumbers.begin(), passNumbers.end());
    EXPECT_EQ(viewNumbers, passNumbers);
    EXPECT_EQ(viewNumbers, (std::vector<uint32_t>{1, 2, 3, 5}));
  }
  EXPECT_EQ(CurrentId(), 3);
  table.Next();
  EXPECT_FALSE(table.Eof());
  EXPECT_EQ(table.EngineFilterCount(), 1u);
}

}  // namespace
}  // namespace tuvaro::dataset
