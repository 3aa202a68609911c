// Commits forced to disk on a table held alone: their records keep only the changed bytes and
// carry the writes of earlier forced commits until the table files are flushed, so that one flush
// of the side file makes each commit durable. Shown on plain table files; a machine crash is
// played by putting the table files back as they were at their last flush beside the side file
// as it is.

#include "engine/storage/commit_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/storage/test_table_owner.h"

namespace tuvaro::engine {
namespace {

std::string StoredBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

uint64_t RecordLength(const std::string& sideFile) {
  uint64_t length = 0;
  for (int i = 7; i >= 0; --i) length = length << 8 | static_cast<uint8_t>(sideFile.at(16 + i));
  return length;
}

// A data file and an index file of 64 KB each, and their side file, in a folder of their own.
struct TTableFiles {
  TTableFiles(const TTableFileOwner& owner, const std::string& folder, bool exclusive)
      : journal(owner) {
    std::filesystem::create_directories(folder);
    data.SetFileName(folder + "/T.DAT");
    index.SetFileName(folder + "/T.IDX");
    journal.SetFileName(folder + "/T.JNL");
    journal.SetExclusive(exclusive);
  }

  void Create() {
    for (TFileHandler* file : {&data, &index}) {
      file->CreateFile();
      const std::string filler(64 * 1024, file == &data ? 'd' : 'i');
      file->WriteAt(0, filler.data(), static_cast<int64_t>(filler.size()));
      file->Flush();
    }
  }

  void Open() {
    data.Open();
    index.Open();
    if (journal.Exists()) journal.Open();
  }

  // One commit writing `text` at `offset` of the data file and a whole changed page of the index
  // file (its `page`th, one byte changed).
  void Commit(bool flush, int64_t offset, const std::string& text, int page) {
    journal.Begin({&data, &index, nullptr});
    data.WriteAt(offset, text.data(), static_cast<int64_t>(text.size()));
    std::string image(4096, 0);
    index.ReadAt(int64_t{page} * 4096, image.data(), 4096, true);
    image[100] = static_cast<char>(image[100] + 1);
    index.WriteAt(int64_t{page} * 4096, image.data(), 4096);
    journal.Commit(flush);
  }

  std::string Folder() const { return std::filesystem::path(data.FileName()).parent_path(); }

  TFileHandler data;
  TFileHandler index;
  TCommitJournal journal;
};

class CommitJournalTest : public testing::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    owner_ = std::make_unique<testing::TTestTableOwner>(GetEngine());
    files_ = std::make_unique<TTableFiles>(*owner_, folder_.File("live"), true);
    files_->Create();
  }
  void TearDown() override {
    files_.reset();
    EngineFixture::TearDown();
  }

  // The table files as the last flush left them on the disk, with the side file as it is now
  // (or as `sideFile` holds it), opened in a folder of their own: what a machine that lost its
  // power would find.
  std::unique_ptr<TTableFiles> CrashedCopy(const std::string& data, const std::string& index,
                                           const std::string* sideFile = nullptr) {
    auto crashed = std::make_unique<TTableFiles>(*owner_, folder_.File("crashed"), true);
    PutBytes(crashed->Folder() + "/T.DAT", data);
    PutBytes(crashed->Folder() + "/T.IDX", index);
    PutBytes(crashed->Folder() + "/T.JNL",
             sideFile != nullptr ? *sideFile : StoredBytes(files_->journal.FileName()));
    crashed->Open();
    return crashed;
  }

