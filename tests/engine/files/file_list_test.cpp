/*
 * Drives the engine's registry of open files through TFileHandler objects, on disk and in memory.
 * Handlers whose names resolve to one path share one file object, and that sharing decides which
 * opens, creates, deletes and renames are refused. The later tests copy files plain and
 * compressed, damage a copy, draw unique names and restart the engine. A handler returned by the
 * fixture keeps its file open until it is closed or destroyed, so scopes and temporaries set the
 * order of events.
 */
#include "engine/files/file_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/base/compression.h"
#include "engine/engine_fixture.h"
#include "engine/files/file_handler.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;

// The defaults mean a shared handler on a disk file, so a call names just the flag it changes.
struct THandlerMode {
  bool InMemory = false;
  bool Exclusive = false;
};

class FileListTest : public testing::EngineFixture {
 protected:
  // Usable only while the engine runs: EngineFileList() is null after FinalizeEngine().
  TFileList& Registry() { return *EngineFileList(); }

  // A handler on `name`, opened (the file must exist) or created empty.
  std::unique_ptr<TFileHandler> Opened(const std::string& name, THandlerMode mode = {}) {
    return Handler(name, mode, false);
  }
  std::unique_ptr<TFileHandler> Created(const std::string& name, THandlerMode mode = {}) {
    return Handler(name, mode, true);
  }
  // Name and mode are set before the file is opened or created. When that step throws, the
  // unique_ptr destroys the half-prepared handler and the caller gets none.
  std::unique_ptr<TFileHandler> Handler(const std::string& name, THandlerMode mode, bool create) {
    auto handler = std::make_unique<TFileHandler>();
    handler->SetFileName(name);
    handler->SetInMemory(mode.InMemory);
    handler->SetExclusive(mode.Exclusive);
    if (create) {
      handler->CreateFile();
    } else {
      handler->Open();
    }
    return handler;
  }

  // Reads the whole file from offset 0 whatever the position was, and so moves the handler's
  // position.
  std::string Contents(TFileHandler& file) {
    std::string bytes(static_cast<std::size_t>(file.GetSize()), '\0');
    file.Seek(kSeekFromStart, 0);
    file.Read(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    return bytes;
  }

  // Overwrites from offset 0 and makes no call to cut the file, so tests write contents at least
  // as long as what is there.
  void Fill(TFileHandler& file, const std::string& bytes) {
    file.Seek(kSeekFromStart, 0);
    file.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
};

TEST_F(FileListTest, SpellingsOfOnePathShareOneFileObject) {
  const std::string name = folder_.File("T.DAT");
  Created(name)->Close();
  auto first = Opened(name);
  // Blanks around the name, "/./" and "sub/.." must all drop out. Nothing in this test creates
  // "sub", so the path has to be resolved as text.
  auto second = Opened(" " + folder_.Path() + "/./sub/../T.DAT ");
  EXPECT_EQ(first->File(), second->File());
  // The create and close above leave no trace in the numbering: the two opens get 1 and 2 on the
  // one shared object.
  EXPECT_EQ(first->Handle(), 1);
  EXPECT_EQ(second->Handle(), 2);
  EXPECT_EQ(Registry().Count(), 1u);
}

TEST_F(FileListTest, NamesDifferingInCaseAreDifferentFiles) {
  Created(folder_.File("T.DAT"))->Close();
  EXPECT_EQ(EngineErrorOf([&] { Opened(folder_.File("t.dat")); }), VDB_OSENOENT);
}

TEST_F(FileListTest, MemoryFileLivesFromCreationUntilDeletion) {
  // Opening a memory file does not create it; the error is the one a missing disk file gives.
  EXPECT_EQ(EngineErrorOf([&] { Opened("M.DAT", {.InMemory = true}); }), VDB_OSENOENT);
  auto created = Created("M.DAT", {.InMemory = true});
  Fill(*created, "kept bytes");
  created->Close();
  // The bytes outlive the last handle, and the leading blank is dropped from memory names too.
  auto reopened = Opened(" M.DAT", {.InMemory = true});
  EXPECT_EQ(Contents(*reopened), "kept bytes");
  reopened->Close();
  EXPECT_TRUE(EngineFileExists("M.DAT", true));
  reopened->DeleteFile();
  EXPECT_FALSE(EngineFileExists("M.DAT", true));
  EXPECT_EQ(Registry().Count(), 0u);
}

TEST_F(FileListTest, TemporaryMemoryFileEndsWithItsLastHandle) {
  TFileHandler file;
  file.SetFileName("TEMP.DAT");
  file.SetInMemory(true);
  file.CreateFile();
  file.Close();
  // Set only after the first close, which therefore keeps the file. Had that close removed it, the
  // Open below would throw.
  file.SetTemporary(true);
  file.Open();
  file.Close();
  EXPECT_FALSE(EngineFileExists("TEMP.DAT", true));
}

TEST_F(FileListTest, ExclusiveAndSharedOpensRefuseEachOtherInOneProcess) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "disk");
    const std::string name = inMemory ? "X.DAT" : folder_.File("X.DAT");
    Created(name, {.InMemory = inMemory})->Close();
    {
      auto shared = Opened(name, {.InMemory = inMemory});
      EXPECT_EQ(EngineErrorOf([&] { Opened(name, {.InMemory = inMemory, .Exclusive = true}); }),
                VDB_OSEACCES);
      // The returned handler is a temporary, closed again at the end of the statement.
      EXPECT_NO_THROW(Opened(name, {.InMemory = inMemory}));
    }
    // The shared handler went out of scope above; while it lived this open was refused.
    auto exclusive = Opened(name, {.InMemory = inMemory, .Exclusive = true});
    EXPECT_EQ(EngineErrorOf([&] { Opened(name, {.InMemory = inMemory}); }), VDB_OSEACCES);
    EXPECT_EQ(EngineErrorOf([&] { Created(name, {.InMemory = inMemory}); }), VDB_OSEACCES);
  }
}

