// The HTML tokenizer and the extraction the workers do on every fetched page (title, META
// keywords and description, the links of A tags), side by side with gumbo doing the same on the
// same corpus pages of 100 KB and more.
#include <benchmark/benchmark.h>
#include <gumbo.h>
#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/html_extraction.h"
#include "core/html_parser.h"
#include "platform/file_io.h"

namespace {

using tuvaro::core::THTMLParser;

constexpr std::size_t kSmallestPage = 100 * 1024;
constexpr std::size_t kLargestPage = 2 * 1024 * 1024;

struct TExtraction {
  std::string title;
  std::string keywords;
  std::string description;
  std::vector<std::string> links;
};

const std::vector<std::string>& Pages() {
  static const std::vector<std::string> pages = [] {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(TUVARO_CORPUS_DIR)) {
      const std::size_t size = entry.file_size();
      if (size < kSmallestPage || size > kLargestPage) continue;
      found.push_back(tuvaro::platform::ReadWholeFile(entry.path().string()).value());
    }
    return found;
  }();
  return pages;
}

std::size_t TotalBytes() {
  std::size_t total = 0;
  for (const std::string& page : Pages()) total += page.size();
  return total;
}

// --- ours

// The HREF value of an A tag's parameters: unquoted, up to the next separator.
std::string_view HrefOf(std::string_view params, std::string_view upperParams) {
  const std::size_t at = upperParams.find("HREF=");
  if (at == std::string_view::npos) return {};
  std::string_view value = params.substr(at + 5);
  value = value.substr(0, value.find(tuvaro::core::TagSeparator));
  if (!value.empty() && (value.front() == '"' || value.front() == '\'')) {
    const char quote = value.front();
    value.remove_prefix(1);
    value = value.substr(0, value.find(quote));
  }
  return value;
}

void ExtractOurs(const std::string& page, TExtraction& out) {
  const THTMLParser parser(page, true);
  out.title = tuvaro::core::GetHTMLTitle(page);
  out.keywords = tuvaro::core::GetMetaContent("keywords", page);
  out.description = tuvaro::core::GetMetaContent("description", page);
  out.links.clear();
  for (std::size_t k = 0; k < parser.UpperTags().size(); ++k) {
    if (parser.UpperTags()[k] != "A") continue;
    const std::string_view href = HrefOf(parser.TagParams()[k], parser.UpperTagParams()[k]);
    if (!href.empty()) out.links.emplace_back(href);
  }
}

// --- gumbo

const char* AttributeOf(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute == nullptr ? nullptr : attribute->value;
}

void CollectGumbo(const GumboNode* node, TExtraction& out) {
  if (node->type != GUMBO_NODE_ELEMENT) return;
  const GumboElement& element = node->v.element;
  if (element.tag == GUMBO_TAG_TITLE && out.title.empty() && element.children.length > 0) {
    const auto* child = static_cast<const GumboNode*>(element.children.data[0]);
    if (child->type == GUMBO_NODE_TEXT) out.title = child->v.text.text;
  } else if (element.tag == GUMBO_TAG_META) {
    const char* name = AttributeOf(element, "name");
    const char* content = AttributeOf(element, "content");
    if (name != nullptr && content != nullptr) {
      if (strcasecmp(name, "keywords") == 0) out.keywords = content;
      if (strcasecmp(name, "description") == 0) out.description = content;
    }
  } else if (element.tag == GUMBO_TAG_A) {
    if (const char* href = AttributeOf(element, "href")) out.links.emplace_back(href);
  }
  for (unsigned i = 0; i < element.children.length; ++i) {
    CollectGumbo(static_cast<const GumboNode*>(element.children.data[i]), out);
  }
}

void ExtractGumbo(const std::string& page, TExtraction& out) {
  GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
  out = TExtraction{};
  CollectGumbo(output->root, out);
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// --- benchmarks

void BM_TokenizeOurs(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& page : Pages()) {
      const THTMLParser parser(page, true);
      benchmark::DoNotOptimize(parser.Tags().size());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes()));
}

void BM_TokenizeGumbo(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& page : Pages()) {
      GumboOutput* output =
          gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
      benchmark::DoNotOptimize(output->root);
      gumbo_destroy_output(&kGumboDefaultOptions, output);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes()));
}

void BM_ExtractOurs(benchmark::State& state) {
  TExtraction extraction;
  for (auto _ : state) {
    for (const std::string& page : Pages()) {
      ExtractOurs(page, extraction);
      benchmark::DoNotOptimize(extraction.links.size());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes()));
}

void BM_ExtractGumbo(benchmark::State& state) {
  TExtraction extraction;
  for (auto _ : state) {
    for (const std::string& page : Pages()) {
      ExtractGumbo(page, extraction);
      benchmark::DoNotOptimize(extraction.links.size());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * TotalBytes()));
}

BENCHMARK(BM_TokenizeOurs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TokenizeGumbo)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExtractOurs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ExtractGumbo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Prints the usual table and remembers each benchmark's time per iteration.
class TSpeedupReporter : public benchmark::ConsoleReporter {
 public:
  TSpeedupReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.run_name.function_name] = run.GetAdjustedRealTime();
  }
  double Speedup(const std::string& ours, const std::string& peer) const {
    return times_.at(peer) / times_.at(ours);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::error_code error;
  if (!std::filesystem::is_directory(TUVARO_CORPUS_DIR, error)) {
    std::fprintf(stderr,
                 "The page corpus folder %s is missing; configure with "
                 "-DTUVARO_CORPUS_DIR=<folder of .html pages> to measure.\n",
                 TUVARO_CORPUS_DIR);
    return 1;
  }
  std::printf("corpus folder %s\n", TUVARO_CORPUS_DIR);
  std::printf("%zu corpus pages of 100 KB to 2 MB, %.1f MB in all\n", Pages().size(),
              static_cast<double>(TotalBytes()) / 1e6);
  TSpeedupReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("speedup tokenize only vs gumbo: %.2f\n",
              reporter.Speedup("BM_TokenizeOurs", "BM_TokenizeGumbo"));
  std::printf("speedup tokenizer vs gumbo: %.2f\n",
              reporter.Speedup("BM_ExtractOurs", "BM_ExtractGumbo"));
  benchmark::Shutdown();
  return 0;
}
