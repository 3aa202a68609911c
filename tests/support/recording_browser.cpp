#include "support/recording_browser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tuvaro::test_support {

RecordingBrowser::RecordingBrowser() {
  // Written under another name and renamed, so Recorded never reads a half-written file.
  std::ofstream(path_) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                       << folder_.File("argv.tmp") << "'\nmv '" << folder_.File("argv.tmp") << "' '"
                       << folder_.File("argv") << "'\n";
  EXPECT_EQ(::chmod(path_.c_str(), 0755), 0);
}

std::string RecordingBrowser::Recorded() const {
  const std::string recorded = folder_.File("argv");
  for (int i = 0; i < 1000 && !std::filesystem::exists(recorded); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::stringstream text;
  text << std::ifstream(recorded).rdbuf();
  return text.str();
}

}  // namespace tuvaro::test_support
