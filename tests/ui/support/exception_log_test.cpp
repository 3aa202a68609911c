#include "ui/support/exception_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/exception_log.h"
#include "platform/file_io.h"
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

  std::string Log() const { return platform::ReadWholeFile(logPath_).value_or(""); }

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

TEST_F(ExceptionLogTest, ALogThatCannotBeWrittenLosesTheEntryOnly) {
  std::filesystem::create_directory(logPath_);
  EXPECT_NO_THROW(platform::LogCaughtException(std::runtime_error("nowhere to go")));
  EXPECT_TRUE(std::filesystem::is_directory(logPath_));
}

}  // namespace
}  // namespace tuvaro::ui
