// The partner list's kind of filter on the partner table, ours against SQLite: Status =
// 'Undecided' AND Relevance > 50 AND URL LIKE 'http://www.%', ignoring case on both sides (our
// filter's case-insensitive option; SQLite's COLLATE NOCASE and its case-blind LIKE), counting the
// matching rows.
//
// Two cases. Scan: the table has no index on the columns the filter reads (ours: the internal
// primary index only; SQLite: no index, NOT INDEXED), so both read every row; reported per row.
// Activation: the program's partner table with IdxStatus, IdxURL and the other indexes on both
// sides (SQLite: status COLLATE NOCASE, url UNIQUE COLLATE NOCASE), the filter activated (ours)
// or the count query run (SQLite). Each case cold (first run after opening, caches empty) and warm
// (repeated runs, median). Both sides get the same rows, page size and cache bytes, run in
// processes of their own, and must count the same rows before any time counts.
// TUVARO_BENCH_FILTER_ROWS sets the rows (1,000,000), TUVARO_BENCH_REPETITIONS the warm runs (5).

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
#include "engine/tables/data_directory.h"
#include "engine/tables/data_session.h"
#include "engine/tables/engine_library.h"
#include "tests/engine/cursors/partner_table_definition.h"

namespace {

using namespace tuvaro::engine;
namespace partner = tuvaro::engine::partner;

// Cache bytes of each side: our record cache and a page cache per index in use, of the data
// buffer size each.
constexpr uint32_t kDataBufferBytes = 4u << 20;
constexpr uint32_t kCacheBytes = kDataBufferBytes * 6;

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
  TOurSide(const std::string& folder, const std::vector<TRowValues>& rows) {
    InitializeEngine();
    TDataSession& session = GetEngine();
    session.SetDataBufferSize(kDataBufferBytes);
    session.SetIndexBufferSize(kDataBufferBytes);
    directory_ = session.OpenDirectory("Bench", folder, false);
    TTableDefinition plain = partner::PartnerTableDefinition();
    plain.Indexes = {TIndexDescriptor{}};  // the internal primary index
    Create("DB-Scan.DAT", plain, rows);
    Create("DB-Indexed.DAT", partner::PartnerTableDefinition(), rows);
  }
  ~TOurSide() { FinalizeEngine(); }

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
    cursor->FlushBuffers(true, false, true, true, true);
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

  // The first run on a freshly opened table (its caches empty), then the median warm run.
  void Measure(const char* table, std::size_t repetitions, TResult& result, int first) {
    auto cursor = OpenCursor(table);
    result.seconds[first] = Seconds([&] { result.counts[first] = Count(*cursor); });
    std::vector<double> warm;
    for (std::size_t i = 0; i < repetitions; ++i) {
      warm.push_back(Seconds([&] { result.counts[first + 1] = Count(*cursor); }));
    }
    result.seconds[first + 1] = tuvaro::bench::Median(warm);
  }

  TDataDirectory* directory_ = nullptr;
};

// --- SQLite ----------------------------------------------------------------------------------

class TSqliteSide {
 public:
  TSqliteSide(const std::string& folder, const std::vector<TRowValues>& rows) : folder_(folder) {
    Create("scan", false, rows);
    Create("indexed", true, rows);
  }

  void Run(std::size_t repetitions, TResult& result) {
    Measure("scan", " NOT INDEXED", repetitions, result, 0);
    Measure("indexed", "", repetitions, result, 2);
  }

 private:
  static sqlite3* Open(const std::string& path) {
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    Exec(db, tuvaro::bench::SqlitePairedSettings(false, kCacheBytes));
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
    sqlite3* db = Open(folder_ + "/" + name + ".sqlite");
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

  void Measure(const std::string& name, const char* notIndexed, std::size_t repetitions,
               TResult& result, int first) {
    sqlite3* db = Open(folder_ + "/" + name + ".sqlite");
    const std::string sql =
        std::string("SELECT count(*) FROM partners") + notIndexed + " WHERE " + kSqliteFilter;
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr);
    const auto run = [count] {
      sqlite3_step(count);
      const auto rows = static_cast<uint64_t>(sqlite3_column_int64(count, 0));
      sqlite3_reset(count);
      return rows;
    };
    result.seconds[first] = Seconds([&] { result.counts[first] = run(); });
    std::vector<double> warm;
    for (std::size_t i = 0; i < repetitions; ++i) {
      warm.push_back(Seconds([&] { result.counts[first + 1] = run(); }));
    }
    result.seconds[first + 1] = tuvaro::bench::Median(warm);
    sqlite3_finalize(count);
    sqlite3_close(db);
  }

  std::string folder_;
};

// --- Runs ------------------------------------------------------------------------------------

TResult RunInProcess(bool ours, const std::vector<TRowValues>& rows, std::size_t repetitions) {
  return tuvaro::bench::RunInOwnProcess<TResult>(
      ours ? "engine" : "SQLite", [&](const char* folder) {
        TResult result;
        if (ours) {
          TOurSide(folder, rows).Run(repetitions, result);
        } else {
          TSqliteSide(folder, rows).Run(repetitions, result);
        }
        return result;
      });
}

}  // namespace

int main() {
  const std::size_t rows = EnvCount("TUVARO_BENCH_FILTER_ROWS", 1000000);
  const std::size_t repetitions = std::max<std::size_t>(3, EnvCount("TUVARO_BENCH_REPETITIONS", 5));
  const std::vector<TRowValues> values = MakeRows(rows);
  std::printf("filters, %zu rows, %zu warm runs, %u cache bytes a side\n", rows, repetitions,
              kCacheBytes);
  tuvaro::bench::PrintRunConditions("before");
  const TResult sqlite = RunInProcess(false, values, repetitions);
  const TResult ours = RunInProcess(true, values, repetitions);
  tuvaro::bench::PrintRunConditions("after");
  for (int i = 0; i < kCases; ++i) {
    if (ours.counts[i] != sqlite.counts[i]) {
      std::printf("%s: ours counts %llu rows, SQLite %llu; nothing is timed\n", kCaseNames[i],
                  static_cast<unsigned long long>(ours.counts[i]),
                  static_cast<unsigned long long>(sqlite.counts[i]));
      return 1;
    }
  }
  std::printf("matching rows: %llu\n", static_cast<unsigned long long>(ours.counts[1]));
  for (int i : {0, 1}) {
    std::printf("%s: ours %.1f ns per row, SQLite %.1f ns per row\n", kCaseNames[i],
                ours.seconds[i] * 1e9 / static_cast<double>(rows),
                sqlite.seconds[i] * 1e9 / static_cast<double>(rows));
  }
  for (int i : {2, 3}) {
    std::printf("%s: ours %.3f ms, SQLite %.3f ms\n", kCaseNames[i], ours.seconds[i] * 1e3,
                sqlite.seconds[i] * 1e3);
  }
  for (int i : {0, 2, 3, 1}) {
    tuvaro::bench::PrintSpeedup(kCaseNames[i], "sqlite", sqlite.seconds[i] / ours.seconds[i]);
  }
  return 0;
}
