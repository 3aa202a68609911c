#include "engine/storage/index_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/engine_fixture.h"
#include "engine/storage/held_index_page.h"
#include "index_test_table.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;
using testing::MakeIndexDefinition;
using testing::TChangeCheckingContext;

using TEntry = std::pair<std::string, uint32_t>;  // key bytes, record

// Checks every tree invariant of one index and returns its leaf entries in order: levels of
// equal depth, kinds, ascending keys, branch keys equal to the child's first key, key counts,
// doubly linked levels, free chains and that no page is used twice.
class TTreeWalker {
 public:
  TTreeWalker(TIndexFile& file, TIndexContext& context) : file_(file), context_(context) {}

  std::vector<TEntry> Walk() {
    const uint8_t slot = context_.ActiveIndex;
    keySize_ = file_.GetIndexDef(slot).KeySize();
    std::vector<TEntry> entries;
    const uint32_t root = file_.GetRootPage(slot);
    if (root != 0) {
      std::vector<uint32_t> level{root};
      bool first = true;
      while (!level.empty()) level = WalkLevel(level, first, entries), first = false;
    }
    WalkFreeChain(slot);
    return entries;
  }

 private:
  TPage* Get(uint32_t number) {
    EXPECT_TRUE(seen_.insert(number).second) << "page " << number << " used twice";
    return file_.RequirePage(context_, number);
  }

  std::vector<uint32_t> WalkLevel(const std::vector<uint32_t>& numbers, bool root,
                                  std::vector<TEntry>& entries) {
    std::vector<uint32_t> children;
    uint32_t prior = 0;
    std::string previousKey;
    bool leafLevel = false;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      TPage* page = Get(numbers[i]);
      leafLevel = page->IsLeaf();
      EXPECT_EQ(page->IsRoot(), root);
      EXPECT_EQ(page->PriorPage(), prior) << "page " << numbers[i];
      EXPECT_EQ(page->NextPage(), i + 1 < numbers.size() ? numbers[i + 1] : 0u);
      EXPECT_GT(page->EntryCount(), 0);
      if (page->IsCompressedLeaf()) {
        EXPECT_LE(page->PackedSize(), kPageEntryAreaSize);
      } else {
        EXPECT_LE(page->EntryCount(), page->GetCapacity());
      }
      if (i < expectedFirstKeys_.size()) {
        EXPECT_EQ(Key(*page, 1), expectedFirstKeys_[i]) << "branch key of page " << numbers[i];
        if (page->IsLeaf() || page->IsCounted()) {
          EXPECT_EQ(page->GetTotalKeyCount(), expectedCounts_[i]);
        }
      }
      for (uint16_t e = 1; e <= page->EntryCount(); ++e) {
        const std::string key = Key(*page, e);
        if (!previousKey.empty() || e > 1 || i > 0) {
          EXPECT_LT(context_.CompareKeys(reinterpret_cast<const uint8_t*>(previousKey.data()),
                                         page->GetKey(e), keySize_),
                    0);
        }
        previousKey = key;
        if (page->IsLeaf()) {
          entries.emplace_back(key, page->GetEntryLink(e));
        } else {
          children.push_back(page->GetEntryLink(e));
        }
      }
      prior = numbers[i];
      file_.ReleasePage(page);
    }
    if (leafLevel) {
      EXPECT_TRUE(children.empty());
      return {};
    }
    // The children's first keys and counts are checked when their level is walked.
    expectedFirstKeys_.clear();
    expectedCounts_.clear();
    for (uint32_t number : numbers) {
      TPage* page = file_.RequirePage(context_, number);
      for (uint16_t e = 1; e <= page->EntryCount(); ++e) {
        expectedFirstKeys_.push_back(Key(*page, e));
        expectedCounts_.push_back(page->GetEntryKeyCount(e));
      }
      file_.ReleasePage(page);
    }
    return children;
  }

  void WalkFreeChain(uint8_t slot) {
    uint32_t number = file_.GetIndexDef(slot).FreeHead();
    int guard = 0;
    while (number != 0 && ++guard < 1000000) {
      TPage* page = Get(number);
      EXPECT_TRUE(page->Free() || page->EntryCount() == 0);
      number = page->NextPage();
      file_.ReleasePage(page);
    }
  }

  std::string Key(const TPage& page, uint16_t e) const {
    return std::string(reinterpret_cast<const char*>(page.GetKey(e)), keySize_);
  }

  TIndexFile& file_;
  TIndexContext& context_;
  uint16_t keySize_ = 0;
  std::set<uint32_t> seen_;
  std::vector<std::string> expectedFirstKeys_;
  std::vector<uint32_t> expectedCounts_;
};

struct TTreeCase {
  const char* name;
  uint16_t keySize;
  bool unique;
  uint8_t compression;
  int operations;
};

