// The partner list's kind of filter on the partner table, ours against SQLite: Status =
// 'Undecided' AND Relevance > 50 AND URL LIKE 'http://www.%', ignoring case on both sides (our
// filter's case-insensitive option; SQLite's COLLATE NOCASE and its case-blind LIKE), counting the
// matching rows.
//
// Two cases. Scan: the table has no index on the columns the filter reads (ours: the internal
// primary index only; SQLite: no index, NOT INDEXED), so both read every row; reported per row.
// Activation: the program's partner table with IdxStatus, IdxURL and the other indexes on both
// sides (SQLite: status COLLATE NOCASE, url UNIQUE COLLATE NOCASE), the filter activated (ours)
// or the count query run (SQLite). Each timed run includes turning the text into something that
// runs on both sides: our filter is parsed and optimised, SQLite's statement prepared. Each case
// cold (first run after opening, caches empty) and warm (the median of repeated runs). The tables
// are written once; every repetition then opens them in a process of its own per side, the side
// that runs first alternating, and both sides must count the same rows before the repetition's
// time counts. Figures are medians over the repetitions. Both sides get the same rows, page size
// and cache bytes. TUVARO_BENCH_FILTER_ROWS sets the rows (1,000,000), TUVARO_BENCH_REPETITIONS
// the repetitions and the warm runs of each (5).

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/cursors/data_cursor.h"
#include "engine/cursors/fixed_field_store.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "tests/engine/cursors/partner_table_definition.h"

namespace {

using namespace tuvaro::engine;
namespace partner = tuvaro::engine::partner;

// Cache bytes of each side: our record cache (the data buffer) and per index in use a page cache
// of one 4 KB page per 8 KB of data buffer; SQLite gets their sum for each table. The scan table
// uses "Sys Deleted" alone, the indexed one four indexes and "Sys Deleted".
constexpr uint32_t kDataBufferBytes = 4u << 20;
constexpr uint32_t kIndexCacheBytes = kDataBufferBytes / 8192 * 4096;
constexpr uint32_t kScanCacheBytes = kDataBufferBytes + kIndexCacheBytes;
constexpr uint32_t kIndexedCacheBytes = kDataBufferBytes + 5 * kIndexCacheBytes;
// Our cursor keeps the fields its scans read again in a store of short fields besides its caches;
// SQLite's cache gets the most that store may take on top of the caches' bytes.
constexpr std::size_t kStoreBytes = TFixedFieldStore::kMostBytes;

constexpr const char* kFilter =
    "Status = 'Undecided' AND Relevance > 50 AND URL LIKE 'http://www.%'";
constexpr const char* kSqliteFilter =
    "status = 'Undecided' COLLATE NOCASE AND relevance > 50 AND url LIKE 'http://www.%'";

// Indexes: 0 scan cold, 1 scan warm, 2 activation cold, 3 activation warm.
constexpr int kCases = 4;
const char* const kCaseNames[kCases] = {"filter-scan-cold", "filter-scan", "filter-activation-cold",
                                        "filter-activation"};

struct TResult {
  std::array<double, kCases> seconds{};
  std::array<uint64_t, kCases> counts{};
};

struct TRowValues {
  std::string url;
  std::string domain;
  std::string status;
  uint16_t relevance = 0;
  uint16_t flag = 0;
};

const char* const kStatuses[] = {"Undecided",
                                 "UNDECIDED",
                                 "undecided",
                                 "The link request mail has not been sent yet",
                                 "Waiting for answer to link request mail",
                                 "Web site links back",
                                 "Web site wants to link back",
                                 "Web site doesn't want to link back"};

std::vector<TRowValues> MakeRows(std::size_t count) {
  std::mt19937 random(4116);
  const char* const kStarts[] = {"http://www.", "HTTP://WWW.", "http://", "https://www."};
  std::vector<TRowValues> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    TRowValues& row = rows[i];
    row.url = std::string(kStarts[random() % 4]) + "site" + std::to_string(i) + ".example/p" +
              std::to_string(random() % 1000);
    row.domain = "site" + std::to_string(random() % 5000) + ".example";
    row.status = kStatuses[random() % 8];
    row.relevance = static_cast<uint16_t>(random() % 101);
    row.flag = static_cast<uint16_t>(random() % 2);
  }
  return rows;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t EnvCount(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::max<std::size_t>(1, std::strtoul(text, nullptr, 10)) : fallback;
}

// --- Ours ------------------------------------------------------------------------------------

class TOurSide {
 public:
  explicit TOurSide(const std::string& folder) {
    InitializeEngine();
    TDataSession& session = GetEngine();
    session.SetDataBufferSize(kDataBufferBytes);
    directory_ = session.OpenDirectory("Bench", folder, false);
  }
  ~TOurSide() { FinalizeEngine(); }

