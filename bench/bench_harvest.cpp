// Harvesting a result page takes time in proportion to its size, also on pages that string their
// addresses together: each page is harvested at its base size and at 8 times that size, each
// repeated (TUVARO_BENCH_REPETITIONS, 3 at least) with the median time kept. The line per page
// compares the 8x time with linear growth: x = 8 x (1x time) / (8x time), 1.00 when the work grows
// linearly, about 0.89 at 9 times the time, far less when it grows faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/search/harvest_links.h"

namespace {

constexpr char kResultPageURL[] = "http://search.test/find?q=widgets";
constexpr char kProjectURL[] = "http://www.mysite.test/";

// 8,000 addresses separated by commas alone (about 175 KB at scale 1).
std::string CommaSeparatedAddresses(int scale) {
  std::string page;
  for (int i = 0; i < 8000 * scale; ++i) page += "http://www.a" + std::to_string(i) + ".com/,";
  return page;
}

// "http://a.com(" over and over, 100 KB at scale 1.
std::string BracketChain(int scale) {
  constexpr std::string_view kLink = "http://a.com(";
  std::string page;
  while (page.size() < static_cast<std::size_t>(100 * 1024 * scale)) page += kLink;
  return page;
}

void Harvest(benchmark::State& state, std::string (*makePage)(int)) {
  const std::string page = makePage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const tuvaro::core::TLinkList links =
        tuvaro::core::HarvestLinks(page, kResultPageURL, kProjectURL, {});
    benchmark::DoNotOptimize(links.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

void BM_HarvestCommaSeparated(benchmark::State& state) { Harvest(state, CommaSeparatedAddresses); }
void BM_HarvestBracketChain(benchmark::State& state) { Harvest(state, BracketChain); }

int Repetitions() {
  const char* text = std::getenv("TUVARO_BENCH_REPETITIONS");
  return std::max(3, text != nullptr ? std::atoi(text) : 3);
}

void Register(const char* name, void (*function)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, function)
      ->Arg(1)
      ->Arg(8)
      ->Unit(benchmark::kMillisecond)
      ->Repetitions(Repetitions())
      ->ReportAggregatesOnly(true);
}

// Prints the usual table and remembers each benchmark's median time per iteration by its name
// and argument.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  TRatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      times_[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime();
    }
  }
  // Left out by a filter: no line.
  void PrintGrowth(const std::string& what, const std::string& benchmark) const {
    const auto once = times_.find(benchmark + "/1");
    const auto eightTimes = times_.find(benchmark + "/8");
    if (once == times_.end() || eightTimes == times_.end() || eightTimes->second <= 0) return;
    tuvaro::bench::PrintSpeedup("harvest " + what + " at 8x size", "linear growth",
                                8 * once->second / eightTimes->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register("BM_HarvestCommaSeparated", BM_HarvestCommaSeparated);
  Register("BM_HarvestBracketChain", BM_HarvestBracketChain);
  tuvaro::bench::PrintRunConditions("before");
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  tuvaro::bench::PrintRunConditions("after");
  reporter.PrintGrowth("bracket chain", "BM_HarvestBracketChain");
  reporter.PrintGrowth("comma-separated addresses", "BM_HarvestCommaSeparated");
  benchmark::Shutdown();
  return 0;
}
