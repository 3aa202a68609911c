// Index trees side by side with SQLite: one million URL-like keys (30 to 80 bytes) in a unique
// case-insensitive index and a non-unique one; insert rate, exact finds, range counts and the
// deletion of 30 percent. Both write to a disk file in a private folder, SQLite in WAL mode with
// synchronous NORMAL, 1000 rows a transaction; our side writes its dirty pages and header at the
// same points. Both get the same page-cache budget.

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_tree.h"
#include "engine/tables/engine_library.h"
#include "tests/engine/storage/test_table_owner.h"

namespace {

using namespace tuvaro::engine;

constexpr uint8_t kUrlSize = 80;                   // declared string size
constexpr uint16_t kUniqueKeySize = kUrlSize + 2;  // flag byte, string and terminator
constexpr uint16_t kPlainKeySize = kUniqueKeySize + 4;
constexpr int kBatch = 1000;
constexpr uint32_t kCacheBytes = 512u << 20;

std::size_t KeyCount() {
  const char* text = std::getenv("TUVARO_BENCH_INDEX_KEYS");
  return text ? std::strtoul(text, nullptr, 10) : 1'000'000;
}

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
    if (seen.insert(url).second) urls.push_back(url);
  }
  return urls;
}

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Keys as the cursor builds them: flag byte 1, the zero-terminated string (upper-cased for the
// case-insensitive index) and, for the non-unique index, the record ID big-endian with the sign
// bit flipped.
void BuildKey(const std::string& url, bool upper, uint32_t record, uint8_t* key) {
  std::memset(key, 0, kPlainKeySize);
  key[0] = 1;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    key[1 + i] = static_cast<uint8_t>(upper && c >= 'a' && c <= 'z' ? c - 32 : c);
  }
  if (!upper) {
    const uint32_t id = record ^ 0x80000000u;
    for (int i = 0; i < 4; ++i) key[kUniqueKeySize + i] = static_cast<uint8_t>(id >> (24 - 8 * i));
  }
}

struct TTimes {
  double insert = 0, find = 0, count = 0, erase = 0;
  uint64_t checksum = 0;
};

TTimes RunEngine(const std::vector<std::string>& urls, const std::vector<std::size_t>& probes,
                 const std::vector<std::pair<std::string, std::string>>& ranges,
                 const std::string& folder) {
  InitializeEngine();
  TDataSession& session = GetEngine();
  session.SetDataBufferSize(kCacheBytes);
  testing::TTestTableOwner table(session);
  table.Table = folder + "/BENCH.IDX";
  table.Directory = folder;
  table.Fields = {{1, "URL", kTypeString, 0, kUrlSize + 1}};
  TIndexFile file(table);
  file.CreateFile();
  file.SetInternalPrimaryIndex(true);
  TIndexDescriptor unique;
  unique.SetName("IdxURL");
  unique.SetKeySize(kUniqueKeySize);
  unique.SetUnique(true);
  unique.SetCaseInsensitive(true);
  unique.SetFieldCount(1);
  unique.SetFieldNumber(0, 1);
  TIndexDescriptor plain = unique;
  plain.SetName("ByURL");
  plain.SetKeySize(kPlainKeySize);
  plain.SetUnique(false);
  plain.SetCaseInsensitive(false);
  TIndexContext byUnique;
  byUnique.ActiveIndex = file.AddSecondaryIndexDef(unique);
  TIndexContext byPlain;
  byPlain.ActiveIndex = file.AddSecondaryIndexDef(plain);
  const auto commit = [&] {
    file.WriteDirtyPages(false);
    file.WriteHeader(false);
  };

  TTimes times;
  uint8_t key[kPlainKeySize];
  times.insert = Seconds([&] {
    for (std::size_t i = 0; i < urls.size(); ++i) {
      BuildKey(urls[i], true, 0, key);
      if (FindExactIndexKey(file, byUnique, key)) std::abort();
      InsertIndexKey(file, byUnique, key, static_cast<uint32_t>(i + 1));
      BuildKey(urls[i], false, static_cast<uint32_t>(i + 1), key);
      InsertIndexKey(file, byPlain, key, static_cast<uint32_t>(i + 1));
      if ((i + 1) % kBatch == 0) commit();
    }
    commit();
  });
  times.find = Seconds([&] {
    for (std::size_t probe : probes) {
      BuildKey(urls[probe], true, 0, key);
      uint32_t record = 0;
      if (!FindExactIndexKey(file, byUnique, key, &record)) std::abort();
      times.checksum += record;
    }
  });
  uint8_t low[kPlainKeySize];
  uint8_t high[kPlainKeySize];
  times.count = Seconds([&] {
    for (const auto& [from, to] : ranges) {
      BuildKey(from, true, 0, low);
      BuildKey(to, true, 0, high);
      times.checksum += FindIndexKeyRange(file, byUnique, low, high).Count();
    }
  });
  times.erase = Seconds([&] {
    for (std::size_t i = 0; i < urls.size(); i += 10) {
      for (std::size_t j = i; j < i + 3 && j < urls.size(); ++j) {
        BuildKey(urls[j], true, 0, key);
        RemoveIndexKey(file, byUnique, key);
        BuildKey(urls[j], false, static_cast<uint32_t>(j + 1), key);
        RemoveIndexKey(file, byPlain, key);
        if ((j + 1) % kBatch == 0) commit();
      }
    }
    commit();
  });
  file.Close();
  FinalizeEngine();
  return times;
}

void Check(int result, sqlite3* db) {
  if (result != SQLITE_OK && result != SQLITE_DONE && result != SQLITE_ROW) {
    std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
    std::exit(1);
  }
}