class IndexTreeOracleTest : public testing::EngineFixture,
                            public ::testing::WithParamInterface<TTreeCase> {
 protected:
  void SetUp() override {
    testing::EngineFixture::SetUp();
    table_ = std::make_unique<testing::TTestTableOwner>(GetEngine());
    table_->Table = folder_.File("T.IDX");
    table_->Directory = folder_.Path();
    table_->Fields = {{1, "Key", kTypeBytes, 0, static_cast<uint8_t>(GetParam().keySize - 1)}};
    file_ = std::make_unique<TIndexFile>(*table_);
    file_->CreateFile();
    const TTreeCase& c = GetParam();
    const uint16_t stored = c.unique ? c.keySize : c.keySize + 4;
    context_ = std::make_unique<TChangeCheckingContext>(*file_);
    context_->ActiveIndex =
        file_->AddSecondaryIndexDef(MakeIndexDefinition("ByKey", stored, c.unique, c.compression));
    keySize_ = stored;
  }
  void TearDown() override {
    context_.reset();
    file_.reset();
    table_.reset();
    testing::EngineFixture::TearDown();
  }

  // A key with long shared prefixes and trailing zeros, so that every compression has work.
  std::string RandomKey(std::mt19937& random, uint32_t record) {
    std::string key(keySize_, '\0');
    const uint16_t fieldBytes = GetParam().unique ? keySize_ : keySize_ - 4;
    const int used = 1 + static_cast<int>(random() % fieldBytes);
    for (int i = 0; i < used; ++i) key[i] = static_cast<char>('a' + random() % (i < 3 ? 3 : 26));
    if (!GetParam().unique) {
      for (int i = 0; i < 4; ++i) key[fieldBytes + i] = static_cast<char>(record >> (24 - 8 * i));
    }
    return key;
  }

  // Keys in order whatever the index's size: a big-endian counter at the front, then `tail`, the
  // rest zeros (and the counter as the record-ID suffix of a non-unique index).
  std::string OrderedKey(uint32_t n, char tail = 'k') const {
    std::string key(keySize_, '\0');
    for (int i = 0; i < 4; ++i) key[i] = static_cast<char>(n >> (24 - 8 * i));
    key[4] = tail;
    if (!GetParam().unique) {
      for (int i = 0; i < 4; ++i) key[keySize_ - 4 + i] = static_cast<char>(n >> (24 - 8 * i));
    }
    return key;
  }

  const uint8_t* Bytes(const std::string& key) {
    return reinterpret_cast<const uint8_t*>(key.data());
  }

  void ExpectTreeMatches(const std::set<TEntry>& oracle) {
    TTreeWalker walker(*file_, *context_);
    const std::vector<TEntry> entries = walker.Walk();
    ASSERT_EQ(entries.size(), oracle.size());
    EXPECT_TRUE(std::equal(entries.begin(), entries.end(), oracle.begin()));
  }

  // Each key is found by an exact search from the root and leads to its own record.
  template <typename Entries>
  void ExpectEveryKeyFindsItsRecord(const Entries& entries) {
    for (const TEntry& entry : entries) {
      uint32_t record = 0;
      ASSERT_TRUE(FindExactIndexKey(*file_, *context_, Bytes(entry.first), &record));
      EXPECT_EQ(record, entry.second);
    }
  }

  // Writes every page and the header, drops the cache and so makes later reads decode images.
  void FlushAndDropCache() {
    file_->WriteDirtyPages(false);
    file_->WriteHeader(false);
    file_->ClearPageCache(false);
  }

  std::unique_ptr<testing::TTestTableOwner> table_;
  std::unique_ptr<TIndexFile> file_;
  std::unique_ptr<TChangeCheckingContext> context_;
  uint16_t keySize_ = 0;
};

