// Index trees side by side with SQLite, at two durability pairs. Both sides keep the partner
// table's URL index and one non-unique index over the same text (keys as the table declares
// them: a string of 250 characters, case-insensitive, no compression): our two index trees in an
// index file, driven through the storage layer as the cursor drives them, against two SQLite
// WITHOUT ROWID tables (url COLLATE NOCASE PRIMARY KEY; PRIMARY KEY(url, id)). Measured: inserts
// (our side first looks the key up in the unique index, as a post does), exact finds, range
// counts by range size, and the deletion of 30 percent; writes are committed every 1000 rows.
//
// Pairs: "as it runs" (ours writes its dirty pages and header at each commit through the commit
// side file, as a table held alone does, and syncs the side file before each checkpoint; SQLite in
// WAL mode with locking_mode=EXCLUSIVE, synchronous=NORMAL, which syncs at its checkpoints)
// and "durable" (ours also forces every commit to disk; SQLite in WAL mode with synchronous=FULL).
// In both, SQLite's WAL is checkpointed into the database inside the timer, as ours writes its
// pages into the index file inside it (and flushes there, at a step's end, the writes its forced
// commits left to the side file). Same page size (4096) and the same cache bytes. Each side
// runs in a process of its own on a fresh folder, after a warm-up, at least 3 times, the side that
// runs first alternating; every run's results (record-number sums of the finds, the counts, the key
// counts after deleting) must equal the expected ones.
//
// Usage: bench_index [--keys=N] [--repetitions=N] [--pairs=fast,durable] [--cache-mb=N]
// (--run=ours|sqlite runs one side: the program calls itself so.)

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "bench/bench_support.h"
#include "engine/base/field_types.h"
#include "engine/storage/commit_journal.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_tree.h"
#include "engine/tables/engine_library.h"
#include "platform/ascii_case.h"
#include "tests/engine/storage/test_table_owner.h"