TTimes RunSqlite(const std::vector<std::string>& urls, const std::vector<std::size_t>& probes,
                 const std::vector<std::pair<std::string, std::string>>& ranges,
                 const std::string& folder) {
  sqlite3* db = nullptr;
  Check(sqlite3_open((folder + "/bench.sqlite").c_str(), &db), db);
  const std::string setup =
      "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA cache_size=-" +
      std::to_string(kCacheBytes / 1024) +
      "; CREATE TABLE t(id INTEGER PRIMARY KEY, url TEXT COLLATE NOCASE UNIQUE);"
      " CREATE INDEX by_url ON t(url COLLATE BINARY);";
  Check(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), db);
  const auto prepare = [&](const char* sql) {
    sqlite3_stmt* statement = nullptr;
    Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
    return statement;
  };
  sqlite3_stmt* insert = prepare("INSERT INTO t(id, url) VALUES(?, ?)");
  sqlite3_stmt* find = prepare("SELECT id FROM t WHERE url = ?");
  sqlite3_stmt* count = prepare("SELECT count(*) FROM t WHERE url >= ? AND url <= ?");
  sqlite3_stmt* erase = prepare("DELETE FROM t WHERE url = ?");
  const auto exec = [&](const char* sql) {
    Check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), db);
  };

  TTimes times;
  times.insert = Seconds([&] {
    exec("BEGIN");
    for (std::size_t i = 0; i < urls.size(); ++i) {
      sqlite3_bind_int64(insert, 1, static_cast<int64_t>(i + 1));
      sqlite3_bind_text(insert, 2, urls[i].data(), static_cast<int>(urls[i].size()), SQLITE_STATIC);
      Check(sqlite3_step(insert), db);
      sqlite3_reset(insert);
      if ((i + 1) % kBatch == 0) exec("COMMIT; BEGIN");
    }
    exec("COMMIT");
  });
  exec("PRAGMA wal_checkpoint(TRUNCATE)");
  times.find = Seconds([&] {
    for (std::size_t probe : probes) {
      sqlite3_bind_text(find, 1, urls[probe].data(), static_cast<int>(urls[probe].size()),
                        SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) std::abort();
      times.checksum += static_cast<uint64_t>(sqlite3_column_int64(find, 0));
      sqlite3_reset(find);
    }
  });
  times.count = Seconds([&] {
    for (const auto& [from, to] : ranges) {
      sqlite3_bind_text(count, 1, from.data(), static_cast<int>(from.size()), SQLITE_STATIC);
      sqlite3_bind_text(count, 2, to.data(), static_cast<int>(to.size()), SQLITE_STATIC);
      Check(sqlite3_step(count), db);
      times.checksum += static_cast<uint64_t>(sqlite3_column_int64(count, 0));
      sqlite3_reset(count);
    }
  });
  times.erase = Seconds([&] {
    exec("BEGIN");
    for (std::size_t i = 0; i < urls.size(); i += 10) {
      for (std::size_t j = i; j < i + 3 && j < urls.size(); ++j) {
        sqlite3_bind_text(erase, 1, urls[j].data(), static_cast<int>(urls[j].size()),
                          SQLITE_STATIC);
        Check(sqlite3_step(erase), db);
        sqlite3_reset(erase);
        if ((j + 1) % kBatch == 0) exec("COMMIT; BEGIN");
      }
    }
    exec("COMMIT");
  });
  for (sqlite3_stmt* statement : {insert, find, count, erase}) sqlite3_finalize(statement);
  sqlite3_close(db);
  return times;
}

}  // namespace

int main() {
  const std::size_t keyCount = KeyCount();
  const std::vector<std::string> urls = MakeUrls(keyCount);
  std::mt19937 random(99);
  std::vector<std::size_t> probes(200'000);
  for (std::size_t& probe : probes) probe = random() % urls.size();
  // Case-insensitive ranges of one site name cut by up to two digits, such as
  // "http://www.garden12" .. "http://www.garden12~" (tens to hundreds of keys at 1 million).
  std::vector<std::pair<std::string, std::string>> ranges;
  for (int i = 0; i < 20'000; ++i) {
    const std::string& url = urls[random() % urls.size()];
    const std::string prefix = url.substr(0, url.find('.', 11) - random() % 3);
    ranges.emplace_back(prefix, prefix + "~");
  }

  char folderTemplate[] = "/tmp/tuvaro-bench-index-XXXXXX";
  const std::string folder = mkdtemp(folderTemplate);
  const TTimes ours = RunEngine(urls, probes, ranges, folder);
  const TTimes peer = RunSqlite(urls, probes, ranges, folder);
  std::system(("rm -rf '" + folder + "'").c_str());
  if (ours.checksum != peer.checksum) {
    std::fprintf(stderr, "results differ: %llu vs %llu\n",
                 static_cast<unsigned long long>(ours.checksum),
                 static_cast<unsigned long long>(peer.checksum));
    return 1;
  }

  const double n = static_cast<double>(keyCount);
  std::printf("keys %zu: insert %.0f/s (sqlite %.0f/s), 200k finds %.3f s (sqlite %.3f s),\n",
              keyCount, n / ours.insert, n / peer.insert, ours.find, peer.find);
  std::printf("20k range counts %.3f s (sqlite %.3f s), delete 30%% %.3f s (sqlite %.3f s)\n",
              ours.count, peer.count, ours.erase, peer.erase);
  std::printf("speedup index-insert vs sqlite: %.2f\n", peer.insert / ours.insert);
  std::printf("speedup index-delete vs sqlite: %.2f\n", peer.erase / ours.erase);
  std::printf("speedup index-count vs sqlite: %.2f\n", peer.count / ours.count);
  std::printf("speedup index-find vs sqlite: %.2f\n", peer.find / ours.find);
  return 0;
}
