/*
 * Writes a shell script that acts as the browser and leaves its arguments in a file, which
 * Recorded polls for and reads back.
 */
#include "support/recording_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/patience.h"

namespace tuvaro::test_support {

RecordingBrowser::RecordingBrowser() {
  // Written under another name and renamed, so Recorded never reads a half-written file.
  std::ofstream(path_) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                       << folder_.File("argv.tmp") << "'\nmv '" << folder_.File("argv.tmp") << "' '"
                       << folder_.File("argv") << "'\n";
  // The temporary stream above has closed the file by now, so the script is complete before it
  // becomes executable.
  EXPECT_EQ(::chmod(path_.c_str(), 0755), 0);
}

std::string RecordingBrowser::Recorded() const {
  const std::string recorded = folder_.File("argv");
  const auto giveUp = std::chrono::steady_clock::now() + kPatience;
  // The file's appearance is the only signal that the script ran, so a browser never started costs
  // the full kPatience.
  while (!std::filesystem::exists(recorded) && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::stringstream text;
  text << std::ifstream(recorded).rdbuf();
  return text.str();
}

}  // namespace tuvaro::test_support