namespace {

using namespace tuvaro::engine;

constexpr uint8_t kUrlSize = 250;                       // the URL field's declared size
constexpr uint16_t kUniqueKeySize = kUrlSize + 2;       // flag byte, characters, terminator
constexpr uint16_t kPlainKeySize = kUniqueKeySize + 4;  // and the record-ID suffix
constexpr std::size_t kBatch = 1000;
constexpr std::size_t kProbeCount = 200'000;

// --- Settings

enum class TDurability { kAsItRuns, kDurable };

struct TSettings {
  std::optional<std::string> run;  // the side a child process runs
  std::size_t keys = 1'000'000;
  int repetitions = 3;
  uint32_t cacheBytes = 512u << 20;
  std::vector<TDurability> pairs = {TDurability::kDurable, TDurability::kAsItRuns};
};

TSettings ParseSettings(int argc, char** argv) {
  TSettings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const auto value = [&](std::string_view name) -> const char* {
      return argument.starts_with(name) ? argv[i] + name.size() : nullptr;
    };
    if (const char* side = value("--run=")) {
      settings.run = side;
    } else if (const char* keys = value("--keys=")) {
      settings.keys = std::max<std::size_t>(std::strtoul(keys, nullptr, 10), 10'000);
    } else if (const char* repetitions = value("--repetitions=")) {
      settings.repetitions = std::max(3, std::atoi(repetitions));
    } else if (const char* megabytes = value("--cache-mb=")) {
      settings.cacheBytes = static_cast<uint32_t>(std::max(1, std::atoi(megabytes))) << 20;
    } else if (const char* pairs = value("--pairs=")) {
      settings.pairs.clear();
      const std::string_view list = pairs;
      if (list.find("durable") != std::string_view::npos) {
        settings.pairs.push_back(TDurability::kDurable);
      }
      if (list.find("fast") != std::string_view::npos) {
        settings.pairs.push_back(TDurability::kAsItRuns);
      }
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      std::exit(2);
    }
  }
  return settings;
}

// --- Workload, built before anything is timed

std::vector<std::string> MakeUrls(std::size_t count) {
  static const char* words[] = {"partner", "links", "Garden", "travel", "Hotel", "shop", "music",
                                "Photo",   "seo",   "web",    "Book",   "art",   "News"};
  std::mt19937 random(7);
  std::set<std::string> seen;
  std::vector<std::string> urls;
  urls.reserve(count);
  while (urls.size() < count) {
    std::string url = "http://www.";
    url += words[random() % 13];
    url += std::to_string(random() % 100000);
    url += ".example.test/";
    const std::size_t length = 30 + random() % 51;
    while (url.size() < length) url += static_cast<char>('a' + random() % 26);
    url.resize(length);
    // Unique without regard to case, as the unique index wants them.
    std::string upper = url;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (seen.insert(upper).second) urls.push_back(url);
  }
  return urls;
}

// Range counts are reported by the number of keys in the range.
constexpr std::array<const char*, 4> kRangeClasses = {"1-9", "10-99", "100-999", "1000+"};
constexpr std::array<std::size_t, 4> kRangesPerClass = {8000, 4000, 1000, 200};

std::size_t RangeClass(std::size_t count) {
  return count < 10 ? 0 : count < 100 ? 1 : count < 1000 ? 2 : 3;
}

struct TRange {
  std::string from;
  std::string to;
};

struct TWorkload {
  std::vector<std::string> urls;
  std::vector<std::size_t> probes;
  std::array<std::vector<TRange>, kRangeClasses.size()> ranges;
  // Expected answers: record-number sum of the finds, key sum per range class, keys left.
  uint64_t findSum = 0;
  std::array<uint64_t, kRangeClasses.size()> countSums{};
  uint64_t keysLeft = 0;
};

bool Deleted(std::size_t i) { return i % 10 < 3; }

// Case-insensitive ranges of a site name cut by up to four digits, such as "http://www.garden12"
// .. "http://www.garden12~", sorted into classes by the number of keys they hold.
void MakeRanges(TWorkload& workload, std::mt19937& random) {
  std::vector<std::string> sorted;
  sorted.reserve(workload.urls.size());
  for (const std::string& url : workload.urls)
    sorted.push_back(tuvaro::platform::AsciiUpperCase(url));
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t attempt = 0; attempt < 200'000; ++attempt) {
    const std::string& url = workload.urls[random() % workload.urls.size()];
    const std::string from = url.substr(0, url.find('.', 11) - random() % 5);
    const std::string to = from + "~";
    const auto first =
        std::lower_bound(sorted.begin(), sorted.end(), tuvaro::platform::AsciiUpperCase(from));
    const auto last =
        std::upper_bound(sorted.begin(), sorted.end(), tuvaro::platform::AsciiUpperCase(to));
    const std::size_t count = static_cast<std::size_t>(last - first);
    const std::size_t range = RangeClass(count);
    if (workload.ranges[range].size() >= kRangesPerClass[range]) continue;
    workload.ranges[range].push_back({from, to});
    workload.countSums[range] += count;
  }
}

TWorkload MakeWorkload(std::size_t keys) {
  TWorkload workload;
  workload.urls = MakeUrls(keys);
  std::mt19937 random(99);
  workload.probes.resize(kProbeCount);
  for (std::size_t& probe : workload.probes) {
    probe = random() % keys;
    workload.findSum += probe + 1;
  }
  MakeRanges(workload, random);
  for (std::size_t i = 0; i < keys; ++i) workload.keysLeft += Deleted(i) ? 0 : 1;
  return workload;
}

// --- One side's run

enum TPhase { kInsert, kFind, kCount0, kCount1, kCount2, kCount3, kDelete, kPhaseCount };

const char* PhaseName(int phase) {
  static const char* names[] = {"insert",
                                "find",
                                "count ranges of 1-9",
                                "count ranges of 10-99",
                                "count ranges of 100-999",
                                "count ranges of 1000+",
                                "delete 30%"};
  return names[phase];
}

// What a run sends back to the parent: seconds and answer per phase.
struct TRunResult {
  std::array<double, kPhaseCount> seconds{};
  std::array<uint64_t, kPhaseCount> answers{};
};

template <class Work>
double Seconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keys as the cursor builds them for a case-insensitive index: flag byte 1, the upper-cased
// zero-padded string and, for the non-unique index, the record ID big-endian with the sign bit
// flipped.
void BuildKey(std::string_view url, uint32_t record, bool withRecord, uint8_t* key) {
  std::memset(key, 0, kPlainKeySize);
  key[0] = 1;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    key[1 + i] = static_cast<uint8_t>(tuvaro::platform::AsciiUpper(c));
  }
  if (!withRecord) return;
  const uint32_t id = record ^ 0x80000000u;
  for (int i = 0; i < 4; ++i) key[kUniqueKeySize + i] = static_cast<uint8_t>(id >> (24 - 8 * i));
}

