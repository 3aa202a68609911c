/*
 * Checks how a data file sorts its own records in place, by reading back the raw bytes left on
 * disk. SortTable writes a fresh table, sorts it and returns the record area; SortBothWays does
 * this with a large record cache and again with a cache of three, and demands identical bytes
 * before it decodes them. Row amounts equal record numbers, so the expected lists show which of
 * several equal keys came first. Grouping runs through a host object that folds, finishes and
 * filters records. The fixture keeps the state of the latest sort, so checks after SortBothWays
 * see the external one.
 */
#include "engine/storage/physical_sort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/page_scrambler.h"
#include "engine/engine_fixture.h"
#include "engine/storage/data_file.h"
#include "engine/tables/data_session.h"
#include "test_table_owner.h"

namespace tuvaro::engine {
namespace {

using Bytes = std::vector<uint8_t>;

// The offset is where the field begins in the record image. That is its null-flag byte, with the
// data one byte later, except for the auto-increment ID, whose value starts right at the offset.
TFieldDescriptor Field(uint16_t number, const std::string& name, uint8_t type, uint8_t size,
                       uint16_t offset, uint8_t subType = 0) {
  TFieldDescriptor field;
  field.Number = number;
  field.Name = name;
  field.Type = type;
  field.SubType = subType;
  field.DeclaredSize = size;
  field.DataSize = FieldDataSize(type, size);
  field.Offset = offset;
  return field;
}

// ID, Name string(20), Amount (doubles as the group's sum), Count, Min, Max, Average.
const std::vector<TFieldDescriptor>& Fields() {
  // Each offset follows from the field before it: ID takes 4 bytes from 5 to 8, Name a flag and 21
  // bytes from 9 to 30, each integer a flag and 4 bytes. A changed type or size shifts all later
  // offsets and the constants below.
  static const std::vector<TFieldDescriptor> fields = {
      Field(1, "ID", kTypeInteger, 0, 5, kSubTypeAutoInc),
      Field(2, "Name", kTypeString, 20, 9),
      Field(3, "Amount", kTypeInteger, 0, 31),
      Field(4, "Cnt", kTypeInteger, 0, 36),
      Field(5, "MinA", kTypeInteger, 0, 41),
      Field(6, "MaxA", kTypeInteger, 0, 46),
      Field(7, "Avg", kTypeFloat, 0, 51)};
  return fields;
}
// Average is the last field: 51 plus its flag byte plus 8 bytes of double gives 60.
constexpr uint16_t kRecordSize = 60;
constexpr int kName = 9, kAmount = 31, kCount = 36, kMin = 41, kMax = 46, kAverage = 51;

// Skips the null-flag byte and does not look at it, so a null field would read as whatever its
// data bytes hold.
int32_t IntAt(const uint8_t* image, int offset) {
  return static_cast<int32_t>(LoadUInt32(image + offset + 1));
}
// Sets the flag byte to 1 along with the value; without it the field would count as null whatever
// its data says.
void SetIntAt(uint8_t* image, int offset, int32_t value) {
  image[offset] = 1;
  StoreUInt32(image + offset + 1, static_cast<uint32_t>(value));
}

// The SQL side of a grouped query over the table: SUM(Amount), COUNT(*), MIN, MAX and AVG per
// group, with HAVING COUNT(*) >= MinCount. ThrowAt makes the n-th accumulate call raise.
class TSumsHost : public TSortGroupHost {
 public:
  // Folds record x into the group record y. On a start call nothing needs seeding, because
  // SortTable stores every row as a group of one: count 1, and amount, minimum and maximum all
  // equal to the row's amount. For apple 2, 4 and 7 the group grows to sum 13, count 3, minimum 2,
  // maximum 7.
  void AccumulateGroupRecord(bool start, uint8_t* x, uint8_t* y) override {
    // The counter is raised before the comparison, so it runs from 1 and the default ThrowAt of -1
    // does not match.
    if (++calls == ThrowAt) throw std::runtime_error("accumulate failed");
    if (start) return;
    SetIntAt(y, kAmount, IntAt(y, kAmount) + IntAt(x, kAmount));
    SetIntAt(y, kCount, IntAt(y, kCount) + IntAt(x, kCount));
    SetIntAt(y, kMin, std::min(IntAt(y, kMin), IntAt(x, kMin)));
    SetIntAt(y, kMax, std::max(IntAt(y, kMax), IntAt(x, kMax)));
  }
  // Works on the completed sums, so it gives the right average only after the last record of the
  // group is folded in: 13 over 3 for apple. A count of zero gives 0 instead of a division by
  // zero.
  void FinishGroupRecord(uint8_t* group) override {
    const int32_t count = IntAt(group, kCount);
    const double average = count == 0 ? 0 : static_cast<double>(IntAt(group, kAmount)) / count;
    group[kAverage] = 1;
    std::memcpy(group + kAverage + 1, &average, sizeof average);
  }
  // True keeps the group. With MinCount left at 0 every group passes.
  bool FilterGroupRecord(uint8_t* group) override { return IntAt(group, kCount) >= MinCount; }

