/*
 * Exercises a data cursor from its options through opening, reading and closing, against real
 * tables in a temporary folder. Options are set on a closed cursor; opening then attaches it to a
 * table object that the directory shares between cursors, and the last close lets that object go.
 * Because of this sharing, tests use two or three cursors at once to show user counts, access
 * conflicts and change counters. Later tests store text index parameters, close the cursor and
 * open it again to prove that they were written. Failures are checked as error codes through
 * EngineErrorOf, where 0 means that nothing was raised.
 */
#include "engine/cursors/data_cursor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cursor_test_table.h"
#include "engine/base/engine_languages.h"
#include "engine/base/little_endian.h"
#include "engine/base/text_words.h"
#include "engine/engine_fixture.h"
#include "engine/storage/index_file.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "engine/tables/partner_table.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;
using testing::InsertRecord;
using testing::PartnerTableDefinition;
using testing::TRecordImage;

// Gives every test a directory over the temporary folder with a Partners table that has been
// created but is not open, so user counts and the directory's table list start from nothing.
class DataCursorTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = GetEngine().OpenDirectory("Partners", folder_.Path(), false);
    Create("Partners", PartnerTableDefinition());
  }

  // Creating a table hands back a table object, and it is released at once. Without the release
  // the directory would go on listing the table, and the tests that expect an empty list or an
  // exclusive open would fail.
  void Create(const std::string& name, const TTableDefinition& definition, bool inMemory = false) {
    TDataTable* table = nullptr;
    ASSERT_EQ(directory_->CreateTable(name, inMemory, false, definition, table), 0);
    ASSERT_EQ(directory_->ReleaseTable(table), 0);
  }

  // The cursor is returned closed. Name and exclusive mode have to be set here, before Open,
  // because an open cursor refuses both; a test that needs further options sets them before it
  // opens the cursor.
  std::unique_ptr<TDataCursor> Cursor(const std::string& name = "Partners",
                                      bool exclusive = false) {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    return cursor;
  }

  TDataDirectory* directory_ = nullptr;
};

TEST_F(DataCursorTest, OpenSharesTheTableAndCloseGivesItBack) {
  // The extension is dropped from the name, so this cursor and the one named plain "Partners"
  // reach the same table object instead of opening the files twice.
  auto first = Cursor("Partners.DAT");
  EXPECT_EQ(first->GetTableName(), "Partners");
  first->Open();
  first->Open();  // already open: nothing
  auto second = Cursor();
  second->Open();
  ASSERT_EQ(directory_->Tables().size(), 1u);
  EXPECT_EQ(&first->Table(), &second->Table());
  EXPECT_EQ(first->Table().Users(), 2);
  EXPECT_EQ(first->GetActiveIndex(), kPrimaryIndexSlot);
  EXPECT_TRUE(first->InRecordOrder());  // the internal primary index
  EXPECT_TRUE(first->BeforeFirst());

  // User counts go 2, 1, 0: the first close only gives up one use, and the table leaves the
  // directory's list when the last user closes.
  second->Close(false);
  EXPECT_EQ(first->Table().Users(), 1);
  first->Close(false);
  first->Close(false);  // already closed: nothing
  EXPECT_TRUE(directory_->Tables().empty());
  EXPECT_FALSE(first->IsOpen());
}

TEST_F(DataCursorTest, OptionsAreRefusedWhileOpen) {
  auto cursor = Cursor();
  cursor->Open();
  // Each setter runs on its own against the open cursor, so one that wrongly succeeds is caught by
  // its own check. SetQueryResult is left out of the list because it is accepted while open, as
  // the lines after the loop show.
  const std::vector<std::function<void()>> setters = {
      [&] { cursor->SetTableName("Other"); }, [&] { cursor->SetExclusive(true); },
      [&] { cursor->SetIsClone(true); },      [&] { cursor->SetReadOnly(true); },
      [&] { cursor->SetInMemory(true); },     [&] { cursor->SetQuerySource(true); },
      [&] { cursor->SetTemporary(true); }};
  for (const auto& set : setters) EXPECT_EQ(EngineErrorOf(set), VDB_TABLEOPEN);
  cursor->SetQueryResult(true);
  EXPECT_TRUE(cursor->QueryResult());
  // The refused SetTableName("Other") must leave the old name in place, so the check comes before
  // the change.
  EXPECT_EQ(cursor->GetTableName(), "Partners");
}

