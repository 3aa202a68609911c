/*
 * Checks the index file at two levels: the bytes of its header page, and the pages that key
 * inserts and removals take and give back. The fixture creates T.IDX with a context for tree
 * operations; tests define indexes in slots, insert numbered keys, then compare the header in
 * memory with the bytes on disk. Dirty pages and the header must be written before the stored
 * bytes are read. The hard cases are running out of page numbers, temporary indexes that must not
 * reach the file, and a header changed by another session.
 */
#include "engine/index_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/field_types.h"
#include "engine/index_tree.h"
#include "engine_fixture.h"
#include "index_test_table.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;
using testing::MakeIndexDefinition;
using testing::TChangeCheckingContext;

// The context refers to the file and the file to the table, so they are built in that order and
// torn down in reverse, inside the base fixture's own set-up and tear-down.
class IndexFileTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    testing::EngineFixture::SetUp();
    table_ = std::make_unique<testing::TTestTableOwner>(GetEngine());
    table_->Table = folder_.File("T.IDX");
    table_->Directory = folder_.Path();
    table_->Fields = {{1, "Name", kTypeString, 0, 40}, {2, "Notes", kTypeBlob, kSubTypeMemo, 8}};
    file_ = std::make_unique<TIndexFile>(*table_);
    file_->CreateFile();
    file_->SetInternalPrimaryIndex(true);
    context_ = std::make_unique<TChangeCheckingContext>(*file_);
  }
  void TearDown() override {
    context_.reset();
    file_.reset();
    table_.reset();
    testing::EngineFixture::TearDown();
  }

  // Reads through a separate stream, so it shows what reached the file and not the header held in
  // memory.
  std::vector<uint8_t> StoredBytes(const std::string& name = "T.IDX") {
    std::ifstream in(folder_.File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Six fixed digits make byte order equal number order. The text takes 10 bytes with its
  // terminator, so a smaller size would cut it; the rest stays zero.
  std::string Key(uint16_t size, int n) {
    std::string key(size, '\0');
    std::snprintf(key.data(), size, "key%06d", n);
    return key;
  }
  // Points into the string. A temporary key lasts until the end of the full call, which is long
  // enough for one insert or removal.
  const uint8_t* Bytes(const std::string& key) {
    return reinterpret_cast<const uint8_t*>(key.data());
  }
  // Key n belongs to record n + 1. ActiveIndex stays on this slot afterwards, and tests that then
  // insert or remove keys directly rely on it.
  void InsertKeys(uint8_t slot, uint16_t size, int count) {
    context_->ActiveIndex = slot;
    for (int n = 0; n < count; ++n) InsertIndexKey(*file_, *context_, Bytes(Key(size, n)), n + 1);
  }

  std::unique_ptr<testing::TTestTableOwner> table_;
  std::unique_ptr<TIndexFile> file_;
  std::unique_ptr<TChangeCheckingContext> context_;
};

TEST_F(IndexFileTest, NewFileIsOneHeaderPageWithTheSystemSlots) {
  TIndexFile fresh(*table_);
  // The fixture's file already uses the table's own name, T.IDX.
  fresh.SetFileName(folder_.File("N.IDX"));
  fresh.CreateFile();
  ASSERT_TRUE(fresh.WriteHeader(false));
  std::array<uint8_t, kIndexPageSize> expected{};
  expected[0] = 1;  // change counter, raised by the write
  expected[8] = 5;  // version
  expected[9] = 1;  // next page
  const char* deleted = "Sys Deleted";
  // Names are stored as a length byte followed by the characters. The two system descriptors lie
  // 120 bytes apart, at 3734 and 3854.
  expected[3734] = 11;
  std::memcpy(&expected[3735], deleted, 11);
  expected[3734 + 31] = 5;  // key size
  const char* text = "Sys Text";
  expected[3854] = 8;
  std::memcpy(&expected[3855], text, 8);
  expected[3854 + 31] = 68;
  expected[3854 + 36] = 3;  // compression
  expected[3979] = 1;       // written because it changed
  const std::vector<uint8_t> stored = StoredBytes("N.IDX");
  ASSERT_EQ(stored.size(), kIndexPageSize);
  // Compares the full page, so bytes not set above must be zero.
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), expected.begin()));
}

