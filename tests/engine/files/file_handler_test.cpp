#include "engine/files/file_handler.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_fixture.h"
#include "engine/file_lock_helper_process.h"

namespace tuvaro::engine {
namespace {

using testing::EngineErrorOf;
using testing::TFileLockHelperProcess;

// Each test runs once on a disk file and once on a memory file.
class FileHandlerTest : public testing::EngineFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool InMemory() const { return GetParam(); }
  std::string Name(const std::string& file) const { return InMemory() ? file : folder_.File(file); }

  void Create(TFileHandler& file, const std::string& name, const std::string& bytes) {
    file.SetFileName(Name(name));
    file.SetInMemory(InMemory());
    file.CreateFile();
    file.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
};

TEST_P(FileHandlerTest, ReadsAndWritesAtTheHandlePosition) {
  TFileHandler file;
  Create(file, "F.DAT", "0123456789");
  EXPECT_EQ(file.Seek(kSeekFromStart, 4), 4);
  char bytes[4] = {};
  EXPECT_EQ(file.Read(bytes, 3, false), 3);
  EXPECT_EQ(std::string(bytes, 3), "456");
  EXPECT_EQ(file.Seek(kSeekFromCurrent, 0), 7);
  EXPECT_EQ(file.Read(bytes, 4, true), 3);
  EXPECT_EQ(EngineErrorOf([&] { file.Read(bytes, 1, false); }), VDB_READERR);
}

TEST_P(FileHandlerTest, SeekFromTheEndAddsTheOffsetToTheSize) {
  TFileHandler file;
  Create(file, "F.DAT", std::string(100, 'x'));
  EXPECT_EQ(file.Seek(kSeekFromEnd, 0), 100);
  EXPECT_EQ(file.Seek(kSeekFromEnd, -10), 90);
  EXPECT_EQ(file.Seek(kSeekFromEnd, 5), 105);
  EXPECT_NE(EngineErrorOf([&] { file.Seek(kSeekFromEnd, -101); }), 0);
}

TEST_P(FileHandlerTest, WritingNothingCutsTheFileAndAGapReadsAsZeros) {
  TFileHandler file;
  Create(file, "F.DAT", std::string(100, 'x'));
  file.Seek(kSeekFromStart, 10);
  file.Write(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 10);
  EXPECT_EQ(file.Seek(kSeekFromCurrent, 0), 10);
  file.Seek(kSeekFromStart, 20);
  file.Write("y", 1);
  std::string bytes(21, '?');
  file.Seek(kSeekFromStart, 0);
  file.Read(bytes.data(), 21, false);
  EXPECT_EQ(bytes, std::string(10, 'x') + std::string(10, '\0') + "y");
}

// More parts than one system call takes, of uneven sizes, over the end of the file.
TEST_P(FileHandlerTest, AVectoredWriteLaysItsPartsBackToBack) {
  TFileHandler file;
  Create(file, "F.DAT", std::string(100, 'x'));
  std::string expected(10, 'x');
  std::vector<std::string> texts;
  for (int i = 0; i < 3000; ++i)
    texts.push_back(std::string(1 + i % 3, static_cast<char>('a' + i % 26)));
  std::vector<iovec> parts;
  for (std::string& text : texts) {
    parts.push_back({text.data(), text.size()});
    expected += text;
  }
  file.WriteVectorAt(10, parts.data(), static_cast<int>(parts.size()));
  ASSERT_EQ(file.GetSize(), static_cast<int64_t>(expected.size()));
  std::string bytes(expected.size(), '?');
  file.ReadAt(0, bytes.data(), static_cast<int64_t>(bytes.size()), false);
  EXPECT_EQ(bytes, expected);
}

TEST_P(FileHandlerTest, CuttingPastTheEndLengthensTheFileWithZeros) {
  TFileHandler file;
  Create(file, "F.DAT", std::string(100, 'x'));
  file.Seek(kSeekFromStart, 10);
  file.Write(nullptr, 0);
  file.Seek(kSeekFromStart, 5000);
  file.Write(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 5000);
  std::string bytes(5000, '?');
  file.Seek(kSeekFromStart, 0);
  EXPECT_EQ(file.Read(bytes.data(), 5000, false), 5000);
  EXPECT_EQ(bytes, std::string(10, 'x') + std::string(4990, '\0'));
}

TEST_P(FileHandlerTest, GetSizeKeepsThePosition) {
  TFileHandler file;
  Create(file, "F.DAT", "abc");
  file.Seek(kSeekFromStart, 1);
  EXPECT_EQ(file.GetSize(), 3);
  EXPECT_EQ(file.Seek(kSeekFromCurrent, 0), 1);
}

TEST_P(FileHandlerTest, ByteRangeLocksRefuseOverlapsAndNeedAnExactUnlock) {
  TFileHandler file;
  Create(file, "F.DAT", "");
  TFileHandler other;
  other.SetFileName(Name("F.DAT"));
  other.SetInMemory(InMemory());
  file.Close();
  file.Open();
  other.Open();
  // Locks are the file's, not the opener's: a second opener in the process meets them too.
  struct Step {
    bool byOther;
    bool lock;
    int64_t offset;
    int64_t length;
    bool granted;
  };
  const Step steps[] = {
      {false, true, 100, 100, true},        // 100..199
      {true, true, 150, 100, false},        // overlaps from inside
      {false, true, 50, 51, false},         // ends on the first byte
      {true, true, 200, 100, true},         // 200..299 touches but does not overlap
      {false, false, 100, 50, false},       // the length must match
      {true, false, 100, 100, true},        // any opener may unlock
      {false, true, 120, 10, true},         // free again
      {false, true, 4294967294, 1, true},   //
      {false, true, 4294967294, 1, false},  // the same opener twice
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.offset);
    TFileHandler& who = step.byOther ? other : file;
    EXPECT_EQ(who.LockRange(step.lock, step.offset, step.length), step.granted);
  }
}

TEST_P(FileHandlerTest, OperationsWithoutAnOpenFile) {
  TFileHandler file;
  file.SetFileName(Name("NONE.DAT"));
  file.SetInMemory(InMemory());
  EXPECT_EQ(EngineErrorOf([&] { file.Open(); }), VDB_OSENOENT);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Seek(kSeekFromStart, 5), 0);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_FALSE(file.LockRange(true, 0, 1));
  EXPECT_EQ(EngineErrorOf([&] { file.Write("x", 1); }), VDB_WRITEERR);
  char byte = 0;
  EXPECT_EQ(EngineErrorOf([&] { file.Read(&byte, 1, true); }), VDB_READERR);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileHandlerTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Memory" : "Disk"; });

class DiskFileTest : public testing::EngineFixture {
 protected:
  std::string CreateFile(const std::string& name, const std::string& bytes) {
    TFileHandler file;
    file.SetFileName(folder_.File(name));
    file.CreateFile();
    file.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    return file.FileName();
  }