TIndexDescriptor UrlIndex(const char* name, bool unique) {
  TIndexDescriptor descriptor;
  descriptor.SetName(name);
  descriptor.SetKeySize(unique ? kUniqueKeySize : kPlainKeySize);
  descriptor.SetUnique(unique);
  descriptor.SetCaseInsensitive(true);
  descriptor.SetFieldCount(1);
  descriptor.SetFieldNumber(0, 1);
  return descriptor;
}

uint64_t CountAllKeys(TIndexFile& file, TIndexContext& context) {
  uint8_t low[kPlainKeySize] = {};
  uint8_t high[kPlainKeySize];
  std::memset(high, 0xFF, sizeof high);
  return FindIndexKeyRange(file, context, low, high).Count();
}

TRunResult RunEngine(const TWorkload& work, const std::string& folder, TDurability durability,
                     uint32_t cacheBytes) {
  InitializeEngine();
  TDataSession& session = GetEngine();
  // Each index slot caches DataBufferSize / 8192 pages of 4096 bytes: with two indexes the pages
  // take DataBufferSize bytes, SQLite's cache size.
  session.SetDataBufferSize(cacheBytes);
  testing::TTestTableOwner table(session);
  table.Table = folder + "/BENCH.IDX";
  table.Directory = folder;
  table.Fields = {{1, "URL", kTypeString, 0, kUrlSize + 1}};
  TRunResult result;
  {
    TIndexFile file(table);
    file.CreateFile();
    file.SetInternalPrimaryIndex(true);
    TIndexContext byUrl;
    byUrl.ActiveIndex = file.AddSecondaryIndexDef(UrlIndex("IdxURL", true));
    TIndexContext byUrlAndRecord;
    byUrlAndRecord.ActiveIndex = file.AddSecondaryIndexDef(UrlIndex("IdxURLRecord", false));
    file.WriteHeader(true);
    TCommitJournal journal(table);
    journal.SetFileName(folder + "/BENCH.JNL");
    // Held alone, as the program holds its tables and SQLite's exclusive locking its database: a
    // forced commit may then leave its writes to the side file until a few megabytes of them go
    // to the index file at once, as SQLite's go to its WAL until a checkpoint.
    journal.SetExclusive(true);
    // As the table writes its index buffers at a commit: gathered, then through the side file.
    const bool durable = durability == TDurability::kDurable;
    const auto commit = [&] {
      journal.Begin({nullptr, &file, nullptr});
      bool wrote = file.WriteDirtyPages(false);
      wrote = file.WriteHeader(false) || wrote;
      if (wrote && durable) file.Flush();
      journal.Commit(durable);
    };
    // A step that changes the index ends with its writes in the index file on the disk, as
    // SQLite's ends in a checkpoint.
    const auto finishStep = [&] {
      commit();
      journal.Checkpoint();
      journal.FlushCarriedWrites();
    };

    uint8_t key[kPlainKeySize];
    result.seconds[kInsert] = Seconds([&] {
      for (std::size_t i = 0; i < work.urls.size(); ++i) {
        const auto record = static_cast<uint32_t>(i + 1);
        BuildKey(work.urls[i], record, false, key);
        if (FindExactIndexKey(file, byUrl, key)) std::abort();
        InsertIndexKey(file, byUrl, key, record);
        BuildKey(work.urls[i], record, true, key);
        InsertIndexKey(file, byUrlAndRecord, key, record);
        if ((i + 1) % kBatch == 0) commit();
      }
      finishStep();
    });
    result.answers[kInsert] = CountAllKeys(file, byUrl) + CountAllKeys(file, byUrlAndRecord);

    result.seconds[kFind] = Seconds([&] {
      for (std::size_t probe : work.probes) {
        BuildKey(work.urls[probe], 0, false, key);
        uint32_t record = 0;
        if (!FindExactIndexKey(file, byUrl, key, &record)) std::abort();
        result.answers[kFind] += record;
      }
    });

    uint8_t low[kPlainKeySize];
    uint8_t high[kPlainKeySize];
    for (std::size_t range = 0; range < kRangeClasses.size(); ++range) {
      result.seconds[kCount0 + range] = Seconds([&] {
        for (const TRange& bounds : work.ranges[range]) {
          BuildKey(bounds.from, 0, false, low);
          BuildKey(bounds.to, 0, false, high);
          result.answers[kCount0 + range] += FindIndexKeyRange(file, byUrl, low, high).Count();
        }
      });
    }

    result.seconds[kDelete] = Seconds([&] {
      std::size_t deleted = 0;
      for (std::size_t i = 0; i < work.urls.size(); ++i) {
        if (!Deleted(i)) continue;
        BuildKey(work.urls[i], static_cast<uint32_t>(i + 1), false, key);
        RemoveIndexKey(file, byUrl, key);
        BuildKey(work.urls[i], static_cast<uint32_t>(i + 1), true, key);
        RemoveIndexKey(file, byUrlAndRecord, key);
        if (++deleted % kBatch == 0) commit();
      }
      finishStep();
    });
    const uint64_t left = CountAllKeys(file, byUrl);
    result.answers[kDelete] = left == CountAllKeys(file, byUrlAndRecord) ? left : 0;
    journal.Close();
    file.Close();
  }
  FinalizeEngine();
  return result;
}

