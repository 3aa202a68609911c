/*
 * Tests how a data cursor builds, compares and searches index keys, and how its indexes are added,
 * deleted and counted. The fixture opens one directory per test; its helpers create a table,
 * insert the rows and hand back an open cursor. A test then adds an index, makes the returned slot
 * current and only after that builds keys, because a key takes the shape of the index current at
 * that moment. Expected counts and orders are worked out from the inserted rows, where row n of a
 * new table is record n.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cursor_test_table.h"
#include "engine/base/engine_languages.h"
#include "engine/base/value_layout.h"
#include "engine/cursors/data_cursor.h"
#include "engine/engine_fixture.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;
using testing::Field;
using testing::InsertRecord;
using testing::LaidOutDefinition;
using testing::LiveRecords;
using testing::TRecordImage;

// A nonzero language makes the tables below compare strings by collation; language 0 means plain
// byte order. Several tests run under both, because keys are built differently for each.
const uint16_t kGerman = MakeLanguageId(7, 1);

// Meant for designated initializers, so a test names just the properties it turns on and the rest
// stay false.
struct TIndexShape {
  bool Unique = false;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// The order of `fields` is the order of the key's parts. Places in the key count from 0 while
// field numbers count from 1, so {2, 3} puts field 2 at place 0 and field 3 at place 1. An empty
// list sets no field at all, which AddIndex refuses with VDB_INVALIDKEY.
TIndexDescriptor IndexOn(const std::string& name, std::vector<uint16_t> fields,
                         TIndexShape shape = {}) {
  TIndexDescriptor index;
  index.SetName(name);
  index.SetUnique(shape.Unique);
  index.SetDescending(shape.Descending);
  index.SetCaseInsensitive(shape.CaseInsensitive);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    index.SetFieldNumber(static_cast<int>(i), fields[i]);
  }
  return index;
}

class CursorKeysTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = GetEngine().OpenDirectory("Keys", folder_.Path(), false);
  }

  // Creates `name` and returns an exclusive cursor open on it.
  std::unique_ptr<TDataCursor> CreateOpen(const std::string& name,
                                          const TTableDefinition& definition,
                                          bool exclusive = true) {
    // CreateTable hands the new table back through this pointer. It is released before the cursor
    // opens the table by name, so that an exclusive Open does not meet a use still held here.
    TDataTable* table = nullptr;
    EXPECT_EQ(directory_->CreateTable(name, false, false, definition, table), 0);
    EXPECT_EQ(directory_->ReleaseTable(table), 0);
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    cursor->Open();
    return cursor;
  }

  // A table of names (string 20) and counts (integer) with the given rows, in physical order.
  std::unique_ptr<TDataCursor> NamesTable(const std::vector<std::pair<std::string, int32_t>>& rows,
                                          uint16_t language = 0) {
    // Fixes the field numbers the tests rely on: 1 is ID, 2 is Name, 3 is Count. The rows never
    // set ID, since it is the auto-increment field.
    auto cursor = CreateOpen(
        "Names", LaidOutDefinition({Field("ID", kTypeInteger, 0, kSubTypeAutoInc),
                                    Field("Name", kTypeString, 20), Field("Count", kTypeInteger)},
                                   language));
    for (const auto& [name, count] : rows) {
      TRecordImage image(*cursor);
      InsertRecord(*cursor, image.Text(2, name).Value<int32_t>(3, count));
    }
    return cursor;
  }

  // Builds the key in the layout of the cursor's current index, so the index must be selected
  // first and a key must be built again after a switch. The buffer has the greatest key size and
  // starts zeroed, which lets two results be compared as whole vectors whatever the real key
  // length is.
  std::vector<uint8_t> KeyOf(TDataCursor& cursor, TRecordImage& image) {
    std::vector<uint8_t> key(kMaxKeySize);
    cursor.BuildKey(image.data(), key.data());
    return key;
  }

  // Set again for each test by SetUp and not deleted here. Cursors take the directory by
  // reference, so it has to be open before one is made.
  TDataDirectory* directory_ = nullptr;
};

// One value pair per field type: `low` sorts before `high`.
struct TTypeCase {
  // A `size` of 0 goes with the types whose length is fixed by the type itself; the string and
  // bytes cases give their own. The setters receive the field position, so a case does not depend
  // on its place in the table.
  const char* name;
  uint8_t type;
  uint8_t size;
  std::function<void(TRecordImage&, uint16_t)> low;
  std::function<void(TRecordImage&, uint16_t)> high;
};

// T must be the type the field is stored as, since it decides how many bytes are written: a
// boolean, for example, is set as uint16_t. The value is captured by copy, so the setter can
// outlive this call.
template <class T>
std::function<void(TRecordImage&, uint16_t)> Set(T value) {
  return [value](TRecordImage& image, uint16_t position) { image.Value<T>(position, value); };
}

std::function<void(TRecordImage&, uint16_t)> SetText(std::string text) {
  return [text](TRecordImage& image, uint16_t position) { image.Text(position, text); };
}

// The conversion runs each time the setter is called, so the image receives a TBcd and not the
// currency value.
std::function<void(TRecordImage&, uint16_t)> SetBCD(TCurrency value) {
  return [value](TRecordImage& image, uint16_t position) {
    TBcd bcd{};
    CurrencyToBCD(2, bcd, value);
    image.Value(position, bcd);
  };
}

// Writes the bytes as they are, without conversion. The vector should be as long as the field, as
// the four bytes are for the size 4 case.
std::function<void(TRecordImage&, uint16_t)> SetBytes(std::vector<uint8_t> bytes) {
  return [bytes](TRecordImage& image, uint16_t position) {
    image.Raw(position, bytes.data(), bytes.size());
  };
}

// The pairs are chosen so that comparing the stored bits in the wrong way gives the wrong order.
// Read as unsigned, -300 is 65236 and would follow 2; read as signed 16 bits, 65000 is -536 and
// would precede 9; as a signed byte, 200 is -56 and would precede 4. The place of a case in the
// list, counted from 1, becomes its field number.
const std::vector<TTypeCase>& TypeCases() {
  static const std::vector<TTypeCase> cases = {
      {"string", kTypeString, 12, SetText("Apfel"), SetText("Birne")},
      {"date", kTypeDate, 0, Set<int32_t>(700000), Set<int32_t>(700001)},
      {"boolean", kTypeBoolean, 0, Set<uint16_t>(0), Set<uint16_t>(1)},
      {"small integer", kTypeSmallInt, 0, Set<int16_t>(-300), Set<int16_t>(2)},
      {"integer", kTypeInteger, 0, Set<int32_t>(-70000), Set<int32_t>(5)},
      {"float", kTypeFloat, 0, Set<double>(-2.5), Set<double>(0.125)},
      {"BCD", kTypeBCD, 0, SetBCD(-12345), SetBCD(99)},
      {"bytes", kTypeBytes, 4, SetBytes({1, 2, 3, 4}), SetBytes({1, 2, 3, 200})},
      {"time", kTypeTime, 0, Set<int32_t>(1000), Set<int32_t>(86399999)},
      {"timestamp", kTypeTimestamp, 0, Set<double>(6.0e10), Set<double>(6.1e10)},
      {"word", kTypeWord, 0, Set<uint16_t>(9), Set<uint16_t>(65000)},
      {"large integer", kTypeLargeInt, 0, Set<int64_t>(-5000000000), Set<int64_t>(-4)},
  };
  return cases;
}

// The parameter is the language ID of the table, so each type is checked under byte order and
// under collation.
class KeysOfEveryTypeTest : public CursorKeysTest,
                            public ::testing::WithParamInterface<uint16_t> {};

// One empty table holds a field of every type, and each field gets an ascending and a descending
// index: 12 types make 24 indexes, which stays below the refused count of 31. Null sorts before
// the low value when ascending; when descending the whole order turns round and null comes after
// it.
TEST_P(KeysOfEveryTypeTest, KeysSortLikeTheirValuesWithNullFirst) {
  std::vector<TFieldDescriptor> fields;
  for (const TTypeCase& c : TypeCases()) fields.push_back(Field(c.name, c.type, c.size));
  auto cursor = CreateOpen("Types", LaidOutDefinition(fields, GetParam()));
  for (uint16_t position = 1; position <= TypeCases().size(); ++position) {
    const TTypeCase& c = TypeCases()[position - 1];
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (descending ? " descending" : ""));
      const std::string name = std::string(descending ? "Down " : "Up ") + c.name;
      // Unique indexes are used so that the key consists of the field alone, without a record-ID
      // suffix. The prefix in the name keeps the two indexes of one field apart, because index
      // names must differ.
      cursor->SelectIndex(
          cursor->AddIndex(IndexOn(name, {position}, {.Unique = true, .Descending = descending})));
      TRecordImage nullImage(*cursor), low(*cursor), high(*cursor), lowAgain(*cursor);
      nullImage.Null(position);
      c.low(low, position);
      c.low(lowAgain, position);
      c.high(high, position);
      const auto nullKey = KeyOf(*cursor, nullImage);
      const auto lowKey = KeyOf(*cursor, low);
      const auto highKey = KeyOf(*cursor, high);
      const uint16_t size = cursor->KeySize();
      // CompareKeys is expected to return exactly -1, 0 or 1 here. Ascending, low against high
      // gives -1; descending, `direction` is -1 and the same call must give 1.
      const int direction = descending ? -1 : 1;
      EXPECT_EQ(cursor->CompareKeys(lowKey.data(), highKey.data(), size), -direction);
      EXPECT_EQ(cursor->CompareKeys(highKey.data(), lowKey.data(), size), direction);
      EXPECT_EQ(cursor->CompareKeys(nullKey.data(), lowKey.data(), size), -direction);
      // The second key comes from a separate image with the same value, so equality depends on the
      // value and not on sharing a buffer.
      EXPECT_EQ(cursor->CompareKeys(lowKey.data(), KeyOf(*cursor, lowAgain).data(), size), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, KeysOfEveryTypeTest, ::testing::Values(0, kGerman));

TEST_F(CursorKeysTest, TheAutoIncrementFieldKeysTheRecordId) {
  auto cursor = NamesTable({{"a", 1}, {"b", 2}});
  cursor->SelectIndex(cursor->AddIndex(IndexOn("ById", {1}, {.Unique = true, .Descending = true})));
  // One leading byte and the four bytes of the integer make 5.
  EXPECT_EQ(cursor->KeySize(), 5);
  TRecordImage first(*cursor), second(*cursor);
  // The ID is written straight into the image at byte 5 and not through field 1, because the key
  // of the auto-increment field is taken from the record ID held there. The key made from 2 is
  // then found as that of the second inserted row.
  first.data()[5] = 1;
  second.data()[5] = 2;
  EXPECT_EQ(cursor->CompareKeys(KeyOf(*cursor, first).data(), KeyOf(*cursor, second).data(), 5),
            1);  // descending
  EXPECT_TRUE(cursor->KeyExists(KeyOf(*cursor, second).data()));
}

TEST_F(CursorKeysTest, LocaleLanguagesCompareStringsByCollation) {
  // No rows are needed, since keys are built from images and compared without a search. The umlaut
  // starts with byte 0xC3, or 195, and "b" is 98, so a byte comparison would give the opposite
  // sign.
  auto cursor = NamesTable({}, kGerman);
  cursor->SelectIndex(cursor->AddIndex(IndexOn("ByName", {2})));
  TRecordImage umlaut(*cursor), plain(*cursor);
  umlaut.Text(2, "\xC3\xA4pfel");  // "äpfel" sorts before "b" in German, after it in bytes
  plain.Text(2, "birne");
  EXPECT_LT(cursor->CompareKeys(KeyOf(*cursor, umlaut).data(), KeyOf(*cursor, plain).data(),
                                cursor->KeySize()),
            0);
}

TEST_F(CursorKeysTest, CaseInsensitiveUniqueIndexesFindEveryCase) {
  auto cursor = NamesTable({{"Alpha", 1}, {"beta", 2}});
  cursor->SelectIndex(
      cursor->AddIndex(IndexOn("ByNameNoCase", {2}, {.Unique = true, .CaseInsensitive = true})));
  TRecordImage shouted(*cursor), other(*cursor);
  shouted.Text(2, "ALPHA");
  other.Text(2, "Gamma");
  EXPECT_TRUE(cursor->KeyExists(KeyOf(*cursor, shouted).data()));
  EXPECT_FALSE(cursor->KeyExists(KeyOf(*cursor, other).data()));
  // RaiseKeyViolation is called directly and throws whatever the outcome of the last search was.
  EXPECT_EQ(EngineErrorOf([&] { cursor->RaiseKeyViolation(); }), VDB_KEYVIOL);

  // Selecting another index changes the key layout, so the key of the same image is built again
  // for the call below.
  cursor->SelectIndex(cursor->AddIndex(IndexOn("ByName", {2})));
  EXPECT_FALSE(cursor->KeyExists(KeyOf(*cursor, shouted).data()));  // not unique: no search
}

// Here the descending mark sits on a single field and not on the index. Under byte order the
// field's key bytes are inverted, so a plain comparison already yields the reversed order. Under a
// locale the bytes stay the same and the comparison itself has to reverse the result.
TEST_F(CursorKeysTest, DescendingFieldsAreInvertedOnlyUnderByteOrder) {
  for (uint16_t language : {uint16_t{0}, kGerman}) {
    SCOPED_TRACE(language);
    auto cursor = CreateOpen(language == 0 ? "Bytes" : "Locale",
                             LaidOutDefinition({Field("N", kTypeInteger)}, language));
    TIndexDescriptor down = IndexOn("Down", {1}, {.Unique = true});
    down.SetFieldDescending(0, true);
    const uint8_t up = cursor->AddIndex(IndexOn("Up", {1}, {.Unique = true}));
    const uint8_t downSlot = cursor->AddIndex(down);
    TRecordImage one(*cursor), two(*cursor);
    one.Value<int32_t>(1, 1);
    two.Value<int32_t>(1, 2);
    cursor->SelectIndex(up);
    const auto upKey = KeyOf(*cursor, one);
    cursor->SelectIndex(downSlot);
    const auto downKey = KeyOf(*cursor, one);
    // Index 1 is the first byte after the field's leading byte. The cast is needed because ~ works
    // on int: ~0x80 is -129, which would never equal the stored byte 0x7F.
    const bool inverted = downKey[1] == static_cast<uint8_t>(~upKey[1]);
    EXPECT_EQ(inverted, language == 0);
    EXPECT_EQ(downKey == upKey, language != 0);
    // Whichever way the order is reached, 1 must sort after 2 in both languages.
    EXPECT_GT(cursor->CompareKeys(downKey.data(), KeyOf(*cursor, two).data(), 5), 0);
  }
}

TEST_F(CursorKeysTest, RangesCountTheirEntriesFromTheCountedPages) {
  // Enough rows for a tree of several levels.
  std::vector<std::pair<std::string, int32_t>> rows;
  std::map<std::string, int> names;
  for (int i = 0; i < 3000; ++i) {
    // 97 is prime and does not divide 7919, so the names cycle through N0 to N96 in a scattered
    // order. 3000 rows are 30 full cycles and 90 more, so a name occurs 30 or 31 times.
    const std::string name = "N" + std::to_string((i * 7919) % 97);
    rows.emplace_back(name, i);
    ++names[name];
  }
  auto cursor = NamesTable(rows);
  const uint8_t byName = cursor->AddIndex(IndexOn("ByName", {2}));
  const uint8_t byNameCount = cursor->AddIndex(IndexOn("ByNameCount", {2, 3}, {.Unique = true}));
  cursor->SetActiveIndex(byName);
  EXPECT_EQ(cursor->GetRecordCount(), 3000u);

  TRecordImage low(*cursor), high(*cursor);
  low.Text(2, "N10");
  high.Text(2, "N20");
  // The first argument says whether the bounds are built keys (true) or record images (false). The
  // last two give the number of key fields used for each bound, with 0 meaning all. Equal bounds
  // select every entry with that key: N10 comes up at i = 69, 166 and so on, 31 times.
  cursor->SetRange(false, low.data(), low.data(), 0, 0);
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<uint32_t>(names["N10"]));
  cursor->SetRange(false, low.data(), high.data(), 0, 0);
  int between = 0;
  // Names compare as text and not as numbers, so the range holds N10 to N19, N2 and N20, twelve
  // names in all. N1 falls before it.
  for (const auto& [name, count] : names) {
    if (name >= "N10" && name <= "N20") between += count;
  }
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<uint32_t>(between));
  // Bounds in the wrong order give an empty range and no error.
  cursor->SetRange(false, high.data(), low.data(), 0, 0);
  EXPECT_EQ(cursor->GetRecordCount(), 0u);
  cursor->ResetRange();
  EXPECT_FALSE(cursor->RangeActive());
  EXPECT_EQ(cursor->GetRecordCount(), 3000u);

  // One field of a two-field unique index: every count of the name.
  cursor->SetActiveIndex(byNameCount);
  // With one field in each bound the Count part of the key is ignored, although the images leave
  // it unset.
  cursor->SetRange(false, low.data(), low.data(), 1, 1);
  EXPECT_EQ(cursor->GetRecordCount(), static_cast<uint32_t>(names["N10"]));
  // Keys given: the exact key of one row.
  TRecordImage row(*cursor);
  // The key is built while ByNameCount is active, so it holds both fields. Row 42 has the name
  // N82, because 42 * 7919 leaves 82 when divided by 97.
  row.Text(2, rows[42].first).Value<int32_t>(3, 42);
  const auto key = KeyOf(*cursor, row);
  cursor->SetRange(true, key.data(), key.data(), 0, 0);
  EXPECT_EQ(cursor->GetRecordCount(), 1u);
  // A missing start bound is the lowest key.
  cursor->SetRange(true, nullptr, key.data(), 0, 0);
  EXPECT_EQ(cursor->GetRecordCount(),
            static_cast<uint32_t>(std::count_if(rows.begin(), rows.end(), [&](const auto& r) {
              // Compares name first and count second, just as the two-field key does. The end
              // bound is inclusive, so row 42 itself is counted.
              return r.first < rows[42].first || (r.first == rows[42].first && r.second <= 42);
            })));
}

TEST_F(CursorKeysTest, RangesOnDescendingIndexesAndTheLongestKeys) {
  auto cursor = CreateOpen(
      "Wide", LaidOutDefinition({Field("A", kTypeString, 250), Field("B", kTypeString, 250),
                                 Field("C", kTypeBytes, 17)}));
  for (const char* a : {"x", "y", "y", "z"}) {
    TRecordImage image(*cursor);
    InsertRecord(*cursor, image.Text(1, a).Text(2, std::string(200, 'b')));
  }
  // 522 bytes of fields and the record-ID suffix: the longest key there is.
  const uint8_t slot = cursor->AddIndex(IndexOn("Widest", {1, 2, 3}, {.Descending = true}));
  cursor->SetActiveIndex(slot);
  EXPECT_EQ(cursor->KeySize(), kMaxKeySize);
  TRecordImage y(*cursor);
  y.Text(1, "y");
  // Only A is set in the bounds, so they are limited to one field. Two rows have "y".
  cursor->SetRange(false, y.data(), y.data(), 1, 1);
  EXPECT_EQ(cursor->GetRecordCount(), 2u);
  TRecordImage z(*cursor), x(*cursor);
  z.Text(1, "z");
  x.Text(1, "x");
  cursor->SetRange(false, z.data(), y.data(), 1, 1);  // descending: z comes first
  EXPECT_EQ(cursor->GetRecordCount(), 3u);
  // The start must come first in index order. On a descending index x follows z, so a range from x
  // to z holds nothing.
  cursor->SetRange(false, x.data(), z.data(), 1, 1);
  EXPECT_EQ(cursor->GetRecordCount(), 0u);
}

TEST_F(CursorKeysTest, AUniqueIndexOverDuplicatesIsRefusedAndChangesNothing) {
  const std::vector<std::pair<std::string, int32_t>> rows = {{"b", 1}, {"a", 2}, {"b", 3}, {"c", 4},
                                                             {"a", 5}, {"d", 6}, {"b", 7}};
  auto cursor = NamesTable(rows);
  // Added before the callback is set, so that building this index leaves no entry in `progress`.
  const uint8_t byCount = cursor->AddIndex(IndexOn("ByCount", {3}, {.Unique = true}));
  std::vector<int> progress;
  cursor->SetNotifyCallback(
      kNotifyIndexBuildProgress,
      [&](TDataCursor&, int percent, std::string_view) { progress.push_back(percent); });
  const std::vector<uint32_t> live = LiveRecords(*cursor);
  // A copy of the whole header page, taken with an explicit length because the bytes can include
  // zeros. It is compared after the refused builds to show that they left the header as it was.
  const std::string header(reinterpret_cast<const char*>(cursor->Table().IndexFile().Header()),
                           kIndexPageSize);

  EXPECT_EQ(EngineErrorOf([&] { cursor->AddIndex(IndexOn("ByName", {2}, {.Unique = true})); }),
            VDB_KEYVIOL);
  // The check must hold for temporary indexes as well, and for keys that ignore case.
  for (bool temporary : {false, true}) {
    TIndexDescriptor byName = IndexOn("ByName", {2}, {.Unique = true, .CaseInsensitive = true});
    byName.SetTemporary(temporary);
    EXPECT_EQ(EngineErrorOf([&] { cursor->AddIndex(byName); }), VDB_KEYVIOL);
  }
  EXPECT_EQ(LiveRecords(*cursor), live);
  EXPECT_EQ(cursor->GetTableRecordCount(), rows.size());
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  EXPECT_FALSE(cursor->IndexExists("ByName"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cursor->Table().IndexFile().Header()),
                        kIndexPageSize),
            header);
  // The refused builds must fail without having reported any progress.
  EXPECT_TRUE(progress.empty());

  // A unique index over distinct values is filled, reporting its progress up to 100.
  const uint8_t byNameCount = cursor->AddIndex(IndexOn("ByNameCount", {2, 3}, {.Unique = true}));
  for (uint8_t slot : {byCount, byNameCount}) {
    cursor->SetActiveIndex(slot);
    EXPECT_EQ(cursor->GetRecordCount(), rows.size());
  }
  // An ASSERT, because back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // The active index was restored.
  cursor->SetActiveIndex(kPrimaryIndexSlot);
  // Building an index must leave the active slot alone, here the primary one.
  cursor->AddIndex(IndexOn("Again", {3}));
  EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryIndexSlot);
}

TEST_F(CursorKeysTest, AddingAnIndexNeedsExclusiveAccessAndAValidKey) {
  auto shared = CreateOpen(
      "Shared",
      LaidOutDefinition({Field("Name", kTypeString, 250), Field("Other", kTypeString, 250),
                         Field("More", kTypeString, 20)}),
      false);
  EXPECT_EQ(EngineErrorOf([&] { shared->AddIndex(IndexOn("ByName", {1})); }), VDB_NEEDEXCLACCESS);
  // A temporary index is accepted on a shared table, where the permanent one just above is
  // refused.
  TIndexDescriptor temporary = IndexOn("Scratch", {1});
  temporary.SetTemporary(true);
  EXPECT_NO_THROW(shared->AddIndex(temporary));
  shared->Close(false);

  // Exclusive and read-only are set while the cursor is closed and take effect with the next Open.
  shared->SetExclusive(true);
  shared->Open();
  EXPECT_EQ(EngineErrorOf([&] { shared->AddIndex(IndexOn("Nothing", {})); }), VDB_INVALIDKEY);
  EXPECT_EQ(EngineErrorOf([&] {
              // By the sizes of the widest key, these fields need 252 + 252 + 22 = 526 bytes, four
              // more than the 522 that just fit with the suffix.
              shared->AddIndex(IndexOn("TooLong", {1, 2, 3}));
            }),
            VDB_INVALIDKEY);
  shared->AddIndex(IndexOn("ByName", {1}));
  // Index names are compared without regard to case. The field differs on purpose, so the name
  // alone causes the refusal.
  EXPECT_EQ(EngineErrorOf([&] { shared->AddIndex(IndexOn("byname", {2})); }), VDB_INDEXEXISTS);
  shared->Close(false);

  shared->SetReadOnly(true);
  // The cursor is still set to exclusive here; being read-only is enough for adding and deleting
  // to be refused with the same error.
  shared->Open();
  EXPECT_EQ(EngineErrorOf([&] { shared->AddIndex(IndexOn("ByOther", {2})); }), VDB_NEEDEXCLACCESS);
  EXPECT_EQ(EngineErrorOf([&] { shared->DeleteIndex("ByName"); }), VDB_NEEDEXCLACCESS);
}

TEST_F(CursorKeysTest, DeletingAnIndexFreesItsPagesAndMovesToThePrimaryIndex) {
  std::vector<std::pair<std::string, int32_t>> rows;
  for (int i = 0; i < 800; ++i) rows.emplace_back("Name" + std::to_string(i), i);
  auto cursor = NamesTable(rows);
  const uint8_t first = cursor->AddIndex(IndexOn("First", {2}));
  cursor->AddIndex(IndexOn("Second", {3}, {.Unique = true}));
  cursor->SetActiveIndex(first);
  TIndexFile& index = cursor->Table().IndexFile();
  // Taken while both indexes exist, as the size the file must come back to once a third index
  // replaces the deleted one.
  const uint32_t pagesBefore = index.GetLastPageNumber();

  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteIndex("Missing"); }), VDB_INVALIDINDEXNAME);
  // The lookup ignores case and the surrounding spaces, so this deletes "First". That index is the
  // active one, which is why the cursor has to fall back to the primary index.
  cursor->DeleteIndex(" first ");
  EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryIndexSlot);
  EXPECT_TRUE(cursor->InRecordOrder());
  EXPECT_FALSE(cursor->IndexExists("First"));
  EXPECT_EQ(cursor->GetIndexCount(), 1);
  // The later index moved up a slot and still counts every record.
  cursor->SetActiveIndex(static_cast<uint8_t>(cursor->FindIndexSlot("Second")));
  EXPECT_EQ(cursor->GetActiveIndex(), 1);
  EXPECT_EQ(cursor->GetRecordCount(), 800u);

  // The freed pages serve the next index of that slot: the file does not grow.
  cursor->AddIndex(IndexOn("Third", {2}));
  EXPECT_EQ(index.GetLastPageNumber(), pagesBefore);
}

// The header edits of restructuring reach the index file; a count the file could not open with
// is refused.
TEST_F(CursorKeysTest, IndexHeaderCountAndInternalPrimaryFlagPassToTheIndexFile) {
  auto cursor = NamesTable({{"a", 1}});
  cursor->AddIndex(IndexOn("ByName", {2}));
  EXPECT_TRUE(cursor->GetIndexHeaderFlag());
  cursor->SetInternalPrimaryIndex(false);
  EXPECT_FALSE(cursor->GetIndexHeaderFlag());
  cursor->SetInternalPrimaryIndex(true);
  EXPECT_TRUE(cursor->GetIndexHeaderFlag());
  EXPECT_TRUE(cursor->InRecordOrder());

  // The count limits which slots are searched and does not erase the descriptors: at 0 the index
  // cannot be found, and back at 1 it is there again in slot 1.
  cursor->SetIndexCount(0);
  EXPECT_EQ(cursor->GetIndexCount(), 0);
  EXPECT_EQ(cursor->FindIndexSlot("ByName"), -1);
  cursor->SetIndexCount(1);
  EXPECT_EQ(cursor->FindIndexSlot("ByName"), 1);
  EXPECT_EQ(EngineErrorOf([&] { cursor->SetIndexCount(31); }), VDB_INDEXLIMIT);
  // The refused count must not have reached the file, which still stores 1.
  EXPECT_EQ(cursor->Table().IndexFile().StoredIndexCount(), 1);
}

TEST_F(CursorKeysTest, DeletingAnIndexWhoseTreeLoopsReportsACorruptIndex) {
  std::vector<std::pair<std::string, int32_t>> rows;
  for (int i = 0; i < 800; ++i) rows.emplace_back("Name" + std::to_string(i), i);
  auto cursor = NamesTable(rows);
  const uint8_t slot = cursor->AddIndex(IndexOn("Looped", {2}));
  cursor->SetActiveIndex(slot);
  TIndexFile& index = cursor->Table().IndexFile();
  const uint32_t root = index.GetRootPage(slot);
  TPage* page = index.RequirePage(*cursor, root);
  // With 800 entries the root has children. On a leaf there would be no child link to redirect.
  ASSERT_FALSE(page->IsLeaf());
  page->SetEntryLink(1, root);  // the root's first child is the root itself
  index.ReleasePage(page);
  // Freeing the pages means walking the tree from its root. With a child pointing back to the root
  // that walk would never end, so the loop has to be noticed and reported.
  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteIndex("Looped"); }), VDB_INDEXCORRUPT);
}

TEST_F(CursorKeysTest, KeyUpkeepKeepsTheIndexInStep) {
  auto cursor = NamesTable({{"a", 1}});
  cursor->SetActiveIndex(cursor->AddIndex(IndexOn("ByName", {2}, {.Unique = true})));
  TRecordImage a(*cursor), b(*cursor);
  a.Text(2, "a");
  b.Text(2, "b");
  const auto keyA = KeyOf(*cursor, a);
  const auto keyB = KeyOf(*cursor, b);
  // Both the key and the record number must match: key "a" belongs to record 1, so asking for it
  // with record 2 fails.
  EXPECT_TRUE(cursor->FindExactKeyRecord(keyA.data(), 1));
  EXPECT_FALSE(cursor->FindExactKeyRecord(keyA.data(), 2));
  // Changes the index entry alone; the stored record keeps the name "a". The old key must then be
  // gone and the new one must lead to the same record.
  cursor->ModifyKey(keyA.data(), keyB.data(), 1);
  EXPECT_FALSE(cursor->FindExactKey(keyA.data()));
  EXPECT_TRUE(cursor->FindExactKeyRecord(keyB.data(), 1));
  // An entry that should exist but does not means that index and records disagree, so removing a
  // missing key is reported as corruption and not ignored.
  EXPECT_EQ(EngineErrorOf([&] { cursor->RemoveKey(keyA.data()); }), VDB_INDEXCORRUPT);
  cursor->DeleteKey(keyB.data());
  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteKey(keyB.data()); }), VDB_INDEXCORRUPT);

  // Descriptor edits of the active slot reach the key layout.
  TIndexDescriptor changed = cursor->Table().IndexFile().GetIndexDef(cursor->GetActiveIndex());
  changed.SetCaseInsensitive(true);
  cursor->SetIndexDef(cursor->GetActiveIndex(), changed);
  EXPECT_TRUE(cursor->CaseInsensitiveIndex());
}

// The Name (field 2) and Count (field 3) of the cursor's current record.
std::pair<std::string, int32_t> Current(TDataCursor& cursor) {
  // Reads the record the cursor has loaded, so after GoToRecordNumber the tests call
  // LoadCurrentRecord first. The value starts one byte after the field's offset. Nulls are not
  // told apart, so this suits rows whose Name and Count are set.
  const uint8_t* image = cursor.CurrentRecord().GetBuffer();
  const TFieldDescriptor& name = cursor.GetFieldDef(2);
  const TFieldDescriptor& count = cursor.GetFieldDef(3);
  return {reinterpret_cast<const char*>(image + name.Offset + 1),
          static_cast<int32_t>(LoadUInt32(image + count.Offset + 1))};
}

TEST_F(CursorKeysTest, FindKeyWithSomeOrAllFieldsOfAUniqueIndex) {
  auto cursor = NamesTable({{"Apfel", 1}, {"Birne", 2}, {"Birne", 1}, {"Dattel", 4}});
  cursor->SetActiveIndex(cursor->AddIndex(IndexOn("ByNameCount", {2, 3}, {.Unique = true})));
  std::vector<uint8_t> out(cursor->GetRecordSize());
  TRecordImage birne(*cursor);
  birne.Text(2, "Birne").Value<int32_t>(3, 2);

  // The arguments after the output buffer are the number of leading bytes to match, whether to
  // settle for the nearest key, and the number of fields, with 0 meaning all. In key order the
  // rows are Apfel 1, Birne 1, Birne 2, Dattel 4, so the match is the third entry while its
  // physical position is 2.
  EXPECT_TRUE(cursor->FindKey(false, birne.data(), out.data(), 0, false, 0));
  EXPECT_EQ(cursor->GetPosition(), 2u);
  EXPECT_EQ(cursor->GetRecordNumber(), 3u);
  EXPECT_EQ(std::memcmp(out.data(), cursor->CurrentRecord().GetBuffer(), out.size()), 0);

  // One field: the first record of that name in key order.
  EXPECT_TRUE(cursor->FindKey(false, birne.data(), nullptr, 0, false, 1));
  EXPECT_EQ(Current(*cursor), std::make_pair(std::string("Birne"), 1));
  // Leading bytes of the first field.
  TRecordImage prefix(*cursor);
  prefix.Text(2, "Dat");
  // Compares just the first 3 bytes, so "Dat" finds "Dattel".
  EXPECT_TRUE(cursor->FindKey(false, prefix.data(), nullptr, 3, false, 0));
  EXPECT_EQ(Current(*cursor).first, "Dattel");

  // Misses: nearest stays on the next greater key; past the end it moves to the last record.
  TRecordImage cherry(*cursor), zebra(*cursor), exact(*cursor);
  cherry.Text(2, "Cherry");
  zebra.Text(2, "Zebra");
  // The result says whether the key matched and not whether the cursor moved: it is false here
  // although the cursor now stands on a record.
  EXPECT_FALSE(cursor->FindKey(false, cherry.data(), nullptr, 0, true, 1));
  EXPECT_EQ(Current(*cursor).first, "Dattel");
  EXPECT_FALSE(cursor->FindKey(false, zebra.data(), nullptr, 0, true, 1));
  EXPECT_EQ(Current(*cursor).first, "Dattel");
  EXPECT_FALSE(cursor->AfterLast());
  exact.Text(2, "Apfel").Value<int32_t>(3, 9);
  EXPECT_FALSE(cursor->FindKey(false, exact.data(), nullptr, 0, false, 0));
}

// Names P00000, P00002, ... so that every odd number falls between two entries: the partner
// grid's shape, a unique case-insensitive text index over enough rows for several leaves.
constexpr int kEvenNames = 3000;

std::string EvenName(int number) {
  // "P", five digits and the terminator take 7 bytes, and the largest number used is 5998. The
  // zero padding makes text order the same as number order.
  char text[8];
  std::snprintf(text, sizeof text, "P%05d", number);
  return text;
}

class CursorLeafSeekTest : public CursorKeysTest {
 protected:
  // The table filled in scattered order and indexed while exclusive, then opened shared.
  std::unique_ptr<TDataCursor> SharedNamesCursor() {
    std::vector<std::pair<std::string, int32_t>> rows;
    for (int i = 0; i < kEvenNames; ++i) {
      // 7919 and 3000 have no common factor, so each number from 0 to 2999 comes up exactly once.
      // The unique index depends on that.
      const int scattered = (i * 7919) % kEvenNames;
      rows.emplace_back(EvenName(2 * scattered), scattered);
    }
    auto cursor = NamesTable(rows);
    cursor->AddIndex(IndexOn("ByName", {2}, {.Unique = true, .CaseInsensitive = true}));
    // Closed explicitly because the local cursor lives until the return, and its exclusive hold
    // would still be there when the shared one opens.
    cursor->Close(false);
    return OpenShared();
  }

  std::unique_ptr<TDataCursor> OpenShared() {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName("Names");
    cursor->SetExclusive(false);
    cursor->Open();
    cursor->SetActiveIndex(static_cast<uint8_t>(cursor->IndexNumberOf("ByName")));
    return cursor;
  }

  static bool Seek(TDataCursor& cursor, const std::string& name, bool nearest) {
    TRecordImage image(cursor);
    image.Text(2, name);
    return cursor.FindKey(false, image.data(), nullptr, 0, nearest, 0);
  }

  static void Append(TDataCursor& cursor, const std::string& name) {
    TRecordImage image(cursor);
    // The filled rows have counts from 0 up, so -1 marks a row that was appended later.
    image.Text(2, name).Value<int32_t>(3, -1);
    cursor.AppendRecord(image.data(), false);
  }
};

// Each seek starts where the one before left the cursor: neighbours within its leaf, other
// leaves, misses and the ends must all count their position as a descent from the root would.
TEST_F(CursorLeafSeekTest, SeeksFromWhereTheCursorStandsCountLikeADescent) {
  // A single cursor runs through all cases, so their order matters: the miss on P00209, for
  // instance, expects the place reached by the case before it.
  auto cursor = SharedNamesCursor();
  struct TSeekCase {
    std::string name;
    bool nearest;
    bool found;
    // The entry for an even number n is n / 2 + 1, so P00200 is the 101st.
    uint32_t ordinal;  // where the cursor stands after the seek
    std::string at;
  };
  const std::string last = EvenName(2 * (kEvenNames - 1));
  const std::vector<TSeekCase> cases = {
      {"P00200", false, true, 101, "P00200"},
      {"P00202", false, true, 102, "P00202"},
      {"P00198", false, true, 100, "P00198"},
      {"p00210", false, true, 106, "P00210"},   // another case of the same name
      {"P00207", true, false, 105, "P00208"},   // between two entries: the next greater
      {"P00209", false, false, 105, "P00208"},  // an exact miss leaves the cursor as it was
      {"P05800", false, true, 2901, "P05800"},
      {"P05802", false, true, 2902, "P05802"},
      {"P00000", false, true, 1, "P00000"},
      {"P00001", true, false, 2, "P00002"},
      {last, false, true, kEvenNames, last},
      {"P99999", true, false, kEvenNames, last},
      {"P00400", false, true, 201, "P00400"},
  };
  for (const TSeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Seek(*cursor, c.name, c.nearest), c.found);
    EXPECT_EQ(cursor->GetRecordNumber(), c.ordinal);
    EXPECT_EQ(Current(*cursor).first, c.at);
  }
}

// Another cursor's appends change the leaf the cursor stands on, or only the count of the entries
// before it: the next seek from there must see both.
TEST_F(CursorLeafSeekTest, SeeksFromTheCurrentLeafSeeOtherCursorsChanges) {
  auto cursor = SharedNamesCursor();
  auto other = OpenShared();
  ASSERT_TRUE(Seek(*cursor, "P00200", false));
  Append(*other, "P00201");  // into the cursor's leaf
  ASSERT_TRUE(Seek(*cursor, "P00202", false));
  // P00202 was entry 102, and the new P00201 before it makes it 103.
  EXPECT_EQ(cursor->GetRecordNumber(), 103u);
  Append(*other, "P00001");  // into the first leaf only
  ASSERT_TRUE(Seek(*cursor, "P00204", false));
  // P00204 was entry 103. Both appended names now precede it, although P00001 went into a leaf the
  // cursor does not stand on.
  EXPECT_EQ(cursor->GetRecordNumber(), 105u);
  EXPECT_EQ(Current(*cursor).first, "P00204");
  ASSERT_TRUE(Seek(*cursor, "P00201", false));
  // Preceded by the 101 even names from P00000 to P00200 and by P00001, so it is entry 103.
  EXPECT_EQ(cursor->GetRecordNumber(), 103u);
  EXPECT_EQ(Current(*cursor).second, -1);
}

TEST_F(CursorKeysTest, FindKeyOnANonUniqueIndexFindsTheFirstDuplicate) {
  auto cursor = NamesTable({{"x", 1}, {"b", 2}, {"b", 3}, {"a", 4}, {"b", 5}});
  cursor->SetActiveIndex(cursor->AddIndex(IndexOn("ByName", {2})));
  TRecordImage b(*cursor);
  // Count is not part of this index, so the 5 does not lead to the last "b". In key order the
  // records are 4, 2, 3, 5, 1, and the first "b" is record 2 at place 2.
  b.Text(2, "b").Value<int32_t>(3, 5);
  EXPECT_TRUE(cursor->FindKey(false, b.data(), nullptr, 0, false, 0));
  EXPECT_EQ(cursor->GetPosition(), 2u);
  EXPECT_EQ(cursor->GetRecordNumber(), 2u);
}

TEST_F(CursorKeysTest, RecordNumbersWalkTheRangeInKeyOrder) {
  std::vector<std::pair<std::string, int32_t>> rows;
  for (int i = 0; i < 2500; ++i) rows.emplace_back("N" + std::to_string((i * 31) % 101), i);
  auto cursor = NamesTable(rows);
  cursor->SetActiveIndex(cursor->AddIndex(IndexOn("ByName", {2})));
  TRecordImage low(*cursor), high(*cursor);
  low.Text(2, "N2");
  high.Text(2, "N5");
  cursor->SetRange(false, low.data(), high.data(), 0, 0);

  // The oracle: names in the range in key order, duplicates by record ID (physical order).
  std::vector<std::pair<std::string, int32_t>> expected;
  for (const auto& row : rows) {
    // As text the range takes in N2, N20 to N29, N3, N30 to N39, N4, N40 to N49 and N5, while N50
    // already lies beyond it.
    if (row.first >= "N2" && row.first <= "N5") expected.push_back(row);
  }
  // The sort must be stable: rows with equal names then keep their physical order, which is the
  // order of the record IDs in the index.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  ASSERT_EQ(cursor->GetRecordCount(), expected.size());
  // Record numbers count from 1 within the range, hence n - 1 in the vector. Steps of 37 sample
  // the whole range without visiting every record.
  for (uint32_t n = 1; n <= expected.size(); n += 37) {
    cursor->GoToRecordNumber(n);
    cursor->LoadCurrentRecord();
    ASSERT_EQ(Current(*cursor), expected[n - 1]) << n;
    EXPECT_EQ(cursor->GetRecordNumber(), n);
  }
  cursor->GoToRecordNumber(static_cast<uint32_t>(expected.size()));
  cursor->LoadCurrentRecord();
  EXPECT_EQ(Current(*cursor), expected.back());
  // The numbers just outside the range, 0 and size + 1, are accepted and put the cursor before the
  // first or after the last record.
  cursor->GoToRecordNumber(0);
  EXPECT_TRUE(cursor->BeforeFirst());
  EXPECT_EQ(cursor->GetCurrentRecord(nullptr, false), VDB_BOF);
  cursor->GoToRecordNumber(static_cast<uint32_t>(expected.size() + 1));
  EXPECT_TRUE(cursor->AfterLast());

  // A key before the range lands on its first record; a narrower range keeps the cursor on its
  // record.
  TRecordImage before(*cursor);
  before.Text(2, "A");
  EXPECT_FALSE(cursor->FindKey(false, before.data(), nullptr, 0, false, 0));
  EXPECT_EQ(Current(*cursor), expected.front());
  // The 34 names in the range occur at least 24 times each, which gives 816 records or more, so
  // number 500 exists.
  cursor->GoToRecordNumber(500);
  cursor->LoadCurrentRecord();
  const auto standing = Current(*cursor);
  TRecordImage narrow(*cursor);
  narrow.Text(2, standing.first);
  cursor->SetRange(false, narrow.data(), narrow.data(), 0, 0);
  EXPECT_EQ(Current(*cursor), standing);
}

TEST_F(CursorKeysTest, ClonesShareTheTableIndexRangeAndPosition) {
  std::vector<std::pair<std::string, int32_t>> rows;
  for (int i = 0; i < 300; ++i) rows.emplace_back("N" + std::to_string(i % 40), i);
  auto cursor = NamesTable(rows);
  cursor->SetActiveIndex(cursor->AddIndex(IndexOn("ByName", {2})));
  TRecordImage low(*cursor), high(*cursor);
  low.Text(2, "N1");
  high.Text(2, "N3");
  cursor->SetRange(false, low.data(), high.data(), 0, 0);
  // N1 and N10 occur 8 times each, so number 17 is the first N11, which is record 12 in the table.
  // Number and physical position differ, so a clone that mixed them up would show.
  cursor->GoToRecordNumber(17);
  cursor->LoadCurrentRecord();

  auto clone = cursor->Clone();
  EXPECT_TRUE(clone->IsClone());
  EXPECT_EQ(&clone->Table(), &cursor->Table());
  EXPECT_EQ(clone->GetActiveIndex(), cursor->GetActiveIndex());
  EXPECT_TRUE(clone->RangeActive());
  EXPECT_EQ(clone->GetRecordCount(), cursor->GetRecordCount());
  EXPECT_EQ(clone->GetRecordNumber(), 17u);
  EXPECT_EQ(clone->GetPosition(), cursor->GetPosition());
  EXPECT_EQ(Current(*clone), Current(*cursor));

  // Refresh reads the current record again.
  TRecord* record = nullptr;
  // Changes the record in the data file that both cursors share, past the cursors' own editing
  // methods. Count is not in the ByName key, so the index needs no update and the clone must keep
  // its number 17.
  ASSERT_TRUE(cursor->Table().DataFile().GetRecord(cursor.get(), cursor->GetPosition(),
                                                   kNoReadAhead, record));
  const TFieldDescriptor& count = cursor->GetFieldDef(3);
  StoreUInt32(record->GetBuffer() + count.Offset + 1, 4242);
  // Marked as modified before it is released, so that the data file knows the buffer has changed.
  record->SetModified(true);
  cursor->Table().DataFile().ReleaseRecord(record);
  clone->Refresh();
  EXPECT_EQ(Current(*clone).second, 4242);
  EXPECT_EQ(clone->GetRecordNumber(), 17u);
}

}  // namespace
}  // namespace tuvaro::engine