TEST_F(DataCursorTest, AnExclusiveTableIsSharedOnlyWithClones) {
  auto owner = Cursor("Partners", true);
  owner->Open();
  auto other = Cursor();
  EXPECT_EQ(EngineErrorOf([&] { other->Open(); }), VDB_OSEACCES);
  EXPECT_FALSE(other->IsOpen());
  // A refused open must give back whatever use it took of the table. A count of 2 here would keep
  // the table alive after its owner had closed.
  EXPECT_EQ(owner->Table().Users(), 1);

  auto clone = Cursor();
  // Marking the cursor as a clone is what lets it join a table that is held exclusively; the same
  // open without the mark was refused above.
  clone->SetIsClone(true);
  clone->Open();
  EXPECT_EQ(&clone->Table(), &owner->Table());

  // And the other way round: a shared table refuses an exclusive opener.
  owner->Close(false);
  // The owner has closed but the clone is still open, so the table has one remaining user, and
  // that is enough to refuse exclusive access.
  auto exclusive = Cursor("Partners", true);
  EXPECT_EQ(EngineErrorOf([&] { exclusive->Open(); }), VDB_OSEACCES);
}

TEST_F(DataCursorTest, ReadOnlyCursorsAndReadOnlyFiles) {
  auto cursor = Cursor("Partners", true);
  // Read-only by option affects ReadOnly alone. ReadOnlyFiles reports what the files allow, and
  // these can still be written.
  cursor->SetReadOnly(true);
  cursor->Open();
  EXPECT_TRUE(cursor->ReadOnly());
  EXPECT_FALSE(cursor->ReadOnlyFiles());
  cursor->Close(false);

  // The permissions change only after the cursor has closed, so the next open meets the protected
  // files afresh. All three files of the table are protected.
  for (const char* file : {"Partners.DAT", "Partners.IDX", "Partners.BLB"}) {
    std::filesystem::permissions(folder_.File(file), std::filesystem::perms::owner_read);
  }
  auto plain = Cursor();
  // This cursor never asked to be read-only; ReadOnly turns true because the files cannot be
  // written.
  plain->Open();
  EXPECT_TRUE(plain->ReadOnlyFiles());
  EXPECT_TRUE(plain->ReadOnly());
}

TEST_F(DataCursorTest, FieldCopiesNameTheirOrigin) {
  auto cursor = Cursor();
  cursor->Open();
  ASSERT_EQ(cursor->GetFieldCount(), 4);
  // Field numbers start at 1, so with four fields number 4 is the last and 5 is out of range.
  const TFieldDescriptor& name = cursor->GetFieldDef(2);
  EXPECT_EQ(name.Origin, "Partners.Name");
  EXPECT_EQ(name.SourceFieldNumber, 2);
  EXPECT_EQ(name.Database, directory_->GetDirectoryName());
  EXPECT_EQ(EngineErrorOf([&] { cursor->GetFieldDef(5); }), VDB_OUTOFRANGE);
  EXPECT_TRUE(cursor->HasAutoInc());
  EXPECT_FALSE(cursor->HasConstraints());

  TColumnType column;
  // Blanks around the name do not prevent a match. An unknown name answers false instead of
  // raising an error, unlike a field number out of range.
  ASSERT_TRUE(cursor->FindField(" count ", column));
  EXPECT_EQ(column.FieldNumber, 3);
  EXPECT_EQ(column.EngineType, kTypeInteger);
  EXPECT_FALSE(cursor->FindField("Missing", column));

  // A query result leaves the origin of its fields empty, but the source field number is still
  // filled in.
  auto result = Cursor();
  result->SetQueryResult(true);
  result->Open();
  EXPECT_EQ(result->GetFieldDef(2).Origin, "");
  EXPECT_EQ(result->GetFieldDef(2).SourceFieldNumber, 2);
}