TEST_F(FileListTest, RefusedCreateLeavesTheHandlerWithoutAFile) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "disk");
    const std::string name = inMemory ? "C.DAT" : folder_.File("C.DAT");
    auto holder = Created(name, {.InMemory = inMemory});
    TFileHandler refused;
    refused.SetFileName(name);
    refused.SetInMemory(inMemory);
    // Neither handler is exclusive, yet creating over a file that is open is refused.
    EXPECT_EQ(EngineErrorOf([&] { refused.CreateFile(); }), VDB_OSEACCES);
    EXPECT_EQ(refused.File(), nullptr);
    EXPECT_FALSE(refused.LockRange(true, 0, 1));
    // The holder can lock the same range, so the refused handler left no lock behind.
    EXPECT_TRUE(holder->LockRange(true, 0, 1));
  }
}

TEST_F(FileListTest, DeleteAndRenameAreRefusedWhileOpen) {
  const std::string name = folder_.File("D.DAT");
  auto open = Created(name);
  // Never opened: delete and rename work from the name alone.
  TFileHandler byName;
  byName.SetFileName(name);
  EXPECT_EQ(EngineErrorOf([&] { byName.DeleteFile(); }), VDB_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { byName.RenameFile(folder_.File("E.DAT")); }), VDB_OSEACCES);
  open->Close();
  byName.RenameFile(folder_.File("E.DAT"));
  // The handler takes on the new name, so the DeleteFile below removes E.DAT and not D.DAT.
  EXPECT_EQ(byName.FileName(), folder_.File("E.DAT"));
  EXPECT_TRUE(EngineFileExists(folder_.File("E.DAT"), false));
  byName.DeleteFile();
  EXPECT_FALSE(EngineFileExists(folder_.File("E.DAT"), false));
  EXPECT_EQ(EngineErrorOf([&] { byName.DeleteFile(); }), VDB_OSENOENT);
}

TEST_F(FileListTest, RenameNeverReplacesAFile) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "disk");
    const std::string from = inMemory ? "A.DAT" : folder_.File("A.DAT");
    const std::string to = inMemory ? "B.DAT" : folder_.File("B.DAT");
    auto a = Created(from, {.InMemory = inMemory});
    Fill(*a, "a");
    a->Close();
    auto b = Created(to, {.InMemory = inMemory});
    Fill(*b, "b");
    b->Close();
    // Both files are closed, so the refusal comes from the existing target. The test accepts
    // whatever error code is raised.
    EXPECT_NE(EngineErrorOf([&] { a->RenameFile(to); }), 0);
    b->Open();
    EXPECT_EQ(Contents(*b), "b");
  }
}

TEST_F(FileListTest, FileExistsIgnoresFolders) {
  EXPECT_FALSE(EngineFileExists(folder_.Path(), false));
  EXPECT_FALSE(EngineFileExists(folder_.File("none"), false));
}

TEST_F(FileListTest, CopyReportsProgressInSteps) {
  auto source = Created(folder_.File("S.DAT"));
  Fill(*source, std::string(150000, 's'));
  std::vector<int> reported;
  source->CopyToFile(
      folder_.File("C.DAT"), false, [&](int percent) { reported.push_back(percent); }, 20);
  // After 65536 of 150000 bytes 43 percent is done, after 131072 it is 87. The end at 100 is only
  // 13 further, less than the step of 20, and is not reported.
  EXPECT_EQ(reported, (std::vector<int>{43, 87}));
  auto copy = Opened(folder_.File("C.DAT"));
  EXPECT_EQ(Contents(*copy), std::string(150000, 's'));
}