  int32_t MinCount = 0;
  int ThrowAt = -1;
  int calls = 0;
};

struct TRow {
  std::string name;
  int32_t amount;
};

// One output record as the tests read it back.
struct TOut {
  uint32_t id;
  std::string name;
  int32_t amount;
  int32_t count;
  int32_t min;
  int32_t max;
  double average;
  // Compares the average exactly too. That holds because the expected values are written as the
  // same double division that FinishGroupRecord makes, such as 13.0 / 3.
  bool operator==(const TOut&) const = default;
};

class PhysicalSortTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    testing::EngineFixture::SetUp();
    // The private directory is the test folder itself, since that is where RunFilesLeft looks for
    // leftovers.
    session_.SetPrivateDirectory(folder_.Path());
  }

  // Builds the table from `rows` (deleting the slots in `deleted`), sorts it on the in-memory or
  // the external path, and returns the records stored behind the descriptors.
  Bytes SortTable(const std::vector<TRow>& rows, TSortRequest request, bool external,
                  const std::vector<uint32_t>& deleted = {}) {
    // The data file refers to the table owner, so it has to go before the owner is replaced on the
    // next line.
    file_.reset();
    table_ = std::make_unique<testing::TTestTableOwner>(session_);
    file_ = std::make_unique<TDataFile>(*table_);
    file_->SetFileName(folder_.File("SORT.DAT"));
    file_->SetExclusive(true);
    // Far more buffers than the largest table here has rows (300), so the in-memory path keeps
    // this setting for the sort. It must be set anew on every call, because an external run leaves
    // the session at three.
    session_.SetDataBufferCount(8192);
    file_->InitNewHeader(language_, 0, Fields(), 0, "", "", encrypted_, 0, 0);
    for (const TRow& row : rows) {
      TRecord* record = nullptr;
      EXPECT_TRUE(file_->AllocRecordSlot(nullptr, record));
      record->Clear(true);
      Bytes image(kRecordSize, 0);
      image[kName] = 1;
      std::memcpy(&image[kName + 1], row.name.data(), row.name.size());
      // Every row starts out as a complete group of one, which is what lets the grouping host fold
      // records without a special first step.
      for (const int offset : {kAmount, kMin, kMax}) SetIntAt(image.data(), offset, row.amount);
      SetIntAt(image.data(), kCount, 1);
      record->SetFieldData(image.data());
      file_->ReleaseRecord(record);
    }
    // The numbers are record numbers counted from 1, in the order the rows were appended.
    for (const uint32_t n : deleted) {
      TRecord* record = nullptr;
      EXPECT_TRUE(file_->GetRecord(nullptr, n, kNoReadAhead, record));
      file_->FreeRecordSlot(record);
      file_->ReleaseRecord(record);
    }
    // The records go to disk before the external path empties the cache, so that the sort finds
    // them in the file.
    file_->WriteDirtyRecords();
    file_->WriteHeader(false);
    if (external) {
      file_->ClearRecordCache();
      // With three records to a run, the eleven rows of kRows make four runs, the last of two
      // records, so the merge has real work even on this small table.
      session_.SetDataBufferCount(3);  // runs of three records
    }
    sortFields_ = {Fields()[1]};
    // A request without fields sorts by Name. The request is a copy, so the caller's stays without
    // fields and gets the same default on the second path.
    if (request.Fields.empty()) request.Fields = sortFields_;
    file_->SortRecords(request);
    // A record still cached would show what its slot held before the sort.
    EXPECT_EQ(file_->CachedRecordCount(), 0u);
    file_->WriteHeader(false);
    std::ifstream in(folder_.File("SORT.DAT"), std::ios::binary);
    const Bytes stored{std::istreambuf_iterator<char>(in), {}};
    // Skips the file header and the seven field descriptors; all that follows is record slots.
    return Bytes(stored.begin() + data_file_format::RecordsOffset(7), stored.end());
  }

