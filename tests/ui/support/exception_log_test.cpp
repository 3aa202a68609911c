#include "ui/support/exception_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/text/text_utilities.h"
#include "platform/exception_log.h"
#include "platform/file_io.h"
#include "support/read_only_folder.h"
#include "support/temporary_folder.h"

// Not inlined and outside the anonymous namespace, so their names reach the logged call stacks.
namespace tuvaro::ui::exception_log_test {

[[gnu::noinline]] void FailingStep() { throw std::runtime_error("step failed"); }
[[gnu::noinline]] void FailingUndo() { throw std::logic_error("undo failed"); }

}  // namespace tuvaro::ui::exception_log_test

namespace tuvaro::ui {
namespace {

class ExceptionLogTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallExceptionLog(logPath_); }
  void TearDown() override { platform::SetExceptionLogHook(nullptr); }

  std::string Log() const {
    FlushExceptionLog();
    return platform::ReadWholeFile(logPath_).value_or("");
  }

  test_support::TemporaryFolder folder_;
  std::string logPath_ = folder_.File(std::string(kExceptionLogFileName));
};

// A failing undo is logged while the step's exception is in flight; when the step's exception is
// logged afterwards, it carries its own throw site, not the undo's.
TEST_F(ExceptionLogTest, EachEntryCarriesTheStackOfItsOwnThrow) {
  try {
    platform::RunOrUndo([] { exception_log_test::FailingStep(); },
                        [] { exception_log_test::FailingUndo(); });
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
  }
  const std::string log = Log();
  const std::size_t stepEntry = log.find("Type: std::runtime_error\nMessage: step failed\n");
  const std::size_t undoEntry = log.find("Type: std::logic_error\nMessage: undo failed\n");
  ASSERT_NE(stepEntry, std::string::npos) << log;
  ASSERT_NE(undoEntry, std::string::npos) << log;
  // Newest first.
  EXPECT_LT(stepEntry, undoEntry);
  const std::string stepText = log.substr(stepEntry, undoEntry - stepEntry);
  const std::string undoText = log.substr(undoEntry);
  EXPECT_NE(stepText.find("tuvaro::ui::exception_log_test::FailingStep()"), std::string::npos)
      << stepText;
  EXPECT_EQ(stepText.find("FailingUndo"), std::string::npos) << stepText;
  EXPECT_NE(undoText.find("tuvaro::ui::exception_log_test::FailingUndo()"), std::string::npos)
      << undoText;
}

TEST_F(ExceptionLogTest, AnExceptionNeverThrownIsLoggedWithoutAStack) {
  platform::LogCaughtException(std::runtime_error("made, not thrown"));
  EXPECT_NE(Log().find("Message: made, not thrown\nCall stack:\n  (not recorded)\n"),
            std::string::npos)
      << Log();
}

TEST_F(ExceptionLogTest, WorkerThreadsWriteWholeEntries) {
  constexpr int kThreads = 4;
  constexpr int kEntriesEach = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kEntriesEach; ++i) {
        try {
          exception_log_test::FailingStep();
        } catch (const std::exception& error) {
          platform::LogCaughtException(error);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string log = Log();
  std::size_t entries = 0;
  for (std::size_t at = log.find("Type: std::runtime_error\nMessage: step failed\nCall stack:\n");
       at != std::string::npos; at = log.find("Type: std::runtime_error", at + 1)) {
    ++entries;
  }
  EXPECT_EQ(entries, static_cast<std::size_t>(kThreads * kEntriesEach));
}

// The bytes this process has handed to write calls so far.
std::uint64_t BytesWrittenByThisProcess() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "wchar:") return value;
  }
  return 0;
}

// A directory import adds trace steps by the thousand: the log keeps the newest of them, newest
// first, within its size, and writing them costs about the log once, not the log per entry.
TEST_F(ExceptionLogTest, AThousandTraceStepsKeepTheNewestWithinTheSizeAtTheCostOfAFewWrites) {
  constexpr int kSteps = 1000;
  const std::uint64_t writtenBefore = BytesWrittenByThisProcess();
  for (int step = 1; step <= kSteps; ++step) {
    try {
      throw std::runtime_error("AddWebSiteToList." + std::to_string(step));
    } catch (const std::exception& error) {
      platform::LogCaughtException(error);
    }
  }
  const std::string log = Log();
  const std::uint64_t written = BytesWrittenByThisProcess() - writtenBefore;

  EXPECT_LE(log.size(), kExceptionLogMaximumBytes);
  EXPECT_EQ(log.rfind("Time: ", 0), 0u) << "the log begins inside an entry";
  EXPECT_TRUE(log.ends_with("\n\n"));
  const std::size_t newest = log.find("Message: AddWebSiteToList.1000\n");
  const std::size_t older = log.find("Message: AddWebSiteToList.999\n");
  ASSERT_NE(newest, std::string::npos);
  ASSERT_NE(older, std::string::npos);
  EXPECT_LT(newest, older);
  EXPECT_EQ(log.find("Message: AddWebSiteToList.1\n"), std::string::npos);
  EXPECT_LT(written, 16 * kExceptionLogMaximumBytes);
}

TEST(BoundedExceptionLogTest, CutsBetweenEntriesAndKeepsALongNewestEntryWhole) {
  const std::string entry =
      "Time: t\nMessage: " + std::string(kExceptionLogMaximumBytes / 3, 'x') + "\n\n";
  EXPECT_EQ(BoundedExceptionLog(entry + entry + entry + entry), entry + entry);
  const std::string huge =
      "Time: t\nMessage: " + std::string(kExceptionLogMaximumBytes, 'y') + "\n\n";
  EXPECT_EQ(BoundedExceptionLog(huge + entry), huge);
  EXPECT_EQ(BoundedExceptionLog(huge), huge);
}