void Check(int code, sqlite3* db) {
  if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

TRunResult RunSqlite(const TWorkload& work, const std::string& folder, TDurability durability,
                     uint32_t cacheBytes) {
  sqlite3* db = nullptr;
  Check(sqlite3_open((folder + "/bench.sqlite").c_str(), &db), db);
  const std::string setup =
      tuvaro::bench::SqlitePairedSettings(durability == TDurability::kDurable, cacheBytes) +
      " CREATE TABLE u(url TEXT COLLATE NOCASE PRIMARY KEY, id INTEGER)"
      " WITHOUT ROWID; CREATE TABLE p(url TEXT COLLATE NOCASE, id INTEGER,"
      " PRIMARY KEY(url, id)) WITHOUT ROWID;";
  Check(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), db);
  const auto prepare = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
    return statement;
  };
  sqlite3_stmt* insertUnique = prepare("INSERT INTO u(url, id) VALUES(?, ?)");
  sqlite3_stmt* insertPlain = prepare("INSERT INTO p(url, id) VALUES(?, ?)");
  sqlite3_stmt* find = prepare("SELECT id FROM u WHERE url = ?");
  sqlite3_stmt* count = prepare("SELECT count(*) FROM u WHERE url >= ? AND url <= ?");
  sqlite3_stmt* eraseUnique = prepare("DELETE FROM u WHERE url = ?");
  sqlite3_stmt* erasePlain = prepare("DELETE FROM p WHERE url = ? AND id = ?");
  sqlite3_stmt* countUnique = prepare("SELECT count(*) FROM u");
  sqlite3_stmt* countPlain = prepare("SELECT count(*) FROM p");
  const auto exec = [&](const char* sql) {
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
  };
  const auto bindUrl = [](sqlite3_stmt* statement, int index, const std::string& url) {
    sqlite3_bind_text(statement, index, url.data(), static_cast<int>(url.size()), SQLITE_STATIC);
  };
  const auto step = [&](sqlite3_stmt* statement) {
    Check(sqlite3_step(statement), db);
    const uint64_t value =
        sqlite3_column_count(statement) > 0 ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_reset(statement);
    return value;
  };
  // Ours has written every page into the index file when its last commit ends; SQLite's pages
  // reach the database at a checkpoint, which is timed with the writes.
  const auto checkpoint = [&] { exec("PRAGMA wal_checkpoint(TRUNCATE)"); };

  TRunResult result;
  result.seconds[kInsert] = Seconds([&] {
    exec("BEGIN");
    for (std::size_t i = 0; i < work.urls.size(); ++i) {
      for (sqlite3_stmt* insert : {insertUnique, insertPlain}) {
        bindUrl(insert, 1, work.urls[i]);
        sqlite3_bind_int64(insert, 2, static_cast<int64_t>(i + 1));
        step(insert);
      }
      if ((i + 1) % kBatch == 0) exec("COMMIT; BEGIN");
    }
    exec("COMMIT");
    checkpoint();
  });
  result.answers[kInsert] = step(countUnique) + step(countPlain);

  // Reads run in one transaction, as ours take no lock either.
  exec("BEGIN");
  result.seconds[kFind] = Seconds([&] {
    for (std::size_t probe : work.probes) {
      bindUrl(find, 1, work.urls[probe]);
      if (sqlite3_step(find) != SQLITE_ROW) std::abort();
      result.answers[kFind] += static_cast<uint64_t>(sqlite3_column_int64(find, 0));
      sqlite3_reset(find);
    }
  });
  for (std::size_t range = 0; range < kRangeClasses.size(); ++range) {
    result.seconds[kCount0 + range] = Seconds([&] {
      for (const TRange& bounds : work.ranges[range]) {
        bindUrl(count, 1, bounds.from);
        bindUrl(count, 2, bounds.to);
        result.answers[kCount0 + range] += step(count);
      }
    });
  }
  exec("COMMIT");

  result.seconds[kDelete] = Seconds([&] {
    exec("BEGIN");
    std::size_t deleted = 0;
    for (std::size_t i = 0; i < work.urls.size(); ++i) {
      if (!Deleted(i)) continue;
      bindUrl(eraseUnique, 1, work.urls[i]);
      step(eraseUnique);
      bindUrl(erasePlain, 1, work.urls[i]);
      sqlite3_bind_int64(erasePlain, 2, static_cast<int64_t>(i + 1));
      step(erasePlain);
      if (++deleted % kBatch == 0) exec("COMMIT; BEGIN");
    }
    exec("COMMIT");
    checkpoint();
  });
  const uint64_t left = step(countUnique);
  result.answers[kDelete] = left == step(countPlain) ? left : 0;
  for (sqlite3_stmt* statement :
       {insertUnique, insertPlain, find, count, eraseUnique, erasePlain, countUnique, countPlain}) {
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return result;
}

