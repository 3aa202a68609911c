// The program's partner table side by side with the same table in SQLite: appends with memos,
// URL lookups in mixed case, scans in URL order with and without memos, status changes that
// append to a memo, and deleting 30 percent. Ours goes through the cursors the program uses,
// exclusive as the program opens its table, each change written alone; SQLite gets url UNIQUE
// COLLATE NOCASE, the three other indexes and the memos as TEXT, each change committed alone.
//
// A lookup returns the row's ID and status on both sides (the status lies outside SQLite's URL
// index, so both read the row).
//
// Two durability pairs: ours as it runs against SQLite in WAL mode with locking_mode=EXCLUSIVE,
// synchronous=NORMAL (the headline); ours with every write flushed to disk against SQLite in WAL
// mode with synchronous=FULL. Ours writes its pages into the table files at each forced commit,
// and those of unforced commits at its checkpoints (when their writes pass a limit, or the reads
// after them pile up), so a step may leave its last ones to the next step's timer; SQLite's reach
// its database at a checkpoint, so each step that changes the table ends in one on SQLite's side,
// inside the timer. Both sides get the same page size and cache bytes,
// are warmed up, run in processes of their own, alternating which runs first, and must report the
// same checksum for every step of every run before its time counts. The URL-order scan is an
// index-only scan on SQLite's side (its URL index holds every column the scan returns).
//
// Every append, change and delete of the durable pair waits for the disk on both sides (about a
// millisecond each), so at 100,000 rows one run of it takes minutes; the durable pair works on a
// tenth of the rows (same work per row: a tenth of the lookups, changes and deletes as well). The
// warm-up of each pair, a run in a fresh process whose times are not kept, takes a tenth of that
// pair's rows. TUVARO_BENCH_PARTNER_ROWS sets the fast pair's rows (100,000),
// TUVARO_BENCH_PARTNER_DURABLE_ROWS the durable pair's (a tenth of those),
// TUVARO_BENCH_REPETITIONS the repetitions (3), --pairs=fast,durable the pairs.

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "engine/cursors/data_cursor.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/engine_library.h"
#include "platform/ascii_case.h"
#include "tests/engine/cursors/partner_table_definition.h"

namespace {

using namespace tuvaro::engine;
namespace partner = tuvaro::engine::partner;

// Cache bytes of each side. Ours: the record cache (the data buffer), per index in use (four and
// "Sys Deleted") a page cache of one 4 KB page per 8 KB of data buffer, and the BLOB block cache;
// SQLite gets their sum.
constexpr uint32_t kDataBufferBytes = 1u << 20;
constexpr uint32_t kBlobBufferBytes = 2u << 20;
constexpr uint32_t kIndexesInUse = 5;
constexpr uint32_t kIndexCacheBytes = kDataBufferBytes / 8192 * 4096;
constexpr uint32_t kCacheBytes =
    kDataBufferBytes + kIndexesInUse * kIndexCacheBytes + kBlobBufferBytes;

const char* const kSteps[] = {"append", "lookup", "scan", "scan-memos", "change", "delete"};
constexpr int kStepCount = 6;

struct TResult {
  std::array<double, kStepCount> seconds{};
  std::array<uint64_t, kStepCount> checksums{};
};

// --- The rows, the same on both sides ------------------------------------------------------

struct TRowValues {
  std::string url;
  std::string domain;
  std::string status;
  std::string title;
  uint16_t flags[3] = {0, 0, 0};
  uint16_t relevance = 0;
  std::array<std::string, 5> memos;  // empty: NULL
};

const char* const kStatuses[] = {"New", "Contacted", "Linked", "Declined", "Ignored"};
const uint16_t kMemoFields[] = {partner::kContact, partner::kEmailHistory, partner::kKeywords,
                                partner::kLinksPageDescription, partner::kNotes};
const char* const kMemoColumns[] = {"contact", "emailhistory", "keywords", "linkspagedescription",
                                    "notes"};

std::string Words(std::mt19937& random, std::size_t bytes) {
  static const char* const kWords[] = {"link",   "partner", "site", "page", "web",    "shop",
                                       "garden", "travel",  "news", "blog", "review", "offer"};
  std::string text;
  while (text.size() < bytes) {
    text += kWords[random() % 12];
    text += ' ';
  }
  text.resize(bytes);
  return text;
}

std::vector<TRowValues> MakeRows(std::size_t count) {
  std::mt19937 random(17);
  std::vector<TRowValues> rows(count);
  for (std::size_t i = 0; i < count; ++i) {
    TRowValues& row = rows[i];
    row.url = "http://www.site" + std::to_string(random() % 1000000) + "-" + std::to_string(i) +
              ".example/" + Words(random, random() % 40);
    std::replace(row.url.begin(), row.url.end(), ' ', '-');
    row.domain = "site" + std::to_string(random() % 5000) + ".example";
    row.status = kStatuses[random() % 5];
    row.title = Words(random, 10 + random() % 60);
    for (uint16_t& flag : row.flags) flag = static_cast<uint16_t>(random() % 2);
    row.relevance = static_cast<uint16_t>(random() % 101);
    for (std::string& memo : row.memos) {
      if (random() % 3 != 0) memo = Words(random, 50 + random() % (8 * 1024 - 50));
    }
  }
  return rows;
}

// A URL in another mix of cases.
std::string MixedCase(const std::string& url, std::size_t salt) {
  std::string mixed = url;
  for (std::size_t i = 0; i < mixed.size(); ++i) {
    if ((i + salt) % 3 == 0) mixed[i] = tuvaro::platform::AsciiUpper(mixed[i]);
  }
  return mixed;
}

struct TWorkload {
  std::vector<TRowValues> rows;
  std::vector<std::size_t> lookups;  // row indexes, 100,000 or as many as rows
  std::vector<std::size_t> changes;  // 10,000 or a tenth of the rows
  std::vector<std::size_t> deletes;  // 30 percent of the rows
  std::string historyLine = "2024-05-17 link request sent\r\n";
};

TWorkload MakeWorkload(std::size_t count) {
  TWorkload work;
  work.rows = MakeRows(count);
  std::mt19937 random(29);
  work.lookups.resize(std::min<std::size_t>(100000, count));
  for (std::size_t& row : work.lookups) row = random() % count;
  work.changes.resize(std::min<std::size_t>(10000, std::max<std::size_t>(1, count / 10)));
  for (std::size_t& row : work.changes) row = random() % count;
  std::vector<std::size_t> order(count);
  for (std::size_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), random);
  work.deletes.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count * 3 / 10));
  return work;
}