TEST_F(DataCursorTest, AQuerySourceOpensWithoutAnIndex) {
  auto cursor = Cursor();
  cursor->SetQuerySource(true);
  cursor->Open();
  // With no active index there is no key to search by, so FindKey below raises an error, while
  // moving by record number still works because it needs only record order.
  EXPECT_EQ(cursor->GetActiveIndex(), kNoActiveIndex);
  EXPECT_TRUE(cursor->InRecordOrder());
  TRecordImage image(*cursor);
  EXPECT_EQ(EngineErrorOf([&] { cursor->FindKey(false, image.data(), nullptr, 0, true, 0); }),
            VDB_INVALIDINDEXNAME);
  // Record numbers count visible records in record order; an empty table has none.
  EXPECT_EQ(EngineErrorOf([&] { cursor->GoToRecordNumber(1); }), 0);
  EXPECT_EQ(cursor->GetRecordNumber(), 0u);
}

TEST_F(DataCursorTest, InMemoryAndTemporaryTables) {
  Create("Scratch", PartnerTableDefinition(false), true);
  auto cursor = Cursor("Scratch");
  cursor->SetInMemory(true);
  cursor->SetTemporary(true);
  cursor->Open();
  EXPECT_TRUE(cursor->Table().InMemory());
  // Closing the temporary cursor removes the table itself, so the directory no longer finds it and
  // no file of that name exists on disk.
  cursor->Close(true);
  EXPECT_FALSE(directory_->TableExists("Scratch", true));
  EXPECT_FALSE(std::filesystem::exists(folder_.File("Scratch.DAT")));

  // Without SetInMemory the cursor looks for files, and there are none. The failed open must not
  // leave an entry in the directory's list either.
  auto onDisk = Cursor("Scratch");
  EXPECT_EQ(EngineErrorOf([&] { onDisk->Open(); }), VDB_OSENOENT);
  EXPECT_TRUE(directory_->Tables().empty());
}

class EncryptedCursorTest : public DataCursorTest {
 protected:
  void SetUp() override {
    DataCursorTest::SetUp();
    TTableDefinition definition = PartnerTableDefinition();
    definition.Encrypted = true;
    definition.Password = "Secret";
    definition.Description = "Locked partners";
    Create("Locked", definition);
    // Clears the passwords after the encrypted table has been made, so each test starts with none
    // known and decides for itself whether to add one.
    GetEngine().RemoveAllPasswords();
  }
};

TEST_F(EncryptedCursorTest, OpensWhenTheSessionKnowsThePassword) {
  GetEngine().AddPassword("Secret");
  auto cursor = Cursor("Locked");
  cursor->Open();
  EXPECT_TRUE(cursor->IsEncrypted());
  EXPECT_EQ(cursor->GetTablePassword(), "Secret");
  EXPECT_EQ(cursor->GetTableDescription(), "Locked partners");
}

TEST_F(EncryptedCursorTest, WithoutThePasswordTheOpenFailsAndReleasesTheTable) {
  auto cursor = Cursor("Locked");
  EXPECT_EQ(EngineErrorOf([&] { cursor->Open(); }), VDB_NOTSUFFTABLERIGHTS);
  EXPECT_FALSE(cursor->IsOpen());
  EXPECT_TRUE(directory_->Tables().empty());

  // Counts how often the open asks for a password. The first answer is true but adds nothing, so
  // the table is still locked and the open asks again; the second adds the password. That makes
  // two calls, which shows that a true answer is tested and not simply believed.
  int asked = 0;
  cursor->SetPasswordCallback([&](TDataCursor&) {
    ++asked;
    if (asked == 1) return true;  // claims a password but adds none: asked again
    GetEngine().AddPassword("Secret");
    return true;
  });
  cursor->Open();
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(cursor->IsOpen());

  auto refused = Cursor("Locked");
  // The password added above would otherwise unlock this table too. The cursor is never opened:
  // reading the description from a closed cursor needs the password as well, and a callback that
  // answers false ends the asking with an error.
  GetEngine().RemoveAllPasswords();
  refused->SetPasswordCallback([](TDataCursor&) { return false; });
  EXPECT_EQ(EngineErrorOf([&] { refused->GetTableDescription(); }), VDB_NOTSUFFTABLERIGHTS);
}

