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

class FileListTest : public testing::EngineFixture {
 protected:
  TFileList& Registry() { return *EngineFileList(); }

  // A handler on `name`, created empty when `create`, else opened.
  std::unique_ptr<TFileHandler> Handler(const std::string& name, bool inMemory, bool exclusive,
                                        bool create = false) {
    auto handler = std::make_unique<TFileHandler>();
    handler->SetFileName(name);
    handler->SetInMemory(inMemory);
    handler->SetExclusive(exclusive);
    if (create) {
      handler->CreateFile();
    } else {
      handler->Open();
    }
    return handler;
  }

  std::string Contents(TFileHandler& file) {
    std::string bytes(static_cast<std::size_t>(file.GetSize()), '\0');
    file.Seek(kSeekFromStart, 0);
    file.Read(bytes.data(), static_cast<int64_t>(bytes.size()), false);
    return bytes;
  }

  void Fill(TFileHandler& file, const std::string& bytes) {
    file.Seek(kSeekFromStart, 0);
    file.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
};

TEST_F(FileListTest, SpellingsOfOnePathShareOneFileObject) {
  const std::string name = folder_.File("T.DAT");
  Handler(name, false, false, true)->Close();
  auto first = Handler(name, false, false);
  auto second = Handler(" " + folder_.Path() + "/./sub/../T.DAT ", false, false);
  EXPECT_EQ(first->File(), second->File());
  EXPECT_EQ(first->Handle(), 1);
  EXPECT_EQ(second->Handle(), 2);
  EXPECT_EQ(Registry().Count(), 1u);
}

TEST_F(FileListTest, NamesDifferingInCaseAreDifferentFiles) {
  Handler(folder_.File("T.DAT"), false, false, true)->Close();
  EXPECT_EQ(EngineErrorOf([&] { Handler(folder_.File("t.dat"), false, false); }), VDB_OSENOENT);
}

TEST_F(FileListTest, MemoryFileLivesFromCreationUntilDeletion) {
  EXPECT_EQ(EngineErrorOf([&] { Handler("M.DAT", true, false); }), VDB_OSENOENT);
  auto created = Handler("M.DAT", true, false, true);
  Fill(*created, "kept bytes");
  created->Close();
  auto reopened = Handler(" M.DAT", true, false);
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
  file.SetTemporary(true);
  file.Open();
  file.Close();
  EXPECT_FALSE(EngineFileExists("TEMP.DAT", true));
}

TEST_F(FileListTest, ExclusiveAndSharedOpensRefuseEachOtherInOneProcess) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "disk");
    const std::string name = inMemory ? "X.DAT" : folder_.File("X.DAT");
    Handler(name, inMemory, false, true)->Close();
    {
      auto shared = Handler(name, inMemory, false);
      EXPECT_EQ(EngineErrorOf([&] { Handler(name, inMemory, true); }), VDB_OSEACCES);
      EXPECT_NO_THROW(Handler(name, inMemory, false));
    }
    auto exclusive = Handler(name, inMemory, true);
    EXPECT_EQ(EngineErrorOf([&] { Handler(name, inMemory, false); }), VDB_OSEACCES);
    EXPECT_EQ(EngineErrorOf([&] { Handler(name, inMemory, false, true); }), VDB_OSEACCES);
  }
}

TEST_F(FileListTest, RefusedCreateLeavesTheHandlerWithoutAFile) {
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "disk");
    const std::string name = inMemory ? "C.DAT" : folder_.File("C.DAT");
    auto holder = Handler(name, inMemory, false, true);
    TFileHandler refused;
    refused.SetFileName(name);
    refused.SetInMemory(inMemory);
    EXPECT_EQ(EngineErrorOf([&] { refused.CreateFile(); }), VDB_OSEACCES);
    EXPECT_EQ(refused.File(), nullptr);
    EXPECT_FALSE(refused.LockRange(true, 0, 1));
    EXPECT_TRUE(holder->LockRange(true, 0, 1));
  }
}