// FNV-1a over 8-byte words (the tail zero-padded): cheap enough that timing memos measures the
// reads, not the hash.
uint64_t Mix(uint64_t hash, const void* bytes, std::size_t count) {
  const auto* data = static_cast<const uint8_t*>(bytes);
  std::size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, data + i, 8);
    hash = (hash ^ word) * 1099511628211ull;
  }
  if (i < count) {
    uint64_t word = 0;
    std::memcpy(&word, data + i, count - i);
    hash = (hash ^ word) * 1099511628211ull;
  }
  return hash;
}

uint64_t MixText(uint64_t hash, std::string_view text) {
  const auto size = static_cast<uint32_t>(text.size());
  return Mix(Mix(hash, &size, sizeof size), text.data(), text.size());
}

constexpr uint64_t kHashStart = 1469598103934665603ull;

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// --- Ours ------------------------------------------------------------------------------------

class TOurSide {
 public:
  TOurSide(const std::string& folder, bool durable) {
    InitializeEngine();
    TDataSession& session = GetEngine();
    session.SetDataBufferSize(kDataBufferBytes);
    session.SetBlobBufferSize(kBlobBufferBytes);
    session.SetForceBufferFlush(durable);
    directory_ = session.OpenDirectory("Bench", folder, false);
    TDataCursor creator(*directory_);
    creator.SetTableName("DB-Bench.DAT");
    creator.SetExclusive(true);
    creator.CreateTable(partner::PartnerTableDefinition(), true, nullptr, {}, {}, false);
    cursor_ = std::make_unique<TDataCursor>(*directory_);
    cursor_->SetTableName("DB-Bench.DAT");
    cursor_->SetExclusive(true);
    cursor_->Open();
    image_.resize(cursor_->GetRecordSize());
    search_.resize(cursor_->GetRecordSize());
  }
  ~TOurSide() {
    cursor_.reset();
    FinalizeEngine();
  }