  void Create(const std::vector<TRowValues>& rows) {
    TTableDefinition plain = partner::PartnerTableDefinition();
    plain.Indexes = {TIndexDescriptor{}};  // the internal primary index
    Create("DB-Scan.DAT", plain, rows);
    Create("DB-Indexed.DAT", partner::PartnerTableDefinition(), rows);
  }

  void Run(std::size_t repetitions, TResult& result) {
    Measure("DB-Scan.DAT", repetitions, result, 0);
    Measure("DB-Indexed.DAT", repetitions, result, 2);
  }

 private:
  std::unique_ptr<TDataCursor> OpenCursor(const char* table) {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName(table);
    cursor->SetExclusive(true);
    cursor->Open();
    return cursor;
  }

  static void SetText(TDataCursor& cursor, uint8_t* image, uint16_t field,
                      const std::string& text) {
    std::array<uint8_t, 256> value{};
    std::memcpy(value.data(), text.data(), std::min<std::size_t>(text.size(), 250));
    cursor.SetFieldValue(field, image, value.data(), false, false);
  }
  static void SetWord(TDataCursor& cursor, uint8_t* image, uint16_t field, uint16_t value) {
    cursor.SetFieldValue(field, image, reinterpret_cast<const uint8_t*>(&value), false, false);
  }

  void Create(const char* table, const TTableDefinition& definition,
              const std::vector<TRowValues>& rows) {
    {
      TDataCursor creator(*directory_);
      creator.SetTableName(table);
      creator.SetExclusive(true);
      creator.CreateTable(definition, true, nullptr, {}, {}, false);
    }
    auto cursor = OpenCursor(table);
    std::vector<uint8_t> image(cursor->GetRecordSize());
    for (const TRowValues& row : rows) {
      cursor->InitRecord(image.data());
      for (uint16_t field : {partner::kCrawlDate, partner::kLastEmailDate,
                             partner::kLinkRequestDate, partner::kLinksBackCheckDate}) {
        SetText(*cursor, image.data(), field, partner::kNeverTimestamp);
      }
      SetText(*cursor, image.data(), partner::kURL, row.url);
      SetText(*cursor, image.data(), partner::kDomain, row.domain);
      SetText(*cursor, image.data(), partner::kStatus, row.status);
      SetWord(*cursor, image.data(), partner::kIncludeInDirectory, row.flag);
      SetWord(*cursor, image.data(), partner::kLinksBack, row.flag);
      SetWord(*cursor, image.data(), partner::kLinksToCompetitors, 0);
      SetWord(*cursor, image.data(), partner::kLinksBackCheckHTTPCode, 200);
      SetWord(*cursor, image.data(), partner::kRelevance, row.relevance);
      cursor->AppendRecord(image.data(), false);
    }
    cursor->FlushBuffers({.Force = true, .Headers = kAllHeaders});
  }

  static uint64_t Count(TDataCursor& cursor) {
    TFilter* filter = cursor.AddFilter(
        kFilter, nullptr, nullptr,
        {.EstimateCounts = true, .CheckSelectivity = true, .CaseInsensitive = true});
    cursor.ActivateFilter(filter);
    const uint64_t count = cursor.GetRecordCount();
    cursor.DropFilter(filter);
    return count;
  }

  // The first run on a freshly opened table (its caches empty), then the median warm run; every
  // run must count what the first counted.
  void Measure(const char* table, std::size_t repetitions, TResult& result, int first) {
    auto cursor = OpenCursor(table);
    result.seconds[first] = Seconds([&] { result.counts[first] = Count(*cursor); });
    std::vector<double> warm;
    result.counts[first + 1] = result.counts[first];
    for (std::size_t i = 0; i < repetitions; ++i) {
      uint64_t count = 0;
      warm.push_back(Seconds([&] { count = Count(*cursor); }));
      if (count != result.counts[first]) result.counts[first + 1] = ~uint64_t{0};
    }
    result.seconds[first + 1] = tuvaro::bench::Median(warm);
  }

  TDataDirectory* directory_ = nullptr;
};

// --- SQLite ----------------------------------------------------------------------------------

class TSqliteSide {
 public:
  explicit TSqliteSide(const std::string& folder) : folder_(folder) {}