  // Both paths must store the same bytes; returns them decoded.
  std::vector<TOut> SortBothWays(const std::vector<TRow>& rows, const TSortRequest& request,
                                 const std::vector<uint32_t>& deleted = {}) {
    const Bytes inMemory = SortTable(rows, request, false, deleted);
    // The external sort comes second on purpose: file_ and table_ then belong to it when a test
    // looks at them after this call.
    const Bytes external = SortTable(rows, request, true, deleted);
    EXPECT_EQ(inMemory, external);
    // The file must end right after the last counted record, so slots that a distinct, grouped or
    // limited sort no longer needs have to be cut off.
    EXPECT_EQ(file_->GetPhysicalRecordCount() * kRecordSize, external.size());
    std::vector<TOut> out;
    for (std::size_t at = 0; at + kRecordSize <= external.size(); at += kRecordSize) {
      const uint8_t* image = &external[at];
      EXPECT_EQ(image[0], 0);                                   // in use
      EXPECT_EQ(LoadUInt32(image + 1), LoadUInt32(image + 5));  // its number is its ID
      double average = 0;
      std::memcpy(&average, image + kAverage + 1, sizeof average);
      out.push_back({LoadUInt32(image + 5), reinterpret_cast<const char*>(image + kName + 1),
                     IntAt(image, kAmount), IntAt(image, kCount), IntAt(image, kMin),
                     IntAt(image, kMax), average});
    }
    return out;
  }

  static std::vector<std::string> Names(const std::vector<TOut>& out) {
    std::vector<std::string> names;
    // Name and amount together identify the source row: "apple4" is the apple appended as record
    // 4.
    for (const TOut& record : out) names.push_back(record.name + std::to_string(record.amount));
    return names;
  }

  bool RunFilesLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
      if (entry.path().extension() == ".TMP") return true;
    }
    return false;
  }

  // Members are destroyed from the bottom up, so the file goes before the owner it refers to, and
  // the owner before the session it points at. Keep this order.
  TDataSession session_{false};
  uint16_t language_ = 0;
  bool encrypted_ = false;
  std::unique_ptr<testing::TTestTableOwner> table_;
  std::unique_ptr<TDataFile> file_;
  std::vector<TFieldDescriptor> sortFields_;
};

// Each amount equals the row's record number, and the names repeat out of order, so equal keys lie
// in different runs of the external sort.
const std::vector<TRow> kRows = {{"pear", 1}, {"apple", 2}, {"fig", 3},   {"apple", 4},
                                 {"pear", 5}, {"kiwi", 6},  {"apple", 7}, {"fig", 8},
                                 {"plum", 9}, {"date", 10}, {"pear", 11}};

TEST_F(PhysicalSortTest, EqualKeysKeepTheirRecordOrderAndDeletedSlotsAreLeftOut) {
  const std::vector<TOut> out = SortBothWays(kRows, {}, {5, 10});
  EXPECT_EQ(Names(out), (std::vector<std::string>{"apple2", "apple4", "apple7", "fig3", "fig8",
                                                  "kiwi6", "pear1", "pear11", "plum9"}));
  // Sorting renumbers the records: pear1 was record 1 and is record 7 afterwards.
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].id, i + 1);
  EXPECT_EQ(table_->RecordCount, 9u);
  // The head is one past the nine stored records.
  EXPECT_EQ(file_->GetFreeRecordHead(), 10u);  // no free chain is left
  EXPECT_FALSE(RunFilesLeft());
}

TEST_F(PhysicalSortTest, TheAutoIncrementFieldSortsByTheRecordId) {
  // Its value is the record ID itself, with no null-flag byte in front; IDs past 255 show whether
  // the whole ID decides.
  std::vector<TRow> rows;
  // The amount repeats the original ID because the sort gives every record a new one. A comparison
  // of the low byte alone would misplace 256, whose low byte is 0.
  for (int32_t n = 1; n <= 300; ++n) rows.push_back({"r", n});
  std::vector<TFieldDescriptor> byId = {Fields()[0]};
  byId[0].Descending = true;
  TSortRequest request;
  request.Fields = byId;
  const std::vector<TOut> out = SortBothWays(rows, request);
  ASSERT_EQ(out.size(), rows.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].amount, 300 - int32_t(i)) << i;
}