  static std::string Open(TFileHandler& file, const std::string& name, bool exclusive) {
    file.SetFileName(name);
    file.SetExclusive(exclusive);
    file.Open();
    return name;
  }
};

TEST_F(DiskFileTest, ReadOnlyAttributeOpensReadOnly) {
  const std::string name = CreateFile("R.DAT", "data");
  chmod(name.c_str(), 0444);
  TFileHandler file;
  Open(file, name, false);
  EXPECT_TRUE(file.ReadOnly());
  EXPECT_TRUE(file.ReadOnlyAttribute());
  EXPECT_EQ(EngineErrorOf([&] { file.Write("x", 1); }), VDB_WRITEERR);
  file.Close();
  TFileHandler replacement;
  replacement.SetFileName(name);
  EXPECT_EQ(EngineErrorOf([&] { replacement.CreateFile(); }), VDB_OSEACCES);
}

TEST_F(DiskFileTest, TemporaryOpenDeletesTheFileAtTheLastClose) {
  const std::string name = CreateFile("T.TMP", "x");
  TFileHandler first;
  first.SetTemporary(true);
  Open(first, name, false);
  TFileHandler second;
  Open(second, name, false);
  first.Close();
  EXPECT_TRUE(EngineFileExists(name, false));
  second.Close();
  EXPECT_FALSE(EngineFileExists(name, false));
}

TEST_F(DiskFileTest, ExclusiveOpenInAnotherProcessRefusesSharedOpens) {
  const std::string name = CreateFile("P.DAT", "x");
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open exclusive " + name), "ok");
  TFileHandler file;
  EXPECT_EQ(EngineErrorOf([&] { Open(file, name, false); }), VDB_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { Open(file, name, true); }), VDB_OSEACCES);
  ASSERT_EQ(helper.Command("close"), "ok");
  Open(file, name, false);
  EXPECT_EQ(helper.Command("open exclusive " + name), "error 11013");
  EXPECT_EQ(helper.Command("open shared " + name), "ok");
}