TEST_F(DataCursorTest, AClosedCursorReadsTheDataHeaderFromTheFile) {
  TTableDefinition definition = PartnerTableDefinition();
  definition.LanguageId = MakeLanguageId(7, 1);  // German
  definition.SortId = kSortGermanPhoneBook;
  definition.UserMajorVersion = 3;
  definition.UserMinorVersion = 14;
  definition.Description = "Described";
  definition.BlobBlockSize = 1024;
  Create("Described", definition);

  auto cursor = Cursor("Described");
  // The getters down to the list check run on a cursor that was never opened. They must find their
  // values without leaving the table in the directory's list.
  EXPECT_EQ(cursor->GetLanguageId(), definition.LanguageId);
  EXPECT_EQ(cursor->GetSortId(), kSortGermanPhoneBook);
  EXPECT_EQ(cursor->GetUserMajorVersion(), 3);
  EXPECT_EQ(cursor->GetUserMinorVersion(), 14);
  EXPECT_EQ(cursor->GetTableDescription(), "Described");
  EXPECT_EQ(cursor->GetBlobBlockSize(), 1024);
  // Of each block 18 bytes are not available for data, so a block of 1024 bytes holds 1006.
  EXPECT_EQ(cursor->GetBlobBlockDataSize(), 1024 - 18);
  EXPECT_FALSE(cursor->IsEncrypted());
  EXPECT_EQ(cursor->GetTablePassword(), "");
  EXPECT_TRUE(directory_->Tables().empty());

  cursor->Open();
  EXPECT_EQ(cursor->Language(), definition.LanguageId);
  EXPECT_EQ(cursor->GetTableDescription(), "Described");

  auto missing = Cursor("NeverMade");
  EXPECT_EQ(EngineErrorOf([&] { missing->GetTableDescription(); }), VDB_OSENOENT);
}

TEST_F(DataCursorTest, AMissingIndexFileIsRebuiltAtOpen) {
  {
    // The inner scope destroys the exclusive cursor before the index file is removed and the table
    // is opened again in shared mode.
    auto cursor = Cursor("Partners", true);
    cursor->Open();
    for (const char* name : {"Ann", "Bob", "Cid"}) {
      TRecordImage image(*cursor);
      InsertRecord(*cursor, image.Text(2, name));
    }
  }
  std::filesystem::remove(folder_.File("Partners.IDX"));
  auto cursor = Cursor();
  cursor->Open();
  EXPECT_EQ(cursor->GetTableRecordCount(), 3u);
  EXPECT_EQ(cursor->GetRecordCount(), 3u);
  // A right record count alone would not prove that the index was rebuilt. For records 1 to 3 the
  // loop builds the key from the stored record and looks up that exact key and record number;
  // BuildKey works for the active index, so the slot is selected first.
  cursor->SelectIndex(kSysDeletedSlot);
  for (uint32_t n = 1; n <= 3; ++n) {
    TRecord* record = nullptr;
    ASSERT_TRUE(cursor->Table().DataFile().GetRecord(cursor.get(), n, kNoReadAhead, record));
    std::vector<uint8_t> key(kSysDeletedKeySize);
    cursor->BuildKey(record->GetBuffer(), key.data());
    // The key has been built into its own vector by now, so the record can be given back before
    // the search.
    cursor->Table().DataFile().ReleaseRecord(record);
    EXPECT_TRUE(cursor->FindExactKeyRecord(key.data(), n));
  }
}

TEST_F(DataCursorTest, CallbacksAreCalledWhenSetAndClearedByClose) {
  auto cursor = Cursor();
  cursor->DoProgress("nothing set", 5);  // skipped
  std::vector<std::string> calls;
  cursor->SetProgressCallback([&](TDataCursor&, std::string_view text, int percent) {
    calls.push_back(std::string(text) + " " + std::to_string(percent));
  });
  cursor->SetLogCallback([&](TDataCursor&, std::string_view line) { calls.emplace_back(line); });
  for (auto slot : {kNotifyIndexBuildProgress, kNotifyRestructureProgress}) {
    // The slot is captured by value because the loop variable is gone by the time the callback
    // runs; the list of calls outlives the callbacks and is captured by reference.
    cursor->SetNotifyCallback(slot, [&calls, slot](TDataCursor&, int value, std::string_view) {
      calls.push_back("notify " + std::to_string(slot) + " " + std::to_string(value));
    });
  }
  cursor->Open();
  cursor->DoProgress("Verifying", 40);
  cursor->DoLog("line");
  cursor->Close(false);
  cursor->DoProgress("after close", 50);
  cursor->DoLog("after close");
  for (auto slot : {kNotifyIndexBuildProgress, kNotifyRestructureProgress}) {
    cursor->DoNotify(slot, 7);
  }
  // Closing silences the progress and log callbacks, so neither "after close" text appears. The
  // notify callbacks survive it: DoNotify(slot, 7) after the close still adds "notify 1 7" and
  // "notify 2 7".
  EXPECT_EQ(calls, (std::vector<std::string>{"Verifying 40", "line", "notify 1 7", "notify 2 7"}));
}

