// Key encoding and comparison, and text comparison under the engine's languages, side by side
// with their peers: memcmp for byte order and ICU's own ucol_strcollUTF8 for a real language.

#include <benchmark/benchmark.h>
#include <unicode/ucol.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/base/locale_compare.h"
#include "engine/base/sortable_keys.h"

namespace {

using namespace tuvaro::engine;

constexpr std::size_t kKeyCount = 10'000'000;
constexpr std::size_t kKeySize = 5;  // flag byte + 4 key bytes
constexpr std::size_t kTextPairs = 1'000'000;
constexpr uint16_t kGerman = 0x0407;

const std::vector<int32_t>& Integers() {
  static const std::vector<int32_t> values = [] {
    std::mt19937 random(11);
    std::vector<int32_t> v(kKeyCount);
    for (int32_t& value : v) value = static_cast<int32_t>(random());
    return v;
  }();
  return values;
}

const std::vector<uint8_t>& EncodedKeys() {
  static const std::vector<uint8_t> keys = [] {
    std::vector<uint8_t> k(kKeyCount * kKeySize);
    for (std::size_t i = 0; i < kKeyCount; ++i)
      EncodeIntegerKey(Integers()[i], &k[i * kKeySize + 1]);
    return k;
  }();
  return keys;
}

// Words as a partner table holds them: names, domains and titles, some with umlauts, many
// sharing a prefix so that comparisons run past the first bytes.
const std::vector<std::string>& Words() {
  static const std::vector<std::string> words = [] {
    const char* stems[] = {"partner",
                           "www.example",
                           "M\xC3\xBCller",
                           "Link Exchange",
                           "muff",
                           "Gr\xC3\xB6\xC3\x9F"
                           "e",
                           "directory",
                           "Reciprocal"};
    std::mt19937 random(5);
    std::vector<std::string> w(kTextPairs + 1);
    for (std::string& word : w) {
      word = stems[random() % std::size(stems)];
      word += "-" + std::to_string(random() % 100000);
    }
    return w;
  }();
  return words;
}

void BM_EncodeIntegerKeys(benchmark::State& state) {
  std::vector<uint8_t> keys(kKeyCount * kKeySize);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kKeyCount; ++i)
      EncodeIntegerKey(Integers()[i], &keys[i * kKeySize + 1]);
    benchmark::DoNotOptimize(keys.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kKeyCount));
}

template <bool kEngine>
void BM_CompareKeys(benchmark::State& state) {
  const std::vector<uint8_t>& keys = EncodedKeys();
  for (auto _ : state) {
    int64_t sum = 0;
    for (std::size_t i = 0; i + 1 < kKeyCount; ++i) {
      const uint8_t* a = &keys[i * kKeySize];
      const uint8_t* b = a + kKeySize;
      sum += kEngine ? CompareBuffers(a, b, kKeySize, false) : std::memcmp(a, b, kKeySize);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (kKeyCount - 1)));
}

int PlainCompare(const std::string& a, const std::string& b) {
  const int order = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  return order != 0 ? order : static_cast<int>(a.size()) - static_cast<int>(b.size());
}

UCollator* GermanCollator() {
  static UCollator* collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open("de_DE", &status);
    ucol_setStrength(c, UCOL_PRIMARY);
    ucol_setAttribute(c, UCOL_CASE_LEVEL, UCOL_ON, &status);
    return c;
  }();
  return collator;
}

enum class TCompare { kLanguage0, kMemcmp, kGerman, kIcu };

template <TCompare kWhich>
void BM_CompareTexts(benchmark::State& state) {
  const std::vector<std::string>& words = Words();
  for (auto _ : state) {
    int64_t sum = 0;
    for (std::size_t i = 0; i < kTextPairs; ++i) {
      const std::string& a = words[i];
      const std::string& b = words[i + 1];
      if constexpr (kWhich == TCompare::kLanguage0)
        sum += LocaleCompareStrings(0, 0, a, b, 0, false);
      if constexpr (kWhich == TCompare::kMemcmp) sum += PlainCompare(a, b);
      if constexpr (kWhich == TCompare::kGerman) {
        sum += LocaleCompareStrings(kGerman, 0, a, b, 0, false);
      }
      if constexpr (kWhich == TCompare::kIcu) {
        UErrorCode status = U_ZERO_ERROR;
        sum += ucol_strcollUTF8(GermanCollator(), a.data(), static_cast<int32_t>(a.size()),
                                b.data(), static_cast<int32_t>(b.size()), &status);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTextPairs));
}

BENCHMARK(BM_EncodeIntegerKeys)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CompareKeys<true>)
    ->Name("BM_CompareKeys/engine")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_CompareKeys<false>)
    ->Name("BM_CompareKeys/memcmp")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_CompareTexts<TCompare::kLanguage0>)
    ->Name("BM_CompareTexts/language0")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_CompareTexts<TCompare::kMemcmp>)
    ->Name("BM_CompareTexts/memcmp")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(BM_CompareTexts<TCompare::kGerman>)
    ->Name("BM_CompareTexts/german")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_CompareTexts<TCompare::kIcu>)
    ->Name("BM_CompareTexts/icu")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Keeps each run's time per iteration so that main can print the ratios.
class TCollectingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintSpeedup(const char* what, const char* peer, const std::string& ours,
                    const std::string& theirs) const {
    const auto our = times_.find(ours);
    const auto their = times_.find(theirs);
    if (our == times_.end() || their == times_.end() || our->second <= 0) return;
    std::printf("speedup %s vs %s: %.2f\n", what, peer, their->second / our->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TCollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintSpeedup("key-compare", "memcmp", "BM_CompareKeys/engine/iterations:5",
                        "BM_CompareKeys/memcmp/iterations:5");
  reporter.PrintSpeedup("compare-german", "ucol_strcollUTF8", "BM_CompareTexts/german/iterations:5",
                        "BM_CompareTexts/icu/iterations:5");
  reporter.PrintSpeedup("compare-language0", "memcmp", "BM_CompareTexts/language0/iterations:10",
                        "BM_CompareTexts/memcmp/iterations:10");
  benchmark::Shutdown();
  return 0;
}
