// Key and text comparison. Three lines weigh our wrappers against the call each wraps (printed as
// "overhead": 1.00 means the wrapper costs nothing): the index key comparison against memcmp, the
// byte-order text comparison of language 0 against std::string_view::compare, and the comparison
// under German against ucol_strcollUTF8 with the same collator settings. One line weighs a job
// against its best peer: finding keys in a sorted list under German with our comparison against
// ICU sort keys compared with memcmp (the sort keys of the list built with it beforehand, each
// probe's in the timed loop). All data is built before timing, and both sides' answers must be
// equal before anything is timed.

#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/locale_compare.h"
#include "engine/base/sortable_keys.h"

namespace {

using namespace tuvaro::engine;

constexpr std::size_t kKeyCount = 10'000'000;
constexpr std::size_t kKeySize = 5;  // flag byte + 4 key bytes
constexpr std::size_t kTextPairs = 1'000'000;
constexpr std::size_t kSortedWords = 200'000;
constexpr std::size_t kProbes = 20'000;
constexpr uint16_t kGerman = 0x0407;

int Sign(int order) { return (order > 0) - (order < 0); }

std::vector<uint8_t> MakeIntegerKeys() {
  std::mt19937 random(11);
  std::vector<uint8_t> keys(kKeyCount * kKeySize);
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    keys[i * kKeySize] = 1;
    EncodeIntegerKey(static_cast<int32_t>(random()), &keys[i * kKeySize + 1]);
  }
  return keys;
}

// Words as a partner table holds them: names, domains and titles, some with umlauts, many
// sharing a prefix so that comparisons run past the first bytes.
std::vector<std::string> MakeWords(std::size_t count, unsigned seed) {
  static const char* stems[] = {"partner",
                                "www.example",
                                "M\xC3\xBCller",
                                "Link Exchange",
                                "muff",
                                "Gr\xC3\xB6\xC3\x9F"
                                "e",
                                "directory",
                                "Reciprocal"};
  std::mt19937 random(seed);
  std::vector<std::string> words(count);
  for (std::string& word : words) {
    word = stems[random() % std::size(stems)];
    word += "-" + std::to_string(random() % 100000);
  }
  return words;
}

// The collator our German comparison uses: primary strength with the case level.
UCollator* OpenGermanCollator() {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("de_DE", &status);
  ucol_setStrength(collator, UCOL_PRIMARY);
  ucol_setAttribute(collator, UCOL_CASE_LEVEL, UCOL_ON, &status);
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "ICU: cannot open the German collator\n");
    std::exit(1);
  }
  return collator;
}

// The ICU sort key of a UTF-8 text, built in reused buffers.
class TSortKeyBuilder {
 public:
  explicit TSortKeyBuilder(const UCollator* collator) : collator_(collator) {}

  std::string_view Build(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    utf16_.resize(text.size() + 1);
    u_strFromUTF8(utf16_.data(), static_cast<int32_t>(utf16_.size()), &length, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    int32_t size = ucol_getSortKey(collator_, utf16_.data(), length, key_.data(),
                                   static_cast<int32_t>(key_.size()));
    if (size > static_cast<int32_t>(key_.size())) {
      key_.resize(static_cast<std::size_t>(size));
      size = ucol_getSortKey(collator_, utf16_.data(), length, key_.data(), size);
    }
    // The size counts the terminating zero, which memcmp may leave out.
    return {reinterpret_cast<const char*>(key_.data()), static_cast<std::size_t>(size - 1)};
  }

 private:
  const UCollator* collator_;
  std::vector<UChar> utf16_;
  std::vector<uint8_t> key_ = std::vector<uint8_t>(256);
};

struct TData {
  std::vector<uint8_t> integerKeys = MakeIntegerKeys();
  std::vector<std::string> words = MakeWords(kTextPairs + 1, 5);
  UCollator* german = OpenGermanCollator();
  std::vector<std::string> sortedWords;
  std::vector<std::string> sortKeys;  // of sortedWords, in the same order
  std::vector<std::string> probes = MakeWords(kProbes, 23);

