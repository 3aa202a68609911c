/*
 * Drives index files through creation, key inserts and removals, commits, reopening and header
 * repair, and checks the results both in memory and in the bytes on disk. The first group works on
 * one file through one context, whose ActiveIndex selects the index that the key functions use.
 * The second builds the same two trees with different cache sizes and commit rhythms and compares
 * whole files. The third writes one-page headers by hand, damages them and runs the header
 * verification over them. In each group the file refers to a table owner that must be created
 * before it and outlive it. Several comparisons start at byte 4, because the first four bytes hold
 * the change counter, which differs with the number of header writes.
 */
#include "engine/storage/index_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/engine_fixture.h"
#include "engine/storage/index_tree.h"
#include "file_size_limit.h"
#include "index_test_table.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;
using testing::MakeIndexDefinition;
using testing::TChangeCheckingContext;

// Gives each test a fresh, open T.IDX without user indexes, on a table with one text field and one
// memo field. Field 2 is there for the definition that must be refused.
class IndexFileTest : public testing::EngineFixture {
 protected:
  // The order matters: the table owner needs the engine, the file needs the table's name, folder
  // and fields, and the context is bound to the file. The internal primary index flag is set
  // because the table is given no primary key fields, and a header with neither counts as damaged.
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
  // Tears down in the reverse order of SetUp, so that the context goes before the file it watches
  // and the file before the table it refers to.
  void TearDown() override {
    context_.reset();
    file_.reset();
    table_.reset();
    testing::EngineFixture::TearDown();
  }

  // Reads the file past TIndexFile and its cache, so it shows only what has really been written. A
  // file that cannot be opened gives an empty vector.
  std::vector<uint8_t> StoredBytes(const std::string& name = "T.IDX") {
    std::ifstream in(folder_.File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Zero-filled to the full key size, with the number in six digits, so byte order equals numeric
  // order: n = 7 gives "key000007" followed by zeros. The size must be at least 10, or the digits
  // are cut off and keys collide.
  std::string Key(uint16_t size, int n) {
    std::string key(size, '\0');
    std::snprintf(key.data(), size, "key%06d", n);
    return key;
  }
  // The pointer is good only as long as the string lives. Passing Bytes(Key(...)) straight into a
  // call works because the temporary string lasts until the end of the full expression.
  const uint8_t* Bytes(const std::string& key) {
    return reinterpret_cast<const uint8_t*>(key.data());
  }
  // Starts at key 0 on each call and gives key n the record number n + 1, so key 0 belongs to
  // record 1. The slot stays active in the shared context afterwards, and later direct calls rely
  // on that or set their own.
  void InsertKeys(uint8_t slot, uint16_t size, int count) {
    context_->ActiveIndex = slot;
    for (int n = 0; n < count; ++n) InsertIndexKey(*file_, *context_, Bytes(Key(size, n)), n + 1);
  }

  std::unique_ptr<testing::TTestTableOwner> table_;
  std::unique_ptr<TIndexFile> file_;
  std::unique_ptr<TChangeCheckingContext> context_;
};

// Compares a new file's only page with one built by hand. As the array starts out zeroed, each
// byte not set below must be zero on disk as well.
TEST_F(IndexFileTest, NewFileIsOneHeaderPageWithTheSystemSlots) {
  TIndexFile fresh(*table_);
  fresh.SetFileName(folder_.File("N.IDX"));
  fresh.CreateFile();
  ASSERT_TRUE(fresh.WriteHeader(false));
  std::array<uint8_t, kIndexPageSize> expected{};
  expected[0] = 1;  // change counter, raised by the write
  expected[8] = 5;  // version
  expected[9] = 1;  // next page
  const char* deleted = "Sys Deleted";
  // Slots are 120 bytes long and start at offset 14, so slot 31 lies at 14 + 31 * 120 = 3734 and
  // slot 32 at 3854. A name is a length byte followed by its characters, and the key size follows
  // at offset 31 of the slot.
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
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), expected.begin()));
}

