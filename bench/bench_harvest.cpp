// Harvesting a result page takes time in proportion to its size, also on pages that string their
// addresses together: each page is harvested at its base size and at 8 times that size, and the
// ratio of the two times is printed (about 8 when the work grows linearly, far more when not).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

BENCHMARK(BM_HarvestCommaSeparated)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HarvestBracketChain)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// Prints the usual table and remembers each benchmark's time per iteration by its name and
// argument; with repetitions, their median.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  TRatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      times_[run.run_name.str()] = run.GetAdjustedRealTime();
    }
  }
  void PrintRatio(const std::string& what, const std::string& benchmark) const {
    std::printf("time ratio harvest %s 8x/1x: %.2f\n", what.c_str(),
                times_.at(benchmark + "/8") / times_.at(benchmark + "/1"));
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("comma-separated addresses", "BM_HarvestCommaSeparated");
  reporter.PrintRatio("bracket chain", "BM_HarvestBracketChain");
  benchmark::Shutdown();
  return 0;
}