  void Create(const std::vector<TRowValues>& rows) {
    Create("scan", false, rows);
    Create("indexed", true, rows);
  }

  void Run(std::size_t repetitions, TResult& result) {
    Measure("scan", " NOT INDEXED", repetitions, result, 0);
    Measure("indexed", "", repetitions, result, 2);
  }

 private:
  static sqlite3* Open(const std::string& path, bool indexed) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, tuvaro::bench::SqlitePairedSettings(
                 false, kStoreBytes + (indexed ? kIndexedCacheBytes : kScanCacheBytes)));
    return db;
  }
  static void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", error);
      sqlite3_free(error);
      std::exit(1);
    }
  }

  void Create(const std::string& name, bool indexed, const std::vector<TRowValues>& rows) {
    sqlite3* db = Open(folder_ + "/" + name + ".sqlite", indexed);
    Exec(db, std::string("CREATE TABLE partners (autoinc INTEGER PRIMARY KEY AUTOINCREMENT, "
                         "contact TEXT, crawldate TEXT NOT NULL, domain TEXT NOT NULL, "
                         "emailhistory TEXT, includeindirectory INTEGER NOT NULL, keywords TEXT, "
                         "lastemaildate TEXT NOT NULL, linkrequestdate TEXT NOT NULL, "
                         "linksback INTEGER NOT NULL, linksbackcheckdate TEXT NOT NULL, "
                         "linksbackcheckhttpcode INTEGER NOT NULL, linksbackurl TEXT, "
                         "linkspagebannerurl TEXT, linkspagecategory TEXT, "
                         "linkspagedescription TEXT, linkspagelink TEXT, linkspagelinktext TEXT, "
                         "linkspagesubcategory TEXT, linkstocompetitors INTEGER NOT NULL, "
                         "notes TEXT, relevance INTEGER NOT NULL, selectedcontactemail TEXT, "
                         "selectedcontactname TEXT, status TEXT NOT NULL, title TEXT, "
                         "url TEXT NOT NULL") +
                 (indexed ? " UNIQUE COLLATE NOCASE)" : ")"));
    if (indexed) {
      Exec(db, "CREATE INDEX idxstatus ON partners (status COLLATE NOCASE)");
      Exec(db, "CREATE INDEX idxdomain ON partners (domain COLLATE NOCASE)");
      Exec(db, "CREATE INDEX idxincludeinld ON partners (includeindirectory)");
    }
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO partners (crawldate, domain, includeindirectory, "
                       "lastemaildate, linkrequestdate, linksback, linksbackcheckdate, "
                       "linksbackcheckhttpcode, linkstocompetitors, relevance, status, url) "
                       "VALUES (?1, ?2, ?3, ?1, ?1, ?3, ?1, 200, 0, ?4, ?5, ?6)",
                       -1, &insert, nullptr);
    Exec(db, "BEGIN");
    for (const TRowValues& row : rows) {
      sqlite3_bind_text(insert, 1, partner::kNeverTimestamp.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, row.domain.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_int(insert, 3, row.flag);
      sqlite3_bind_int(insert, 4, row.relevance);
      sqlite3_bind_text(insert, 5, row.status.c_str(), -1, SQLITE_STATIC);
      sqlite3_bind_text(insert, 6, row.url.c_str(), -1, SQLITE_STATIC);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
    Exec(db, "ANALYZE");
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }

  // As ours: the statement is prepared inside each timed run, as our filter is parsed there.
  void Measure(const std::string& name, const char* notIndexed, std::size_t repetitions,
               TResult& result, int first) {
    sqlite3* db = Open(folder_ + "/" + name + ".sqlite", *notIndexed == 0);
    const std::string sql =
        std::string("SELECT count(*) FROM partners") + notIndexed + " WHERE " + kSqliteFilter;
    const auto run = [&] {
      sqlite3_stmt* count = nullptr;
      sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr);
      sqlite3_step(count);
      const auto rows = static_cast<uint64_t>(sqlite3_column_int64(count, 0));
      sqlite3_finalize(count);
      return rows;
    };
    result.seconds[first] = Seconds([&] { result.counts[first] = run(); });
    std::vector<double> warm;
    result.counts[first + 1] = result.counts[first];
    for (std::size_t i = 0; i < repetitions; ++i) {
      uint64_t count = 0;
      warm.push_back(Seconds([&] { count = run(); }));
      if (count != result.counts[first]) result.counts[first + 1] = ~uint64_t{0};
    }
    result.seconds[first + 1] = tuvaro::bench::Median(warm);
    sqlite3_close(db);
  }

  std::string folder_;
};