// Trace steps of normal work are one line each and give way before any failure.
TEST(BoundedExceptionLogTest, TraceStepsGoBeforeFailures) {
  const auto repeated = [](const std::string& text, std::size_t times) {
    std::string all;
    for (std::size_t i = 0; i < times; ++i) all += text;
    return all;
  };
  const std::string trace = std::string(kExceptionLogTracePrefix) + "t AddWebSiteToList.3\n";
  // Three failures leave room for a few trace steps only.
  const std::string failure =
      "Time: t\nMessage: " + std::string((kExceptionLogMaximumBytes - 100) / 3 - 19, 'x') + "\n\n";
  const std::size_t traceShare = kExceptionLogTraceMaximumBytes / trace.size();
  const std::size_t traceRoom = (kExceptionLogMaximumBytes - 3 * failure.size()) / trace.size();
  const struct {
    const char* what;
    std::string log;
    std::string bounded;
  } kCases[] = {
      {"within both sizes", trace + failure + trace, trace + failure + trace},
      {"traces past their share lose the oldest", repeated(trace, traceShare + 50) + failure,
       repeated(trace, traceShare) + failure},
      {"failures filling the log keep them all, traces make room",
       repeated(trace, 10) + failure + repeated(trace, 10) + failure + failure,
       repeated(trace, traceRoom) + failure + failure + failure},
      {"failures alone past the size lose the oldest",
       failure + trace + failure + failure + failure, failure + trace + failure + failure},
  };
  for (const auto& c : kCases) {
    const std::string bounded = BoundedExceptionLog(c.log);
    EXPECT_EQ(bounded.size(), c.bounded.size()) << c.what;
    EXPECT_TRUE(bounded == c.bounded) << c.what;
  }
}

TEST_F(ExceptionLogTest, ATraceStepIsOneLineWithoutACallStack) {
  core::RaiseTraceException("MFindMoreLinkPartners.1\nsecond line");
  const std::string log = Log();
  EXPECT_TRUE(log.starts_with(kExceptionLogTracePrefix)) << log;
  EXPECT_TRUE(log.ends_with(" MFindMoreLinkPartners.1 second line\n")) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(ExceptionLogTest, ALogThatCannotBeWrittenLosesTheEntryOnly) {
  std::filesystem::create_directory(logPath_);
  EXPECT_NO_THROW(platform::LogCaughtException(std::runtime_error("nowhere to go")));
  EXPECT_NO_THROW(FlushExceptionLog());
  EXPECT_TRUE(std::filesystem::is_directory(logPath_));
}

// A data folder that cannot take a new file (a read-only disk, a folder of another user's) with a
// log the user may write: the failures told at start and exit still reach the log, newest first.
TEST_F(ExceptionLogTest, ALogInAFolderThatTakesNoNewFileIsWrittenInPlace) {
  platform::SaveWholeFile(logPath_, "Trace: yesterday step\n");
  platform::LogCaughtException(std::runtime_error("before"));
  FlushExceptionLog();
  const testing::ReadOnlyFolder readOnly(folder_.Path(), {std::string(kExceptionLogFileName)});
  if (!readOnly.Held())
    GTEST_SKIP() << "no read-only mount could be made here (needs CAP_SYS_ADMIN)";
  EXPECT_THROW(platform::SaveWholeFile(folder_.File("new.txt"), "x"), platform::FileError);

  platform::LogCaughtException(std::runtime_error("told at exit"));
  const std::string log = Log();
  const std::size_t newest = log.find("Message: told at exit\n");
  const std::size_t older = log.find("Message: before\n");
  ASSERT_NE(newest, std::string::npos) << log;
  ASSERT_NE(older, std::string::npos) << log;
  EXPECT_LT(newest, older);
  EXPECT_TRUE(log.ends_with("Trace: yesterday step\n")) << log;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.Path()),
                          std::filesystem::directory_iterator()),
            1);
}

// At each start the last run's log becomes the previous one, so a crash can still be reported
// after a restart; only one older copy is kept, and it is always the last run's.
TEST(KeepPreviousExceptionLogTest, TheLastRunsLogBecomesThePreviousOneOnly) {
  const struct {
    const char* how;
    std::optional<std::string> log;
    std::optional<std::string> previous;
    std::optional<std::string> previousAfter;
  } cases[] = {
      {"a crashed run's log, no copy yet", "crash entries", std::nullopt, "crash entries"},
      {"a newer log replaces the older copy", "new entries", "old entries", "new entries"},
      {"a run that left no log leaves no older copy", std::nullopt, "old entries", std::nullopt},
  };
  for (const auto& c : cases) {
    test_support::TemporaryFolder folder;
    const std::string log = folder.File(std::string(kExceptionLogFileName));
    const std::string previous = folder.File(std::string(kPreviousExceptionLogFileName));
    if (c.log) platform::SaveWholeFile(log, *c.log);
    if (c.previous) platform::SaveWholeFile(previous, *c.previous);
    KeepPreviousExceptionLog(folder.Path() + "/");
    EXPECT_FALSE(std::filesystem::exists(log)) << c.how;
    EXPECT_EQ(platform::ReadWholeFile(previous), c.previousAfter) << c.how;
  }
}

}  // namespace
}  // namespace tuvaro::ui