TEST_F(DiskFileTest, FileOpenInAnotherProcessCannotBeReplacedDeletedOrRenamed) {
  const std::string name = CreateFile("P.DAT", "keep");
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open shared " + name), "ok");
  TFileHandler file;
  file.SetFileName(name);
  EXPECT_EQ(EngineErrorOf([&] { file.CreateFile(); }), VDB_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { file.DeleteFile(); }), VDB_OSEACCES);
  EXPECT_EQ(EngineErrorOf([&] { file.RenameFile(folder_.File("Q.DAT")); }), VDB_OSEACCES);
  Open(file, name, false);
  EXPECT_EQ(file.GetSize(), 4);
}

TEST_F(DiskFileTest, ByteRangeLocksExcludeAnotherProcess) {
  const std::string name = CreateFile("L.DAT", "");
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open shared " + name), "ok");
  TFileHandler file;
  Open(file, name, false);
  ASSERT_EQ(helper.Command("lock 4294967295 1"), "ok");
  EXPECT_FALSE(file.LockRange(true, 4294967295, 1));
  EXPECT_TRUE(file.LockRange(true, 4294967294, 1));
  EXPECT_EQ(helper.Command("lock 4294967294 1"), "refused");
  ASSERT_EQ(helper.Command("unlock 4294967295 1"), "ok");
  EXPECT_TRUE(file.LockRange(true, 4294967295, 1));
}