TEST_F(DataCursorTest, CollationNeighboursUnderByteOrder) {
  auto cursor = Cursor();
  cursor->Open();
  // Under byte order a character's position is its own value, and a neighbour is one value away.
  // At the ends the answer stays put: nothing lies below 0 or above 255, so there is no wrap from
  // one end to the other.
  EXPECT_EQ(cursor->CharPosition('a'), 'a');
  EXPECT_EQ(cursor->NextChar('a'), 'b');
  EXPECT_EQ(cursor->PriorChar('b'), 'a');
  EXPECT_EQ(cursor->PriorChar(0), 0);
  EXPECT_EQ(cursor->NextChar(255), 255);
  EXPECT_TRUE(cursor->IsLowestChar(0));
  EXPECT_TRUE(cursor->IsHighestChar(255));
  EXPECT_FALSE(cursor->IsLowestChar('a'));
}

TEST_F(DataCursorTest, CollationNeighboursUnderALanguageFollowTheMap) {
  Create("German", testing::LaidOutDefinition({testing::Field("Name", kTypeString, 10)},
                                              MakeLanguageId(7, 1)));
  auto cursor = Cursor("German");
  cursor->Open();
  const TCollationMap& map = cursor->CollationMap();
  const uint8_t b = 'b';
  const uint8_t position = cursor->CharPosition(b);
  // The map lists characters by position, and CharPosition is its inverse: looking up the position
  // of 'b' must lead back to 'b'.
  EXPECT_EQ(map[position], b);
  // The neighbours lie on either side of 'b' in the map and differ from it.
  EXPECT_LT(cursor->CharPosition(cursor->PriorChar(b)), position);
  EXPECT_GT(cursor->CharPosition(cursor->NextChar(b)), position);
  EXPECT_NE(cursor->NextChar(b), b);
  // The first character in the map has no lower neighbour and answers itself, just as byte 0 does
  // under byte order.
  EXPECT_EQ(cursor->PriorChar(map[0]), map[0]);
  EXPECT_TRUE(cursor->IsLowestChar(map[0]));
  EXPECT_TRUE(cursor->IsHighestChar(map[255]));
}

TEST_F(DataCursorTest, CursorsNoticeChangesMadeThroughOtherCursors) {
  auto writer = Cursor();
  auto reader = Cursor();
  writer->Open();
  reader->Open();
  EXPECT_FALSE(reader->CheckCounters());
  // The insert and the flush of the buffers are done under one write lock, so the change is
  // written out before the table is unlocked for others.
  writer->Table().WriteLock();
  TRecordImage image(*writer);
  InsertRecord(*writer, image.Text(2, "New"));
  writer->Table().WriteBuffers();
  writer->Table().WriteUnlock();
  // The first check notices the change and also takes over the new counters, so an immediate
  // second check finds nothing new. A caller must therefore act on the first true answer.
  EXPECT_TRUE(reader->CheckCounters());
  EXPECT_FALSE(reader->CheckCounters());

  // The cursor is named before its table exists, which works because the name is not looked up
  // until Open.
  auto exclusive = Cursor("Scratch", true);
  Create("Scratch", PartnerTableDefinition(false));
  exclusive->Open();
  TRecordImage other(*exclusive);
  InsertRecord(*exclusive, other.Text(2, "Mine"));
  EXPECT_FALSE(exclusive->CheckCounters());  // an exclusive cursor that is no clone
}