// --- Runs in processes of their own

enum class TSide { kOurs, kSqlite };

const char* SideName(TSide side) { return side == TSide::kOurs ? "ours" : "sqlite"; }

const char* DurabilityName(TDurability durability) {
  return durability == TDurability::kAsItRuns ? "fast" : "durable";
}

// The child's part: builds the workload itself (a fresh process shares no memory with the parent,
// whose pages it would otherwise copy on first write), runs one side on a fresh folder and writes
// the result to standard output.
int RunSide(TSide side, const TSettings& settings) {
  const TWorkload work = MakeWorkload(settings.keys);
  char folderTemplate[] = "/tmp/tuvaro-bench-index-XXXXXX";
  const std::string folder = mkdtemp(folderTemplate);
  const TDurability durability = settings.pairs.front();
  const TRunResult result = side == TSide::kOurs
                                ? RunEngine(work, folder, durability, settings.cacheBytes)
                                : RunSqlite(work, folder, durability, settings.cacheBytes);
  std::filesystem::remove_all(folder);
  return write(STDOUT_FILENO, &result, sizeof result) == sizeof result ? 0 : 1;
}

// Runs one side in a new process of this program; exits when that run fails.
TRunResult RunInChild(TSide side, TDurability durability, const TSettings& settings) {
  const std::vector<std::string> arguments = {
      "bench_index", std::string("--run=") + SideName(side),
      std::string("--pairs=") + DurabilityName(durability),
      "--keys=" + std::to_string(settings.keys),
      "--cache-mb=" + std::to_string(settings.cacheBytes >> 20)};
  int channel[2];
  if (pipe(channel) != 0) std::exit(1);
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    dup2(channel[1], STDOUT_FILENO);
    close(channel[0]);
    close(channel[1]);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  close(channel[1]);
  TRunResult result;
  const bool received = read(channel[0], &result, sizeof result) == sizeof result;
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the %s run failed\n", SideName(side));
    std::exit(1);
  }
  return result;
}

std::array<uint64_t, kPhaseCount> ExpectedAnswers(const TWorkload& work) {
  std::array<uint64_t, kPhaseCount> expected{};
  expected[kInsert] = 2 * work.urls.size();
  expected[kFind] = work.findSum;
  for (std::size_t range = 0; range < kRangeClasses.size(); ++range) {
    expected[kCount0 + range] = work.countSums[range];
  }
  expected[kDelete] = work.keysLeft;
  return expected;
}