TEST_F(FileListTest, DeleteAndRenameAreRefusedWhileOpen) {
  const std::string name = folder_.File("D.DAT");
  auto open = Handler(name, false, false, true);
  TFileHandler byName;
  byName.SetFileName(name);
  EXPECT_EQ(EngineErrorOf([&] { byName.DeleteFile(); }), VDB_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { byName.RenameFile(folder_.File("E.DAT")); }), VDB_OSEACCES);
  open->Close();
  byName.RenameFile(folder_.File("E.DAT"));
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
    auto a = Handler(from, inMemory, false, true);
    Fill(*a, "a");
    a->Close();
    auto b = Handler(to, inMemory, false, true);
    Fill(*b, "b");
    b->Close();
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
  auto source = Handler(folder_.File("S.DAT"), false, false, true);
  Fill(*source, std::string(150000, 's'));
  std::vector<int> reported;
  source->CopyToFile(
      folder_.File("C.DAT"), false, [&](int percent) { reported.push_back(percent); }, 20);
  EXPECT_EQ(reported, (std::vector<int>{43, 87}));
  auto copy = Handler(folder_.File("C.DAT"), false, false);
  EXPECT_EQ(Contents(*copy), std::string(150000, 's'));
}

TEST_F(FileListTest, CompressedCopyRestoresTheFileExactly) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes += static_cast<char>((i * 7919) % 251);
  for (const bool inMemory : {false, true}) {
    SCOPED_TRACE(inMemory ? "memory" : "disk");
    const std::string backup = inMemory ? "T.DBK" : folder_.File("T.DBK");
    auto table = Handler(inMemory ? "T.DAT" : folder_.File("T.DAT"), inMemory, true, true);
    Fill(*table, bytes);
    table->CopyToFile(backup, true, nullptr, 0);
    Fill(*table, bytes + "a longer tail that the restore must cut away");
    table->CopyFromFile(backup, true, nullptr, 0);
    EXPECT_EQ(Contents(*table), bytes);
  }
}

TEST_F(FileListTest, CompressedCopyIsOneZlibStreamPerChunkWithNothingBetween) {
  std::string bytes;
  for (int i = 0; i < 150000; ++i) bytes += static_cast<char>((i * 31) % 7);
  auto table = Handler(folder_.File("T.DAT"), false, true, true);
  Fill(*table, bytes);
  table->CopyToFile(folder_.File("T.DBK"), true, nullptr, 0);
  std::string expected;
  for (std::size_t start = 0; start < bytes.size(); start += 65536) {
    const std::vector<uint8_t> packed =
        CompressBuffer(std::string_view(bytes).substr(start, 65536));
    expected.append(packed.begin(), packed.end());
  }
  auto backup = Handler(folder_.File("T.DBK"), false, false);
  EXPECT_EQ(Contents(*backup), expected);
}

TEST_F(FileListTest, RestoreTakesStreamsOfAnyLength) {
  const std::string large(200000, 'l');
  std::string packed;
  for (const std::string& part : {large, std::string("tail")}) {
    const std::vector<uint8_t> stream = CompressBuffer(part);
    packed.append(stream.begin(), stream.end());
  }
  Fill(*Handler(folder_.File("T.DBK"), false, false, true), packed);
  auto table = Handler(folder_.File("T.DAT"), false, true, true);
  table->CopyFromFile(folder_.File("T.DBK"), true, nullptr, 0);
  EXPECT_EQ(Contents(*table), large + "tail");
}

TEST_F(FileListTest, DamagedCompressedCopyIsRefused) {
  auto table = Handler(folder_.File("T.DAT"), false, true, true);
  Fill(*table, std::string(100000, 'x'));
  table->CopyToFile(folder_.File("T.DBK"), true, nullptr, 0);
  {
    auto backup = Handler(folder_.File("T.DBK"), false, true);
    backup->Seek(kSeekFromEnd, -3);
    backup->Write(nullptr, 0);
  }
  EXPECT_EQ(EngineErrorOf([&] { table->CopyFromFile(folder_.File("T.DBK"), true, nullptr, 0); }),
            VDB_UNCOMPRESS);
}

TEST_F(FileListTest, UniqueNamesCountUpFromTheThreadDigits) {
  const std::string digits = std::to_string(gettid()).substr(0, 5);
  const std::string first = MakeUniqueFileName(folder_.Path(), ".DAT", false);
  EXPECT_EQ(first, folder_.Path() + "/" + digits + "0.DAT");
  Handler(first, false, false, true)->Close();
  EXPECT_EQ(MakeUniqueFileName(folder_.Path(), ".DAT", false),
            folder_.Path() + "/" + digits + "1.DAT");
  EXPECT_EQ(MakeUniqueFileName("", ".DAT", true), digits + "0.DAT");
}

TEST_F(FileListTest, EngineStopFreesEveryFile) {
  Handler("M.DAT", true, false, true);
  FinalizeEngine();
  EXPECT_EQ(EngineFileList(), nullptr);
  InitializeEngine();
  EXPECT_FALSE(EngineFileExists("M.DAT", true));
}

}  // namespace
}  // namespace tuvaro::engine