  TResult Run(const TWorkload& work) {
    TResult result;
    result.seconds[0] = Seconds([&] {
      for (const TRowValues& row : work.rows) Append(row);
    });
    result.checksums[0] = cursor_->GetRecordCount();
    result.seconds[1] = Seconds([&] {
      uint64_t hash = kHashStart;
      std::array<uint8_t, 256> status{};
      for (std::size_t i = 0; i < work.lookups.size(); ++i) {
        if (!Find(MixedCase(work.rows[work.lookups[i]].url, i))) continue;
        bool isNull = false;
        cursor_->GetFieldValue(partner::kStatus, cursor_->GetCurrentRecordBuffer(), isNull,
                               status.data());
        const uint32_t id = CurrentId();
        hash = MixText(Mix(hash, &id, sizeof id), reinterpret_cast<const char*>(status.data()));
      }
      result.checksums[1] = hash;
    });
    result.seconds[2] = Seconds([&] { result.checksums[2] = Scan(false); });
    result.seconds[3] = Seconds([&] { result.checksums[3] = Scan(true); });
    result.seconds[4] = Seconds([&] {
      for (std::size_t i = 0; i < work.changes.size(); ++i) {
        const TRowValues& row = work.rows[work.changes[i]];
        if (Find(row.url)) Change(kStatuses[i % 5], work.historyLine);
      }
    });
    result.checksums[4] = Scan(true);
    result.seconds[5] = Seconds([&] {
      for (std::size_t row : work.deletes) {
        if (Find(work.rows[row].url)) Delete();
      }
    });
    result.checksums[5] = Scan(true) + cursor_->GetRecordCount();
    return result;
  }

 private:
  void SetText(uint8_t* image, uint16_t field, const std::string& text) {
    std::array<uint8_t, 256> value{};
    std::memcpy(value.data(), text.data(), std::min<std::size_t>(text.size(), 250));
    cursor_->SetFieldValue(field, image, value.data(), false, false);
  }

  void SetWord(uint8_t* image, uint16_t field, uint16_t value) {
    cursor_->SetFieldValue(field, image, reinterpret_cast<const uint8_t*>(&value), false, false);
  }

  void PutMemo(uint8_t* image, uint16_t field, const std::string& text, bool append) {
    uint32_t size = 0;
    cursor_->OpenBlob(field, image, kBlobOpenReadWrite, false, false, size);
    cursor_->PutBlob(field, image, append ? size : 0, reinterpret_cast<const uint8_t*>(text.data()),
                     static_cast<uint32_t>(text.size()), false);
  }

  void Append(const TRowValues& row) {
    uint8_t* image = image_.data();
    cursor_->InitRecord(image);
    for (uint16_t field : {partner::kCrawlDate, partner::kLastEmailDate, partner::kLinkRequestDate,
                           partner::kLinksBackCheckDate}) {
      SetText(image, field, partner::kNeverTimestamp);
    }
    SetText(image, partner::kURL, row.url);
    SetText(image, partner::kDomain, row.domain);
    SetText(image, partner::kStatus, row.status);
    SetText(image, partner::kTitle, row.title);
    SetWord(image, partner::kIncludeInDirectory, row.flags[0]);
    SetWord(image, partner::kLinksBack, row.flags[1]);
    SetWord(image, partner::kLinksToCompetitors, row.flags[2]);
    SetWord(image, partner::kLinksBackCheckHTTPCode, 200);
    SetWord(image, partner::kRelevance, row.relevance);
    for (int m = 0; m < 5; ++m) {
      if (!row.memos[m].empty()) PutMemo(image, kMemoFields[m], row.memos[m], false);
    }
    cursor_->AppendRecord(image, true);
    cursor_->FreeAllBlobs(true);
  }

  bool Find(const std::string& url) {
    cursor_->InitRecord(search_.data());
    SetText(search_.data(), partner::kURL, url);
    return cursor_->FindKey(false, search_.data(), nullptr, 0, false, 0);
  }

  uint32_t CurrentId() {
    int32_t id = 0;
    bool isNull = false;
    cursor_->GetFieldValue(partner::kAutoInc, cursor_->GetCurrentRecordBuffer(), isNull,
                           reinterpret_cast<uint8_t*>(&id));
    return static_cast<uint32_t>(id);
  }