  // Writes `bytes` at `offset` of the data file and into `model`, what the file should read.
  void WriteModeled(std::string& model, int64_t offset, const std::string& bytes) {
    files_->data.WriteAt(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
    if (model.size() < offset + bytes.size()) model.resize(offset + bytes.size(), '\0');
    model.replace(static_cast<std::size_t>(offset), bytes.size(), bytes);
  }

  // The deferred commits replayed over the table files as last flushed, and then checkpointed,
  // leave the data file reading `model`.
  void ExpectReplayAndCheckpointGive(const std::string& model, const std::string& flushedData,
                                     const std::string& flushedIndex) {
    auto crashed = CrashedCopy(flushedData, flushedIndex);
    EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
    EXPECT_EQ(StoredBytes(crashed->data.FileName()), model);
    crashed.reset();
    files_->journal.Checkpoint();
    EXPECT_FALSE(files_->journal.DefersWrites());
    EXPECT_EQ(StoredBytes(files_->data.FileName()), model);
  }

  std::unique_ptr<testing::TTestTableOwner> owner_;
  std::unique_ptr<TTableFiles> files_;
};

TEST_F(CommitJournalTest, ForcedCommitsCarryEveryWriteSinceTheTableFilesWereLastFlushed) {
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  files_->Commit(true, 10, "first", 1);
  files_->Commit(true, 5000, "second", 7);
  files_->Commit(true, 12, "THIRD", 1);
  // Past the end: the file grows.
  files_->Commit(true, 70 * 1024, "fourth", 15);
  EXPECT_TRUE(files_->journal.CarriesWrites());
  // Four whole index pages went into the table file, but only their changed bytes into the side
  // file.
  const std::string sideFile = StoredBytes(files_->journal.FileName());
  EXPECT_LT(RecordLength(sideFile), 1024u);

  auto crashed = CrashedCopy(flushedData, flushedIndex);
  EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
  EXPECT_EQ(StoredBytes(crashed->data.FileName()), StoredBytes(files_->data.FileName()));
  EXPECT_EQ(StoredBytes(crashed->index.FileName()), StoredBytes(files_->index.FileName()));
}

// A carried commit adds its entries and a trailer after the record before, which it leaves as it
// is, and makes them durable with one flush. A power cut before that flush ends may leave any part
// of the new bytes on the disk, in any order: the commits carried before it (acknowledged, and on
// the disk nowhere else) stay whole, and the one in flight is whole or absent.
TEST_F(CommitJournalTest, APowerCutDuringACarriedCommitKeepsTheCommitsBeforeIt) {
  files_->Open();
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  files_->Commit(true, 10, "first", 1);
  files_->Commit(true, 5000, "second", 7);
  files_->Commit(true, 30, "third", 3);
  ASSERT_TRUE(files_->journal.CarriesWrites());
  const std::string before = StoredBytes(files_->journal.FileName());
  const std::string dataBefore = StoredBytes(files_->data.FileName());
  const std::string indexBefore = StoredBytes(files_->index.FileName());
  files_->Commit(true, 12, "FOURTH", 1);
  const std::string after = StoredBytes(files_->journal.FileName());
  ASSERT_GT(after.size(), before.size());
  ASSERT_EQ(after.substr(0, 24), before.substr(0, 24)) << "the header stays as it was";
  std::size_t from = 0;
  while (from < before.size() && before[from] == after[from]) ++from;
  const std::size_t count = after.size() - from;

  // Which of the new bytes reached the disk, by their place among them.
  const struct {
    const char* name;
    std::function<bool(std::size_t)> stored;
    bool whole;
  } tears[] = {
      {"none", [](std::size_t) { return false; }, false},
      {"the trailer only", [&](std::size_t at) { return at + 24 >= count; }, false},
      {"all but the trailer", [&](std::size_t at) { return at + 24 < count; }, false},
      {"the first half", [&](std::size_t at) { return at < count / 2; }, false},
      {"the second half", [&](std::size_t at) { return at >= count / 2; }, false},
      {"every other sector", [](std::size_t at) { return at / 512 % 2 == 0; }, false},
      {"all", [](std::size_t) { return true; }, true},
  };
  for (const auto& tear : tears) {
    SCOPED_TRACE(tear.name);
    std::string torn = before;
    torn.resize(after.size(), '\0');
    for (std::size_t at = 0; at < count; ++at) {
      if (tear.stored(at)) torn[from + at] = after[from + at];
    }
    auto crashed = CrashedCopy(flushedData, flushedIndex, &torn);
    EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
    const std::string data = StoredBytes(crashed->data.FileName());
    const std::string index = StoredBytes(crashed->index.FileName());
    const bool withFourth = data == StoredBytes(files_->data.FileName()) &&
                            index == StoredBytes(files_->index.FileName());
    const bool withoutFourth = data == dataBefore && index == indexBefore;
    EXPECT_TRUE(withFourth || withoutFourth) << "a commit was lost or torn";
    if (tear.whole) {
      EXPECT_TRUE(withFourth) << "the whole commit was not replayed";
    }
    crashed.reset();
    std::filesystem::remove_all(folder_.File("crashed"));
  }
}

// The side file starts again at its beginning once the carried writes are flushed, and its
// earlier continuations stay behind the new record. A new record with the same bytes as the old
// one (a value changed, changed back, then changed again) must not take them for its own.
TEST_F(CommitJournalTest, ANewRecordDoesNotTakeOnTheContinuationsOfAnOldOne) {
  files_->Open();
  const auto change = [&](const std::string& text) {
    files_->journal.Begin({&files_->data, &files_->index, nullptr});
    files_->data.WriteAt(10, text.data(), static_cast<int64_t>(text.size()));
    files_->journal.Commit(true);
  };
  change("first");
  change("ddddd");
  ASSERT_TRUE(files_->journal.CarriesWrites());
  files_->journal.FlushCarriedWrites();
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  change("first");

  auto crashed = CrashedCopy(flushedData, flushedIndex);
  EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
  EXPECT_EQ(StoredBytes(crashed->data.FileName()).substr(8, 9), "ddfirstdd");
}

// Anything else that changes a table file, or closes one, finds the carried writes flushed and the
// record spent first: a replay after a crash must never put older bytes over newer ones.
TEST_F(CommitJournalTest, AChangeOutsideACommitFlushesTheCarriedWritesFirst) {
  struct TCase {
    const char* name;
    std::function<void(TTableFiles&)> change;
  };
  const TCase cases[] = {
      {"a write", [](TTableFiles& f) { f.data.WriteAt(10, "direct", 6); }},
      {"a cut", [](TTableFiles& f) { f.index.WriteAt(8192, nullptr, 0); }},
      {"a close", [](TTableFiles& f) { f.data.Close(); }},
      {"the side file's close", [](TTableFiles& f) { f.journal.Close(); }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    files_->Open();
    files_->Commit(true, 10, "carried", 2);
    ASSERT_TRUE(files_->journal.CarriesWrites());
    test.change(*files_);
    EXPECT_FALSE(files_->journal.CarriesWrites());
    const bool open = files_->journal.IsOpen();
    if (!open) files_->journal.Open();
    EXPECT_FALSE(files_->journal.HoldsUnspentRecord());
    if (!open) files_->journal.Close();
  }
}

// What may not carry flushes the carried writes before its record replaces theirs: a commit that
// is not forced, a commit that cuts a file, a table shared with other processes, and carried
// writes past the limit.
TEST_F(CommitJournalTest, CommitsThatCannotCarryFlushTheCarriedWritesFirst) {
  struct TCase {
    const char* name;
    std::function<void(TTableFiles&)> commit;
  };
  const TCase cases[] = {
      {"not forced", [](TTableFiles& f) { f.Commit(false, 20, "unforced", 3); }},
      {"a cut",
       [](TTableFiles& f) {
         f.journal.Begin({&f.data, &f.index, nullptr});
         f.index.WriteAt(60 * 1024, nullptr, 0);
         f.journal.Commit(true);
       }},
      {"past the limit",
       [](TTableFiles& f) { f.Commit(true, 80 * 1024, std::string(4200 * 1024, 'n'), 4); }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    files_->Commit(true, 10, "carried", 2);
    ASSERT_TRUE(files_->journal.CarriesWrites());
    test.commit(*files_);
    EXPECT_FALSE(files_->journal.CarriesWrites());
  }
  TTableFiles shared(*owner_, folder_.File("shared"), false);
  shared.Create();
  shared.Commit(true, 10, "shared", 2);
  EXPECT_FALSE(shared.journal.CarriesWrites());
  EXPECT_FALSE(shared.journal.HoldsUnspentRecord());
}

// Commits not forced to disk on a table shared with other processes copy their overwrites into
// mappings of the files once there are many of them; what lies past a file's end, or over a hole,
// is still written with a call. Either way the files hold every commit's bytes, in order.
TEST_F(CommitJournalTest, UnforcedCommitsReachTheFilesInPlaceAndPastTheirEnds) {
  TTableFiles shared(*owner_, folder_.File("shared"), false);
  shared.Create();
  TTableFiles* const files = &shared;
  std::string data = StoredBytes(files->data.FileName());
  std::string index = StoredBytes(files->index.FileName());
  // The same text at each offset of both files and at 40 more places after it, in one commit.
  const auto commit = [&](const std::string& text, std::initializer_list<int64_t> first) {
    std::vector<int64_t> offsets(first);
    for (int64_t i = 1; i <= 40; ++i) offsets.push_back(*first.begin() + 1000 * i);
    files->journal.Begin({&files->data, &files->index, nullptr});
    for (const int64_t offset : offsets) {
      for (auto [file, model] : {std::pair{&files->data, &data}, {&files->index, &index}}) {
        file->WriteAt(offset, text.data(), static_cast<int64_t>(text.size()));
        const auto at = static_cast<std::size_t>(offset);
        if (model->size() < at + text.size()) model->resize(at + text.size(), '\0');
        model->replace(at, text.size(), text);
      }
    }
    files->journal.Commit(false);
  };
  commit("first", {10, 5000, 9000, 30000, 50000});
  commit("across the end", {100, 7000, 20000, 40000, 64 * 1024 - 3});
  commit("third", {12, 5002, 9100, 33000});
  commit("far past the end", {200, 6000, 21000, 45000, 100 * 1024});
  // Both files have a hole now, which is no place for a store through a mapping.
  commit("after the hole", {30, 5010, 9200, 31000});
  EXPECT_EQ(StoredBytes(files->data.FileName()), data);
  EXPECT_EQ(StoredBytes(files->index.FileName()), index);
}

// An unforced commit of a table held alone goes to the side file and stays out of the table
// files, whose reads see it all the same, until a checkpoint flushes the side file once and
// applies the deferred commits: a power cut before that finds the table files as they were and
// the side file's record either whole (replayed) or not. Anything else that changes or closes a
// table file, or flushes it, checkpoints first.
TEST_F(CommitJournalTest, UnforcedCommitsOfATableHeldAloneWaitInTheSideFileForACheckpoint) {
  struct TCase {
    const char* name;
    std::function<void(TTableFiles&)> checkpoint;
  };
  const TCase cases[] = {
      {"a checkpoint", [](TTableFiles& f) { f.journal.Checkpoint(); }},
      {"a flush", [](TTableFiles& f) { f.data.Flush(); }},
      {"a write", [](TTableFiles& f) { f.index.WriteAt(0, "i", 1); }},
      {"a close", [](TTableFiles& f) { f.index.Close(); }},
      {"a forced commit", [](TTableFiles& f) { f.Commit(true, 30, "forced", 5); }},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    files_->Open();
    const std::string flushedData = StoredBytes(files_->data.FileName());
    const std::string flushedIndex = StoredBytes(files_->index.FileName());
    files_->Commit(false, 10, "first", 1);
    files_->Commit(false, 66 * 1024, "past the end", 17);
    files_->Commit(false, 12, "THIRD", 1);
    ASSERT_TRUE(files_->journal.DefersWrites());
    EXPECT_EQ(StoredBytes(files_->data.FileName()), flushedData);
    EXPECT_EQ(StoredBytes(files_->index.FileName()), flushedIndex);
    std::string seen(16, 0);
    EXPECT_EQ(files_->data.ReadAt(10, seen.data(), 16, true), 16);
    EXPECT_EQ(seen.substr(0, 7), "fiTHIRD");
    EXPECT_EQ(files_->data.GetSize(), 66 * 1024 + 12);

    auto crashed = CrashedCopy(flushedData, flushedIndex);
    EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
    std::string replayed = StoredBytes(crashed->data.FileName());
    EXPECT_EQ(replayed.substr(10, 7), "fiTHIRD");
    EXPECT_EQ(replayed.substr(66 * 1024), "past the end");
    crashed.reset();

    test.checkpoint(*files_);
    EXPECT_FALSE(files_->journal.DefersWrites());
    const std::string data = StoredBytes(files_->data.FileName());
    EXPECT_EQ(data.substr(10, 7), "fiTHIRD");
    EXPECT_EQ(data.substr(66 * 1024, 12), "past the end");
    if (!files_->index.IsOpen()) files_->index.Open();
    files_->journal.Close();
    files_->data.Close();
    files_->index.Close();
  }
}

// Reads look through thousands of deferred writes by the pages those cover, and a checkpoint
// leaves out the writes that a later one of the same bytes replaced. Random writes, many of them
// the same bytes again, some straddling pages or reaching past the file's end, against a model of
// the file: every read in between, the file after the checkpoint and its replay after a crash
// hold the latest bytes.
TEST_F(CommitJournalTest, ReadsThroughManyDeferredWritesSeeTheLatestBytes) {
  files_->Open();
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  std::string model = flushedData;
  std::mt19937 random(52);
  const auto write = [&](int64_t offset, std::size_t length) {
    std::string bytes(length, 0);
    for (char& c : bytes) c = static_cast<char>('a' + random() % 26);
    WriteModeled(model, offset, bytes);
  };
  for (int commit = 0; commit < 300; ++commit) {
    files_->journal.Begin({&files_->data, &files_->index, nullptr});
    for (int w = 0; w < 8; ++w) {
      switch (random() % 4) {
        case 0:  // a slot written again and again
          write(int64_t{512} * (random() % 8), 512);
          break;
        case 1:  // a piece straddling a page edge
          write(int64_t{4096} * (1 + random() % 15) - 100, 200);
          break;
        case 2:  // a few bytes inside a page
          write(random() % (64 * 1024 - 64), 1 + random() % 63);
          break;
        default:  // past the end, now and then
          write(64 * 1024 + random() % 8192, 1 + random() % 5000);
      }
    }
    files_->journal.Commit(false);
    ASSERT_TRUE(files_->journal.DefersWrites());
    for (int r = 0; r < 4; ++r) {
      const int64_t offset = random() % static_cast<int64_t>(model.size());
      const auto length = static_cast<int64_t>(std::min<std::size_t>(
          1 + random() % 9000, model.size() - static_cast<std::size_t>(offset)));
      std::string seen(static_cast<std::size_t>(length), 0);
      ASSERT_EQ(files_->data.ReadAt(offset, seen.data(), length, false), length);
      ASSERT_EQ(seen, model.substr(static_cast<std::size_t>(offset), seen.size()))
          << "commit " << commit << ", read of " << length << " at " << offset;
    }
  }
  EXPECT_EQ(files_->data.GetSize(), static_cast<int64_t>(model.size()));
  ExpectReplayAndCheckpointGive(model, flushedData, flushedIndex);
}

// A checkpoint writes the latest images of the pages the deferred commits touched: pages where
// only a few bytes changed keep the rest of what the file holds, runs of pages longer than one
// write takes are split, and the file grows from an old end inside a page to the last byte
// written, with zeros in the holes and not a byte further.
TEST_F(CommitJournalTest, ACheckpointWritesTheLatestImagesOfTheTouchedPages) {
  files_->Open();
  files_->data.WriteAt(64 * 1024, "tail", 4);  // the old end inside a page
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  std::string model = flushedData;
  const int64_t oldEnd = static_cast<int64_t>(model.size());
  files_->journal.Begin({&files_->data, &files_->index, nullptr});
  for (int64_t page = 0; page < 16; page += 2) WriteModeled(model, page * 4096 + 7, "few");
  WriteModeled(model, 3 * 4096, std::string(4096, 'P'));
  WriteModeled(model, oldEnd - 2, "across the old end");
  files_->journal.Commit(false);
  files_->journal.Begin({&files_->data, &files_->index, nullptr});
  WriteModeled(model, 3 * 4096 + 5, "newer");
  WriteModeled(model, oldEnd + 4096, std::string(1500 * 1024, 'G'));
  WriteModeled(model, oldEnd + 1600 * 1024 + 3, "after a hole, ending inside a page");
  files_->journal.Commit(false);
  ASSERT_TRUE(files_->journal.DefersWrites());
  ExpectReplayAndCheckpointGive(model, flushedData, flushedIndex);
}

// Deferred commits mostly rewrite whole pages to change a few bytes of each, and the side file
// keeps only the bytes each changes against what the files and the commits before it hold: pages
// rewritten with bytes changed, put back to older values and changed again within one commit,
// growth whose tail is zeros and zeros written into a hole the file grew over. The side file
// stays a fraction of what the commits wrote, and replayed after a crash it rebuilds every byte and
// the size of the file.
TEST_F(CommitJournalTest, DeferredCommitsKeepOnlyTheBytesTheyChangeInTheSideFile) {
  files_->Open();
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  std::string model = flushedData;
  std::mt19937 random(20);
  std::size_t written = 0;
  const auto write = [&](int64_t offset, const std::string& bytes) {
    WriteModeled(model, offset, bytes);
    written += bytes.size();
  };
  const auto page = [&](int64_t number) {
    std::string image(4096, 0);
    files_->data.ReadAt(number * 4096, image.data(), 4096, true);
    return image;
  };
  for (int commit = 0; commit < 200; ++commit) {
    files_->journal.Begin({&files_->data, &files_->index, nullptr});
    const int64_t number = random() % 16;
    std::string image = page(number);
    const std::size_t at = random() % 4096;
    const char held = image[at];
    image[at] = static_cast<char>('A' + random() % 3);
    image[random() % 4096] = flushedData[at];
    write(number * 4096, image);
    if (commit % 3 == 0) {  // the same page again in the commit, the first change taken back
      image[at] = held;
      write(number * 4096, image);
    }
    if (commit % 50 == 7 || commit == 199) {  // growth ending in zeros
      std::string grown(4096, 0);
      grown.replace(0, 100, std::string(100, 'g'));
      write(static_cast<int64_t>(model.size()), grown);
    }
    if (commit % 50 == 20) {  // past a hole, then zeros into the hole
      const auto end = static_cast<int64_t>(model.size());
      write(end + 8192, "after the hole");
      files_->journal.Commit(false);
      files_->journal.Begin({&files_->data, &files_->index, nullptr});
      write(end, std::string(8192, '\0'));
    }
    files_->journal.Commit(false);
    ASSERT_TRUE(files_->journal.DefersWrites());
  }
  EXPECT_EQ(files_->data.GetSize(), static_cast<int64_t>(model.size()));
  const std::string sideFile = StoredBytes(files_->journal.FileName());
  EXPECT_LT(sideFile.size(), written / 8);
  ExpectReplayAndCheckpointGive(model, flushedData, flushedIndex);
}

// The index file writes runs of consecutive pages with one write. A deferred run is compared page
// by page with what the file and the commits before it hold, runs that overlap earlier ones and
// runs past the file's end included, and the side file keeps only the changed bytes. A checkpoint
// writes a run of pages with one call; a machine that lost its power in the middle of it holds a
// part of the run's new pages before the old rest, and the replay mends every such cut.
TEST_F(CommitJournalTest, RunsOfPagesKeepOnlyTheirChangesAndACheckpointCutInARunIsMended) {
  files_->Open();
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  std::string model = flushedData;
  std::mt19937 random(31);
  std::size_t written = 0;
  for (int commit = 0; commit < 40; ++commit) {
    files_->journal.Begin({&files_->data, &files_->index, nullptr});
    const int64_t pages = static_cast<int64_t>(model.size()) / 4096;
    // Every tenth run goes one page past the end; the others lie anywhere in the file.
    const int64_t first = commit % 10 == 9 ? pages - 3 : random() % (pages - 4);
    std::string run(4 * 4096, '\0');
    files_->data.ReadAt(first * 4096, run.data(), 4 * 4096, true);
    for (int page = 0; page < 4; ++page) run[page * 4096 + random() % 4096] = 'A' + commit % 26;
    WriteModeled(model, first * 4096, run);
    written += run.size();
    files_->journal.Commit(false);
    ASSERT_TRUE(files_->journal.DefersWrites());
    if (commit == 20) files_->journal.Checkpoint();
  }
  EXPECT_LT(StoredBytes(files_->journal.FileName()).size(), written / 8);
  files_->journal.Checkpoint();
  const std::string applied = StoredBytes(files_->data.FileName());
  ASSERT_EQ(applied, model);

  for (const std::size_t cut :
       {std::size_t{0}, std::size_t{5 * 4096 + 100}, std::size_t{40 * 1024}, applied.size()}) {
    SCOPED_TRACE(cut);
    std::string data = applied.substr(0, cut);
    if (cut < flushedData.size()) data += flushedData.substr(cut);
    auto crashed = CrashedCopy(data, flushedIndex);
    EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
    EXPECT_EQ(StoredBytes(crashed->data.FileName()), model);
  }
}

// A checkpoint leaves its record in the side file without flushing the table files, and the
// next deferred commits follow it as continuations. Whatever part of the applied pages the disk
// kept, a replay rebuilds every commit of the side file's whole pieces; a torn last commit is
// left out alone. A forced commit's record takes the chain's place; a change of a table file
// outside a commit flushes the files and spends the record first.
TEST_F(CommitJournalTest, CheckpointsLeaveTheirRecordAndLaterCommitsFollowIt) {
  files_->Open();
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  files_->Commit(false, 10, "one", 1);
  files_->Commit(false, 20, "two", 2);
  files_->journal.Checkpoint();
  files_->Commit(false, 30, "three", 1);
  files_->journal.Checkpoint();
  const std::string appliedData = StoredBytes(files_->data.FileName());
  const std::string appliedIndex = StoredBytes(files_->index.FileName());
  files_->Commit(false, 40, "four", 3);
  const std::string beforeLast = StoredBytes(files_->journal.FileName());
  files_->Commit(false, 50, "five", 4);
  ASSERT_TRUE(files_->journal.DefersWrites());
  EXPECT_EQ(StoredBytes(files_->data.FileName()), appliedData);
  std::string live(64 * 1024, 0);
  files_->data.ReadAt(0, live.data(), 64 * 1024, false);
  std::string sideFile = StoredBytes(files_->journal.FileName());
  std::string torn = sideFile;
  torn.resize(beforeLast.size() + (sideFile.size() - beforeLast.size()) / 2);

  struct TCase {
    const char* name;
    const std::string& data;
    const std::string& index;
    const std::string& side;
    const char* last;  // what offset 50 holds after the replay
  };
  const std::string flushedFifty = flushedData.substr(50, 4);
  const TCase cases[] = {
      {"files as last flushed", flushedData, flushedIndex, sideFile, "five"},
      {"checkpoints on the disk", appliedData, appliedIndex, sideFile, "five"},
      {"last commit torn", flushedData, flushedIndex, torn, flushedFifty.c_str()},
  };
  for (const TCase& test : cases) {
    SCOPED_TRACE(test.name);
    auto crashed = CrashedCopy(test.data, test.index, &test.side);
    EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
    const std::string replayed = StoredBytes(crashed->data.FileName());
    EXPECT_EQ(replayed.substr(0, 50), live.substr(0, 50));
    EXPECT_EQ(replayed.substr(50, 4), test.last);
  }

  // A forced commit's record takes the place of the chain, the chain's last commits among its
  // writes.
  files_->Commit(true, 60, "forced", 5);
  live.replace(60, 6, "forced");
  auto crashed = CrashedCopy(appliedData, appliedIndex);
  EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
  EXPECT_EQ(StoredBytes(crashed->data.FileName()).substr(0, 64 * 1024), live);
  crashed.reset();

  files_->Commit(false, 70, "six", 6);
  files_->journal.Checkpoint();
  EXPECT_TRUE(files_->journal.HoldsUnspentRecord());
  files_->index.WriteAt(0, "i", 1);
  EXPECT_FALSE(files_->journal.HoldsUnspentRecord());
  live.replace(70, 3, "six");
  EXPECT_EQ(StoredBytes(files_->data.FileName()).substr(0, 64 * 1024), live);
  files_->journal.Close();
}

// A deferred commit writes its entries over the trailer of the record before it, then the header
// that names the longer record. A process killed between the two leaves the old header over the
// new entries: the commits the record held before stay whole, and the one in flight is absent.
TEST_F(CommitJournalTest, AKillBetweenADeferredCommitsTwoWritesKeepsTheCommitsBeforeIt) {
  files_->Open();
  const std::string flushedData = StoredBytes(files_->data.FileName());
  const std::string flushedIndex = StoredBytes(files_->index.FileName());
  files_->Commit(false, 10, "first", 1);
  files_->Commit(false, 20, "second", 2);
  const std::string before = StoredBytes(files_->journal.FileName());
  files_->Commit(false, 30, "in flight", 3);
  ASSERT_TRUE(files_->journal.DefersWrites());
  std::string torn = StoredBytes(files_->journal.FileName());
  ASSERT_GT(torn.size(), before.size());
  const std::size_t headerSize = 24;
  torn.replace(0, headerSize, before.substr(0, headerSize));

  auto crashed = CrashedCopy(flushedData, flushedIndex, &torn);
  EXPECT_TRUE(crashed->journal.Replay({&crashed->data, &crashed->index, nullptr}));
  const std::string replayed = StoredBytes(crashed->data.FileName());
  EXPECT_EQ(replayed.substr(10, 5), "first");
  EXPECT_EQ(replayed.substr(20, 6), "second");
  EXPECT_EQ(replayed.substr(30, 9), flushedData.substr(30, 9));
  crashed.reset();
  files_->journal.Close();
}

}  // namespace
}  // namespace tuvaro::engine
