#pragma once

#include <string>

#include "support/temporary_folder.h"

namespace tuvaro::test_support {

// A stand-in web browser: an executable script that records the number of its arguments and each
// argument on a line, for tests of what the program hands to the browser (set it as the
// option WebBrowserPath). Nothing is opened.
class RecordingBrowser {
 public:
  RecordingBrowser();

  const std::string& Path() const { return path_; }
  std::string Folder() const { return folder_.Path(); }

  // The recorded lines, waiting for the browser to finish (at most kPatience); empty when it was
  // not started.
  std::string Recorded() const;

 private:
  TemporaryFolder folder_;
  std::string path_ = folder_.File("browser.sh");
};

}  // namespace tuvaro::test_support