  uint64_t Scan(bool memos) {
    uint64_t hash = kHashStart;
    std::vector<uint8_t> bytes;
    std::array<uint8_t, 256> url{};
    cursor_->First();
    while (cursor_->GetNextRecord(image_.data()) == 0) {
      bool isNull = false;
      cursor_->GetFieldValue(partner::kURL, image_.data(), isNull, url.data());
      int32_t id = 0;
      cursor_->GetFieldValue(partner::kAutoInc, image_.data(), isNull,
                             reinterpret_cast<uint8_t*>(&id));
      hash = Mix(MixText(hash, reinterpret_cast<const char*>(url.data())), &id, sizeof id);
      if (!memos) continue;
      for (uint16_t field : kMemoFields) {
        cursor_->GetFieldValue(field, image_.data(), isNull, nullptr);
        if (isNull) {
          hash = MixText(hash, "");
          continue;
        }
        uint32_t size = 0;
        cursor_->OpenBlob(field, image_.data(), kBlobOpenRead, false, false, size);
        bytes.resize(size);
        uint32_t read = 0;
        cursor_->GetBlob(field, image_.data(), 0, bytes.data(), size, read, false);
        cursor_->FreeBlob(field, image_.data(), false);
        hash = MixText(hash, std::string_view(reinterpret_cast<char*>(bytes.data()), size));
      }
    }
    return hash;
  }

  void Change(const char* status, const std::string& line) {
    uint8_t* image = image_.data();
    cursor_->GetCurrentRecord(image, false);
    cursor_->GetCurrentRecord(image, true);
    SetText(image, partner::kStatus, status);
    PutMemo(image, partner::kEmailHistory, line, true);
    cursor_->ModifyRecord(image, true, true);
    cursor_->FreeAllBlobs(true);
  }

  void Delete() {
    cursor_->GetCurrentRecord(image_.data(), false);
    cursor_->DeleteRecord(image_.data(), true);
  }

  TDataDirectory* directory_ = nullptr;
  std::unique_ptr<TDataCursor> cursor_;
  std::vector<uint8_t> image_;
  std::vector<uint8_t> search_;
};

// --- SQLite ----------------------------------------------------------------------------------

class TSqliteSide {
 public:
  TSqliteSide(const std::string& folder, bool durable) {
    sqlite3_open((folder + "/bench.sqlite").c_str(), &db_);
    Exec(tuvaro::bench::SqlitePairedSettings(durable, kCacheBytes));
    for (const char* statement : tuvaro::bench::kSqlitePartnerTableStatements) Exec(statement);
    insert_ = Prepare(
        "INSERT INTO partners (contact, crawldate, domain, emailhistory, includeindirectory, "
        "keywords, lastemaildate, linkrequestdate, linksback, linksbackcheckdate, "
        "linksbackcheckhttpcode, linkspagedescription, linkstocompetitors, notes, relevance, "
        "status, title, url) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?2, ?2, ?7, ?2, 200, ?8, ?9, ?10, "
        "?11, ?12, ?13, ?14)");
    // A lookup reads the partner's row, as ours reads the record: the status is not in the index.
    find_ = Prepare("SELECT autoinc, status FROM partners WHERE url = ?1");
    scan_ = Prepare("SELECT autoinc, url FROM partners ORDER BY url");
    scanMemos_ = Prepare(
        "SELECT autoinc, url, contact, emailhistory, keywords, linkspagedescription, notes "
        "FROM partners ORDER BY url");
    change_ = Prepare(
        "UPDATE partners SET status = ?1, emailhistory = coalesce(emailhistory, '') || ?2 "
        "WHERE url = ?3");
    delete_ = Prepare("DELETE FROM partners WHERE url = ?1");
  }
  ~TSqliteSide() {
    for (sqlite3_stmt* statement : {insert_, find_, scan_, scanMemos_, change_, delete_}) {
      sqlite3_finalize(statement);
    }
    sqlite3_close(db_);
  }