// A look at a range tells whether anyone holds a lock over it, another process or this one
// through any handle, and takes nothing: a byte beside a held range is free, and a range looked
// at can be locked at once.
TEST_F(DiskFileTest, ALookAtARangeSeesEveryHolderAndTakesNothing) {
  const std::string name = CreateFile("R.DAT", "");
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open shared " + name), "ok");
  TFileHandler file;
  TFileHandler sibling;
  Open(file, name, false);
  Open(sibling, name, false);
  ASSERT_EQ(helper.Command("lock 2000 10"), "ok");
  ASSERT_TRUE(sibling.LockRange(true, 3000, 10));
  const struct {
    int64_t offset;
    int64_t length;
    bool locked;
  } cases[] = {{2000, 1, true}, {2009, 5, true},  {1990, 11, true}, {2010, 1, false},
               {3005, 1, true}, {2995, 5, false}, {0, 1, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(file.RangeLocked(c.offset, c.length), c.locked) << c.offset << "+" << c.length;
  }
  EXPECT_TRUE(file.LockRange(true, 2010, 1));
  ASSERT_EQ(helper.Command("unlock 2000 10"), "ok");
  EXPECT_FALSE(file.RangeLocked(2000, 10));
  EXPECT_TRUE(file.LockRange(true, 2000, 10));
}

TEST_F(DiskFileTest, KilledProcessReleasesItsLocksAtOnce) {
  const std::string name = CreateFile("K.DAT", "");
  TFileLockHelperProcess helper(folder_.Path());
  ASSERT_EQ(helper.Command("open exclusive " + name), "ok");
  ASSERT_EQ(helper.Command("lock 1000 10"), "ok");
  TFileHandler file;
  EXPECT_EQ(EngineErrorOf([&] { Open(file, name, false); }), VDB_OSEACCES);
  helper.Kill();
  const auto killed = std::chrono::steady_clock::now();
  bool opened = false;
  while (!opened && std::chrono::steady_clock::now() - killed < std::chrono::milliseconds(100)) {
    opened = EngineErrorOf([&] { Open(file, name, false); }) == 0;
    if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(opened);
  EXPECT_TRUE(file.LockRange(true, 1000, 10));
}

// What a user who may not write a file sees: the open falls back to read-only without the
// attribute, and writes fail. Returns 0 when all holds, else the number of the failed check.
int CheckUnwritableFileAsThisUser(const std::string& name) {
  InitializeEngine();
  TFileHandler file;
  file.SetFileName(name);
  try {
    file.Open();
  } catch (const EVDBEngineError&) {
    return 1;
  }
  if (!file.ReadOnly() || file.ReadOnlyAttribute()) return 2;
  if (EngineErrorOf([&] { file.Write("x", 1); }) != VDB_WRITEERR) return 3;
  char bytes[4];
  if (file.Read(bytes, 4, false) != 4) return 4;
  file.Close();
  FinalizeEngine();
  return 0;
}

TEST_F(DiskFileTest, UnwritableFileOpensReadOnlyForAnotherUser) {
  if (geteuid() != 0) {
    // Without root the check runs here, on a file of another user that only that user may write.
    struct stat status {};
    const char* foreign = "/etc/passwd";
    if (stat(foreign, &status) != 0 || status.st_uid == geteuid() ||
        (status.st_mode & S_IWUSR) == 0) {
      GTEST_SKIP() << "no file of another user with write permission for its owner";
    }
    EXPECT_EQ(CheckUnwritableFileAsThisUser(foreign), 0);
    return;
  }
  // Root writes any file, so the check runs in a child process that has become 'nobody'.
  const std::string name = CreateFile("U.DAT", "data");
  const passwd* nobody = getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' to run the check as";
  chmod(folder_.Path().c_str(), 0755);
  chmod(name.c_str(), 0644);
  FinalizeEngine();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) {
      _exit(100);
    }
    _exit(CheckUnwritableFileAsThisUser(name));
  }
  int status = 0;
  waitpid(child, &status, 0);
  InitializeEngine();
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 100) GTEST_SKIP() << "cannot switch to the user 'nobody'";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

std::string ReadBack(TFileHandler& file, int64_t offset, int64_t count) {
  std::string bytes(static_cast<std::size_t>(count), '?');
  file.ReadAt(offset, bytes.data(), count, false);
  return bytes;
}