TEST_F(DataCursorTest, TextIndexParametersStartAsTheDefaultsAndSurviveAReopen) {
  auto cursor = Cursor();
  cursor->Open();
  TLanguageStringList defaults;
  TCharSet defaultSpaces, defaultInclude;
  GetDefaultTextIndexParams(defaults, defaultSpaces, defaultInclude);
  EXPECT_EQ(cursor->GetStopWords().Count(), 22u);
  EXPECT_EQ(cursor->GetSpaceChars(), defaultSpaces);
  EXPECT_EQ(cursor->GetIncludeChars(), defaultInclude);

  // Words over several pages, one longer than a page.
  TLanguageStringList words;
  // Sorting puts the long word of z's last, after all those starting with "word". The comparison
  // below relies on this when it leaves the last entry to a check of its own.
  words.SetSorted(true);
  // Each word has 4 + 4 + 20 = 28 characters, so 600 of them make 16,800, more than four times the
  // 4,079 that fit in a page.
  for (int i = 0; i < 600; ++i) words.Add("word" + std::to_string(1000 + i) + std::string(20, 'x'));
  words.Add(std::string(5000, 'z'));
  TCharSet spaces, include;
  spaces.Add(' ');
  include.Add('#');
  cursor->SetTextIndexParams(&words, spaces, include);
  // This cursor is the table's only user, so closing lets the table go and the values compared
  // below come from what was stored.
  cursor->Close(false);

  cursor->Open();
  const TLanguageStringList& stored = cursor->GetStopWords();
  ASSERT_EQ(stored.Count(), words.Count());
  for (std::size_t i = 0; i + 1 < words.Count(); ++i) EXPECT_EQ(stored[i].Text, words[i].Text);
  EXPECT_EQ(stored[words.Count() - 1].Text, std::string(4079, 'z'));  // what fits in a page
  EXPECT_EQ(cursor->GetSpaceChars(), spaces);
  EXPECT_EQ(cursor->GetIncludeChars(), include);

  // Fewer words later reuse the chain.
  cursor->SetTextIndexParams(nullptr, spaces, include);
  cursor->Close(false);
  cursor->Open();
  EXPECT_EQ(cursor->GetStopWords().Count(), 0u);
  EXPECT_EQ(cursor->GetActiveIndex(), kPrimaryIndexSlot);
}

// An empty item could not be told from the zeros that end a page, so an empty stop word (which
// matches no word) is not stored; the parameters must still read back.
TEST_F(DataCursorTest, AnEmptyStopWordDoesNotSpoilTheStoredParameters) {
  auto cursor = Cursor();
  cursor->Open();
  TLanguageStringList words;
  words.Add("");
  words.Add("and");
  TCharSet spaces;
  spaces.Add(' ');
  cursor->SetTextIndexParams(&words, spaces, TCharSet{});
  cursor->Close(false);

  cursor->Open();
  const TLanguageStringList& stored = cursor->GetStopWords();
  // Two words went in and one comes back. The separators are checked as well, because a badly
  // stored empty word would shift everything read after it.
  ASSERT_EQ(stored.Count(), 1u);
  EXPECT_EQ(stored[0].Text, "and");
  EXPECT_EQ(cursor->GetSpaceChars(), spaces);
}

TEST_F(DataCursorTest, CorruptTextIndexParameterPagesAreReported) {
  auto cursor = Cursor();
  cursor->Open();
  cursor->SetTextIndexParams(nullptr, TCharSet{}, TCharSet{});
  cursor->Close(false);
  cursor->Open();
  auto other = Cursor();
  other->Open();  // keeps the table and its cached pages

  TIndexFile& index = cursor->Table().IndexFile();
  cursor->SelectIndex(kSysTextSlot);
  TPage* page = index.RequirePage(*cursor, index.GetDataRootPage(kSysTextSlot));
  // The value is written into the page in memory, while the table is kept open. Read as a signed
  // number, 0xFFFFFFFF is -1, which must be reported and not used as a size.
  StoreUInt32(page->GetBuffer() + 4, 0xFFFFFFFF);  // a negative count of stop words
  index.ReleasePage(page);
  cursor->SelectIndex(kPrimaryIndexSlot);
  // The question goes to the second cursor, which has not asked for the stop words before and so
  // has to read the damaged page.
  EXPECT_EQ(EngineErrorOf([&] { other->GetStopWords(); }), VDB_INDEXCORRUPT);
}

}  // namespace
}  // namespace tuvaro::engine