TEST_F(FileListTest, CompressedCopyRestoresTheFileExactly) {
  std::string bytes;
  // The product stays below 1.6 billion and fits an int. The pattern repeats after 251 bytes,
  // which does not divide the chunk size, so swapped chunks would show.
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "disk");
    const std::string backup = inMemory ? "T.DBK" : folder_.File("T.DBK");
    auto table = Created(inMemory ? "T.DAT" : folder_.File("T.DAT"),
                         {.InMemory = inMemory, .Exclusive = true});
    Fill(*table, bytes);
    table->CopyToFile(backup, true, nullptr, 0);
    // The table is now longer than the backup; a restore that only overwrote would leave the tail.
    Fill(*table, bytes + "a longer tail that the restore must cut away");
    table->CopyFromFile(backup, true, nullptr, 0);
    EXPECT_EQ(Contents(*table), bytes);
  }
}

TEST_F(FileListTest, CompressedCopyIsOneZlibStreamPerChunkWithNothingBetween) {
  std::string bytes;
  for (int i = 0; i < 150000; ++i) bytes += static_cast<char>((i * 31) % 7);
  auto table = Created(folder_.File("T.DAT"), {.Exclusive = true});
  Fill(*table, bytes);
  table->CopyToFile(folder_.File("T.DBK"), true, nullptr, 0);
  std::string expected;
  // Gives chunks of 65536, 65536 and 18928 bytes; substr shortens the last one.
  for (std::size_t start = 0; start < bytes.size(); start += 65536) {
    const std::vector<uint8_t> packed =
        CompressBuffer(std::string_view(bytes).substr(start, 65536));
    expected.append(packed.begin(), packed.end());
  }
  auto backup = Opened(folder_.File("T.DBK"));
  EXPECT_EQ(Contents(*backup), expected);
}

TEST_F(FileListTest, RestoreTakesStreamsOfAnyLength) {
  const std::string large(200000, 'l');
  std::string packed;
  // The first stream unpacks to more than the 65536 bytes CopyToFile puts in one, so the restore
  // must find where each stream ends by itself.
  for (const std::string& part : {large, std::string("tail")}) {
    const std::vector<uint8_t> stream = CompressBuffer(part);
    packed.append(stream.begin(), stream.end());
  }
  // The temporary handler closes the backup before CopyFromFile needs it.
  Fill(*Created(folder_.File("T.DBK")), packed);
  auto table = Created(folder_.File("T.DAT"), {.Exclusive = true});
  table->CopyFromFile(folder_.File("T.DBK"), true, nullptr, 0);
  EXPECT_EQ(Contents(*table), large + "tail");
}

TEST_F(FileListTest, DamagedCompressedCopyIsRefused) {
  auto table = Created(folder_.File("T.DAT"), {.Exclusive = true});
  Fill(*table, std::string(100000, 'x'));
  table->CopyToFile(folder_.File("T.DBK"), true, nullptr, 0);
  {
    auto backup = Opened(folder_.File("T.DBK"), {.Exclusive = true});
    // Writing no bytes here ends the file three bytes early. A zlib stream closes with a four-byte
    // checksum, so the data is complete but its check is not.
    backup->Seek(kSeekFromEnd, -3);
    backup->Write(nullptr, 0);
  }
  EXPECT_EQ(EngineErrorOf([&] { table->CopyFromFile(folder_.File("T.DBK"), true, nullptr, 0); }),
            VDB_UNCOMPRESS);
}

TEST_F(FileListTest, UniqueNamesCountUpFromTheThreadDigits) {
  // At most five digits of the thread ID are used: 1234567 gives "12345", and the first name is
  // then "123450.DAT".
  const std::string digits = std::to_string(gettid()).substr(0, 5);
  const std::string first = MakeUniqueFileName(folder_.Path(), ".DAT", false);
  EXPECT_EQ(first, folder_.Path() + "/" + digits + "0.DAT");
  Created(first)->Close();
  EXPECT_EQ(MakeUniqueFileName(folder_.Path(), ".DAT", false),
            folder_.Path() + "/" + digits + "1.DAT");
  // An empty folder adds no slash, and the disk file made above does not use up the number for
  // memory files.
  EXPECT_EQ(MakeUniqueFileName("", ".DAT", true), digits + "0.DAT");
}

TEST_F(FileListTest, EngineStopFreesEveryFile) {
  Created("M.DAT", {.InMemory = true});
  FinalizeEngine();
  EXPECT_EQ(EngineFileList(), nullptr);
  // The registry is new after the restart, and memory files do not carry over.
  InitializeEngine();
  EXPECT_FALSE(EngineFileExists("M.DAT", true));
}

}  // namespace
}  // namespace tuvaro::engine
