/*
 * Tests memo streams on a real table in a temporary folder, both through streams and through the
 * field's own text access. A write goes through Edit, a write stream, the stream's destruction and
 * then Post or Cancel; several tests reopen the table so that they compare what was stored. The
 * tests also cover seeking, damaged files and many edits through one open table.
 */
#include "dataset/vdb_blob_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "table_fixture.h"

namespace tuvaro::dataset {
namespace {

using testing::ErrorOf;

class VDBBlobStreamTest : public testing::TableFixture {
 protected:
  // Needs an open table_, so tests call OpenWithRows first. The field is looked up on each call,
  // so no reference is held across Close and Open.
  TField& Notes() { return table_->FieldByName("Notes"); }

  void WriteNotes(std::string_view text) {
    table_->Edit();
    auto stream = table_->CreateBlobStream(Notes(), TBlobStreamMode::bmWrite);
    stream->Write(text.data(), text.size());
    // The stream ends before Post, as its destruction finishes the write while the record is still
    // in edit.
    stream.reset();
    table_->Post();
  }
  std::string ReadAll(TStream& stream) {
    // Ten spare bytes let a read that runs past Size show up as a longer text. Reading starts at
    // the stream's current position and leaves it at the end.
    std::string text(static_cast<std::size_t>(stream.Size()) + 10, '\0');
    text.resize(stream.Read(text.data(), text.size()));
    return text;
  }
  std::string FileBytes(const std::string& name) {
    std::ifstream file(folder_.File(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }
  void WriteFileBytes(const std::string& name, const std::string& bytes) {
    std::ofstream file(folder_.File(name), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

TEST_F(VDBBlobStreamTest, ALargeMemoSurvivesPostAndReopenByteForByte) {
  OpenWithRows(2);
  std::string memo(100 * 1024, '\0');
  // 7 and 26 share no factor, so the letters run a, h, o, v, c and repeat only after 26 bytes;
  // chunks misplaced by another distance show up in the comparison.
  for (std::size_t i = 0; i < memo.size(); ++i) memo[i] = static_cast<char>('a' + i * 7 % 26);
  memo[5000] = '\0';  // a zero byte inside stays
  WriteNotes(memo);
  table_->Close();
  table_->Open();
  EXPECT_EQ(Notes().AsString(), memo);
  auto stream = table_->CreateBlobStream(Notes(), TBlobStreamMode::bmRead);
  EXPECT_EQ(stream->Size(), static_cast<int64_t>(memo.size()));
  EXPECT_EQ(ReadAll(*stream), memo);
  // The other row's memo stays empty.
  stream.reset();
  table_->Next();
  EXPECT_EQ(Notes().AsString(), "");
  EXPECT_TRUE(Notes().IsNull());
}

TEST_F(VDBBlobStreamTest, ReadsPastTheEndAndSeeksBeyondItGiveNothing) {
  OpenWithRows(1);
  WriteNotes("0123456789");
  auto stream = table_->CreateBlobStream(Notes(), TBlobStreamMode::bmRead);
  char buffer[16] = {};
  stream->Seek(6, TSeekOrigin::soBeginning);
  // Ten bytes less the six skipped leaves four: a short count, not an error.
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(stream->Seek(0, TSeekOrigin::soCurrent), 10);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0u);
  // Seeking past the end is allowed: 10 + 5 gives 15, and the read there returns nothing.
  EXPECT_EQ(stream->Seek(5, TSeekOrigin::soEnd), 15);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(stream->Seek(-3, TSeekOrigin::soEnd), 7);
  EXPECT_EQ(stream->Read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "78");
}

TEST_F(VDBBlobStreamTest, WriteStreamsNeedAnEditAndStartEmpty) {
  OpenWithRows(1);
  EXPECT_EQ(ErrorOf([&] { table_->CreateBlobStream(Notes(), TBlobStreamMode::bmWrite); }),
            "db: Table is not in edit or insert mode.");
  WriteNotes("old text that is long");
  table_->Edit();
  {
    // bmWrite empties the memo, so the shorter "new" cannot keep a tail of the old text.
    auto first = table_->CreateBlobStream(Notes(), TBlobStreamMode::bmWrite);
    EXPECT_EQ(first->Size(), 0);
    first->Write("new", 3);
  }
  {
    // The second stream of the edit finds the BLOB open and writes to it.
    auto second = table_->CreateBlobStream(Notes(), TBlobStreamMode::bmReadWrite);
    // Reading leaves the position after "new", so the next write appends and the memo becomes
    // "newer".
    EXPECT_EQ(ReadAll(*second), "new");
    second->Write("er", 2);
  }
  EXPECT_TRUE(table_->Modified());
  table_->Post();
  EXPECT_EQ(Notes().AsString(), "newer");

  // A cancelled edit keeps the stored memo.
  table_->Edit();
  {
    auto stream = table_->CreateBlobStream(Notes(), TBlobStreamMode::bmWrite);
    stream->Write("dropped", 7);
  }
  // The stream has already ended here, yet its text must go with the edit.
  table_->Cancel();
  EXPECT_EQ(Notes().AsString(), "newer");
}

// A memo whose chain was damaged on disk raises when read, rather than reading as empty, and
// posting another change of the record leaves the chain's bytes as they were.
TEST_F(VDBBlobStreamTest, ADamagedChainRaisesAndPostingKeepsItsBytes) {
  OpenWithRows(1);
  WriteNotes(std::string(3000, 'm'));
  // Closed first, so that the file's bytes are complete before they are read and replaced.
  table_->Close();
  std::string blob = FileBytes("Partners.BLB");
  ASSERT_GT(blob.size(), 1024u);
  // The first 512 bytes stay intact. In a 2048-byte file the blocks at 512, 1024 and 1536 are
  // overwritten at their start; the bound skips a last block shorter than 18 bytes.
  for (std::size_t block = 512; block + 18 <= blob.size(); block += 512) {
    for (std::size_t i = 0; i < 18; ++i) blob[block + i] = static_cast<char>(0xA5);
  }
  WriteFileBytes("Partners.BLB", blob);

  table_->Open();
  const std::string error = ErrorOf([&] { Notes().AsString(); });
  // A search limited to position 0 is a prefix test: any engine error code will do.
  EXPECT_EQ(error.rfind("engine: ", 0), 0u) << error;
  table_->Edit();
  table_->FieldByName("Rank").SetAsInteger(77);
  table_->Post();
  table_->Close();
  // Compared from 512 on only, as the undamaged start may change with the post.
  EXPECT_EQ(FileBytes("Partners.BLB").substr(512), blob.substr(512));
  table_->Open();
  EXPECT_EQ(table_->FieldByName("Rank").AsInteger(), 77);
}

TEST_F(VDBBlobStreamTest, AnEmptyMemoReadsEmpty) {
  OpenWithRows(1);
  WriteNotes("");
  EXPECT_EQ(Notes().AsString(), "");
  auto stream = table_->CreateBlobStream(Notes(), TBlobStreamMode::bmRead);
  EXPECT_EQ(stream->Size(), 0);
}

// A user editing the notes of many partners in one session: every Post and Cancel gives the
// record's memo handles back, so the cursor never reaches its limit of open BLOBs.
TEST_F(VDBBlobStreamTest, AThousandMemoEditsThroughOneOpenTableLeaveNoBlobOpen) {
  OpenWithRows(10);
  std::vector<std::string> expected(10);
  for (int i = 0; i < 1000; ++i) {
    table_->First();
    table_->MoveBy(i % 10);
    // Cancelled rounds leave expected alone. Row 1 is last visited at i = 990, where 990 % 7 is 3,
    // so it must still hold "note 980".
    if (i % 7 == 3) {
      table_->Edit();
      auto stream = table_->CreateBlobStream(Notes(), TBlobStreamMode::bmWrite);
      stream->Write("dropped", 7);
      stream.reset();
      table_->Cancel();
      continue;
    }
    expected[i % 10] = "note " + std::to_string(i);
    WriteNotes(expected[i % 10]);
  }
  table_->Append();
  table_->FieldByName("Id").SetAsInteger(11);
  // The appended record takes its memo through the field rather than an explicit stream.
  Notes().SetAsString("appended");
  table_->Post();
  table_->Close();
  table_->Open();
  std::vector<std::string> notes;
  for (table_->First(); !table_->Eof(); table_->Next()) notes.push_back(Notes().AsString());
  expected.push_back("appended");
  EXPECT_EQ(notes, expected);
}

}  // namespace
}  // namespace tuvaro::dataset