  TResult Run(const TWorkload& work) {
    TResult result;
    result.seconds[0] = Seconds([&] {
      for (const TRowValues& row : work.rows) Append(row);
      Checkpoint();
    });
    result.checksums[0] = Count();
    result.seconds[1] = Seconds([&] {
      uint64_t hash = kHashStart;
      for (std::size_t i = 0; i < work.lookups.size(); ++i) {
        sqlite3_bind_text(find_, 1, MixedCase(work.rows[work.lookups[i]].url, i).c_str(), -1,
                          SQLITE_TRANSIENT);
        if (sqlite3_step(find_) == SQLITE_ROW) {
          const auto id = static_cast<uint32_t>(sqlite3_column_int64(find_, 0));
          hash = MixText(Mix(hash, &id, sizeof id),
                         reinterpret_cast<const char*>(sqlite3_column_text(find_, 1)));
        }
        sqlite3_reset(find_);
      }
      result.checksums[1] = hash;
    });
    result.seconds[2] = Seconds([&] { result.checksums[2] = Scan(false); });
    result.seconds[3] = Seconds([&] { result.checksums[3] = Scan(true); });
    result.seconds[4] = Seconds([&] {
      for (std::size_t i = 0; i < work.changes.size(); ++i) {
        sqlite3_bind_text(change_, 1, kStatuses[i % 5], -1, SQLITE_STATIC);
        sqlite3_bind_text(change_, 2, work.historyLine.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(change_, 3, work.rows[work.changes[i]].url.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(change_);
        sqlite3_reset(change_);
      }
      Checkpoint();
    });
    result.checksums[4] = Scan(true);
    result.seconds[5] = Seconds([&] {
      for (std::size_t row : work.deletes) {
        sqlite3_bind_text(delete_, 1, work.rows[row].url.c_str(), -1, SQLITE_STATIC);
        sqlite3_step(delete_);
        sqlite3_reset(delete_);
      }
      Checkpoint();
    });
    result.checksums[5] = Scan(true) + Count();
    return result;
  }

 private:
  void Exec(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }
  // Writes the WAL's pages into the database, as ours writes its pages into the table files.
  void Checkpoint() { Exec("PRAGMA wal_checkpoint(TRUNCATE)"); }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db_));
      std::exit(1);
    }
    return statement;
  }

  void BindMemo(int column, const std::string& memo) {
    if (memo.empty()) {
      sqlite3_bind_null(insert_, column);
    } else {
      sqlite3_bind_text(insert_, column, memo.data(), static_cast<int>(memo.size()), SQLITE_STATIC);
    }
  }

  void Append(const TRowValues& row) {
    BindMemo(1, row.memos[0]);
    sqlite3_bind_text(insert_, 2, partner::kNeverTimestamp.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_, 3, row.domain.c_str(), -1, SQLITE_STATIC);
    BindMemo(4, row.memos[1]);
    sqlite3_bind_int(insert_, 5, row.flags[0]);
    BindMemo(6, row.memos[2]);
    sqlite3_bind_int(insert_, 7, row.flags[1]);
    BindMemo(8, row.memos[3]);
    sqlite3_bind_int(insert_, 9, row.flags[2]);
    BindMemo(10, row.memos[4]);
    sqlite3_bind_int(insert_, 11, row.relevance);
    sqlite3_bind_text(insert_, 12, row.status.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_, 13, row.title.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_text(insert_, 14, row.url.c_str(), -1, SQLITE_STATIC);
    sqlite3_step(insert_);
    sqlite3_reset(insert_);
  }

  uint64_t Count() {
    sqlite3_stmt* count = Prepare("SELECT count(*) FROM partners");
    sqlite3_step(count);
    const auto rows = static_cast<uint64_t>(sqlite3_column_int64(count, 0));
    sqlite3_finalize(count);
    return rows;
  }

  uint64_t Scan(bool memos) {
    sqlite3_stmt* scan = memos ? scanMemos_ : scan_;
    uint64_t hash = kHashStart;
    while (sqlite3_step(scan) == SQLITE_ROW) {
      const auto id = static_cast<int32_t>(sqlite3_column_int(scan, 0));
      hash = Mix(MixText(hash, reinterpret_cast<const char*>(sqlite3_column_text(scan, 1))), &id,
                 sizeof id);
      if (!memos) continue;
      for (int column = 2; column < 7; ++column) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(scan, column));
        hash = MixText(hash, text == nullptr
                                 ? std::string_view()
                                 : std::string_view(text, sqlite3_column_bytes(scan, column)));
      }
    }
    sqlite3_reset(scan);
    return hash;
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* find_ = nullptr;
  sqlite3_stmt* scan_ = nullptr;
  sqlite3_stmt* scanMemos_ = nullptr;
  sqlite3_stmt* change_ = nullptr;
  sqlite3_stmt* delete_ = nullptr;
};

// --- Runs ------------------------------------------------------------------------------------

TResult RunInProcess(bool ours, bool durable, const TWorkload& work) {
  return tuvaro::bench::RunInOwnProcess<TResult>(
      ours ? "engine" : "SQLite", [&](const char* folder) {
        return ours ? TOurSide(folder, durable).Run(work) : TSqliteSide(folder, durable).Run(work);
      });
}

std::size_t EnvCount(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::max<std::size_t>(1, std::strtoul(text, nullptr, 10)) : fallback;
}

// The step whose checksums differ, or kStepCount when every step agrees.
int FirstDifference(const TResult& ours, const TResult& sqlite) {
  for (int step = 0; step < kStepCount; ++step) {
    if (ours.checksums[step] != sqlite.checksums[step]) return step;
  }
  return kStepCount;
}