TEST_F(IndexFileTest, OpenChecksTheVersionBeforeAnythingElse) {
  file_->WriteHeader(true);
  file_->Close();
  std::vector<uint8_t> bytes = StoredBytes();
  bytes[8] = 4;
  bytes[13] = 99;  // a corrupt index count as well
  std::ofstream(folder_.File("T.IDX"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  TIndexFile reopened(*table_);
  // With both bytes wrong the header counts as corrupt. The old version is reported below, once
  // the index count is plausible again.
  EXPECT_EQ(EngineErrorOf([&] {
              reopened.Open();
              reopened.ValidateHeader();
            }),
            VDB_HEADERCORRUPT);
  bytes[13] = 0;
  std::ofstream(folder_.File("T.IDX"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  TIndexFile again(*table_);
  // Open stands outside the checked call here, so the version error has to come from
  // ValidateHeader.
  again.Open();
  EXPECT_EQ(EngineErrorOf([&] { again.ValidateHeader(); }), VDB_OLDVERSION);
}

TEST_F(IndexFileTest, DefinitionErrorsChangeNothing) {
  file_->AddSecondaryIndexDef(MakeIndexDefinition("ByName", 42, true, 0));
  const std::vector<uint8_t> before(file_->Header(), file_->Header() + kIndexPageSize);
  struct TCase {
    const char* name;
    uint16_t field;
    uint16_t code;
  };
  // In turn: no name, a name starting with a digit, a name equal to ByName once case and the
  // trailing blank are ignored, and a key on the BLOB field Notes.
  for (const TCase& c :
       {TCase{"", 1, VDB_INDEXNAMEREQUIRED}, TCase{"1st", 1, VDB_INVALIDINDEXNAME},
        TCase{"byname ", 1, VDB_INDEXEXISTS}, TCase{"ByNotes", 2, VDB_SEARCHCOLREQD}}) {
    EXPECT_EQ(EngineErrorOf([&] {
                file_->AddSecondaryIndexDef(MakeIndexDefinition(c.name, 42, true, 0, c.field));
              }),
              c.code)
        << c.name;
  }
  // The first four bytes hold the change counter and are left out of the comparison.
  EXPECT_TRUE(std::equal(before.begin() + 4, before.end(), file_->Header() + 4));
}

TEST_F(IndexFileTest, ThirtyFirstSecondaryIndexIsRefusedAndDeletionShiftsSlots) {
  for (int i = 0; i < kMaxSecondaryIndexes; ++i) {
    file_->AddSecondaryIndexDef(MakeIndexDefinition("I" + std::to_string(i), 42, true, 0));
  }
  EXPECT_EQ(
      EngineErrorOf([&] { file_->AddSecondaryIndexDef(MakeIndexDefinition("X", 42, true, 0)); }),
      VDB_INDEXLIMIT);
  // Slot 1 held I0. Its removal moves each later index down by one, so I1 lands in slot 1 and I29
  // in slot 29.
  file_->DeleteIndexDef(1, true);
  EXPECT_EQ(file_->GetIndexCount(), 29);
  for (int slot = 1; slot <= 29; ++slot) {
    EXPECT_EQ(file_->GetIndexDef(static_cast<uint8_t>(slot)).Name(), "I" + std::to_string(slot));
  }
}

// The root leaf is full; its split needs a sibling and a new root, and only one page is left.
TEST_F(IndexFileTest, SplitThatCannotGetItsPagesChangesNothing) {
  const uint16_t size = kMaxKeyFieldBytes;  // 7 entries a leaf
  const uint8_t slot = file_->AddSecondaryIndexDef(MakeIndexDefinition("Big", size, true, 0));
  InsertKeys(slot, size, 7);
  // Leaves one page number to hand out where the split needs two.
  file_->SetNextPageNumber(slot, kMaxIndexPageNumber);
  const std::vector<uint8_t> header(file_->Header() + 4, file_->Header() + kIndexPageSize);
  EXPECT_EQ(EngineErrorOf([&] { InsertIndexKey(*file_, *context_, Bytes(Key(size, 99)), 100); }),
            VDB_TABLEFULL);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file_->Header() + 4));
  // A page obtained here is held until ReleasePage. The root must still be a leaf with its 7
  // entries, so the shortage has to be noticed before entries move.
  TPage* root = file_->RequirePage(*context_, file_->GetRootPage(slot));
  EXPECT_EQ(root->EntryCount(), 7);
  EXPECT_EQ(root->Kind(), kPageRootLeaf);
  file_->ReleasePage(root);
  // The last page number itself can still be taken once.
  file_->SetNextPageNumber(slot, kMaxIndexPageNumber - 1);
  InsertIndexKey(*file_, *context_, Bytes(Key(size, 99)), 100);
  // The split took the last two page numbers, which leaves the counter one past the limit.
  EXPECT_EQ(file_->GetNextPageNumber(slot), kMaxIndexPageNumber + 1);
  EXPECT_EQ(EngineErrorOf([&] {
              TPage* page = nullptr;
              file_->GetPage(*context_, kMaxIndexPageNumber + 1, page);
            }),
            VDB_TABLEFULL);
}

TEST_F(IndexFileTest, StoredHeaderLeavesOutTemporaryIndexesButKeepsLaterOnes) {
  const uint16_t size = 42;
  const uint8_t a = file_->AddSecondaryIndexDef(MakeIndexDefinition("A", size, true, 0));
  TIndexDescriptor temporary = MakeIndexDefinition("T", size, true, 0);
  temporary.SetTemporary(true);
  const uint8_t t = file_->AddSecondaryIndexDef(temporary);
  const uint8_t b = file_->AddSecondaryIndexDef(MakeIndexDefinition("B", size, true, 0));
  // 300 keys need more than one page, so each index really takes pages.
  InsertKeys(a, size, 300);
  const uint32_t mainPagesBefore = file_->GetNextPageNumber(a);
  InsertKeys(t, size, 300);
  EXPECT_EQ(file_->GetNextPageNumber(a), mainPagesBefore) << "temporary pages took file pages";
  InsertKeys(b, size, 300);
  file_->WriteDirtyPages(false);
  file_->WriteDirtyPages(true);
  file_->WriteHeader(true);

  const std::vector<uint8_t> stored = StoredBytes();
  // The file ends with the main pages; a stored temporary page would make it longer.
  EXPECT_EQ(stored.size(), std::size_t(file_->GetNextPageNumber(a)) * kIndexPageSize);
  EXPECT_EQ(stored[kIndexHeaderIndexCount], 2);
  EXPECT_EQ(TIndexDescriptor::FromBytes(&stored[IndexDescriptorOffset(1)]).Name(), "A");
  // B is in slot 3 in memory but in slot 2 on disk, because the temporary index between A and B is
  // skipped. Its root page number stays the same.
  EXPECT_EQ(TIndexDescriptor::FromBytes(&stored[IndexDescriptorOffset(2)]).Name(), "B");
  EXPECT_EQ(TIndexDescriptor::FromBytes(&stored[IndexDescriptorOffset(2)]).RootPage(),
            file_->GetRootPage(b));
  EXPECT_EQ(t, 2);

  // Closing drops the temporary index and keeps B in the used slots.
  file_->Close();
  TIndexFile reopened(*table_);
  reopened.Open();
  reopened.ValidateHeader();
  EXPECT_EQ(reopened.GetIndexCount(), 2);
  // The lookup ignores case.
  EXPECT_TRUE(reopened.IndexNameExists("b"));
}

TEST_F(IndexFileTest, TemporaryIndexLeavesTheFreeChainOfItsSlotAlone) {
  const uint16_t size = 42;
  const uint8_t x = file_->AddSecondaryIndexDef(MakeIndexDefinition("X", size, true, 0));
  InsertKeys(x, size, 400);
  // Removing all keys gives pages back to the free chain whose head is kept in the slot's
  // descriptor.
  for (int n = 0; n < 400; ++n) RemoveIndexKey(*file_, *context_, Bytes(Key(size, n)));
  const uint32_t chain = file_->GetIndexDef(x).FreeHead();
  // Without a chain the comparisons below would prove nothing.
  ASSERT_NE(chain, 0u);
  file_->DeleteIndexDef(x, true);
  TIndexDescriptor temporary = MakeIndexDefinition("T", size, true, 0);
  temporary.SetTemporary(true);
  const uint8_t t = file_->AddSecondaryIndexDef(temporary);
  // The temporary index has to land in the freed slot, which still carries the chain.
  ASSERT_EQ(t, x);
  // Read through a permanent slot, since the pages of a temporary index are counted apart from the
  // file's.
  const uint32_t next = file_->GetNextPageNumber(kSysDeletedSlot);
  InsertKeys(t, size, 400);
  EXPECT_EQ(file_->GetIndexDef(t).FreeHead(), chain);
  EXPECT_EQ(file_->GetNextPageNumber(kSysDeletedSlot), next);
  file_->WriteDirtyPages(false);
  file_->WriteHeader(true);
  // The temporary index is not stored, but the chain head of its slot is; losing it would strand
  // the free pages in the file.
  EXPECT_EQ(TIndexDescriptor::FromBytes(&StoredBytes()[IndexDescriptorOffset(t)]).FreeHead(),
            chain);

  // A permanent index added after the temporary one reuses the old chain.
  file_->Close();
  TIndexFile reopened(*table_);
  reopened.Open();
  const uint8_t y = reopened.AddSecondaryIndexDef(MakeIndexDefinition("Y", size, true, 0));
  // The fixture's context belongs to file_, so the reopened file needs its own.
  TChangeCheckingContext context(reopened);
  context.ActiveIndex = y;
  const uint32_t nextBefore = reopened.GetNextPageNumber(y);
  InsertIndexKey(reopened, context, Bytes(Key(size, 1)), 1);
  // The first insert takes its root from the head of the old chain, and the file does not grow.
  EXPECT_EQ(reopened.GetRootPage(y), chain);
  EXPECT_EQ(reopened.GetNextPageNumber(y), nextBefore);
}

TEST_F(IndexFileTest, AnotherSessionsWriteMakesACacheMissRestart) {
  const uint8_t slot = file_->AddSecondaryIndexDef(MakeIndexDefinition("A", 42, true, 0));
  InsertKeys(slot, 42, 500);
  file_->WriteDirtyPages(false);
  file_->WriteHeader(false);
  file_->Close();  // reopened shared, as two sessions hold it
  file_->Open();
  std::vector<uint8_t> bytes = StoredBytes();
  // Any different counter value signals a change, so wrapping from 255 to 0 would serve as well.
  bytes[0] += 1;  // another session's header write
  {
    TFileHandler other;
    other.SetFileName(folder_.File("T.IDX"));
    other.Open();
    // Declared after the handler, so the lock is released before the file closes.
    TFileHandler::TScopedLock lock(other);
    other.Seek(kSeekFromStart, 0);
    // Only the four counter bytes are written; the pages themselves stay as they were.
    other.Write(bytes.data(), 4);
  }
  TPage* page = nullptr;
  // False means the header changed since this session last read it: no page is handed out and the
  // caller must start over. The repeated call succeeds because the new counter is known by then.
  EXPECT_FALSE(file_->GetPage(*context_, file_->GetRootPage(slot), page));
  EXPECT_EQ(page, nullptr);
  EXPECT_TRUE(file_->GetPage(*context_, file_->GetRootPage(slot), page));
  file_->ReleasePage(page);
}

}  // namespace
}  // namespace tuvaro::engine