TEST_F(PhysicalSortTest, DescendingAndCaseInsensitiveKeys) {
  TFieldDescriptor name = Fields()[1];
  name.Descending = true;
  const std::vector<TFieldDescriptor> descending = {name};
  TSortRequest request;
  request.Fields = descending;
  // Descending turns round the order of the keys but not that of equal records, so c2 still
  // precedes c4.
  EXPECT_EQ(Names(SortBothWays({{"b", 1}, {"c", 2}, {"a", 3}, {"c", 4}}, request)),
            (std::vector<std::string>{"c2", "c4", "b1", "a3"}));

  TSortRequest noCase;
  noCase.CaseInsensitive = true;
  noCase.Distinct = true;
  EXPECT_EQ(Names(SortBothWays({{"b", 1}, {"B", 2}, {"a", 3}, {"A", 4}}, noCase)),
            (std::vector<std::string>{"a3", "b1"}));
}

// German collation: umlauts sort with their base letters (byte order would put them after 'Z'),
// accents are not significant (Äpfel equals Apfel, so record order decides), lower case comes
// before upper case.
TEST_F(PhysicalSortTest, StringKeysFollowTheTableLanguage) {
  // SortTable passes this to the new header, so it has to be set before the first sort.
  language_ = 0x0407;  // German (Standard)
  const std::vector<TRow> rows = {{"Zebra", 1}, {"Öl", 2},    {"Äpfel", 3}, {"Ofen", 4},
                                  {"apfel", 5}, {"Birne", 6}, {"Apfel", 7}, {"Öl", 8}};
  EXPECT_EQ(Names(SortBothWays(rows, {})),
            (std::vector<std::string>{"apfel5", "Äpfel3", "Apfel7", "Birne6", "Ofen4", "Öl2", "Öl8",
                                      "Zebra1"}));

  TFieldDescriptor name = Fields()[1];
  name.Descending = true;
  const std::vector<TFieldDescriptor> descending = {name};
  TSortRequest request;
  request.Fields = descending;
  // Only the key order is reversed: apfel moves behind its upper-case forms, while Äpfel3 and
  // Apfel7 compare equal and stay in record order.
  EXPECT_EQ(Names(SortBothWays(rows, request)),
            (std::vector<std::string>{"Zebra1", "Öl2", "Öl8", "Ofen4", "Birne6", "Äpfel3", "Apfel7",
                                      "apfel5"}));

  TSortRequest noCase;
  noCase.CaseInsensitive = true;
  noCase.Distinct = true;
  // Without case and accents the first, third and fourth rows share one key, and the earliest of
  // them is kept.
  EXPECT_EQ(Names(SortBothWays({{"öl", 1}, {"Zoo", 2}, {"OL", 3}, {"Öl", 4}}, noCase)),
            (std::vector<std::string>{"öl1", "Zoo2"}));
}

TEST_F(PhysicalSortTest, DistinctKeepsTheFirstOfEqualRecordsAndCutsTheFile) {
  TSortRequest request;
  request.Distinct = true;
  const std::vector<TOut> out = SortBothWays(kRows, request);
  EXPECT_EQ(Names(out),
            (std::vector<std::string>{"apple2", "date10", "fig3", "kiwi6", "pear1", "plum9"}));
  EXPECT_EQ(file_->GetPhysicalRecordCount(), 6u);
  EXPECT_EQ(table_->RecordCount, 6u);
}

TEST_F(PhysicalSortTest, RowLimitWithoutGroupingStopsAtOnce) {
  TSortRequest request;
  request.MaxCount = 5;
  // The limit may cut through equal keys: fig3 is the fifth row and fig8 is dropped.
  EXPECT_EQ(Names(SortBothWays(kRows, request)),
            (std::vector<std::string>{"apple2", "apple4", "apple7", "date10", "fig3"}));
  EXPECT_EQ(file_->GetPhysicalRecordCount(), 5u);
}

TEST_F(PhysicalSortTest, GroupsAreAggregatedFinishedAndFiltered) {
  TSumsHost host;
  host.MinCount = 2;
  TSortRequest request;
  request.Host = &host;
  request.Grouping = true;
  request.HasFinish = true;
  request.HasFilter = true;
  const std::vector<TOut> out = SortBothWays(kRows, request);
  // The groups date, kiwi and plum have one record each and fail the filter. The groups that
  // remain are numbered without gaps.
  EXPECT_EQ(out, (std::vector<TOut>{{1, "apple", 13, 3, 2, 7, 13.0 / 3},
                                    {2, "fig", 11, 2, 3, 8, 5.5},
                                    {3, "pear", 17, 3, 1, 11, 17.0 / 3}}));
  EXPECT_EQ(table_->RecordCount, 3u);
}

