/*
 * Locates the page corpus from the build-time TUVARO_CORPUS_DIR; the check, the message and the
 * reader share that one path, so they agree on where the pages lie.
 */
#include "support/page_corpus.h"

#include <stdexcept>

#include "platform/file_io.h"

namespace tuvaro::testing {

const std::filesystem::path& PageCorpusFolder() {
  static const std::filesystem::path folder =
      std::filesystem::path(TUVARO_CORPUS_DIR).lexically_normal();
  return folder;
}

bool HasPageCorpus() {
  // With an error code passed in, a folder that cannot be examined gives false instead of an
  // exception.
  std::error_code error;
  return std::filesystem::is_directory(PageCorpusFolder(), error);
}

std::string MissingPageCorpusMessage() {
  return "the page corpus folder " + PageCorpusFolder().string() + " is missing";
}

std::string PageCorpusFile(const std::string& name) {
  const std::filesystem::path file = PageCorpusFolder() / name;
  std::optional<std::string> text = platform::ReadWholeFile(file.string());
  if (!text) throw std::runtime_error("cannot read the corpus page " + file.string());
  return *std::move(text);
}

}  // namespace tuvaro::testing