  TData() {
    sortedWords = MakeWords(kSortedWords, 17);
    std::sort(sortedWords.begin(), sortedWords.end(),
              [](const std::string& a, const std::string& b) {
                return LocaleCompareStrings(kGerman, 0, a, b, 0, false) < 0;
              });
    TSortKeyBuilder builder(german);
    for (const std::string& word : sortedWords) sortKeys.emplace_back(builder.Build(word));
  }
};

// --- The sides; each returns its answer

int64_t CompareKeysEngine(const TData& data) {
  int64_t sum = 0;
  const uint8_t* keys = data.integerKeys.data();
  for (std::size_t i = 0; i + 1 < kKeyCount; ++i) {
    sum += CompareBuffers(keys + i * kKeySize, keys + (i + 1) * kKeySize, kKeySize, false);
  }
  return sum;
}

int64_t CompareKeysMemcmp(const TData& data) {
  int64_t sum = 0;
  const uint8_t* keys = data.integerKeys.data();
  for (std::size_t i = 0; i + 1 < kKeyCount; ++i) {
    sum += Sign(std::memcmp(keys + i * kKeySize, keys + (i + 1) * kKeySize, kKeySize));
  }
  return sum;
}

template <class Compare>
int64_t CompareNeighbourWords(const TData& data, Compare compare) {
  int64_t sum = 0;
  for (std::size_t i = 0; i < kTextPairs; ++i) sum += compare(data.words[i], data.words[i + 1]);
  return sum;
}

int64_t CompareLanguage0(const TData& data) {
  return CompareNeighbourWords(data, [](const std::string& a, const std::string& b) {
    return LocaleCompareStrings(0, 0, a, b, 0, false);
  });
}

int64_t CompareStringView(const TData& data) {
  return CompareNeighbourWords(data, [](const std::string& a, const std::string& b) {
    return Sign(std::string_view(a).compare(b));
  });
}

int64_t CompareGerman(const TData& data) {
  return CompareNeighbourWords(data, [](const std::string& a, const std::string& b) {
    return LocaleCompareStrings(kGerman, 0, a, b, 0, false);
  });
}

int64_t CompareIcu(const TData& data) {
  return CompareNeighbourWords(data, [&data](const std::string& a, const std::string& b) {
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result =
        ucol_strcollUTF8(data.german, a.data(), static_cast<int32_t>(a.size()), b.data(),
                         static_cast<int32_t>(b.size()), &status);
    return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
  });
}

// Sum of the positions of the first word not below each probe.
int64_t SearchGerman(const TData& data) {
  int64_t sum = 0;
  for (const std::string& probe : data.probes) {
    const auto at =
        std::lower_bound(data.sortedWords.begin(), data.sortedWords.end(), probe,
                         [](const std::string& word, const std::string& key) {
                           return LocaleCompareStrings(kGerman, 0, word, key, 0, false) < 0;
                         });
    sum += at - data.sortedWords.begin();
  }
  return sum;
}

int64_t SearchSortKeys(const TData& data) {
  TSortKeyBuilder builder(data.german);
  int64_t sum = 0;
  for (const std::string& probe : data.probes) {
    const std::string_view key = builder.Build(probe);
    const auto at = std::lower_bound(data.sortKeys.begin(), data.sortKeys.end(), key,
                                     [](const std::string& stored, std::string_view wanted) {
                                       return std::string_view(stored) < wanted;
                                     });
    sum += at - data.sortKeys.begin();
  }
  return sum;
}

using TSide = int64_t (*)(const TData&);

tuvaro::bench::TPairedBenchmarks::TFunction Timed(const TData& data, TSide side) {
  return [&data, side](benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(side(data));
  };
}

int Repetitions() {
  const char* text = std::getenv("TUVARO_BENCH_REPETITIONS");
  return text ? std::max(3, std::atoi(text)) : 5;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const TData data;
  struct TPairSpec {
    tuvaro::bench::TPairedBenchmarks::TKind kind;
    const char* name;
    const char* what;
    const char* peer;
    TSide ours;
    TSide theirs;
  };
  using TKind = tuvaro::bench::TPairedBenchmarks::TKind;
  const TPairSpec specs[] = {
      {TKind::kOverhead, "compare_keys", "key-compare (CompareBuffers)", "memcmp",
       CompareKeysEngine, CompareKeysMemcmp},
      {TKind::kOverhead, "compare_language0", "compare-language0 (LocaleCompareStrings)",
       "string_view::compare", CompareLanguage0, CompareStringView},
      {TKind::kOverhead, "compare_german", "compare-german (LocaleCompareStrings)",
       "ucol_strcollUTF8", CompareGerman, CompareIcu},
      {TKind::kSpeedup, "search_german", "key-search-german (LocaleCompareStrings)",
       "ICU sort keys + memcmp", SearchGerman, SearchSortKeys},
  };
  tuvaro::bench::TPairedBenchmarks pairs(Repetitions(), 0.5, 0.2);
  for (const TPairSpec& spec : specs) {
    const int64_t ours = spec.ours(data);
    const int64_t theirs = spec.theirs(data);
    if (ours != theirs) {
      std::fprintf(stderr, "%s: answers differ (%lld vs %lld)\n", spec.name,
                   static_cast<long long>(ours), static_cast<long long>(theirs));
      return 1;
    }
    pairs.Add(spec.kind, spec.name, spec.what, spec.peer, Timed(data, spec.ours),
              Timed(data, spec.theirs));
  }
  std::printf("answers equal on both sides of every pair\n");

  tuvaro::bench::PrintRunConditions("before");
  benchmark::RunSpecifiedBenchmarks(&pairs);
  tuvaro::bench::PrintRunConditions("after");
  pairs.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