// The limit counts whole groups: the second group still takes all its records.
TEST_F(PhysicalSortTest, RowLimitWithGroupingStopsBetweenGroups) {
  TSumsHost host;
  host.MinCount = 2;
  TSortRequest request;
  request.Host = &host;
  request.Grouping = true;
  request.HasFinish = true;
  request.HasFilter = true;
  request.MaxCount = 2;
  const std::vector<TOut> out = SortBothWays(kRows, request);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1], (TOut{2, "fig", 11, 2, 3, 8, 5.5}));  // "date" was filtered out
  request.HasFilter = false;
  request.MaxCount = 1;
  // With a limit of one and no filter, apple must still take in all three of its records before
  // the sort stops.
  EXPECT_EQ(SortBothWays(kRows, request), (std::vector<TOut>{{1, "apple", 13, 3, 2, 7, 13.0 / 3}}));
}

// Each record of an encrypted table is scrambled on its own; the sorted output must read back as
// the plain table's does, record for record.
TEST_F(PhysicalSortTest, EncryptedRecordsAreScrambledOneByOne) {
  const Bytes plain = SortTable(kRows, {}, false);
  encrypted_ = true;
  for (const bool external : {false, true}) {
    Bytes stored = SortTable(kRows, {}, external);
    ASSERT_EQ(stored.size(), plain.size());
    for (std::size_t at = 0; at < stored.size(); at += kRecordSize) {
      // Each slot is unscrambled from the same fresh seeds; scrambling that ran on from one record
      // into the next would not come out right here.
      UnscrambleBuffer(&stored[at], kRecordSize, PageScramblerSeeds());
    }
    EXPECT_EQ(stored, plain) << (external ? "external" : "in memory");
  }
}

// 300 sort fields of a 250-byte string make a key longer than 65535 bytes.
TEST_F(PhysicalSortTest, KeysOfManyLongFieldsAreBuiltWhole) {
  const std::vector<TFieldDescriptor> fields = {Field(1, "ID", kTypeInteger, 0, 5, kSubTypeAutoInc),
                                                Field(2, "Text", kTypeString, 250, 10)};
  const uint16_t recordSize = 10 + fields[1].DataSize + 1;
  table_ = std::make_unique<testing::TTestTableOwner>(session_);
  file_ = std::make_unique<TDataFile>(*table_);
  file_->SetFileName(folder_.File("LONG.DAT"));
  file_->SetExclusive(true);
  file_->InitNewHeader(0, 0, fields, 0, "", "", false, 0, 0);
  for (const char* text : {"pear", "apple", "fig"}) {
    TRecord* record = nullptr;
    ASSERT_TRUE(file_->AllocRecordSlot(nullptr, record));
    record->Clear(true);
    Bytes image(recordSize, 0);
    image[10] = 1;
    std::memcpy(&image[11], text, std::strlen(text));
    record->SetFieldData(image.data());
    file_->ReleaseRecord(record);
  }
  // The first copy of the field already decides the order; the other 299 only lengthen the key. A
  // length kept in 16 bits would wrap round.
  const std::vector<TFieldDescriptor> sortFields(300, fields[1]);
  TSortRequest request;
  request.Fields = sortFields;
  file_->SortRecords(request);
  file_->WriteHeader(false);
  std::vector<std::string> texts;
  for (uint32_t n = 1; n <= 3; ++n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(file_->GetRecord(nullptr, n, kNoReadAhead, record));
    texts.emplace_back(reinterpret_cast<const char*>(record->GetBuffer() + 11));
    file_->ReleaseRecord(record);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"apple", "fig", "pear"}));
}

TEST_F(PhysicalSortTest, NoRunFileRemainsWhenACallbackThrows) {
  TSumsHost host;
  host.ThrowAt = 6;
  TSortRequest request;
  request.Host = &host;
  request.Grouping = true;
  for (const bool external : {false, true}) {
    // The host compares for equality, so without this reset the counter would already be past 6 in
    // the second pass and nothing would be thrown.
    host.calls = 0;
    // The exception leaves SortTable from inside the sort, but the fixture already owns the file,
    // so its cache can still be checked below.
    EXPECT_THROW(SortTable(kRows, request, external), std::runtime_error);
    EXPECT_FALSE(RunFilesLeft());
    EXPECT_EQ(file_->CachedRecordCount(), 0u);
  }
}

}  // namespace
}  // namespace tuvaro::engine