// The file opens whatever its header holds, so that verification can report and repair mend
// it; the open-time checks refuse it, the version first.
TEST_F(IndexFileTest, OpenChecksTheVersionBeforeAnythingElse) {
  file_->WriteHeader(true);
  file_->Close();
  // The file was closed first, so the bytes read here are the complete stored header. Each variant
  // below is written through a temporary stream, which is flushed and closed at the end of its
  // statement, before the next TIndexFile opens the file.
  std::vector<uint8_t> bytes = StoredBytes();
  bytes[8] = 4;
  bytes[13] = 99;  // a corrupt index count as well
  std::ofstream(folder_.File("T.IDX"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  TIndexFile reopened(*table_);
  // Both the version and the index count are wrong here, so the error code shows which check runs
  // first. With the version back at 5, the same count of 99 gives the corrupt-header error
  // instead.
  EXPECT_EQ(EngineErrorOf([&] {
              reopened.Open();
              reopened.ValidateHeader();
            }),
            VDB_OLDVERSION);
  bytes[8] = 5;
  std::ofstream(folder_.File("T.IDX"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  TIndexFile counted(*table_);
  EXPECT_EQ(EngineErrorOf([&] {
              counted.Open();
              counted.ValidateHeader();
            }),
            VDB_HEADERCORRUPT);
  bytes[8] = 4;
  bytes[13] = 0;
  std::ofstream(folder_.File("T.IDX"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  TIndexFile again(*table_);
  // Open stands outside the checked call, which pins down that it accepts an old version and that
  // the refusal comes from ValidateHeader.
  again.Open();
  EXPECT_EQ(EngineErrorOf([&] { again.ValidateHeader(); }), VDB_OLDVERSION);
}

// Tries a missing name, a name starting with a digit, a duplicate and a memo field. "byname "
// clashes with "ByName", so names are compared without regard to case or trailing blanks.
TEST_F(IndexFileTest, DefinitionErrorsChangeNothing) {
  file_->AddSecondaryIndexDef(MakeIndexDefinition("ByName", 42, true, 0));
  const std::vector<uint8_t> before(file_->Header(), file_->Header() + kIndexPageSize);
  struct TCase {
    const char* name;
    uint16_t field;
    uint16_t code;
  };
  for (const TCase& c :
       {TCase{"", 1, VDB_INDEXNAMEREQUIRED}, TCase{"1st", 1, VDB_INVALIDINDEXNAME},
        TCase{"byname ", 1, VDB_INDEXEXISTS}, TCase{"ByNotes", 2, VDB_SEARCHCOLREQD}}) {
    EXPECT_EQ(EngineErrorOf([&] {
                file_->AddSecondaryIndexDef(MakeIndexDefinition(c.name, 42, true, 0, c.field));
              }),
              c.code)
        << c.name;
  }
  // A refused definition must leave the index count, the slots and the flags as they were, which
  // is why everything behind the change counter is compared.
  EXPECT_TRUE(std::equal(before.begin() + 4, before.end(), file_->Header() + 4));
}

TEST_F(IndexFileTest, ThirtyFirstSecondaryIndexIsRefusedAndDeletionShiftsSlots) {
  for (int i = 0; i < kMaxSecondaryIndexes; ++i) {
    file_->AddSecondaryIndexDef(MakeIndexDefinition("I" + std::to_string(i), 42, true, 0));
  }
  EXPECT_EQ(
      EngineErrorOf([&] { file_->AddSecondaryIndexDef(MakeIndexDefinition("X", 42, true, 0)); }),
      VDB_INDEXLIMIT);
  // Before the deletion slot s holds "I" followed by s - 1, since numbering starts at I0 in slot
  // 1. Removing I0 moves the others down by one, so slot s then holds exactly "I" followed by s,
  // up to I29 in slot 29.
  file_->DeleteIndexDef(1, true);
  EXPECT_EQ(file_->GetIndexCount(), 29);
  for (int slot = 1; slot <= 29; ++slot) {
    EXPECT_EQ(file_->GetIndexDef(static_cast<uint8_t>(slot)).Name(), "I" + std::to_string(slot));
  }
}

// Slot 2's cached pages move to slot 1 with their index; a root change made through them must land
// in slot 1.
TEST_F(IndexFileTest, CachedPagesFollowTheirIndexWhenAnEarlierIndexIsDeleted) {
  const uint16_t size = 42;  // 88 entries a leaf
  const uint8_t a = file_->AddSecondaryIndexDef(MakeIndexDefinition("A", size, true, 0));
  const uint8_t b = file_->AddSecondaryIndexDef(MakeIndexDefinition("B", size, true, 0));
  InsertKeys(a, size, 10);
  // 80 keys still fit the single root leaf of 88 entries, so B's root is a cached leaf that was
  // loaded for slot 2 when A is deleted.
  InsertKeys(b, size, 80);
  const uint32_t rootOfA = file_->GetRootPage(a);
  file_->DeleteIndexDef(a, true);
  context_->ActiveIndex = 1;
  // These 20 keys bring B to 100 entries, past the 88 a leaf holds, so the leaf splits and B gets
  // a new root. If the cached page still believed it belonged to slot 2, the new root number would
  // be stored there.
  for (int n = 80; n < 100; ++n) InsertIndexKey(*file_, *context_, Bytes(Key(size, n)), n + 1);
  // Slot 2 now lies behind the last used slot and is expected to hold A's old root number. Any
  // other value means the split wrote to the slot that B has left.
  EXPECT_EQ(file_->GetRootPage(b), rootOfA) << "the deleted index's slot was changed";
  TPage* root = file_->RequirePage(*context_, file_->GetRootPage(1));
  EXPECT_EQ(root->Kind(), kPageRootBranch);
  EXPECT_EQ(root->Slot(), 1);
  file_->ReleasePage(root);
}

// The root leaf is full; its split needs a sibling and a new root, and only one page is left.
TEST_F(IndexFileTest, SplitThatCannotGetItsPagesChangesNothing) {
  const uint16_t size = kMaxKeyFieldBytes;  // 7 entries a leaf
  const uint8_t slot = file_->AddSecondaryIndexDef(MakeIndexDefinition("Big", size, true, 0));
  // Seven keys fill the root leaf exactly, so the next insert has to split it.
  InsertKeys(slot, size, 7);
  // Leaves one number to hand out, the maximum itself, while the split needs two pages.
  file_->SetNextPageNumber(slot, kMaxIndexPageNumber);
  const std::vector<uint8_t> header(file_->Header() + 4, file_->Header() + kIndexPageSize);
  // The insert must find out that the second page is not to be had before it changes anything: the
  // header, with its next page number and root, and the seven entries in the root leaf are all
  // checked afterwards.
  EXPECT_EQ(EngineErrorOf([&] { InsertIndexKey(*file_, *context_, Bytes(Key(size, 99)), 100); }),
            VDB_TABLEFULL);
  EXPECT_TRUE(std::equal(header.begin(), header.end(), file_->Header() + 4));
  TPage* root = file_->RequirePage(*context_, file_->GetRootPage(slot));
  EXPECT_EQ(root->EntryCount(), 7);
  EXPECT_EQ(root->Kind(), kPageRootLeaf);
  file_->ReleasePage(root);
  // The last page number itself can still be taken once.
  file_->SetNextPageNumber(slot, kMaxIndexPageNumber - 1);
  InsertIndexKey(*file_, *context_, Bytes(Key(size, 99)), 100);
  // Two numbers were left, the maximum and the one below it. The sibling and the new root use
  // both, so the counter ends one past the maximum, and asking for a page with that number is
  // refused.
  EXPECT_EQ(file_->GetNextPageNumber(slot), kMaxIndexPageNumber + 1);
  EXPECT_EQ(EngineErrorOf([&] {
              TPage* page = nullptr;
              file_->GetPage(*context_, kMaxIndexPageNumber + 1, page);
            }),
            VDB_TABLEFULL);
}

// The temporary index T sits in slot 2 between A in slot 1 and B in slot 3. The stored header must
// close that gap, while in memory the slots stay as they are.
TEST_F(IndexFileTest, StoredHeaderLeavesOutTemporaryIndexesButKeepsLaterOnes) {
  const uint16_t size = 41;  // the Name field's flag and 40 key bytes, as the open checks want
  const uint8_t a = file_->AddSecondaryIndexDef(MakeIndexDefinition("A", size, true, 0));
  TIndexDescriptor temporary = MakeIndexDefinition("T", size, true, 0);
  temporary.SetTemporary(true);
  const uint8_t t = file_->AddSecondaryIndexDef(temporary);
  const uint8_t b = file_->AddSecondaryIndexDef(MakeIndexDefinition("B", size, true, 0));
  InsertKeys(a, size, 300);
  const uint32_t mainPagesBefore = file_->GetNextPageNumber(a);
  // 300 keys need several pages at 41 bytes a key. They are counted separately from those of the
  // main file, so the main counter, read through slot 1, must not move.
  InsertKeys(t, size, 300);
  EXPECT_EQ(file_->GetNextPageNumber(a), mainPagesBefore) << "temporary pages took file pages";
  InsertKeys(b, size, 300);
  file_->WriteDirtyPages(false);
  file_->WriteDirtyPages(true);
  file_->WriteHeader(true);

  const std::vector<uint8_t> stored = StoredBytes();
  // Page 0 is the header and the next page number is one past the last page, so the file must be
  // exactly that many pages long. A larger file would hold stray pages, a smaller one would lack
  // some of B's.
  EXPECT_EQ(stored.size(), std::size_t(file_->GetNextPageNumber(a)) * kIndexPageSize);
  EXPECT_EQ(stored[kIndexHeaderIndexCount], 2);
  EXPECT_EQ(TIndexDescriptor::FromBytes(&stored[IndexDescriptorOffset(1)]).Name(), "A");
  EXPECT_EQ(TIndexDescriptor::FromBytes(&stored[IndexDescriptorOffset(2)]).Name(), "B");
  // B moves from slot 3 in memory to slot 2 on disk, but its root page number stays the same,
  // because only the descriptor is moved and not the pages.
  EXPECT_EQ(TIndexDescriptor::FromBytes(&stored[IndexDescriptorOffset(2)]).RootPage(),
            file_->GetRootPage(b));
  EXPECT_EQ(t, 2);

  // Closing drops the temporary index and keeps B in the used slots.
  file_->Close();
  TIndexFile reopened(*table_);
  reopened.Open();
  reopened.ValidateHeader();
  EXPECT_EQ(reopened.GetIndexCount(), 2);
  EXPECT_TRUE(reopened.IndexNameExists("b"));
}

// Free pages are chained from the index slot, and the chain outlives the index. A temporary index
// that takes the slot must neither use up that chain nor lose it, as its own pages lie in another
// file.
TEST_F(IndexFileTest, TemporaryIndexLeavesTheFreeChainOfItsSlotAlone) {
  const uint16_t size = 42;
  const uint8_t x = file_->AddSecondaryIndexDef(MakeIndexDefinition("X", size, true, 0));
  InsertKeys(x, size, 400);
  // Removing all 400 keys puts pages of the emptied tree on the slot's free chain, which gives the
  // rest of the test a head other than 0 to follow.
  for (int n = 0; n < 400; ++n) RemoveIndexKey(*file_, *context_, Bytes(Key(size, n)));
  const uint32_t chain = file_->GetIndexDef(x).FreeHead();
  ASSERT_NE(chain, 0u);
  file_->DeleteIndexDef(x, true);
  TIndexDescriptor temporary = MakeIndexDefinition("T", size, true, 0);
  temporary.SetTemporary(true);
  const uint8_t t = file_->AddSecondaryIndexDef(temporary);
  ASSERT_EQ(t, x);
  // The main file's counter is read through the system slot, since slot t now belongs to a
  // temporary index.
  const uint32_t next = file_->GetNextPageNumber(kSysDeletedSlot);
  InsertKeys(t, size, 400);
  EXPECT_EQ(file_->GetIndexDef(t).FreeHead(), chain);
  EXPECT_EQ(file_->GetNextPageNumber(kSysDeletedSlot), next);
  file_->WriteDirtyPages(false);
  file_->WriteHeader(true);
  // T itself is left out of the stored header, but the slot's free chain must still be there, or
  // its pages would be lost to the file for good.
  EXPECT_EQ(TIndexDescriptor::FromBytes(&StoredBytes()[IndexDescriptorOffset(t)]).FreeHead(),
            chain);

  // A permanent index added after the temporary one reuses the old chain.
  file_->Close();
  TIndexFile reopened(*table_);
  reopened.Open();
  const uint8_t y = reopened.AddSecondaryIndexDef(MakeIndexDefinition("Y", size, true, 0));
  TChangeCheckingContext context(reopened);
  context.ActiveIndex = y;
  const uint32_t nextBefore = reopened.GetNextPageNumber(y);
  InsertIndexKey(reopened, context, Bytes(Key(size, 1)), 1);
  // The first key of Y needs a root page. It comes from the head of the inherited chain, so the
  // root equals the old chain head and the file does not grow.
  EXPECT_EQ(reopened.GetRootPage(y), chain);
  EXPECT_EQ(reopened.GetNextPageNumber(y), nextBefore);
}

// The pages of a dropped temporary index lie in the temporary file; they must never be written
// into the main file when a permanent index takes the slot over.
TEST_F(IndexFileTest, DroppedTemporaryIndexLeavesNoPagesForItsSlotsNextIndex) {
  const uint16_t size = 42;
  const uint8_t a = file_->AddSecondaryIndexDef(MakeIndexDefinition("A", size, true, 0));
  InsertKeys(a, size, 300);
  file_->WriteDirtyPages(false);
  TIndexDescriptor temporary = MakeIndexDefinition("T", size, true, 0);
  temporary.SetTemporary(true);
  const uint8_t t = file_->AddSecondaryIndexDef(temporary);
  context_->ActiveIndex = t;
  for (int n = 0; n < 300; ++n) {
    // T's keys and record numbers start at 500, apart from A's, so a page of T that landed on one
    // of A's pages would make A's lookups below fail.
    InsertIndexKey(*file_, *context_, Bytes(Key(size, 500 + n)), 500 + n);
  }
  file_->DeleteIndexDef(t, true);
  const uint8_t b = file_->AddSecondaryIndexDef(MakeIndexDefinition("B", size, true, 0));
  ASSERT_EQ(b, t);
  file_->WriteDirtyPages(false);
  // With the cache emptied, the lookups have to read the file. Otherwise A's pages would be
  // answered from memory, and an overwritten page on disk would go unnoticed.
  file_->ClearPageCache(false);
  context_->ActiveIndex = a;
  for (int n = 0; n < 300; ++n) {
    uint32_t record = 0;
    ASSERT_TRUE(FindExactIndexKey(*file_, *context_, Bytes(Key(size, n)), &record)) << n;
    EXPECT_EQ(record, uint32_t(n + 1));
  }
}

// GetPage returns false when it finds that the header has changed on disk, and the caller then has
// to start again, because the root or path it was following may be out of date.
TEST_F(IndexFileTest, AnotherSessionsWriteMakesACacheMissRestart) {
  const uint8_t slot = file_->AddSecondaryIndexDef(MakeIndexDefinition("A", 42, true, 0));
  InsertKeys(slot, 42, 500);
  file_->WriteDirtyPages(false);
  file_->WriteHeader(false);
  file_->Close();  // reopened shared, as two sessions hold it
  file_->Open();
  std::vector<uint8_t> bytes = StoredBytes();
  bytes[0] += 1;  // another session's header write
  {
    TFileHandler other;
    other.SetFileName(folder_.File("T.IDX"));
    other.Open();
    TFileHandler::TScopedLock lock(other);
    other.Seek(kSeekFromStart, 0);
    // Only the four bytes of the change counter are written, which is enough to announce a change.
    // Lock and handler end with the block, so neither is held when the first session looks at the
    // header.
    other.Write(bytes.data(), 4);
  }
  TPage* page = nullptr;
  // The first call notices the new counter and hands out no page. The second sees nothing new and
  // succeeds, and only that page has to be released.
  EXPECT_FALSE(file_->GetPage(*context_, file_->GetRootPage(slot), page));
  EXPECT_EQ(page, nullptr);
  EXPECT_TRUE(file_->GetPage(*context_, file_->GetRootPage(slot), page));
  file_->ReleasePage(page);
}

// Counts the keys between all zero bytes and all 0xFF bytes, which encloses any key the tests
// build. It leaves `slot` active in the context, so callers must set ActiveIndex again before
// inserting elsewhere.
uint32_t CountKeys(TIndexFile& file, TIndexContext& context, uint8_t slot, uint16_t size) {
  context.ActiveIndex = slot;
  const std::string low(size, '\0');
  const std::string high(size, '\xff');
  return FindIndexKeyRange(file, context, reinterpret_cast<const uint8_t*>(low.data()),
                           reinterpret_cast<const uint8_t*>(high.data()))
      .Count();
}

// A temporary index sits between permanent ones; another session adds keys to the last permanent
// index and writes the header; this session takes that header over.
TEST_F(IndexFileTest, TakingOverAnotherSessionsHeaderKeepsTheTemporaryIndexes) {
  // The same index has two slot numbers in this test: C is slot 4 here but slot 3 in the stored
  // header and for the other session, because T in slot 3 is not stored. Taking the header over
  // has to map one onto the other.
  const uint16_t size = 42;
  file_->AddSecondaryIndexDef(MakeIndexDefinition("A", size, true, 0));
  file_->AddSecondaryIndexDef(MakeIndexDefinition("B", size, true, 0));
  InsertKeys(1, size, 300);
  InsertKeys(2, size, 300);
  file_->WriteDirtyPages(false);
  file_->WriteHeader(false);
  file_->Close();  // reopened shared, as two sessions hold it
  file_->Open();
  TIndexDescriptor temporary = MakeIndexDefinition("T", size, true, 0);
  temporary.SetTemporary(true);
  ASSERT_EQ(file_->AddSecondaryIndexDef(temporary), 3);
  ASSERT_EQ(file_->AddSecondaryIndexDef(MakeIndexDefinition("C", size, true, 0)), 4);
  InsertKeys(3, size, 500);
  InsertKeys(4, size, 100);
  // The pages and the header must be on disk before the other session opens the file, since it
  // sees C's first 100 keys only there.
  file_->WriteDirtyPages(false);
  file_->WriteHeader(false);

  {
    TIndexFile other(*table_);
    other.Open();
    ASSERT_EQ(other.GetIndexCount(), 3);
    ASSERT_EQ(other.GetIndexDef(3).Name(), "C");
    TChangeCheckingContext otherContext(other);
    otherContext.ActiveIndex = 3;
    // Keys 100 to 399 join the 100 keys already in C, which gives the 400 expected below. Enough
    // are added for C's tree to grow, so the first session has to pick up more than the counter.
    for (int n = 100; n < 400; ++n) {
      InsertIndexKey(other, otherContext, Bytes(Key(size, n)), n + 1);
    }
    other.WriteDirtyPages(false);
    other.WriteHeader(false);
  }

  // Reads the other session's header, which knows three indexes. T must be put back between B and
  // C, giving four again, with its own 500 keys untouched.
  ASSERT_TRUE(context_->CheckForChanges());
  ASSERT_EQ(file_->GetIndexCount(), 4);
  const std::vector<std::string> names = {"A", "B", "T", "C"};
  for (uint8_t slot = 1; slot <= 4; ++slot) {
    EXPECT_EQ(file_->GetIndexDef(slot).Name(), names[slot - 1]);
    EXPECT_EQ(file_->IsTemporarySlot(slot), slot == 3);
  }
  EXPECT_EQ(CountKeys(*file_, *context_, 1, size), 300u);
  EXPECT_EQ(CountKeys(*file_, *context_, 3, size), 500u);
  EXPECT_EQ(CountKeys(*file_, *context_, 4, size), 400u) << "the other session's keys";

  // The temporary index goes on working, in its own file, and stays out of the stored header.
  const uint32_t mainNext = file_->GetNextPageNumber(1);
  context_->ActiveIndex = 3;
  for (int n = 500; n < 800; ++n) InsertIndexKey(*file_, *context_, Bytes(Key(size, n)), n + 1);
  EXPECT_TRUE(FindExactIndexKey(*file_, *context_, Bytes(Key(size, 7))));
  EXPECT_EQ(CountKeys(*file_, *context_, 3, size), 800u);
  // T has grown from 500 to 800 keys, yet the main file's page counter stands still, so the
  // takeover has not turned T into an index of the main file.
  EXPECT_EQ(file_->GetNextPageNumber(1), mainNext);
  file_->WriteHeader(true);
  EXPECT_EQ(StoredBytes()[kIndexHeaderIndexCount], 3);
}

// The same trees built in files whose pages reach the disk at different moments: by commits after
// every few steps or one at the end, by evictions from a cache too small for the tree, after a
// commit that failed. Whatever the path, every changed page must reach the file as it is, so the
// files must end up equal.
class IndexCommitTest : public testing::EngineFixture {
 protected:
  static constexpr uint16_t kUniqueSize = 40;
  static constexpr uint16_t kPlainSize = kUniqueSize + 4;  // compressed, with a record suffix
  static constexpr int kKeys = 1500;

  // Members are destroyed in reverse order, so the file goes before the table it refers to. Each
  // index has its own context, so a step can switch between the two trees without resetting
  // ActiveIndex.
  struct TBuiltFile {
    testing::TTestTableOwner table{GetEngine()};
    std::unique_ptr<TIndexFile> file;
    TIndexContext byKey;
    TIndexContext byKeyAndRecord;
  };

  // A new file whose caches hold `cachedPages` pages an index.
  std::unique_ptr<TBuiltFile> NewFile(const std::string& name, uint32_t cachedPages) {
    // The buffer size is given in bytes, so two pages make 2 * 8192 = 16384. It is a setting of
    // the engine, not of one file, and is made before the file is created.
    GetEngine().SetDataBufferSize(cachedPages * 8192);
    auto built = std::make_unique<TBuiltFile>();
    built->table.Table = folder_.File(name);
    built->table.Directory = folder_.Path();
    built->table.Fields = {{1, "Name", kTypeString, 0, kUniqueSize - 1}};
    built->file = std::make_unique<TIndexFile>(built->table);
    built->file->CreateFile();
    built->file->SetInternalPrimaryIndex(true);
    built->byKey.ActiveIndex =
        built->file->AddSecondaryIndexDef(MakeIndexDefinition("ByKey", kUniqueSize, true, 0));
    built->byKeyAndRecord.ActiveIndex = built->file->AddSecondaryIndexDef(
        MakeIndexDefinition("ByKeyAndRecord", kPlainSize, false, 3));
    return built;
  }

  // With the record suffix the key is 44 bytes long and only its last byte, at index 43, is
  // filled, with the low byte of n: n = 300 gives 44. The suffix may repeat, as the text already
  // tells keys apart, but remove must be able to build the very same key again.
  static std::vector<uint8_t> Key(int n, bool withRecord) {
    std::vector<uint8_t> key(withRecord ? kPlainSize : kUniqueSize, 0);
    std::snprintf(reinterpret_cast<char*>(key.data()), kUniqueSize, "key%06d", n);
    if (withRecord) key[kUniqueSize + 3] = static_cast<uint8_t>(n);
    return key;
  }

  // Keys in a scrambled order, a third of them deleted again and half of those put back;
  // `afterStep` runs after each step with its number.
  static void BuildTrees(TBuiltFile& built, const std::function<void(int)>& afterStep) {
    TIndexFile& file = *built.file;
    int step = 0;
    const auto insert = [&](int n) {
      InsertIndexKey(file, built.byKey, Key(n, false).data(), n + 1);
      InsertIndexKey(file, built.byKeyAndRecord, Key(n, true).data(), n + 1);
      afterStep(++step);
    };
    const auto remove = [&](int n) {
      RemoveIndexKey(file, built.byKey, Key(n, false).data());
      RemoveIndexKey(file, built.byKeyAndRecord, Key(n, true).data());
      afterStep(++step);
    };
    // 7 and 1500 have no common factor, so each key comes up exactly once: 0, 7, 14 and so on to
    // 1498, then 5. With 500 removals and 250 inserts after that, there are 2250 steps and 1250
    // keys remain.
    for (int i = 0; i < kKeys; ++i) insert(i * 7 % kKeys);
    for (int n = 0; n < kKeys; n += 3) remove(n);
    for (int n = 0; n < kKeys; n += 6) insert(n);
  }

  // Pages go first and the header last, since the header holds the root and next page numbers that
  // lead to them.
  static void Commit(TIndexFile& file) {
    file.WriteDirtyPages(false);
    file.WriteHeader(false);
  }

  std::vector<uint8_t> StoredBytes(const std::string& name) {
    std::ifstream in(folder_.File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Equal files but for the header's change counter, which counts the header writes.
  void ExpectSameFiles(const std::string& name, const std::string& expectedName) {
    const std::vector<uint8_t> bytes = StoredBytes(name);
    const std::vector<uint8_t> expected = StoredBytes(expectedName);
    ASSERT_EQ(bytes.size(), expected.size());
    ASSERT_GT(bytes.size(), 4u);
    std::size_t differences = 0;
    for (std::size_t i = 4; i < bytes.size(); ++i) differences += bytes[i] != expected[i] ? 1 : 0;
    EXPECT_EQ(differences, 0u) << "pages of " << name << " differ from " << expectedName;
  }

  // The reference: every page cached, one commit at the end.
  void BuildReference(const std::string& name) {
    std::unique_ptr<TBuiltFile> reference = NewFile(name, 4096);
    BuildTrees(*reference, [](int) {});
    Commit(*reference->file);
  }
};

TEST_F(IndexCommitTest, FrequentCommitsHeldPagesAndEvictionsLeaveTheSameFile) {
  BuildReference("R.IDX");
  struct TCase {
    const char* name;
    uint32_t cachedPages;
    int commitEvery;
  };
  // Two pages an index (the engine's default) make nearly every page fetch evict one.
  for (const TCase& c :
       {TCase{"C1.IDX", 4096, 97}, TCase{"C2.IDX", 2, 0}, TCase{"C3.IDX", 6, 31}}) {
    SCOPED_TRACE(c.name);
    // Only the cache size and the commits vary between the cases; the steps are the same, so page
    // numbers are handed out in the same order and the files can be compared byte for byte.
    std::unique_ptr<TBuiltFile> built = NewFile(c.name, c.cachedPages);
    TIndexFile& file = *built->file;
    TPage* held = nullptr;
    // The held page spans steps 200 to 400. In C1 the commits at steps 291 and 388 fall in that
    // time, in C3 those from 217 to 372, so they must skip the page and leave it marked as
    // changed. C2 has no commits on the way and depends on evictions and the last one.
    BuildTrees(*built, [&](int step) {
      // A page in use is not written; it must be once it is given back.
      if (step == 200)
        held = file.RequirePage(built->byKey, file.GetRootPage(built->byKey.ActiveIndex));
      if (step == 400) file.ReleasePage(std::exchange(held, nullptr));
      if (c.commitEvery > 0 && step % c.commitEvery == 0) Commit(file);
    });
    Commit(file);
    ExpectSameFiles(c.name, "R.IDX");
  }
}

TEST_F(IndexCommitTest, PagesOfAFailedCommitAreWrittenByTheNext) {
  BuildReference("R.IDX");
  std::unique_ptr<TBuiltFile> built = NewFile("F.IDX", 4096);
  BuildTrees(*built, [](int) {});
  const uint32_t pages = built->file->GetLastPageNumber();
  // Makes sure that half the file is still many pages, so that the failing commit stops among them
  // and not at the very start.
  ASSERT_GT(pages, 20u);
  {
    // The limit is half the file: with 30 pages, writing fails beyond page 15. It is lifted at the
    // end of the block, before the commit that must succeed. That one can only complete the file
    // if pages that failed to reach it still count as changed.
    const testing::TFileSizeLimit limit(kIndexPageSize * (pages / 2));
    EXPECT_EQ(EngineErrorOf([&] { built->file->WriteDirtyPages(false); }), VDB_WRITEERR);
  }
  Commit(*built->file);
  ExpectSameFiles("F.IDX", "R.IDX");
}

// Index file headers assembled byte by byte at the layout's offsets, damaged one way each, then
// verified and repaired.
class IndexHeaderVerifyTest : public testing::EngineFixture {
 protected:
  using THeader = std::array<uint8_t, kIndexPageSize>;

  void SetUp() override {
    testing::EngineFixture::SetUp();
    table_ = std::make_unique<testing::TTestTableOwner>(GetEngine());
    table_->Table = folder_.File("V.IDX");
    table_->Fields = {{1, "Name", kTypeString, 0, 40},
                      {2, "Notes", kTypeBlob, kSubTypeMemo, 8},
                      {3, "Count", kTypeInteger, 0, 4},
                      {4, "Long", kTypeString, 0, 255}};
  }
  void TearDown() override {
    file_.reset();
    table_.reset();
    testing::EngineFixture::TearDown();
  }

  // Bytes behind the new name stay as they were, so a shorter name leaves the tail of the old one
  // in place. At most 30 characters fit before the key size at offset 31 of the slot.
  static void PutName(THeader& h, uint32_t at, const std::string& name) {
    h[at] = static_cast<uint8_t>(name.size());
    std::memcpy(&h[at + 1], name.data(), name.size());
  }
  static void PutUInt16(THeader& h, uint32_t at, uint16_t value) {
    h[at] = static_cast<uint8_t>(value);
    h[at + 1] = static_cast<uint8_t>(value >> 8);
  }
  static void PutUInt32(THeader& h, uint32_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  static uint32_t SlotAt(int slot) { return 14 + 120 * slot; }
  // Clears the whole slot first, so its root and free page pointers become 0. Up to 16 two-byte
  // field numbers fit between offset 54 and the root pointer at offset 86.
  static void PutSlot(THeader& h, int slot, const std::string& name, uint16_t keySize, bool unique,
                      std::vector<uint16_t> fields, uint8_t compression = 0) {
    const uint32_t at = SlotAt(slot);
    std::memset(&h[at], 0, 120);
    PutName(h, at, name);
    PutUInt16(h, at + 31, keySize);
    h[at + 35] = unique;
    h[at + 36] = compression;
    h[at + 37] = static_cast<uint8_t>(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      PutUInt16(h, at + 54 + 2 * static_cast<uint32_t>(i), fields[i]);
    }
  }

  // A sound header: primary on Count, "ByName" (non-unique) on Name, "Second" (unique) on Count,
  // full-text index on Name and Notes.
  static THeader SoundHeader() {
    // The next page number is 1, as the file consists of the header page alone. Each field takes a
    // flag byte plus its length, and a non-unique key adds 4 bytes for the record: 1 + 40 + 4 = 45
    // for "ByName", 1 + 4 = 5 for "Second".
    THeader h{};
    h[8] = 5;
    PutUInt32(h, 9, 1);
    h[13] = 2;
    PutSlot(h, 0, "", 5, true, {3});
    PutSlot(h, 1, "ByName", 45, false, {1});
    PutSlot(h, 2, "Second", 5, true, {3});
    PutSlot(h, 31, "Sys Deleted", 5, false, {});
    PutSlot(h, 32, "Sys Text", 68, false, {1, 2}, 3);
    return h;
  }

  // The old file object goes first, so that the file is closed before it is replaced. Validation
  // is left to the tests, because a damaged header has to open too.
  void OpenWith(const THeader& header) {
    file_.reset();
    std::ofstream(table_->Table, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(header.data()), kIndexPageSize);
    file_ = std::make_unique<TIndexFile>(*table_);
    file_->Open();
  }

  // Returns whether the header was sound. The lines are copied into strings because a string_view
  // need not stay valid after the callback, and they are cleared first so that each run is judged
  // by its own findings.
  bool Verify(bool verifyOnly) {
    lines_.clear();
    return file_->VerifyHeader([this](std::string_view line) { lines_.emplace_back(line); },
                               verifyOnly);
  }

  std::unique_ptr<testing::TTestTableOwner> table_;
  std::unique_ptr<TIndexFile> file_;
  std::vector<std::string> lines_;
};

TEST_F(IndexHeaderVerifyTest, SoundHeaderHasNoFindings) {
  OpenWith(SoundHeader());
  file_->ValidateHeader();
  EXPECT_TRUE(Verify(true));
  EXPECT_TRUE(Verify(false));
  EXPECT_TRUE(lines_.empty());
}

TEST_F(IndexHeaderVerifyTest, DamagedHeadersAreReportedAndRepaired) {
  struct TCase {
    const char* what;
    std::function<void(THeader&)> damage;
    std::vector<std::string> verifyLines;
    std::vector<std::string> repairLines;
    std::function<void(const TIndexFile&)> repaired;
  };
  const auto name = [](uint8_t slot) {
    return [slot](const TIndexFile& f) { return f.GetIndexDef(slot).Name(); };
  };
  // Verifying judges the header as stored, while repairing sees the effect of its own earlier
  // fixes, so the lists can differ in length. A duplicate name is reported for both indexes when
  // verifying. When repairing, the first becomes "_ByName", and the second is then no longer a
  // duplicate.
  const std::vector<TCase> cases = {
      {"bad first character",
       [](THeader& h) { PutName(h, SlotAt(1), "1st"); },
       {"Invalid index name for index 1st"},
       {"Invalid index name for index 1st, error fixed"},
       [&](const TIndexFile& f) { EXPECT_EQ(name(1)(f), "_1st"); }},
      {"duplicate name",
       [](THeader& h) { PutName(h, SlotAt(2), " BYNAME"); },
       {"Duplicate index name for index ByName", "Duplicate index name for index  BYNAME"},
       {"Duplicate index name for index ByName, error fixed"},
       [&](const TIndexFile& f) { EXPECT_EQ(name(1)(f), "_ByName"); }},
      {"gap before a field",
       [](THeader& h) {
         // The stored field count stays 1, while the list reads 0, 1. Dropping the gap moves field
         // 1 to the front, where the count covers it, so no finding about the count follows.
         PutUInt16(h, SlotAt(1) + 54, 0);
         PutUInt16(h, SlotAt(1) + 56, 1);
       },
       {"Invalid field number 0 in index ByName"},
       {"Invalid field number 0 in index ByName, error fixed and field removed from index"},
       [](const TIndexFile& f) { EXPECT_EQ(f.GetIndexFields(1)[0], 1); }},
      {"missing fields reported once each",
       [](THeader& h) {
         // The key size of 5 fits the one field that exists, so only the two missing fields and
         // the count are reported.
         PutSlot(h, 2, "Second", 5, true, {3, 99, 98});
       },
       {"Invalid field number 99 in index Second", "Invalid field number 98 in index Second",
        "Invalid key field count of 3 for index Second"},
       {"Invalid field number 99 in index Second, error fixed and field removed from index",
        "Invalid field number 98 in index Second, error fixed and field removed from index",
        "Invalid key field count of 3 for index Second, error fixed"},
       [](const TIndexFile& f) { EXPECT_EQ(f.GetIndexDef(2).FieldCount(), 1); }},
      {"every field gone",
       [](THeader& h) { PutSlot(h, 1, "ByName", 45, false, {99}); },
       {"Invalid field number 99 in index ByName", "Invalid key size of 0 for index ByName"},
       {"Invalid field number 99 in index ByName, error fixed and field removed from index",
        "Invalid key size of 0 for index ByName, error fixed and index removed"},
       [&](const TIndexFile& f) {
         // Without fields the computed key size is 0 and nothing can be indexed, so the index is
         // removed and "Second" moves down into slot 1.
         EXPECT_EQ(f.GetIndexCount(), 1);
         EXPECT_EQ(name(1)(f), "Second");
       }},
      {"key too long",
       [](THeader& h) {
         // The stored size agrees with the fields: 3 * (1 + 255) = 768, plus 4 for the record. It
         // is the length itself that is refused, and the finding names it without the record part.
         PutSlot(h, 1, "ByName", 772, false, {4, 4, 4});
       },
       {"Invalid key size of 768 for index ByName"},
       {"Invalid key size of 768 for index ByName, error fixed and index removed"},
       [](const TIndexFile& f) { EXPECT_FALSE(f.IndexNameExists("ByName")); }},
      {"BLOB field in a user index",
       [](THeader& h) {
         // 14 is the right size for both fields, 5 + (1 + 8). Once the memo field is dropped,
         // neither the size nor the count fits any more, hence three findings from one fault.
         PutSlot(h, 2, "Second", 14, true, {3, 2});
       },
       {"Invalid field number 2 in index Second", "Invalid key size of 14 for index Second",
        "Invalid key field count of 2 for index Second"},
       {"Invalid field number 2 in index Second, error fixed and field removed from index",
        "Invalid key size of 14 for index Second, error fixed",
        "Invalid key field count of 2 for index Second, error fixed"},
       [](const TIndexFile& f) { EXPECT_EQ(f.GetIndexDef(2).KeySize(), 5); }},
      // Size and unique flag disagree: the size is the reading the index's keys were built in,
      // and the rebuild lets the data prove a unique reading wrong.
      {"stored key size without the record ID",
       [](THeader& h) { PutUInt16(h, SlotAt(1) + 31, 41); },
       {"Invalid key size of 41 for index ByName"},
       {"Invalid key size of 41 for index ByName, error fixed"},
       [](const TIndexFile& f) {
         // 41 is what a unique key on Name takes and 45 what a non-unique one takes. The size wins
         // over the stored flag, so the index becomes unique, and the doubt is remembered for this
         // index only.
         EXPECT_EQ(f.GetIndexDef(1).KeySize(), 41);
         EXPECT_TRUE(f.GetIndexDef(1).Unique());
         EXPECT_TRUE(f.UniquenessInDoubt(1));
         EXPECT_FALSE(f.UniquenessInDoubt(2));
       }},
      {"unique flag on an index whose keys carry the record ID",
       [](THeader& h) { h[SlotAt(1) + 35] = 1; },
       {"Invalid key size of 45 for index ByName"},
       {"Invalid key size of 45 for index ByName, error fixed"},
       [](const TIndexFile& f) {
         // The opposite case: 45 includes the record's 4 bytes, so the size stays and the unique
         // flag is cleared.
         EXPECT_EQ(f.GetIndexDef(1).KeySize(), 45);
         EXPECT_FALSE(f.GetIndexDef(1).Unique());
       }},
      {"key size neither reading gives",
       [](THeader& h) { PutUInt16(h, SlotAt(1) + 31, 45 ^ 0xFF); },
       {"Invalid key size of 210 for index ByName"},
       {"Invalid key size of 210 for index ByName, error fixed"},
       [](const TIndexFile& f) {
         // 45 ^ 0xFF is 210, which matches neither 41 nor 45. The size then says nothing about the
         // flag, so the flag stands and the size is computed from it.
         EXPECT_EQ(f.GetIndexDef(1).KeySize(), 45);
         EXPECT_FALSE(f.GetIndexDef(1).Unique());
       }},
      {"internal flag with a user primary index",
       [](THeader& h) { h[3978] = 1; },
       {"Invalid internal primary index flag in header"},
       {"Invalid internal primary index flag in header, error fixed"},
       [](const TIndexFile& f) { EXPECT_FALSE(f.HasInternalPrimaryIndex()); }},
      {"no primary fields and no internal flag",
       [](THeader& h) { PutSlot(h, 0, "", 5, true, {}); },
       {"Invalid internal primary index flag in header", "Invalid key size of 5 for index "},
       {"Invalid internal primary index flag in header, error fixed"},
       [](const TIndexFile& f) {
         // Verifying reports the flag and the size, as 5 fits no list of zero fields. Repairing
         // sets the flag, after which the size drops to 0 without a line of its own.
         EXPECT_TRUE(f.HasInternalPrimaryIndex());
         EXPECT_EQ(f.GetIndexDef(0).KeySize(), 0);
       }},
      {"named primary index, which has no text of its own",
       [](THeader& h) { PutName(h, SlotAt(0), "Primary"); },
       {},
       {},
       [&](const TIndexFile& f) { EXPECT_EQ(name(0)(f), ""); }},
      {"page pointers past the file",
       [](THeader& h) {
         // The next page number is 1, so no page but the header exists and even a pointer to page
         // 1 is out of range. Offsets 86, 90 and 96 of a slot hold the root, free and data root
         // pages.
         PutUInt32(h, SlotAt(1) + 86, 7);
         PutUInt32(h, SlotAt(2) + 90, 1);
         PutUInt32(h, SlotAt(32) + 96, 3);
       },
       {"Invalid root page pointer for index ByName", "Invalid free page pointer for index Second",
        "Invalid data root page pointer for index Sys Text"},
       {"Invalid root page pointer for index ByName, error fixed",
        "Invalid free page pointer for index Second, error fixed",
        "Invalid data root page pointer for index Sys Text, error fixed"},
       [](const TIndexFile&) {}},
      {"non-text field in the full-text index",
       [](THeader& h) { PutUInt16(h, SlotAt(32) + 56, 3); },
       {"Invalid field number 3 in index Sys Text",
        "Invalid key field count of 2 for index Sys Text"},
       {"Invalid field number 3 in index Sys Text, error fixed and field removed from index",
        "Invalid key field count of 2 for index Sys Text, error fixed"},
       [](const TIndexFile& f) { EXPECT_EQ(f.GetIndexFields(kSysTextSlot)[1], 0); }},
      {"index count beyond the secondary slots",
       [](THeader& h) {
         // Fills slots 3 to 30 with sound definitions, so that the repaired count of 30 covers no
         // empty slot and the count stays the only finding. A count of 32 would reach into the
         // system slots.
         for (int slot = 3; slot <= kMaxSecondaryIndexes; ++slot) {
           PutSlot(h, slot, "I" + std::to_string(slot), 5, true, {3});
         }
         h[13] = 32;
       },
       {"Invalid index count of 32 in header"},
       {"Invalid index count of 32 in header, error fixed"},
       [](const TIndexFile& f) { EXPECT_EQ(f.GetIndexCount(), kMaxSecondaryIndexes); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    THeader header = SoundHeader();
    c.damage(header);
    OpenWith(header);
    // False does not imply a line: the named primary index is reported in neither run, yet both
    // must return false.
    EXPECT_FALSE(Verify(true));
    EXPECT_EQ(lines_, c.verifyLines);
    // The comparison includes the change counter, so a run that only verifies must not touch a
    // single byte of the header in memory.
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file_->Header()))
        << "verifying changed the header";

    EXPECT_FALSE(Verify(false));
    EXPECT_EQ(lines_, c.repairLines);
    c.repaired(*file_);
    EXPECT_TRUE(file_->HeaderChanged());
    // The repair driver rebuilds the indexes from an emptied file; the header then opens.
    file_->EmptyFile();
    // An error of 0 means that ValidateHeader raised none. Together with the empty second
    // verification this shows that repairing once is enough, with no fault left behind by an
    // earlier fix.
    EXPECT_EQ(testing::EngineErrorOf([&] { file_->ValidateHeader(); }), 0);
    EXPECT_TRUE(Verify(true));
    EXPECT_TRUE(lines_.empty());
  }
}

// System slots 31 and 32 are overwritten as well, but they are put back without a line; only the
// version is reported.
TEST_F(IndexHeaderVerifyTest, RepairRestoresTheSystemSlotsAndTheVersion) {
  THeader header = SoundHeader();
  header[8] = 4;
  PutSlot(header, 31, "Broken", 9, false, {1}, 2);
  PutSlot(header, 32, "Words", 12, false, {1}, 0);
  OpenWith(header);
  EXPECT_FALSE(Verify(false));
  EXPECT_EQ(lines_, std::vector<std::string>{"Invalid version in index header, error fixed"});
  THeader expected = SoundHeader();
  // The full-text index gets back its name, key size and compression but keeps its field list,
  // here Name alone, because that is the user's choice and not part of the fixed layout.
  PutSlot(expected, 32, "Sys Text", 68, false, {1}, 3);
  // Ends before offset 3979, the changed flag, which the repair leaves set, and starts behind the
  // change counter.
  EXPECT_TRUE(std::equal(expected.begin() + 4, expected.begin() + 3979, file_->Header() + 4));
}

}  // namespace
}  // namespace tuvaro::engine
