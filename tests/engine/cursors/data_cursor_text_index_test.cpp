/*
 * Checks that the full-text index stays in step with the records as they are added, changed,
 * deleted and rebuilt. A record image is filled with texts, a memo is written through the cursor,
 * and posting the image updates the index; Keys then reads all index entries back as readable
 * strings to compare with an exact expected set. Several tests remove keys by hand or use an image
 * that was never posted, to see how the cursor behaves when index and record disagree. The last
 * test covers word matching alone, without stored records.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cursor_test_table.h"
#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/base/sortable_keys.h"
#include "engine/base/text_words.h"
#include "engine/cursors/data_cursor.h"
#include "engine/engine_fixture.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/engine_library.h"

namespace tuvaro::engine {
namespace {

using testing::DeleteWithBlobs;
using testing::EngineErrorOf;
using testing::Field;
using testing::IndexEntries;
using testing::LaidOutDefinition;
using testing::PostWithBlobs;
using testing::StoredRecord;
using testing::TRecordImage;
using testing::WriteBlob;

// Field positions (and numbers) of the test table; Name, City and Notes are text-indexed.
constexpr uint16_t kName = 2;
constexpr uint16_t kCity = 3;
constexpr uint16_t kCode = 4;
constexpr uint16_t kNotes = 5;

// "field WORD id record" for every "Sys Text" entry, in key order.
using TKeys = std::multiset<std::string>;

// Holds one table and one open cursor that the helpers share. Helpers that select the text index
// go back to the primary index afterwards, and several tests check that the cursor's own text
// methods do so too, even after an error.
class CursorTextIndexTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = GetEngine().OpenDirectory("Text", folder_.Path(), false);
    TTableDefinition definition = LaidOutDefinition(
        {Field("ID", kTypeInteger, 0, kSubTypeAutoInc), Field("Name", kTypeString, 200),
         Field("City", kTypeString, 40), Field("Code", kTypeString, 20),
         Field("Notes", kTypeBlob, 0, kSubTypeMemo)});
    TIndexDescriptor text;
    text.SetName(kSysTextName);
    text.SetKeySize(kSysTextKeySize);
    text.SetCompression(kSysTextCompression);
    // Three of the five fields are indexed, given by field number in slots 0 to 2. Code is left
    // out on purpose, so that a word from it appearing in the index would show up as an unexpected
    // key.
    text.SetFieldCount(3);
    text.SetFieldNumber(0, kName);
    text.SetFieldNumber(1, kCity);
    text.SetFieldNumber(2, kNotes);
    definition.TextIndex = text;
    TDataTable* table = nullptr;
    ASSERT_EQ(directory_->CreateTable("Text", false, false, definition, table), 0);
    ASSERT_EQ(directory_->ReleaseTable(table), 0);
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("Text");
    cursor_->Open();
  }

  void TearDown() override {
    // The cursor works on a directory that belongs to the engine, so it has to go before the base
    // fixture tears the engine down.
    cursor_.reset();
    EngineFixture::TearDown();
  }

  // Decodes each key into one line: bytes 1 and 2 are the field number, high byte first, then come
  // the word and the record ID. A multiset is used so that a key stored twice makes the comparison
  // fail instead of vanishing.
  TKeys Keys() {
    TKeys keys;
    for (const auto& [key, record] : IndexEntries(*cursor_, kSysTextSlot)) {
      EXPECT_EQ(key[0], 1);
      // The word is read as a C string, which relies on the zero padding after it to end it before
      // the ID.
      const auto* word = reinterpret_cast<const char*>(&key[kTextKeyWord]);
      keys.insert(std::to_string(key[1] * 256 + key[2]) + " " + word + " " +
                  std::to_string(LoadUInt32BE(&key[kTextKeyRecordId]) ^ 0x80000000u) + " " +
                  std::to_string(record));
    }
    return keys;
  }

  static uint32_t LoadUInt32BE(const uint8_t* bytes) {
    return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
  }

  // A record image with the given texts (empty: NULL) and, unless empty, the memo.
  std::vector<uint8_t> Image(const std::string& name, const std::string& city,
                             const std::string& notes = "", const std::string& code = "") {
    TRecordImage image(*cursor_);
    if (!name.empty()) image.Text(kName, name);
    if (!city.empty()) image.Text(kCity, city);
    if (!code.empty()) image.Text(kCode, code);
    // The image is copied before the memo is written, so that the memo's reference lands in the
    // bytes that the caller will post.
    std::vector<uint8_t> bytes(image.data(), image.data() + cursor_->GetRecordSize());
    if (!notes.empty()) WriteBlob(*cursor_, bytes.data(), kNotes, notes);
    return bytes;
  }

  uint32_t Append(const std::string& name, const std::string& city, const std::string& notes = "") {
    // Each appended record also carries text in the Code field. If that field were indexed, every
    // exact key comparison would fail.
    std::vector<uint8_t> image = Image(name, city, notes, "unindexed code");
    return PostWithBlobs(*cursor_, image.data());
  }

  // Record n with new texts; the memo is written only when `notes` is given.
  void Modify(uint32_t n, const std::string& name, const std::string& city,
              const std::string* notes = nullptr) {
    std::vector<uint8_t> image = StoredRecord(*cursor_, n);
    TRecordImage texts(*cursor_);
    texts.Text(kName, name).Text(kCity, city);
    // Copies everything from the start of Name up to the start of Code, which covers Name and City
    // in one step. The ID, the code and the memo's reference keep their stored values. This
    // depends on the fields lying in the record in the order of the definition.
    const uint16_t from = cursor_->GetFieldDef(kName).Offset;
    const uint16_t to = cursor_->GetFieldDef(kCode).Offset;
    std::copy(texts.data() + from, texts.data() + to, image.begin() + from);
    if (notes != nullptr) WriteBlob(*cursor_, image.data(), kNotes, *notes);
    PostWithBlobs(*cursor_, image.data(), n);
  }

  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
};

TEST_F(CursorTextIndexTest, ANewRecordIndexesEachDistinctWordOfItsTextFieldsOnce) {
  // "link" occurs twice in Name but gives one key; the same word in Notes gets its own, since the
  // field number is part of the key. "The" and "and" are stop words and leave nothing behind.
  const uint32_t n = Append("Link Partner link", "The Hague", "Partner pages, and link lists");
  EXPECT_EQ(Keys(), (TKeys{"2 LINK 1 1", "2 PARTNER 1 1", "3 HAGUE 1 1", "5 LINK 1 1",
                           "5 LISTS 1 1", "5 PAGES 1 1", "5 PARTNER 1 1"}));
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(cursor_->GetActiveIndex(), kPrimaryIndexSlot);

  // The stored key: marker, field number big-endian, the upper-cased word zero-padded, the ID.
  std::vector<uint8_t> expected(kSysTextKeySize, 0);
  expected[0] = 1;
  expected[2] = kCity;
  std::memcpy(&expected[kTextKeyWord], "HAGUE", 5);
  EncodeIntegerKey(1, &expected[kTextKeyRecordId]);
  const auto entries = IndexEntries(*cursor_, kSysTextSlot);
  // Entry 2 is the third in key order: the two Name words come first, then the single City word.
  EXPECT_EQ(entries[2].first, expected);
}

TEST_F(CursorTextIndexTest, WordsAreCutAfterSixtyCharacters) {
  const std::string sixty(60, 'w');
  // The two words differ only in their 61st character. Once cut to 60 they are equal, so the field
  // yields a single key.
  Append(sixty + "a " + sixty + "b", "");
  EXPECT_EQ(Keys(), (TKeys{"2 " + std::string(60, 'W') + " 1 1"}));
}

TEST_F(CursorTextIndexTest, AChangeMovesOnlyTheWordsThatChanged) {
  const uint32_t n = Append("Link Partner", "Hague", "memo words");
  Append("Other", "Hague");
  // Name loses LINK and gains PAGES and HAGUE, City changes from HAGUE to DELFT, and no memo is
  // given, so its keys must stay. The second record's keys must not be touched even where the
  // words are the same.
  Modify(n, "Partner Pages Hague", "Delft");
  EXPECT_EQ(Keys(), (TKeys{"2 HAGUE 1 1", "2 PAGES 1 1", "2 PARTNER 1 1", "3 DELFT 1 1",
                           "5 MEMO 1 1", "5 WORDS 1 1", "2 OTHER 2 2", "3 HAGUE 2 2"}));

  std::vector<uint8_t> stored = StoredRecord(*cursor_, n);
  // With the same image as both old and new version there is no word to add or remove, and the
  // answer is false.
  EXPECT_FALSE(cursor_->UpdateRecordTextWords(stored.data(), stored.data()));

  // Words in both texts keep their keys: a key removed and inserted again would fail here.
  cursor_->SelectIndex(kSysTextSlot);
  std::vector<uint8_t> key(kSysTextKeySize, 0);
  key[0] = 1;
  key[2] = kName;
  std::memcpy(&key[kTextKeyWord], "PARTNER", 7);
  EncodeIntegerKey(1, &key[kTextKeyRecordId]);
  // Takes PARTNER out of the index behind the cursor's back. The next change keeps that word in
  // Name, so an update that leaves common words alone neither fails on the absent key nor puts it
  // back.
  cursor_->RemoveKey(key.data());
  cursor_->SelectIndex(kPrimaryIndexSlot);
  Modify(n, "Partner Pages", "Delft");
  EXPECT_EQ(Keys(), (TKeys{"2 PAGES 1 1", "3 DELFT 1 1", "5 MEMO 1 1", "5 WORDS 1 1", "2 OTHER 2 2",
                           "3 HAGUE 2 2"}));
}

TEST_F(CursorTextIndexTest, AMemoKeepsItsKeysUnlessItsBlobWasChanged) {
  const uint32_t n = Append("Name", "", "first memo text");
  Modify(n, "Name", "");
  EXPECT_EQ(Keys(), (TKeys{"2 NAME 1 1", "5 FIRST 1 1", "5 MEMO 1 1", "5 TEXT 1 1"}));
  const std::string notes = "second memo";
  Modify(n, "Name", "", &notes);
  EXPECT_EQ(Keys(), (TKeys{"2 NAME 1 1", "5 MEMO 1 1", "5 SECOND 1 1"}));
  // A BLOB kept open across two posts removes the words it was saved with.
  std::vector<uint8_t> row = StoredRecord(*cursor_, n);
  WriteBlob(*cursor_, row.data(), kNotes, "third");
  // A copy is posted so that row still holds the BLOB as it was written, and the same BLOB can be
  // changed through row for a second post.
  std::vector<uint8_t> image = row;
  PostWithBlobs(*cursor_, image.data(), n);
  EXPECT_EQ(Keys(), (TKeys{"2 NAME 1 1", "5 THIRD 1 1"}));
  // Emptied first, so that nothing of the old text can remain behind the new one.
  ASSERT_EQ(cursor_->TruncateBlob(kNotes, row.data(), 0, false), 0);
  ASSERT_EQ(
      cursor_->PutBlob(kNotes, row.data(), 0, reinterpret_cast<const uint8_t*>("fourth"), 6, false),
      0);
  PostWithBlobs(*cursor_, row.data(), n);
  EXPECT_EQ(Keys(), (TKeys{"2 NAME 1 1", "5 FOURTH 1 1"}));
}

TEST_F(CursorTextIndexTest, DeletingARecordRemovesAllItsWords) {
  // The run of x's is a single word far longer than a key can hold, and " link" comes after more
  // than 200 KB. Deleting must read the whole memo to find that last word.
  const uint32_t first = Append("Link Partner", "Hague", std::string(200 * 1024, 'x') + " link");
  const uint32_t second = Append("Link", "", "link");
  DeleteWithBlobs(*cursor_, first);
  EXPECT_EQ(Keys(), (TKeys{"2 LINK 2 2", "5 LINK 2 2"}));
  DeleteWithBlobs(*cursor_, second);
  EXPECT_TRUE(Keys().empty());
  // The deleted memos' blocks are put on the free list, so its head is no longer 0.
  EXPECT_NE(cursor_->Table().BlobFile().GetFirstFreeBlock(), 0u);
}

TEST_F(CursorTextIndexTest, A200KBMemoKeepsItsWordsInStep) {
  // Words of a seeded vocabulary of 3000, each ending in its number so that none is a stop word.
  const auto memo = [](uint32_t seed, std::set<std::string>& words) {
    // The same seed gives the same numbers on every run, so a failure can be repeated. Seeds 1 and
    // 2 give two memos whose vocabularies overlap but are not in the same order.
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < 200 * 1024) {
      const std::string word = "w" + std::to_string(random() % 3000);
      // Builds the line that Keys will return: word "w17" is expected as "5 W17 1 1", meaning
      // field 5, record ID 1, record number 1.
      words.insert("5 W" + word.substr(1) + " 1 1");
      text += word + (random() % 8 == 0 ? ".\n" : " ");
    }
    return text;
  };
  std::set<std::string> first;
  const uint32_t n = Append("", "", memo(1, first));
  // The expected words come from a set, so equality with the multiset also proves that a word
  // repeated in the memo has just one key.
  EXPECT_EQ(Keys(), TKeys(first.begin(), first.end()));
  std::set<std::string> second;
  const std::string notes = memo(2, second);
  Modify(n, "", "", &notes);
  EXPECT_EQ(Keys(), TKeys(second.begin(), second.end()));
  std::vector<uint8_t> image = StoredRecord(*cursor_, n);
  EXPECT_TRUE(cursor_->VerifyRecordTextWords(image.data()));
  DeleteWithBlobs(*cursor_, n);
  EXPECT_TRUE(Keys().empty());
}

TEST_F(CursorTextIndexTest, RemovingAWordThatIsNotIndexedIsACorruptIndex) {
  // The image is never posted, so its words have no keys to remove.
  std::vector<uint8_t> image = Image("never indexed", "");
  EXPECT_EQ(EngineErrorOf([&] { cursor_->RemoveRecordTextWords(image.data()); }), VDB_INDEXCORRUPT);
  EXPECT_EQ(cursor_->GetActiveIndex(), kPrimaryIndexSlot);
}

TEST_F(CursorTextIndexTest, StopWordsAndSeparatorsComeFromTheTablesParameters) {
  TLanguageStringList stopWords;
  stopWords.Add("partner");
  TCharSet spaces = StringToCharSet(" ;");
  TCharSet include = StringToCharSet("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-");
  // The new list replaces the default one. "partner" is dropped as a stop word while "the" is now
  // indexed, and because the hyphen is among the included characters "Link-Partner" stays one
  // word; the semicolon separates it from the next.
  cursor_->SetTextIndexParams(&stopWords, spaces, include);
  Append("Link-Partner;partner the", "");
  EXPECT_EQ(Keys(), (TKeys{"2 LINK-PARTNER 1 1", "2 THE 1 1"}));
  EXPECT_TRUE(cursor_->TextSearch("PARTNER link-partner", "link-partner"));
}

TEST_F(CursorTextIndexTest, VerificationAndTheRebuildReadStoredMemos) {
  const uint32_t n = Append("Link Partner", "Hague", "memo words");
  const TKeys keys = Keys();
  std::vector<uint8_t> image = StoredRecord(*cursor_, n);
  const std::vector<uint8_t> stored = image;
  EXPECT_TRUE(cursor_->VerifyRecordTextWords(image.data()));
  EXPECT_EQ(image, stored);

  cursor_->SelectIndex(kSysTextSlot);
  // The entries are fetched once, before the first removal. Emptying the index this way leaves
  // records and memos intact, so the rebuild has everything it needs.
  for (const auto& [key, record] : IndexEntries(*cursor_, kSysTextSlot)) {
    cursor_->RemoveKey(key.data());
  }
  cursor_->SelectIndex(kPrimaryIndexSlot);
  EXPECT_FALSE(cursor_->VerifyRecordTextWords(image.data()));
  cursor_->AddAllTextWords(image.data());
  EXPECT_EQ(image, stored);
  EXPECT_EQ(Keys(), keys);
  EXPECT_TRUE(cursor_->VerifyRecordTextWords(image.data()));

  // A memo whose chain is gone fails the rebuild with the BLOB's own error.
  StoreUInt32(&image[cursor_->GetFieldDef(kNotes).Offset + 1u], 999);
  EXPECT_EQ(EngineErrorOf([&] { cursor_->AddAllTextWords(image.data()); }), VDB_MEMOCORRUPT);
  // The failure happens while words are being added, yet the primary index must be active again
  // afterwards, or later calls would work on the wrong index.
  EXPECT_EQ(cursor_->GetActiveIndex(), kPrimaryIndexSlot);
}

TEST_F(CursorTextIndexTest, TextSearchAndTextOccurs) {
  // A text is found when every search word that is not a stop word occurs in it, while occurs
  // counts the words of the text that match. So "link pages" in "link partner" is not found but
  // counts 1. A trailing star matches by prefix: "abc*" counts abcdef, ABCxyz and abc but not ab.
  // With a star even a stop word is searched for: "the*" counts theory, then and the.
  const struct {
    const char* search;
    const char* text;
    bool found;
    uint32_t occurs;
  } cases[] = {
      {"link", "Link partner, link.", true, 2},
      {"LINK partner", "link Partner", true, 2},
      {"link pages", "link partner", false, 1},
      {"link link", "link", true, 1},
      // Stop words are ignored: a search of stop words alone finds every text.
      {"the a of", "anything", true, 0},
      {"the link", "link", true, 1},
      {"", "anything", true, 0},
      {"abc*", "abcdef ABCxyz ab abc", true, 3},
      {"abc", "abcdef", false, 0},
      {"abc*", "xyz ab", false, 0},
      {"*", "two words two", true, 3},
      {"*", "", false, 0},
      {"link", "", false, 0},
      {"the*", "theory then the", true, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.search) + " in " + c.text);
    EXPECT_EQ(cursor_->TextSearch(c.search, c.text), c.found);
    EXPECT_EQ(cursor_->TextOccurs(c.search, c.text), c.occurs);
  }
}

}  // namespace
}  // namespace tuvaro::engine