// Overwriting through a mapping is only offered where a store cannot fail for a reason the
// system would report on a write: the file held alone, long enough, without holes.
TEST_F(DiskFileTest, OverwritesInPlaceOnlyWhereAStoreCannotFail) {
  const std::string whole = CreateFile("W.DAT", std::string(65536, 'w'));
  const std::string holed = folder_.File("H.DAT");
  {
    TFileHandler file;
    file.SetFileName(holed);
    file.CreateFile();
    file.WriteAt(1 << 20, "h", 1);
  }
  struct TCase {
    const char* what;
    std::string name;
    bool exclusive;
    int64_t end;
    bool allowed;
  } cases[] = {
      {"held alone", whole, true, 65536, true},
      {"shared with other processes", whole, false, 65536, false},
      {"beyond the end", whole, true, 65537, false},
      {"over a hole", holed, true, (1 << 20) + 1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TFileHandler file;
    Open(file, c.name, c.exclusive);
    ASSERT_EQ(file.PrepareOverwrites(c.end), c.allowed);
    if (!c.allowed) continue;
    ASSERT_TRUE(file.Overwrite(4000, "in place", 8));
    EXPECT_EQ(ReadBack(file, 3999, 10), "win placew");
    EXPECT_EQ(file.GetSize(), 65536);
  }
  TFileHandler memory;
  memory.SetFileName("M.DAT");
  memory.SetInMemory(true);
  memory.CreateFile();
  memory.WriteAt(0, "mmmm", 4);
  EXPECT_FALSE(memory.PrepareOverwrites(4));
}

// A file held alone keeps its size and its hole-free start through its own writes and cuts
// rather than asking the system at each commit: after each change both must still be what the
// disk says, and a hole made by a write past the end or a lengthening cut must still refuse
// overwrites through a mapping until it is written.
TEST_F(DiskFileTest, AFileHeldAloneKnowsItsSizeAndHolesThroughItsOwnChanges) {
  const std::string name = CreateFile("S.DAT", std::string(8192, 's'));
  TFileHandler file;
  Open(file, name, true);
  const std::string page(4096, 'p');
  const iovec parts[] = {{const_cast<char*>(page.data()), 4096},
                         {const_cast<char*>(page.data()), 100}};
  struct TStep {
    const char* what;
    std::function<void()> change;
    int64_t end;
    bool overwritable;
  } steps[] = {
      {"overwritten in place", [&] { file.WriteAt(100, "o", 1); }, 8192, true},
      {"grown by a write", [&] { file.WriteAt(8192, page.data(), 4096); }, 12288, true},
      {"grown by a vectored write", [&] { file.WriteVectorAt(12288, parts, 2); }, 16484, true},
      {"cut shorter", [&] { file.WriteAt(6000, nullptr, 0); }, 6000, true},
      {"written past its end", [&] { file.WriteAt(20480, "x", 1); }, 20481, false},
      {"the hole written", [&] { file.WriteAt(6000, std::string(14480, 'f').data(), 14480); },
       20481, true},
      {"cut longer", [&] { file.WriteAt(1 << 20, nullptr, 0); }, 1 << 20, false},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.what);
    ASSERT_TRUE(file.PrepareOverwrites(4096));
    step.change();
    EXPECT_EQ(file.GetSize(), static_cast<int64_t>(std::filesystem::file_size(name)));
    EXPECT_EQ(file.GetSize(), step.end);
    EXPECT_EQ(file.PrepareOverwrites(step.end), step.overwritable);
  }
}

// Another program cuts the file under the mapping: the store faults, and the overwrite reports
// that it did not happen instead of the process dying; a write call then does the job.
TEST_F(DiskFileTest, AFileCutShortUnderItsMappingFailsTheOverwriteNotTheProcess) {
  const std::string name = CreateFile("C.DAT", std::string(65536, 'c'));
  TFileHandler file;
  Open(file, name, true);
  ASSERT_TRUE(file.PrepareOverwrites(65536));
  ASSERT_EQ(truncate(name.c_str(), 4096), 0);
  const std::string page(4096, 'n');
  EXPECT_FALSE(file.Overwrite(8192, page.data(), 4096));
  file.WriteAt(8192, page.data(), 4096);
  EXPECT_EQ(ReadBack(file, 8192, 4096), page);
  // The gap the cut left is a hole until written; then the mapping is made afresh.
  EXPECT_FALSE(file.PrepareOverwrites(12288));
  file.WriteAt(4096, std::string(4096, '\0').data(), 4096);
  ASSERT_TRUE(file.PrepareOverwrites(12288));
  EXPECT_TRUE(file.Overwrite(0, "again", 5));
  EXPECT_EQ(ReadBack(file, 0, 6), "againc");
}

}  // namespace
}  // namespace tuvaro::engine
