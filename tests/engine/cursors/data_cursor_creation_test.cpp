/*
 * Checks how a cursor creates, replaces, empties, sorts and deletes whole tables, and what stays
 * on disk when it refuses. Most tests start from one sound definition, change a detail, and
 * compare the engine's error code or the files afterwards. Creating needs a closed, exclusive
 * cursor, and a table is opened in a separate step, so many tests use one cursor to create and
 * another, or a reopen, to read the result back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cursor_table_fixture.h"
#include "engine/base/text_words.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_table.h"
#include "partner_table_definition.h"

namespace tuvaro::engine {
namespace {

using testing::CursorTableTest;
using testing::DefinedField;
using testing::DefinedIndex;
using testing::EngineErrorOf;
using testing::NotesDefinition;
using testing::TextOf;
using testing::TRow;

using CreationTest = CursorTableTest;

// A definition the checks refuse, with the code they refuse it with.
struct TRefusedCase {
  // Label for the trace output when a case fails.
  const char* what;
  // Spoils one aspect of a sound definition. Fields and Indexes count from 0 while field numbers
  // count from 1, so Fields[2] is field 3, and Indexes[0] is the primary index.
  std::function<void(TTableDefinition&)> change;
  uint16_t code;
};

TEST_F(CreationTest, RefusedDefinitionsLeaveNoFiles) {
  // Some cases break more than one rule and so fix the order of the checks. The 1025 fields and
  // the 33 secondary indexes are copies with equal names, yet the limit code is expected, so the
  // counts are checked before the names.
  const std::vector<TRefusedCase> cases = {
      {"blank password", [](auto& d) { d.Encrypted = true, d.Password = "   "; },
       VDB_INVALIDPASSWORD},
      {"16-character password",
       [](auto& d) { d.Encrypted = true, d.Password = "0123456789abcdef"; }, VDB_INVALIDPASSWORD},
      {"unknown language", [](auto& d) { d.LanguageId = 0x7777; }, VDB_CANNOTLOADLDDRV},
      {"1025 fields", [](auto& d) { d.Fields.resize(1025, d.Fields[1]); }, VDB_FLDLIMIT},
      {"33 secondary indexes", [](auto& d) { d.Indexes.resize(34, d.Indexes[1]); }, VDB_INDEXLIMIT},
      {"31 secondary indexes",
       [](auto& d) {
         for (int i = 2; i <= 31; ++i) {
           // Adds I2 to I31, 30 indexes with names of their own, to the secondary index already
           // there.
           d.Indexes.push_back(DefinedIndex("I" + std::to_string(i), {2}));
         }
       },
       VDB_INDEXLIMIT},
      {"63-byte BLOB blocks", [](auto& d) { d.BlobBlockSize = 63; }, VDB_BLOBLIMIT},
      {"names differing in case", [](auto& d) { d.Fields[2].Name = "NAME"; }, VDB_INVALIDFIELDNAME},
      {"name starting with a digit", [](auto& d) { d.Fields[2].Name = "1st"; },
       VDB_INVALIDFIELDNAME},
      {"string of 251", [](auto& d) { d.Fields[1].DeclaredSize = 251; }, VDB_INVALIDFLDTYPE},
      {"type 0", [](auto& d) { d.Fields[2].Type = 0; }, VDB_INVALIDFLDTYPE},
      {"number twice", [](auto& d) { d.Fields[2].Number = 2; }, VDB_INVALIDFLDTYPE},
      {"calculated", [](auto& d) { d.Fields[2].Calculated = true; }, VDB_INVALIDFLDTYPE},
      {"bad minimum", [](auto& d) { d.Fields[2].MinValue = "one"; }, VDB_INVALIDVCHKSTRUCT},
      {"index fields 2, 0, 3",
       [](auto& d) {
         // Leaves a gap in the field list: a 0 followed by another field number is refused rather
         // than taken as the end.
         d.Indexes[1].SetFieldNumber(1, 0);
         d.Indexes[1].SetFieldNumber(2, 3);
       },
       VDB_INVALIDIDXDESC},
      {"index on a missing field", [](auto& d) { d.Indexes[1].SetFieldNumber(0, 9); },
       VDB_INVALIDIDXDESC},
      {"index on a memo", [](auto& d) { d.Indexes[1].SetFieldNumber(0, 4); }, VDB_SEARCHCOLREQD},
      {"index name with a digit", [](auto& d) { d.Indexes[1].SetName("9Names"); },
       VDB_INVALIDINDEXNAME},
      {"index names differing in case",
       [](auto& d) { d.Indexes.push_back(DefinedIndex("BYNAME", {3})); }, VDB_INDEXEXISTS},
      {"full-text index on an integer", [](auto& d) { d.TextIndex->SetFieldNumber(0, 3); },
       VDB_SEARCHCOLREQD},
  };
  for (const TRefusedCase& refused : cases) {
    SCOPED_TRACE(refused.what);
    // A fresh definition for each case, so that changes do not add up.
    TTableDefinition definition = NotesDefinition();
    refused.change(definition);
    auto cursor = Cursor("Refused", true);
    EXPECT_EQ(EngineErrorOf([&] { cursor->CreateTable(definition, true, nullptr, {}, {}, false); }),
              refused.code);
    // The checks must finish before the first file is made; otherwise a refused definition would
    // leave half a table behind.
    EXPECT_FALSE(std::filesystem::exists(folder_.File("Refused.DAT")));
    EXPECT_FALSE(cursor->IsOpen());
  }
}

TEST_F(CreationTest, DefinitionsAreCompletedAndLaidOut) {
  TTableDefinition definition = NotesDefinition();
  definition.Fields[2].DeclaredSize = 40;  // an integer's size is set to 0
  definition.Fields[1].Name = "  Name  ";
  definition.Encrypted = true;
  // 15 characters, the longest password accepted; one of 16 is refused in the test above.
  definition.Password = "exactly15chars!";
  auto creator = Cursor("Laid", true);
  creator->CreateTable(definition, true, nullptr, {}, {}, false);
  // The table is encrypted, so the engine is given the password before the second cursor opens it.
  GetEngine().AddPassword("exactly15chars!");
  auto cursor = Cursor("Laid", true);
  cursor->Open();
  EXPECT_EQ(cursor->GetFieldDef(2).Name, "Name");
  EXPECT_EQ(cursor->GetFieldDef(2).Offset, 9);
  EXPECT_EQ(cursor->GetFieldDef(1).Offset, 5);  // the record ID
  EXPECT_EQ(cursor->GetFieldDef(3).DeclaredSize, 0);
  EXPECT_EQ(cursor->GetFieldDef(3).Offset, 9 + 22);
  // The offsets add up: 9 bytes come before Name, Name takes 22, the integer 5 and the memo 9,
  // which makes 45. The size of 40 given for the integer must not enter this sum.
  EXPECT_EQ(cursor->GetRecordSize(), 9 + 22 + 5 + 9);
  TIndexFile& index = cursor->Table().IndexFile();
  EXPECT_TRUE(index.HasInternalPrimaryIndex());
  EXPECT_EQ(index.GetIndexDef(1).KeySize(), 22 + 4);  // non-unique: the record ID follows
  EXPECT_EQ(index.GetIndexDef(kSysTextSlot).FieldCount(), 2);
  EXPECT_EQ(index.GetIndexDef(kSysTextSlot).KeySize(), kSysTextKeySize);
  EXPECT_TRUE(cursor->IsEncrypted());

  // A primary index without fields needs the internal primary index.
  auto strict = Cursor("Strict", true);
  EXPECT_EQ(
      EngineErrorOf([&] { strict->CreateTable(NotesDefinition(), false, nullptr, {}, {}, false); }),
      VDB_INVALIDKEY);
}

TEST_F(CreationTest, AnExistingTableIsReplacedOnlyWhenAsked) {
  auto cursor = CreateOpen("Twice", NotesDefinition(), true);
  TRow row(*cursor);
  cursor->AppendRecord(row.Text(2, "kept").data(), false);
  cursor->Close(false);
  auto creator = Cursor("Twice", true);
  EXPECT_EQ(
      EngineErrorOf([&] { creator->CreateTable(NotesDefinition(), true, nullptr, {}, {}, false); }),
      VDB_TABLEEXISTS);
  cursor->Open();
  EXPECT_EQ(cursor->GetRecordCount(), 1u);
  cursor->Close(false);
  // With replacement allowed, the new table starts without the old record.
  creator->CreateTable(NotesDefinition(), true, nullptr, {}, {}, true);
  cursor->Open();
  EXPECT_EQ(cursor->GetRecordCount(), 0u);

  // The guards: a shared or an open cursor creates nothing.
  auto shared = Cursor("Other", false);
  EXPECT_EQ(
      EngineErrorOf([&] { shared->CreateTable(NotesDefinition(), true, nullptr, {}, {}, false); }),
      VDB_NEEDEXCLACCESS);
  // Replacement is allowed here, so the refusal can only come from the cursor being open.
  EXPECT_EQ(
      EngineErrorOf([&] { cursor->CreateTable(NotesDefinition(), true, nullptr, {}, {}, true); }),
      VDB_TABLEOPEN);
  EXPECT_EQ(EngineErrorOf([&] { cursor->DeleteTable(); }), VDB_TABLEOPEN);
  cursor->Close(false);
  cursor->DeleteTable();
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Twice.DAT")));
  // Deleting a table that is already gone is an error, not a silent success.
  EXPECT_NE(EngineErrorOf([&] { cursor->DeleteTable(); }), 0);
}

// What a power cut inside CREATE TABLE can leave: a data file whose length reached the disk
// but not its bytes, alone. Its open says what happened; CREATE takes its place. A data file
// with a damaged header beside its index file is a table to repair, which CREATE leaves alone.
TEST_F(CreationTest, CreateTakesThePlaceOfATableWhosePowerWentInItsCreation) {
  // The two halfMade cases differ in length, 4096 and 40 zeros, so a file shorter than a header is
  // covered too.
  struct TCase {
    const char* name;
    std::size_t zeros;  // the data file: this many zeros
    bool indexFile;     // and an index file beside it
    bool halfMade;
  };
  const TCase cases[] = {{"zeros alone", 4096, false, true},
                         {"short zeros alone", 40, false, true},
                         {"zeros beside an index file", 4096, true, false}};
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    const std::string table = "Cut";
    std::ofstream(folder_.File(table + ".DAT"), std::ios::binary | std::ios::trunc)
        << std::string(test.zeros, '\0');
    std::filesystem::remove(folder_.File(table + ".IDX"));
    if (test.indexFile) {
      // The content is not a usable index file. Its presence alone makes the difference between a
      // creation cut short and a table to repair.
      std::ofstream(folder_.File(table + ".IDX"), std::ios::binary) << std::string(4096, 'x');
    }
    auto cursor = Cursor(table, true);
    std::string opened;
    // Catches the error itself instead of using EngineErrorOf, because the message is checked and
    // not the code. If nothing is raised, `opened` stays empty and the half-made cases fail.
    try {
      cursor->Open();
    } catch (const EVDBEngineError& error) {
      opened = error.what();
    }
    EXPECT_EQ(opened.find("creation was cut short") != std::string::npos, test.halfMade) << opened;
    const uint16_t created = EngineErrorOf(
        [&] { cursor->CreateTable(NotesDefinition(), true, nullptr, {}, {}, false); });
    EXPECT_EQ(created, test.halfMade ? 0 : VDB_TABLEEXISTS);
    if (test.halfMade) {
      cursor->Open();
      TRow row(*cursor);
      cursor->AppendRecord(row.Text(2, "stored").data(), false);
      EXPECT_EQ(cursor->GetRecordCount(), 1u);
      cursor->Close(false);
    }
    // Clears the folder for the next case, which depends on exactly which files exist. Removing a
    // file that is not there is no error.
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      std::filesystem::remove(folder_.File(table + extension));
    }
  }
}

TEST_F(CreationTest, EmptyingKeepsTheFullTextParameters) {
  // Stop words and space characters are given at creation and belong to the table, so emptying has
  // to carry them over into the files it leaves.
  TLanguageStringList words;
  words.SetSorted(true);
  words.Add("ignored");
  TCharSet spaces;
  spaces.Add(' ');
  spaces.Add('#');
  auto creator = Cursor("Empty", true);
  creator->CreateTable(NotesDefinition(), true, &words, spaces, {}, false);
  auto cursor = Cursor("Empty", true);
  cursor->Open();
  EXPECT_EQ(cursor->GetStopWords().Count(), 1u);
  for (const char* name : {"a", "b"}) {
    TRow row(*cursor);
    cursor->AppendRecord(row.Text(2, name).data(), false);
  }
  cursor->EmptyTable();
  EXPECT_EQ(cursor->GetRecordCount(), 0u);
  EXPECT_EQ(cursor->GetCurrentRecord(nullptr, false), VDB_NOCURRREC);
  cursor->Close(false);
  // The reopen makes the checks read the stored parameters and not the copies the cursor kept in
  // memory.
  cursor->Open();
  EXPECT_EQ(cursor->GetPhysicalRecordCount(), 0u);
  ASSERT_EQ(cursor->GetStopWords().Count(), 1u);
  EXPECT_EQ(cursor->GetStopWords()[0].Text, "ignored");
  EXPECT_TRUE(cursor->GetSpaceChars().Contains('#'));
}

TEST_F(CreationTest, SortTableSortsOnlyATableWithoutSecondaryIndexes) {
  TTableDefinition plain = NotesDefinition();
  // Keeps the primary index alone, which makes this the table that can be sorted.
  plain.Indexes.resize(1);
  for (const char* name : {"Sorted", "Indexed"}) {
    auto cursor = CreateOpen(name, std::string(name) == "Sorted" ? plain : NotesDefinition(), true);
    for (const char* text : {"c", "a", "b"}) {
      TRow row(*cursor);
      cursor->AppendRecord(row.Text(2, text).data(), false);
    }
    // A local copy, because the sort request only points to the descriptor; it has to live until
    // SortTable returns.
    TFieldDescriptor byName = cursor->GetFieldDef(2);
    // With a secondary index the call raises nothing and leaves the records as they were, so the
    // order of insertion, c, a, b, comes back. The other table is read in the sorted order a, b,
    // c.
    cursor->SortTable(TSortRequest{.Fields = {&byName, 1}});
    std::vector<std::string> names;
    std::vector<uint8_t> buffer(cursor->GetRecordSize());
    cursor->First();
    while (cursor->GetNextRecord(buffer.data()) == 0)
      names.push_back(TextOf(*cursor, buffer.data(), 2));
    const std::vector<std::string> sorted = {"a", "b", "c"};
    const std::vector<std::string> unsorted = {"c", "a", "b"};
    EXPECT_EQ(names, std::string(name) == "Sorted" ? sorted : unsorted);
  }
}

TEST_F(CreationTest, ThePartnerTableHasItsSizeAndIndexesAndRefusesACaseTwinURL) {
  auto cursor = CreateOpen("DB-My-Site", partner::PartnerTableDefinition(), true);
  EXPECT_EQ(std::filesystem::file_size(folder_.File("DB-My-Site.DAT")), 20863u);  // 127 + 768 x 27
  cursor->Close(false);
  cursor->Open();
  // Counts the three secondary indexes named below. The primary index is not among them and is
  // reached through its own slot.
  EXPECT_EQ(cursor->GetIndexCount(), 3);
  EXPECT_FALSE(cursor->Table().IndexFile().HasInternalPrimaryIndex());
  for (const char* name : {"IdxStatus", "IdxDomain", "IdxIncludeInLD"}) {
    EXPECT_TRUE(cursor->IndexExists(name)) << name;
  }
  EXPECT_TRUE(cursor->Table().IndexFile().GetIndexDef(kPrimaryIndexSlot).CaseInsensitive());

  // Fills a row that can be stored as it is, so that the one thing each step changes, the URL or
  // the missing status, is the sole reason for a refusal.
  const auto row = [&](const std::string& url) {
    TRow image(*cursor);
    for (uint16_t field : {partner::kCrawlDate, partner::kLastEmailDate, partner::kLinkRequestDate,
                           partner::kLinksBackCheckDate}) {
      image.Text(field, partner::kNeverTimestamp);
    }
    image.Text(partner::kDomain, "example.com").Text(partner::kStatus, "New");
    image.Text(partner::kURL, url);
    for (uint16_t field :
         {partner::kIncludeInDirectory, partner::kLinksBack, partner::kLinksToCompetitors,
          partner::kLinksBackCheckHTTPCode, partner::kRelevance}) {
      image.Value<uint16_t>(field, 0);
    }
    return image;
  };
  TRow first = row("http://example.com/links");
  cursor->AppendRecord(first.data(), true);
  // Taken after the first record is stored. Comparing the files with this copy proves that a
  // refused record left no trace in them, not even a partly updated index.
  const auto files = TableFiles("DB-My-Site");
  // Differs from the first URL in case alone. The primary index ignores case, so both give the
  // same key and the second is a key violation.
  TRow twin = row("HTTP://EXAMPLE.COM/Links");
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(twin.data(), true); }), VDB_KEYVIOL);
  EXPECT_EQ(TableFiles("DB-My-Site"), files);
  EXPECT_EQ(cursor->GetRecordCount(), 1u);

  // A required field left empty is refused before anything changes.
  TRow missing = row("http://other.example/");
  missing.Null(partner::kStatus);
  EXPECT_EQ(EngineErrorOf([&] { cursor->AppendRecord(missing.data(), true); }), VDB_REQDERR);
  EXPECT_EQ(TableFiles("DB-My-Site"), files);
}

}  // namespace
}  // namespace tuvaro::engine
