#pragma once

// What every benchmark of bench/ shares (see bench/README.md): the line that states the build and
// the machine's load, medians, the "speedup" and "overhead" lines, and for Google Benchmark
// targets the registration of paired sides in alternating order with a reporter that turns their
// runs into median ratios.

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tuvaro::bench {

inline std::string LoadAverage() {
  std::ifstream file("/proc/loadavg");
  std::string one, five, fifteen;
  file >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// The largest memory mapping SQLite's default build allows; the pragma clamps to it.
inline constexpr long long kSqliteMappingBytes = 0x7fff0000;

// The SQLite settings every comparison pairs with ours: 4 KB pages and the same cache bytes, the
// database read through a memory mapping as ours reads its files, and a WAL in both pairs, since
// ours commits through its side file in both (all or nothing against a killed process). As it runs,
// ours syncs its side file before each checkpoint writes the table files, so that a lost power
// leaves the files whole though the last commits may be gone: SQLite's `synchronous=NORMAL` in
// WAL mode promises the same (exclusive: the WAL's index in heap memory). Durable: full syncs.
inline std::string SqlitePairedSettings(bool durable, std::size_t cacheBytes) {
  return "PRAGMA page_size=4096; PRAGMA cache_size=-" + std::to_string(cacheBytes / 1024) +
         "; PRAGMA mmap_size=" + std::to_string(kSqliteMappingBytes) + "; " +
         (durable ? "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                  : "PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL; PRAGMA "
                    "synchronous=NORMAL;");
}

// The build type and the load the figures were taken under; printed before and after the runs.
inline void PrintRunConditions(const char* when) {
  std::printf("%s: build %s, %u CPUs, load average %s\n", when, TUVARO_BUILD_TYPE,
              std::thread::hardware_concurrency(), LoadAverage().c_str());
}

// Runs one side of a comparison in a process of its own, in a fresh private folder under /tmp that
// is removed afterwards, so that neither side's caches or heap colour the other's figures.
// `run(folder)` gives the side's result, a plain struct sent back through a pipe; a side that
// fails ends the benchmark.
template <class TResult, class TRun>
TResult RunInOwnProcess(const char* sideName, TRun&& run) {
  static_assert(std::is_trivially_copyable_v<TResult>);
  char folder[] = "/tmp/tuvaro_bench_XXXXXX";
  if (mkdtemp(folder) == nullptr) std::exit(1);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const TResult result = run(folder);
    const ssize_t written = write(pipeEnds[1], &result, sizeof result);
    _exit(written == sizeof result ? 0 : 1);
  }
  close(pipeEnds[1]);
  TResult result{};
  const ssize_t got = read(pipeEnds[0], &result, sizeof result);
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  std::filesystem::remove_all(folder);
  if (got != sizeof result) {
    std::fprintf(stderr, "the %s side failed\n", sideName);
    std::exit(1);
  }
  return result;
}

// The program's partner table as SQLite holds it: the same fields, the URL unique without
// regard to case, and the other three indexes the program keeps.
inline constexpr const char* kSqlitePartnerTableStatements[] = {
    "CREATE TABLE partners (autoinc INTEGER PRIMARY KEY AUTOINCREMENT, contact TEXT, "
    "crawldate TEXT NOT NULL, domain TEXT NOT NULL, emailhistory TEXT, "
    "includeindirectory INTEGER NOT NULL, keywords TEXT, lastemaildate TEXT NOT NULL, "
    "linkrequestdate TEXT NOT NULL, linksback INTEGER NOT NULL, "
    "linksbackcheckdate TEXT NOT NULL, linksbackcheckhttpcode INTEGER NOT NULL, "
    "linksbackurl TEXT, linkspagebannerurl TEXT, linkspagecategory TEXT, "
    "linkspagedescription TEXT, linkspagelink TEXT, linkspagelinktext TEXT, "
    "linkspagesubcategory TEXT, linkstocompetitors INTEGER NOT NULL, notes TEXT, "
    "relevance INTEGER NOT NULL, selectedcontactemail TEXT, selectedcontactname TEXT, "
    "status TEXT NOT NULL, title TEXT, url TEXT NOT NULL UNIQUE COLLATE NOCASE)",
    "CREATE INDEX idxstatus ON partners (status COLLATE NOCASE)",
    "CREATE INDEX idxdomain ON partners (domain COLLATE NOCASE)",
    "CREATE INDEX idxincludeinld ON partners (includeindirectory)",
};

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A comparison with a peer that does the same job.
inline void PrintSpeedup(const std::string& what, const std::string& peer, double ratio) {
  std::printf("speedup %s vs %s: %.2f\n", what.c_str(), peer.c_str(), ratio);
}

// A comparison of our wrapper with the call it wraps: above 1.0 the wrapper costs nothing.
inline void PrintOverhead(const std::string& what, const std::string& peer, double ratio) {
  std::printf("overhead %s vs %s: %.2f\n", what.c_str(), peer.c_str(), ratio);
}

// Pairs of Google Benchmark functions, ours and a peer's, each registered `repetitions` times with
// a warm-up and a minimum time; the side that runs first alternates from one repetition to the
// next. After the run, each pair's line is the median over the repetitions of peer time / our
// time; a pair that a filter left out prints nothing.
class TPairedBenchmarks : public benchmark::ConsoleReporter {
 public:
  using TFunction = std::function<void(benchmark::State&)>;
  enum class TKind { kSpeedup, kOverhead };

  TPairedBenchmarks(int repetitions, double minTime, double warmUpTime)
      : ConsoleReporter(OO_None),
        repetitions_(repetitions),
        minTime_(minTime),
        warmUpTime_(warmUpTime) {}

  // Registers the pair `name` (the prefix of its benchmarks' names, for filters).
  void Add(TKind kind, const std::string& name, const std::string& what, const std::string& peer,
           TFunction ours, TFunction theirs) {
    pairs_.push_back({kind, name, what, peer});
    for (int repetition = 0; repetition < repetitions_; ++repetition) {
      const std::string suffix = "/rep:" + std::to_string(repetition);
      std::vector<std::pair<std::string, TFunction>> sides = {{name + "/ours" + suffix, ours},
                                                              {name + "/peer" + suffix, theirs}};
      if (repetition % 2 == 1) std::swap(sides[0], sides[1]);
      for (auto& [benchmarkName, function] : sides) {
        benchmark::RegisterBenchmark(benchmarkName.c_str(), function)
            ->Unit(benchmark::kMillisecond)
            ->MinTime(minTime_)
            ->MinWarmUpTime(warmUpTime_);
      }
    }
  }

  // Prints the lines in the order the pairs were added (the headline is added last).
  void PrintRatios() const {
    for (const TPair& pair : pairs_) {
      std::vector<double> ratios;
      for (int repetition = 0; repetition < repetitions_; ++repetition) {
        const std::string suffix = "/rep:" + std::to_string(repetition);
        const auto ours = times_.find(pair.name + "/ours" + suffix);
        const auto theirs = times_.find(pair.name + "/peer" + suffix);
        if (ours == times_.end() || theirs == times_.end() || ours->second <= 0) continue;
        ratios.push_back(theirs->second / ours->second);
      }
      if (ratios.empty()) continue;
      if (pair.kind == TKind::kSpeedup) {
        PrintSpeedup(pair.what, pair.peer, Median(ratios));
      } else {
        PrintOverhead(pair.what, pair.peer, Median(ratios));
      }
    }
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
  }

 private:
  struct TPair {
    TKind kind;
    std::string name;
    std::string what;
    std::string peer;
  };

  int repetitions_;
  double minTime_;
  double warmUpTime_;
  std::vector<TPair> pairs_;
  std::map<std::string, double> times_;
};

}  // namespace tuvaro::bench