void RequireExpected(const TRunResult& result, const TWorkload& work, const char* side) {
  const std::array<uint64_t, kPhaseCount> expected = ExpectedAnswers(work);
  for (int phase = 0; phase < kPhaseCount; ++phase) {
    if (result.answers[phase] == expected[phase]) continue;
    std::fprintf(stderr, "%s: %s answered %llu, expected %llu\n", side, PhaseName(phase),
                 static_cast<unsigned long long>(result.answers[phase]),
                 static_cast<unsigned long long>(expected[phase]));
    std::exit(1);
  }
}

const char* PairLabel(TDurability durability) {
  return durability == TDurability::kAsItRuns ? "index trees, commits unsynced"
                                              : "index trees, commits forced to disk";
}

const char* PeerLabel(TDurability durability) {
  return durability == TDurability::kAsItRuns
             ? "sqlite WITHOUT ROWID (exclusive, WAL, synchronous normal)"
             : "sqlite WITHOUT ROWID (WAL, synchronous full)";
}

// Warm-up, then the repetitions; prints the median times and the median ratio per phase. The
// find line comes last: looking a URL up is what every post and every search does first.
void RunPair(const TWorkload& work, TDurability durability, const TSettings& settings) {
  RunInChild(TSide::kOurs, durability, settings);
  RunInChild(TSide::kSqlite, durability, settings);
  std::array<std::vector<double>, kPhaseCount> ours, peer, ratios;
  for (int repetition = 0; repetition < settings.repetitions; ++repetition) {
    TRunResult results[2];
    const bool sqliteFirst = repetition % 2 == 1;
    for (int i = 0; i < 2; ++i) {
      const TSide side = (i == 0) != sqliteFirst ? TSide::kOurs : TSide::kSqlite;
      results[side == TSide::kOurs ? 0 : 1] = RunInChild(side, durability, settings);
    }
    RequireExpected(results[0], work, "engine");
    RequireExpected(results[1], work, "sqlite");
    for (int phase = 0; phase < kPhaseCount; ++phase) {
      ours[phase].push_back(results[0].seconds[phase]);
      peer[phase].push_back(results[1].seconds[phase]);
      ratios[phase].push_back(results[1].seconds[phase] / results[0].seconds[phase]);
    }
  }
  std::printf("%s vs %s, median of %d runs:\n", PairLabel(durability), PeerLabel(durability),
              settings.repetitions);
  for (int phase = 0; phase < kPhaseCount; ++phase) {
    std::printf("  %-24s ours %8.3f s, sqlite %8.3f s\n", PhaseName(phase),
                tuvaro::bench::Median(ours[phase]), tuvaro::bench::Median(peer[phase]));
  }
  for (int phase : {kInsert, kDelete, kCount0, kCount1, kCount2, kCount3, kFind}) {
    if (phase >= kCount0 && phase <= kCount3 && work.ranges[phase - kCount0].empty()) continue;
    tuvaro::bench::PrintSpeedup(
        std::string("index-") + PhaseName(phase) + " (" + PairLabel(durability) + ")",
        PeerLabel(durability), tuvaro::bench::Median(ratios[phase]));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const TSettings settings = ParseSettings(argc, argv);
  if (settings.run)
    return RunSide(*settings.run == "ours" ? TSide::kOurs : TSide::kSqlite, settings);
  const TWorkload work = MakeWorkload(settings.keys);
  std::printf("%zu URL keys (key size %u and %u), %zu finds, range counts", settings.keys,
              kUniqueKeySize, kPlainKeySize, work.probes.size());
  for (std::size_t range = 0; range < kRangeClasses.size(); ++range) {
    std::printf(" %zu of %s keys", work.ranges[range].size(), kRangeClasses[range]);
  }
  std::printf("; cache %u MB, pages of 4096 bytes, %zu rows a commit\n", settings.cacheBytes >> 20,
              kBatch);
  tuvaro::bench::PrintRunConditions("before");
  for (TDurability durability : settings.pairs) RunPair(work, durability, settings);
  tuvaro::bench::PrintRunConditions("after");
  return 0;
}