TEST_P(IndexTreeOracleTest, RandomInsertsAndDeletesKeepEveryInvariant) {
  std::mt19937 random(20240611);
  std::set<TEntry> oracle;
  std::vector<TEntry> present;
  uint32_t nextRecord = 1;
  const int operations = GetParam().operations;
  for (int op = 0; op < operations; ++op) {
    const bool insert = present.empty() || random() % 100 < (op < operations / 2 ? 70 : 40);
    if (insert) {
      const uint32_t record = nextRecord++;
      const std::string key = RandomKey(random, record);
      if (GetParam().unique && FindExactIndexKey(*file_, *context_, Bytes(key))) continue;
      InsertIndexKey(*file_, *context_, Bytes(key), record);
      oracle.emplace(key, record);
      present.emplace_back(key, record);
    } else {
      const std::size_t victim = random() % present.size();
      RemoveIndexKey(*file_, *context_, Bytes(present[victim].first));
      oracle.erase(present[victim]);
      present[victim] = present.back();
      present.pop_back();
    }
    if (op % (operations / 4) == operations / 8) {
      ExpectTreeMatches(oracle);
      FlushAndDropCache();
    }
  }
  ExpectTreeMatches(oracle);
  ExpectEveryKeyFindsItsRecord(present);

  // Ordinal ranges from the counted pages agree with the oracle.
  if (!GetParam().unique && !present.empty()) {
    for (int probe = 0; probe < 50; ++probe) {
      std::string low = RandomKey(random, 0);
      std::string high = RandomKey(random, 0xFFFFFFFF);
      if (low > high) std::swap(low, high);
      const auto first = oracle.lower_bound({low, 0});
      const auto last = oracle.upper_bound({high, 0xFFFFFFFF});
      const auto expected = static_cast<uint32_t>(std::distance(first, last));
      EXPECT_EQ(FindIndexKeyRange(*file_, *context_, Bytes(low), Bytes(high)).Count(), expected);
    }
  }

  for (const TEntry& entry : present) RemoveIndexKey(*file_, *context_, Bytes(entry.first));
  EXPECT_EQ(file_->GetRootPage(context_->ActiveIndex), 0u);
  ExpectTreeMatches({});
}

// An insert may reuse the path of the lookup of its key that came just before (the uniqueness
// check of a post), but only while the index is as that lookup left it.
TEST_P(IndexTreeOracleTest, AnInsertAfterItsLookupSeesTheChangesMadeInBetween) {
  enum class TBetween {
    kNothing,
    kNeighbourInserted,
    kLeafSplit,
    kNeighbourRemoved,
    kPagesWrittenAndDropped,
    kCount
  };
  std::mt19937 random(4711);
  std::set<TEntry> oracle;
  std::set<std::string> keys;
  uint32_t nextRecord = 1;
  const auto insert = [&](const std::string& key) {
    if (GetParam().unique && !keys.insert(key).second) return;
    InsertIndexKey(*file_, *context_, Bytes(key), nextRecord);
    oracle.emplace(key, nextRecord++);
  };
  // A key just below `key`: its last character one lower.
  const auto below = [&](std::string key) {
    const std::size_t last =
        key.find_last_not_of('\0', GetParam().unique ? keySize_ : keySize_ - 5);
    key[last] = static_cast<char>(key[last] - 1);
    return key;
  };
  for (int round = 0; round < 200; ++round) {
    const auto between = static_cast<TBetween>(round % static_cast<int>(TBetween::kCount));
    const std::string key = RandomKey(random, nextRecord);
    if (keys.count(key) != 0) continue;
    ASSERT_FALSE(FindExactIndexKey(*file_, *context_, Bytes(key)));
    if (between == TBetween::kNeighbourInserted) {
      // Moves the key's place in its leaf by one, without a split.
      insert(below(key));
    } else if (between == TBetween::kLeafSplit) {
      for (int i = 0; i < 40; ++i) {
        std::string neighbour = below(key);
        neighbour[keySize_ - 1] = static_cast<char>(i);
        insert(neighbour);
      }
    } else if (between == TBetween::kNeighbourRemoved && !oracle.empty()) {
      auto next = oracle.lower_bound({key, 0});
      if (next == oracle.end()) next = oracle.begin();
      RemoveIndexKey(*file_, *context_, Bytes(next->first));
      keys.erase(next->first);
      oracle.erase(next);
    } else if (between == TBetween::kPagesWrittenAndDropped) {
      FlushAndDropCache();
    }
    insert(key);
  }
  ExpectTreeMatches(oracle);
}

// Keys inserted in order (a result table's rows, new record IDs) go after the last entry of the
// last leaf along the path of the insert before; whatever happens in between must send the next
// key down the tree again where that path no longer holds.
TEST_P(IndexTreeOracleTest, KeysInsertedInOrderSeeTheChangesMadeInBetween) {
  enum class TBetween {
    kNothing,
    kLastKeyRemoved,
    kSmallerKeyInserted,
    kSmallerKeyLookedUp,
    kPagesWrittenAndDropped,
    kCount
  };
  std::set<TEntry> oracle;
  uint32_t nextRecord = 1;
  const auto insert = [&](const std::string& key) {
    InsertIndexKey(*file_, *context_, Bytes(key), nextRecord);
    oracle.emplace(key, nextRecord++);
  };
  uint32_t counter = 1000;
  for (int round = 0; round < 600; ++round) {
    const auto between = static_cast<TBetween>(round / 7 % static_cast<int>(TBetween::kCount));
    if (between == TBetween::kLastKeyRemoved && !oracle.empty()) {
      RemoveIndexKey(*file_, *context_, Bytes(std::prev(oracle.end())->first));
      oracle.erase(std::prev(oracle.end()));
    } else if (between == TBetween::kSmallerKeyInserted) {
      insert(OrderedKey(static_cast<uint32_t>(round)));
    } else if (between == TBetween::kSmallerKeyLookedUp) {
      EXPECT_FALSE(FindExactIndexKey(*file_, *context_, Bytes(OrderedKey(999))));
    } else if (between == TBetween::kPagesWrittenAndDropped && round % 3 == 0) {
      FlushAndDropCache();
    }
    insert(OrderedKey(++counter));
    insert(OrderedKey(++counter));
  }
  ExpectTreeMatches(oracle);
  ExpectEveryKeyFindsItsRecord(oracle);
}