// Runs both sides of one durability pair on `rows` rows; false when their checksums differ.
bool RunPair(const char* label, bool durable, std::size_t rows, std::size_t repetitions,
             bool headline) {
  std::array<std::vector<double>, kStepCount> ratios;
  std::array<std::vector<double>, kStepCount> ourSeconds;
  std::array<std::vector<double>, kStepCount> peerSeconds;
  std::vector<double> totals;
  std::printf("%s pair: %zu rows\n", label, rows);
  // A warm-up on each side, on fewer rows (each run is a fresh process: it warms the files the
  // processes load, not a cache of the run); their results must agree too.
  const int warmUpDifference = [&] {
    const TWorkload warmUp = MakeWorkload(std::max<std::size_t>(rows / 10, 1));
    return FirstDifference(RunInProcess(true, durable, warmUp),
                           RunInProcess(false, durable, warmUp));
  }();
  const TWorkload work = MakeWorkload(rows);
  if (warmUpDifference != kStepCount) {
    std::printf("%s: the %s step's results differ; nothing is timed\n", label,
                kSteps[warmUpDifference]);
    return false;
  }
  for (std::size_t repetition = 0; repetition < repetitions; ++repetition) {
    const bool oursFirst = repetition % 2 == 0;
    TResult ours;
    TResult sqlite;
    if (oursFirst) {
      ours = RunInProcess(true, durable, work);
      sqlite = RunInProcess(false, durable, work);
    } else {
      sqlite = RunInProcess(false, durable, work);
      ours = RunInProcess(true, durable, work);
    }
    const int difference = FirstDifference(ours, sqlite);
    if (difference != kStepCount) {
      std::printf("%s: the %s step's results differ; nothing is timed\n", label,
                  kSteps[difference]);
      return false;
    }
    double ourTotal = 0;
    double peerTotal = 0;
    for (int step = 0; step < kStepCount; ++step) {
      ratios[step].push_back(sqlite.seconds[step] / ours.seconds[step]);
      ourSeconds[step].push_back(ours.seconds[step]);
      peerSeconds[step].push_back(sqlite.seconds[step]);
      ourTotal += ours.seconds[step];
      peerTotal += sqlite.seconds[step];
    }
    totals.push_back(peerTotal / ourTotal);
  }
  for (int step = 0; step < kStepCount; ++step) {
    std::printf("  %-24s ours %9.1f ms, sqlite %9.1f ms (medians)\n", kSteps[step],
                1e3 * tuvaro::bench::Median(ourSeconds[step]),
                1e3 * tuvaro::bench::Median(peerSeconds[step]));
  }
  for (int step = 0; step < kStepCount; ++step) {
    // SQLite answers the scan in URL order from its URL index alone (it holds URL and row id).
    std::printf("speedup %s %s vs sqlite%s: %.2f\n", label, kSteps[step],
                step == 2 ? " index-only scan" : "", tuvaro::bench::Median(ratios[step]));
  }
  if (headline) {
    std::printf("speedup partner-workload vs sqlite: %.2f\n", tuvaro::bench::Median(totals));
  } else {
    std::printf("speedup %s partner-workload vs sqlite: %.2f\n", label,
                tuvaro::bench::Median(totals));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string pairs = "fast,durable";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument.rfind("--pairs=", 0) == 0) pairs = argument.substr(8);
  }
  const std::size_t rows = EnvCount("TUVARO_BENCH_PARTNER_ROWS", 100000);
  const std::size_t durableRows =
      EnvCount("TUVARO_BENCH_PARTNER_DURABLE_ROWS", std::max<std::size_t>(rows / 10, 1));
  const std::size_t repetitions = std::max<std::size_t>(3, EnvCount("TUVARO_BENCH_REPETITIONS", 3));
  std::printf("partner table, %zu repetitions, %u cache bytes a side\n", repetitions, kCacheBytes);
  tuvaro::bench::PrintRunConditions("before");
  bool same = true;
  // The durable pair first, so that the headline of the fast pair is printed last.
  if (pairs.find("durable") != std::string::npos) {
    same = RunPair("durable", true, durableRows, repetitions, false) && same;
  }
  if (pairs.find("fast") != std::string::npos) {
    same = RunPair("fast", false, rows, repetitions, true) && same;
  }
  tuvaro::bench::PrintRunConditions("after");
  return same ? 0 : 1;
}