// --- Runs ------------------------------------------------------------------------------------

// Each side runs in a process of its own on the tables written in `folder` (the fresh folder the
// process gets is left empty).
TResult RunInProcess(bool ours, const std::string& folder, std::size_t repetitions) {
  return tuvaro::bench::RunInOwnProcess<TResult>(ours ? "engine" : "SQLite", [&](const char*) {
    TResult result;
    if (ours) {
      TOurSide(folder).Run(repetitions, result);
    } else {
      TSqliteSide(folder).Run(repetitions, result);
    }
    return result;
  });
}

// In a process of its own too, so that the measuring processes inherit no heap full of rows.
void CreateTables(const std::string& folder, std::size_t rowCount) {
  struct TDone {
    bool done = true;
  };
  tuvaro::bench::RunInOwnProcess<TDone>("set-up", [&](const char*) {
    const std::vector<TRowValues> rows = MakeRows(rowCount);
    TOurSide(folder).Create(rows);
    TSqliteSide(folder).Create(rows);
    // Both sides' files on disk before anything is timed: no run waits for the other's writes.
    sync();
    return TDone{};
  });
}

}  // namespace

int main() {
  const std::size_t rows = EnvCount("TUVARO_BENCH_FILTER_ROWS", 1000000);
  const std::size_t repetitions = std::max<std::size_t>(3, EnvCount("TUVARO_BENCH_REPETITIONS", 5));
  std::printf(
      "filters, %zu rows, %zu repetitions of %zu warm runs, cache bytes a side %u (scan), "
      "%u (indexed), SQLite's %zu more for our store of short fields\n",
      rows, repetitions, repetitions, kScanCacheBytes, kIndexedCacheBytes, kStoreBytes);
  tuvaro::bench::PrintRunConditions("before");
  char folder[] = "/tmp/tuvaro_bench_filters_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  CreateTables(folder, rows);
  std::array<std::vector<double>, kCases> ratios;
  std::array<std::vector<double>, kCases> ourSeconds;
  std::array<std::vector<double>, kCases> peerSeconds;
  uint64_t matching = 0;
  bool same = true;
  for (std::size_t repetition = 0; repetition < repetitions && same; ++repetition) {
    TResult ours;
    TResult sqlite;
    if (repetition % 2 == 0) {
      ours = RunInProcess(true, folder, repetitions);
      sqlite = RunInProcess(false, folder, repetitions);
    } else {
      sqlite = RunInProcess(false, folder, repetitions);
      ours = RunInProcess(true, folder, repetitions);
    }
    for (int i = 0; i < kCases && same; ++i) {
      // Every run of every case counts the same rows on both sides.
      if (ours.counts[i] != sqlite.counts[i] || ours.counts[i] != ours.counts[0]) {
        std::printf("%s: ours counts %llu rows, SQLite %llu; nothing is timed\n", kCaseNames[i],
                    static_cast<unsigned long long>(ours.counts[i]),
                    static_cast<unsigned long long>(sqlite.counts[i]));
        same = false;
      }
    }
    if (!same) break;
    matching = ours.counts[1];
    for (int i = 0; i < kCases; ++i) {
      ratios[i].push_back(sqlite.seconds[i] / ours.seconds[i]);
      ourSeconds[i].push_back(ours.seconds[i]);
      peerSeconds[i].push_back(sqlite.seconds[i]);
    }
  }
  std::filesystem::remove_all(folder);
  tuvaro::bench::PrintRunConditions("after");
  if (!same) return 1;
  using tuvaro::bench::Median;
  std::printf("matching rows: %llu\n", static_cast<unsigned long long>(matching));
  for (int i : {0, 1}) {
    std::printf("%s: ours %.1f ns per row, SQLite %.1f ns per row (medians)\n", kCaseNames[i],
                Median(ourSeconds[i]) * 1e9 / static_cast<double>(rows),
                Median(peerSeconds[i]) * 1e9 / static_cast<double>(rows));
  }
  for (int i : {2, 3}) {
    std::printf("%s: ours %.3f ms, SQLite %.3f ms (medians)\n", kCaseNames[i],
                Median(ourSeconds[i]) * 1e3, Median(peerSeconds[i]) * 1e3);
  }
  for (int i : {0, 2, 3, 1})
    tuvaro::bench::PrintSpeedup(kCaseNames[i], "sqlite", Median(ratios[i]));
  return 0;
}