// An index filled in key order (growing record IDs, the program's common case) splits its last
// page so that the full page keeps its entries: every page but the last of its level ends full,
// where halving left each one half empty. Inserts and deletes in the middle still work on them.
TEST_P(IndexTreeOracleTest, KeysInsertedInAscendingOrderLeaveTheirPagesFull) {
  const int count = GetParam().operations / 2;
  std::set<TEntry> oracle;
  const auto insert = [&](const std::string& key, uint32_t record) {
    InsertIndexKey(*file_, *context_, Bytes(key), record);
    oracle.emplace(key, record);
  };
  for (int n = 1; n <= count; ++n) insert(OrderedKey(n), n);
  FlushAndDropCache();

  // Level by level from the root: every page but the last of its level is full, and the file
  // holds no page besides the tree's.
  uint32_t pages = 0;
  for (uint32_t head = file_->GetRootPage(context_->ActiveIndex); head != 0;) {
    uint32_t below = 0;
    for (uint32_t number = head; number != 0;) {
      THeldIndexPage page(*file_, file_->RequirePage(*context_, number));
      ++pages;
      if (below == 0 && !page->IsLeaf()) below = page->GetEntryLink(1);
      number = page->NextPage();
      if (number == 0) break;
      if (page->IsCompressedLeaf()) {
        EXPECT_GT(page->PackedSize() + 2u * (keySize_ + 6u), kPageEntryAreaSize)
            << "page " << page->PageNumber();
      } else {
        EXPECT_EQ(page->EntryCount(), page->GetCapacity()) << "page " << page->PageNumber();
      }
    }
    head = below;
  }
  EXPECT_EQ(file_->GetLastPageNumber(), pages);
  ExpectTreeMatches(oracle);

  // Deletes and inserts in the middle of the full pages.
  for (int n = count / 4; n < 3 * count / 4; n += 3) {
    RemoveIndexKey(*file_, *context_, Bytes(OrderedKey(n)));
    oracle.erase({OrderedKey(n), n});
    insert(OrderedKey(n + 1, 'a'), count + n);
    insert(OrderedKey(n + 2, 'z'), 2 * count + n);
  }
  ExpectTreeMatches(oracle);
  FlushAndDropCache();
  ExpectEveryKeyFindsItsRecord(oracle);
}

// Pages left half full by the splits of keys inserted in descending order (as every split left
// the pages of a file written by the halving split) take keys in order after them, read back
// from their stored images.
TEST_P(IndexTreeOracleTest, HalfFullStoredPagesTakeKeysInOrderAfterThem) {
  const int count = GetParam().operations / 4;
  std::set<TEntry> oracle;
  const auto insert = [&](uint32_t n) {
    InsertIndexKey(*file_, *context_, Bytes(OrderedKey(n)), n);
    oracle.emplace(OrderedKey(n), n);
  };
  for (int n = count; n >= 1; --n) insert(n);
  FlushAndDropCache();
  for (int n = count + 1; n <= 2 * count; ++n) insert(n);
  for (int n = 1; n <= 2 * count; n += 5) {
    RemoveIndexKey(*file_, *context_, Bytes(OrderedKey(n)));
    oracle.erase({OrderedKey(n), n});
  }
  FlushAndDropCache();
  ExpectTreeMatches(oracle);
}

// Plain runs are sized for the sanitizer build as well; the large case runs in a few seconds.
INSTANTIATE_TEST_SUITE_P(
    Indexes, IndexTreeOracleTest,
    ::testing::Values(TTreeCase{"UniqueSmallKeys", 12, true, 0, 200000},
                      TTreeCase{"NonUniqueLongKeys", 200, false, 0, 8000},
                      TTreeCase{"LeadingBytes", 40, false, 1, 10000},
                      TTreeCase{"TrailingZeros", 40, true, 2, 10000},
                      TTreeCase{"BothCompressions", 90, false, 3, 10000},
                      TTreeCase{"LargestKeys", kMaxKeyFieldBytes, false, 3, 3000}),
    [](const ::testing::TestParamInfo<TTreeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tuvaro::engine
