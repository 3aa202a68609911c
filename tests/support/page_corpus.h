#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace tuvaro::testing {

// The folder of real web pages that lies beside a full checkout (../shared/corpus/pages, or the
// folder given to CMake as TUVARO_CORPUS_DIR). A clone alone has none; the tests that read it
// then skip with MissingPageCorpusMessage.
const std::filesystem::path& PageCorpusFolder();
bool HasPageCorpus();
// Names the folder that was looked for.
std::string MissingPageCorpusMessage();
// The page of that file name in the folder, read whole. Throws std::runtime_error when it
// cannot be read.
std::string PageCorpusFile(const std::string& name);

}  // namespace tuvaro::testing

// Ends the calling test as skipped, naming the folder, when the page corpus is missing.
#define TUVARO_SKIP_WITHOUT_PAGE_CORPUS()   \
  if (::tuvaro::testing::HasPageCorpus()) { \
  } else                                    \
    GTEST_SKIP() << ::tuvaro::testing::MissingPageCorpusMessage()
