// The partner list at 100,000 partners as the user works it, side by side with the same work done
// the way a Qt developer would do it over SQLite. Ours: the program's own partner list (its
// database, table, data source and grid model), the list filters and the partner Locate, offscreen.
// The peer: a QSqlTableModel over an SQLite table with the same rows and fields, url UNIQUE COLLATE
// NOCASE, the same three other indexes and an index for each order it is sorted by, its filters
// and orders set on the model, the link count from a COUNT(*) with the same condition when the
// filter changes (as the window counts then), a clicked row read through the model, a Locate as a
// prepared query on the URL, and edits written as the field changes (OnFieldChange).
//
// The steps: open and first screen; the first sort after opening (Status, as a header click sorts:
// by that column alone), Relevance as the menu sorts (descending), and later header sorts (Link
// Text, URL); ties in URL order on both sides; each filter (Status = Undecided, LinksBack = true),
// a search that matches nothing, a search for a word that URLs, link texts and contacts hold (the
// list's LIKE over those three fields, the contact a memo on ours' side, TEXT on SQLite's), the
// filter off, a row click, a Locate; the first edit after
// opening and later edits (Post); a filter after an edit, the filter off after an edit and a
// search, and the first sort after that reload; and, in processes of their own, the open with the
// files dropped from the system's page cache (where the system lets them go). Each list step ends
// with the first screen of rows read from the model; every step gives a checksum of what it
// showed, and the sides must agree on every step before any time counts. Memory: the process's
// high-water mark (with the file pages it maps), and the grid's memory (see TResult).
//
// Durability: ours as the program runs it (the table held exclusively, each commit forced to disk)
// against SQLite in WAL mode with locking_mode=EXCLUSIVE, synchronous=FULL, reading through a
// memory mapping as ours does; 4 KB pages. Ours has written an edited record into its table file
// when its Post returns; SQLite cannot checkpoint its WAL inside an edit step, as the model keeps
// its select open (a checkpoint then fails as locked), so its edits reach the database at its own
// automatic checkpoints. Ours' side file lives with its table, so SQLite keeps its WAL file between
// sessions (SQLITE_FCNTL_PERSIST_WAL) rather than creating it, and syncing its folder, in the
// first edit after the open. The peer takes the link count from a COUNT(*) only when the model's
// select has not reached the end of the rows; otherwise the model's row count is the count, as a
// Qt developer reads it. Cache bytes: ours keeps its engine
// caches and every row's grid values in memory, so SQLite's page cache gets the engine caches'
// bytes plus the grid memory ours' warm-up run holds after opening. Each side runs in a process of
// its own, the side that runs first alternating, after a warm-up run of each.
// TUVARO_BENCH_GRID_ROWS sets the rows (100,000), TUVARO_BENCH_REPETITIONS the repetitions (3).
//
// With --search-path, the list's search alone, in one process of ours, over the same rows with a
// Cyrillic link text in capitals in one partner of three: choosing "List last search results" as
// the grid panel does (what the choice reads, closes, reopens and reloads included) for an ASCII
// term, for the Cyrillic term in lower case and for a term only the partner last in the list's
// order holds, against the peer of the ASCII filter text alone set on the table (the list's LIKE
// over its three fields); each from the list showing every partner, with the first screen read.
// And, on a list opened anew each repetition: the first search after opening (the Cyrillic term,
// a scan of the records), the second (the ASCII term after it, which fills the engine's store of
// texts as it scans), then the first status filter after that search (Undecided). The ASCII
// and the one-partner searches must show what their filters alone show; the Cyrillic one every
// partner of the Cyrillic third; the status filter every Undecided partner.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QVariant>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench/bench_support.h"
#include "core/base/constants.h"
#include "core/project/project.h"
#include "dataset/dataset.h"
#include "dataset/field.h"
#include "dataset/variant.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_session.h"
#include "dataset/vdb_table.h"
#include "partners/my_database_utilities.h"
#include "partners/partner_list_filters.h"
#include "tools/partner_project/sample_partners.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"

namespace {

using tuvaro::partners::TListFilterChoice;
using tuvaro::ui::TPartnerGridModel;

constexpr char kOurTable[] = "DB-Bench.DAT";
constexpr char kSqliteFile[] = "bench.sqlite";
constexpr char kPeer[] = "qt-sqlite";
// Ours' engine caches (the session's defaults): the 16 KB record cache, per index in use (four
// and "Sys Deleted") two 4 KB pages, and the 32 KB BLOB block cache.
constexpr int kEngineCacheKilobytes = 16 + 5 * 8 + 32;
constexpr int kScreenRows = 40;
constexpr int kClicks = 20;
constexpr int kLocates = 20;
constexpr int kEdits = 5;
constexpr char kNoMatchTerm[] = "zq-no-such-partner";
// In about a quarter of the link texts, and in the URLs and contacts of a few partners.
constexpr char kSearchTerm[] = "travel";

enum TStep {
  kOpen,
  kSortFirst,
  kSortRelevance,
  kSortLinkText,
  kSortURL,
  kFilterUndecided,
  kFilterLinksBack,
  kSearchNoMatch,
  kSearchWord,
  kFilterOff,
  kRowClick,
  kLocate,
  kFirstEdit,
  kEdit,
  kFilterAfterEdit,
  kFilterOffAfterEdit,
  kSortAfterReload,
  kOpenCold,
  kStepCount
};
const char* const kStepNames[kStepCount] = {"open+first screen",
                                            "first sort Status",
                                            "sort Relevance (menu)",
                                            "sort Link Text",
                                            "sort URL",
                                            "filter Undecided",
                                            "filter LinksBack",
                                            "search no match",
                                            "search a word (3 fields)",
                                            "filter off",
                                            "row click",
                                            "Locate",
                                            "first edit after open",
                                            "edit (Post)",
                                            "filter after edit",
                                            "filter off after edit+search",
                                            "first sort after reload",
                                            "open, page cache dropped"};
// What the open with the page cache dropped gives when the system kept the files' pages.
constexpr double kCacheNotDropped = -2;

struct TResult {
  std::array<double, kStepCount> ms{};
  std::array<uint64_t, kStepCount> checksums{};
  double peakMB = 0;
  double baseMB = 0;
  // The grid's memory: anonymous resident bytes (heap and stacks: the rows the side keeps, its
  // caches, Qt's and SQLite's allocations) at the end of each step, the largest, and before the
  // side opened anything. File pages (the data file's read-only mapping, the libraries) are the
  // system's page cache shared with every reader, and are left out on both sides.
  double anonPeakMB = 0;
  double anonBaseMB = 0;
  // The anonymous bytes the open added: what the side keeps of every row.
  double openMB = 0;
};

// ---- The rows, the same on both sides ----

// The rows a Locate looks for, by their URLs.
std::vector<std::string> LocatedURLs(int count) {
  std::vector<int> wanted;
  for (int locate = 0; locate < kLocates; ++locate) wanted.push_back((locate * 4999 + 7) % count);
  std::vector<std::string> urls(wanted.size());
  tuvaro::sample::ForEachSamplePartner(count,
                                       [&](int i, const tuvaro::sample::TSamplePartner& row) {
                                         for (std::size_t at = 0; at < wanted.size(); ++at) {
                                           if (wanted[at] == i) urls[at] = row.url;
                                         }
                                       });
  return urls;
}

// The relevance the edits write: other values in each repetition, the same on both sides.
int EditedRelevance(int repetition, int edit) { return (repetition * 7 + edit * 13 + 1) % 101; }

int RowCountSetting() {
  const char* text = std::getenv("TUVARO_BENCH_GRID_ROWS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 100000;
}

int RepetitionsSetting() {
  const char* text = std::getenv("TUVARO_BENCH_REPETITIONS");
  return text != nullptr && std::atoi(text) >= 3 ? std::atoi(text) : 3;
}

// ---- What both sides show, hashed the same way ----

uint64_t Mix(uint64_t hash, std::string_view text) {
  for (const char c : text) hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
  return (hash ^ 0xff) * 1099511628211ull;
}
constexpr uint64_t kHashStart = 1469598103934665603ull;

// The grid's columns as both sides name them: our field, the peer's column.
struct TGridColumn {
  const char* Field;
  const char* Column;
  bool Flag;
};
const std::array<TGridColumn, 8> kGridColumns{
    {{"Relevance", "relevance", false},
     {"URL", "url", false},
     {"LinksPageLinkText", "linkspagelinktext", false},
     {"Status", "status", false},
     {"LinksBack", "linksback", true},
     {"IncludeInDirectory", "includeindirectory", true},
     {"LinksPageCategory", "linkspagecategory", false},
     {"LinksPageSubCategory", "linkspagesubcategory", false}}};

// Every field of a partner that the record editor shows, as both sides name them.
const std::array<const char*, 14> kRecordFields{"URL",
                                                "Domain",
                                                "Title",
                                                "Status",
                                                "Relevance",
                                                "LinksBack",
                                                "IncludeInDirectory",
                                                "LinksToCompetitors",
                                                "LinksPageCategory",
                                                "LinksPageSubCategory",
                                                "LinksPageLinkText",
                                                "CrawlDate",
                                                "Contact",
                                                "Notes"};

std::string Lower(const char* name) { return QString::fromUtf8(name).toLower().toStdString(); }

// A size line of /proc/self/status in megabytes.
double StatusMegabytes(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) / 1024.0;
  }
  return 0;
}

// The largest anonymous resident size seen at the end of a step.
double anonymousPeakMB = 0;

template <class Work>
double Milliseconds(Work&& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  anonymousPeakMB = std::max(anonymousPeakMB, StatusMegabytes("RssAnon:"));
  return ms;
}

// Writes the files of `folder` to disk and asks the system to drop their pages from its cache;
// false when a quarter or more of their pages stayed (a system that keeps them, such as a folder
// in memory), so that no cold figure is taken from warm files.
bool DropPageCache(const std::string& folder) {
  const long pageSize = sysconf(_SC_PAGESIZE);
  std::size_t pages = 0;
  std::size_t resident = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file() || entry.file_size() == 0) continue;
    const int file = open(entry.path().c_str(), O_RDONLY);
    if (file < 0) return false;
    fdatasync(file);
    const bool advised = posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED) == 0;
    const std::size_t size = entry.file_size();
    void* mapping = advised ? mmap(nullptr, size, PROT_READ, MAP_SHARED, file, 0) : MAP_FAILED;
    close(file);
    if (mapping == MAP_FAILED) return false;
    std::vector<unsigned char> inCore((size + pageSize - 1) / pageSize);
    const bool known = mincore(mapping, size, inCore.data()) == 0;
    munmap(mapping, size);
    if (!known) return false;
    pages += inCore.size();
    for (const unsigned char page : inCore) resident += page & 1;
  }
  return pages > 0 && resident * 4 < pages;
}

// Reads the files of `folder` through, so that the warm runs after a cold open find them in the
// page cache again, as the warm runs before it did.
void WarmPageCache(const std::string& folder) {
  std::vector<char> buffer(1 << 20);
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const int file = open(entry.path().c_str(), O_RDONLY);
    if (file < 0) continue;
    while (read(file, buffer.data(), buffer.size()) > 0) {
    }
    close(file);
  }
}

// The open alone (`open` returns its checksum), timed with the files of `folder` out of the
// system's page cache; no figure when they would not leave it.
template <class Open>
TResult OpenCold(const std::string& folder, Open&& open) {
  TResult result;
  if (!DropPageCache(folder)) {
    result.ms[kOpenCold] = kCacheNotDropped;
    return result;
  }
  result.ms[kOpenCold] = Milliseconds([&] { result.checksums[kOpenCold] = open(); });
  return result;
}

// ---- Ours ----

class TOurSide {
 public:
  explicit TOurSide(const std::string& folder) : folder_(folder) {}

  TResult Run(const std::vector<std::string>& located, int repetition) {
    TResult result;
    result.baseMB = StatusMegabytes("VmRSS:");
    result.anonBaseMB = StatusMegabytes("RssAnon:");
    result.ms[kOpen] = Milliseconds([&] { result.checksums[kOpen] = Open(); });
    result.openMB = StatusMegabytes("RssAnon:") - result.anonBaseMB;
    const std::pair<TStep, tuvaro::ui::TGridSortKey> sorts[] = {
        {kSortFirst, {tuvaro::ui::kStatusColumn, Qt::AscendingOrder}},
        {kSortRelevance, {tuvaro::ui::kRelevanceColumn, Qt::DescendingOrder}},
        {kSortLinkText, {tuvaro::ui::kLinkTextColumn, Qt::AscendingOrder}},
        {kSortURL, {tuvaro::ui::kURLColumn, Qt::AscendingOrder}}};
    for (const auto& [step, key] : sorts) Sort(result, step, key);
    const std::tuple<TStep, TListFilterChoice, const char*> filters[] = {
        {kFilterUndecided, TListFilterChoice::kUndecided, kNoMatchTerm},
        {kFilterLinksBack, TListFilterChoice::kLinksBack, kNoMatchTerm},
        {kSearchNoMatch, TListFilterChoice::kLastSearchResults, kNoMatchTerm},
        {kSearchWord, TListFilterChoice::kLastSearchResults, kSearchTerm},
        {kFilterOff, TListFilterChoice::kAll, kNoMatchTerm}};
    for (const auto& [step, item, term] : filters) Filter(result, step, item, term);
    uint64_t hash = kHashStart;
    result.ms[kRowClick] = Milliseconds([&] {
                             for (int click = 0; click < kClicks; ++click) {
                               if (!model_->GoToRow(5 + click)) Fail("row click");
                               hash = CurrentRecord(hash);
                             }
                           }) /
                           kClicks;
    result.checksums[kRowClick] = hash;
    hash = kHashStart;
    result.ms[kLocate] = Milliseconds([&] {
                           for (int locate = 0; locate < kLocates; ++locate) {
                             list_->LocatePartner(located[static_cast<std::size_t>(locate)]);
                             hash = CurrentRecord(hash);
                           }
                         }) /
                         kLocates;
    result.checksums[kLocate] = hash;
    // The first change after opening, then later ones.
    result.ms[kFirstEdit] = Milliseconds(
        [&] { result.checksums[kFirstEdit] = Edit(3, EditedRelevance(repetition, 0)); });
    hash = kHashStart;
    result.ms[kEdit] = Milliseconds([&] {
                         for (int edit = 1; edit <= kEdits; ++edit)
                           hash = hash * 31 + Edit(3 + edit, EditedRelevance(repetition, edit));
                       }) /
                       kEdits;
    result.checksums[kEdit] = hash;
    Edit(0, EditedRelevance(repetition, kEdits + 1));
    Filter(result, kFilterAfterEdit, TListFilterChoice::kUndecided);
    Edit(0, EditedRelevance(repetition, kEdits + 2));
    SetListFilter(ListFilterText(TListFilterChoice::kLastSearchResults));
    Filter(result, kFilterOffAfterEdit, TListFilterChoice::kAll);
    Sort(result, kSortAfterReload, {tuvaro::ui::kStatusColumn, Qt::AscendingOrder});
    result.peakMB = StatusMegabytes("VmHWM:");
    result.anonPeakMB = anonymousPeakMB;
    list_.reset();
    return result;
  }

  // The open alone, with the project's files out of the system's page cache.
  TResult RunCold() {
    TResult result = OpenCold(folder_, [this] { return Open(); });
    list_.reset();
    return result;
  }

 private:
  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "ours: %s failed\n", what);
    std::exit(1);
  }

  uint64_t Open() {
    list_ = std::make_unique<tuvaro::ui::TPartnerList>(nullptr);
    if (!list_->ConnectTo(folder_ + "/" + kOurTable)) Fail("connect");
    if (!tuvaro::partners::DefineProjectTable(list_->ListTable())) Fail("define");
    list_->OpenListTable();
    model_ = list_->ListGridModel();
    return FirstScreen();
  }

  // As the grid's header click (one column) and the menu's Relevance sort set the order.
  void Sort(TResult& result, TStep step, tuvaro::ui::TGridSortKey key) {
    result.ms[step] = Milliseconds([&] {
      model_->SetSortKeys({key});
      result.checksums[step] = FirstScreen();
    });
  }

  // As the window changes the list filter: it first writes a pending edit of the focused partner.
  void Filter(TResult& result, TStep step, TListFilterChoice item,
              const char* searchTerm = kNoMatchTerm) {
    result.ms[step] = Milliseconds([&] {
      list_->PostPendingEdit();
      SetListFilter(ListFilterText(item, searchTerm));
      result.checksums[step] = FirstScreen();
    });
  }

  static std::string ListFilterText(TListFilterChoice item, const char* searchTerm = kNoMatchTerm) {
    const std::string term = searchTerm;
    return tuvaro::partners::ListFilterFor(item, "20260101000000", &term).Text;
  }

  // Changes the relevance of the partner of `row` and writes it as the window does (posted, and
  // the partner kept in editing, as the record editor leaves it); the hash of what the grid then
  // shows for it.
  uint64_t Edit(int row, int relevance) {
    if (!model_->GoToRow(row)) Fail("edit row");
    tuvaro::dataset::TDataSet& table = *list_->ListTable();
    table.Edit();
    table.FieldByName("Relevance").SetAsInteger(relevance);
    list_->PostPendingEdit();
    if (table.State() != tuvaro::dataset::TDataSetState::dsEdit) Fail("edit");
    return Mix(kHashStart,
               model_->data(model_->index(row, tuvaro::ui::kRelevanceColumn), Qt::EditRole)
                   .toString()
                   .toStdString());
  }

  // As the window sets a list filter.
  void SetListFilter(const std::string& filter) {
    tuvaro::dataset::TDataSet& table = *list_->ListTable();
    table.SetFilterOptions(tuvaro::dataset::foCaseInsensitive);
    table.SetFilterText(filter);
    table.SetFiltered(true);
  }

  uint64_t FirstScreen() {
    TPartnerGridModel* model = list_->ListGridModel();
    uint64_t hash = Mix(kHashStart, std::to_string(model->rowCount()));
    const int shown = std::min(kScreenRows, model->rowCount());
    for (int row = 0; row < shown; ++row) {
      for (int column = 0; column < static_cast<int>(kGridColumns.size()); ++column) {
        const QModelIndex cell = model->index(row, column);
        const QString text =
            kGridColumns[static_cast<std::size_t>(column)].Flag
                ? QString::number(model->data(cell, Qt::CheckStateRole).toInt() == Qt::Checked)
                : model->data(cell, Qt::EditRole).toString();
        hash = Mix(hash, text.toStdString());
      }
    }
    return hash;
  }

  uint64_t CurrentRecord(uint64_t hash) {
    tuvaro::dataset::TDataSet& table = *list_->ListTable();
    for (const char* name : kRecordFields) {
      const tuvaro::dataset::TField& field = table.FieldByName(name);
      hash = Mix(hash, field.DataType() == tuvaro::dataset::TFieldType::ftBoolean
                           ? (field.AsBoolean() ? "1" : "0")
                           : field.AsString());
    }
    return hash;
  }

  std::string folder_;
  std::unique_ptr<tuvaro::ui::TPartnerList> list_;
  TPartnerGridModel* model_ = nullptr;
};

// ---- Qt over SQLite ----

// Keeps the database's WAL file when the connection closes, so that the next session's first
// write finds it (a WAL is made once, as ours' side file is).
void KeepWalFile(const QSqlDatabase& database) {
  const QVariant handle = database.driver()->handle();
  if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0) {
    std::fprintf(stderr, "qt-sqlite: no SQLite handle\n");
    std::exit(1);
  }
  int keep = 1;
  sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
  if (sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &keep) != SQLITE_OK) {
    std::fprintf(stderr, "qt-sqlite: the WAL file cannot be kept\n");
    std::exit(1);
  }
}

// The table model with a second order key, as a Qt developer adds one to QSqlTableModel.
class TPartnerSqlModel : public QSqlTableModel {
 public:
  using QSqlTableModel::QSqlTableModel;
  // Ties in URL order, as ours puts them in its table's (URL) order.
  void SetOrder(const QString& column, bool text, bool descending = false) {
    order_ = "ORDER BY " + column + (text ? " COLLATE NOCASE" : "") + (descending ? " DESC" : "") +
             ", url COLLATE NOCASE";
  }

 protected:
  QString orderByClause() const override { return order_; }

 private:
  QString order_;
};

class TQtSide {
 public:
  TQtSide(const std::string& folder, int cacheKilobytes)
      : folder_(folder), cacheKilobytes_(cacheKilobytes) {}

  TResult Run(const std::vector<std::string>& located, int repetition) {
    TResult result;
    result.baseMB = StatusMegabytes("VmRSS:");
    result.anonBaseMB = StatusMegabytes("RssAnon:");
    result.ms[kOpen] = Milliseconds([&] { result.checksums[kOpen] = Open(); });
    result.openMB = StatusMegabytes("RssAnon:") - result.anonBaseMB;
    const std::pair<TStep, TOrder> sorts[] = {{kSortFirst, {"status", true, false}},
                                              {kSortRelevance, {"relevance", false, true}},
                                              {kSortLinkText, {"linkspagelinktext", true, false}},
                                              {kSortURL, {"url", true, false}}};
    for (const auto& [step, order] : sorts) Sort(result, step, order);
    const std::pair<TStep, std::string> filters[] = {{kFilterUndecided, kUndecided},
                                                     {kFilterLinksBack, "linksback = 1"},
                                                     {kSearchNoMatch, NoMatch()},
                                                     {kSearchWord, Search(kSearchTerm)},
                                                     {kFilterOff, ""}};
    for (const auto& [step, filter] : filters) Filter(result, step, filter);
    uint64_t hash = kHashStart;
    result.ms[kRowClick] = Milliseconds([&] {
                             for (int click = 0; click < kClicks; ++click) {
                               hash = RecordHash(hash, model_->record(5 + click));
                             }
                           }) /
                           kClicks;
    result.checksums[kRowClick] = hash;
    QSqlQuery locate(model_->database());
    locate.prepare("SELECT * FROM partners WHERE url = ? AND url = ? COLLATE BINARY");
    hash = kHashStart;
    result.ms[kLocate] = Milliseconds([&] {
                           for (int step = 0; step < kLocates; ++step) {
                             const QString url =
                                 QString::fromStdString(located[static_cast<std::size_t>(step)]);
                             locate.bindValue(0, url);
                             locate.bindValue(1, url);
                             if (!locate.exec() || !locate.next()) Fail("locate");
                             hash = RecordHash(hash, locate.record());
                           }
                         }) /
                         kLocates;
    result.checksums[kLocate] = hash;
    result.ms[kFirstEdit] = Milliseconds(
        [&] { result.checksums[kFirstEdit] = Edit(3, EditedRelevance(repetition, 0)); });
    hash = kHashStart;
    result.ms[kEdit] = Milliseconds([&] {
                         for (int edit = 1; edit <= kEdits; ++edit)
                           hash = hash * 31 + Edit(3 + edit, EditedRelevance(repetition, edit));
                       }) /
                       kEdits;
    result.checksums[kEdit] = hash;
    Edit(0, EditedRelevance(repetition, kEdits + 1));
    Filter(result, kFilterAfterEdit, kUndecided);
    Edit(0, EditedRelevance(repetition, kEdits + 2));
    SetFilter(NoMatch());
    Filter(result, kFilterOffAfterEdit, "");
    Sort(result, kSortAfterReload, {"status", true, false});
    result.peakMB = StatusMegabytes("VmHWM:");
    result.anonPeakMB = anonymousPeakMB;
    model_.reset();
    return result;
  }

  // The open alone, with the database's files out of the system's page cache.
  TResult RunCold() {
    TResult result = OpenCold(folder_, [this] { return Open(); });
    model_.reset();
    return result;
  }

 private:
  struct TOrder {
    const char* Column;
    bool Text;
    bool Descending;
  };
  static constexpr char kUndecided[] = "status = 'Undecided' COLLATE NOCASE";
  static std::string Search(const char* term) {
    const std::string like = std::string(" LIKE '%") + term + "%'";
    return "(url" + like + " OR linkspagelinktext" + like + " OR contact" + like + ")";
  }
  static std::string NoMatch() { return Search(kNoMatchTerm); }

  [[noreturn]] static void Fail(const char* what) {
    std::fprintf(stderr, "qt-sqlite: %s failed\n", what);
    std::exit(1);
  }

  uint64_t Open() {
    QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", "bench");
    database.setDatabaseName(QString::fromStdString(folder_ + "/" + kSqliteFile));
    if (!database.open()) Fail("open");
    KeepWalFile(database);
    QSqlQuery pragmas(database);
    for (const QString& pragma : QString::fromStdString(tuvaro::bench::SqlitePairedSettings(
                                                            false, cacheKilobytes_ * 1024ull))
                                     .split(';', Qt::SkipEmptyParts)) {
      if (!pragmas.exec(pragma)) Fail("pragma");
    }
    // The program's partner table forces each commit to disk, so SQLite syncs its commits too.
    if (!pragmas.exec("PRAGMA synchronous=FULL")) Fail("pragma");
    model_ = std::make_unique<TPartnerSqlModel>(nullptr, database);
    // Each changed field is written at once, as the record editor writes ours.
    model_->setEditStrategy(QSqlTableModel::OnFieldChange);
    model_->setTable("partners");
    model_->SetOrder("url", true);
    if (!model_->select()) Fail("select");
    CountRows();
    columns_.clear();
    for (const TGridColumn& column : kGridColumns)
      columns_.push_back(model_->fieldIndex(column.Column));
    return FirstScreen();
  }

  void Sort(TResult& result, TStep step, const TOrder& order) {
    result.ms[step] = Milliseconds([&] {
      model_->SetOrder(order.Column, order.Text, order.Descending);
      if (!model_->select()) Fail("select");
      result.checksums[step] = FirstScreen();
    });
  }

  void Filter(TResult& result, TStep step, const std::string& filter) {
    result.ms[step] = Milliseconds([&] {
      SetFilter(filter);
      result.checksums[step] = FirstScreen();
    });
  }

  // A new filter, and the link count for it, as the window shows it.
  void SetFilter(const std::string& filter) {
    model_->setFilter(QString::fromStdString(filter));
    if (!model_->select()) Fail("select");
    CountRows();
  }

  // The select has read every row when it cannot fetch more: the model's row count is the count.
  void CountRows() {
    if (!model_->canFetchMore()) {
      rowCount_ = model_->rowCount();
      return;
    }
    QSqlQuery count(model_->database());
    const QString where = model_->filter().isEmpty() ? QString() : " WHERE " + model_->filter();
    if (!count.exec("SELECT COUNT(*) FROM partners" + where) || !count.next()) Fail("count");
    rowCount_ = count.value(0).toInt();
  }

  uint64_t Edit(int row, int relevance) {
    const int column = model_->fieldIndex("relevance");
    if (!model_->setData(model_->index(row, column), relevance)) Fail("edit");
    return Mix(kHashStart, model_->data(model_->index(row, column)).toString().toStdString());
  }

  uint64_t FirstScreen() {
    uint64_t hash = Mix(kHashStart, std::to_string(rowCount_));
    const int shown = std::min(kScreenRows, rowCount_);
    for (int row = 0; row < shown; ++row) {
      for (std::size_t column = 0; column < kGridColumns.size(); ++column) {
        const QVariant value = model_->data(model_->index(row, columns_[column]));
        hash =
            Mix(hash, kGridColumns[column].Flag ? QString::number(value.toInt() != 0).toStdString()
                                                : value.toString().toStdString());
      }
    }
    return hash;
  }

  static uint64_t RecordHash(uint64_t hash, const QSqlRecord& record) {
    for (const char* name : kRecordFields) {
      const QVariant value = record.value(QString::fromStdString(Lower(name)));
      hash = Mix(hash, value.toString().toStdString());
    }
    return hash;
  }

  std::string folder_;
  int cacheKilobytes_;
  std::unique_ptr<TPartnerSqlModel> model_;
  std::vector<int> columns_;
  int rowCount_ = 0;
};

// ---- Making the tables ----

// With `rowsACommit` > 0 the partners are appended in transactions of that many: a million
// partners each committed alone take the better part of an hour.
void MakeOurTable(const std::string& folder, int rowCount, int cyrillicEvery = 0,
                  int rowsACommit = 0) {
  tuvaro::ui::TPartnerList list(nullptr);
  if (!list.ConnectTo(folder + "/" + kOurTable) ||
      !tuvaro::partners::DefineProjectTable(list.ListTable()))
    std::exit(1);
  list.ListGridModel()->SetDataSource(nullptr);
  tuvaro::dataset::TVDBTable& table = *list.ListTable();
  tuvaro::dataset::TVDBDatabase& database = *list.ListDatabase();
  table.Open();
  tuvaro::sample::ForEachSamplePartner(
      rowCount,
      [&](int i, const tuvaro::sample::TSamplePartner& row) {
        if (rowsACommit > 0 && i % rowsACommit == 0) {
          if (database.InTransaction()) database.Commit(false);
          database.StartTransaction();
        }
        tuvaro::sample::AppendSamplePartner(table, row);
      },
      cyrillicEvery);
  if (database.InTransaction()) database.Commit(true);
  table.Close();
}

void MakeSqliteTable(const std::string& folder, int rowCount) {
  QSqlDatabase database = QSqlDatabase::addDatabase("QSQLITE", "make");
  database.setDatabaseName(QString::fromStdString(folder + "/" + kSqliteFile));
  if (!database.open()) std::exit(1);
  KeepWalFile(database);
  QSqlQuery query(database);
  query.exec("PRAGMA page_size=4096");
  if (!query.exec("PRAGMA journal_mode=WAL")) std::exit(1);
  for (const char* statement : tuvaro::bench::kSqlitePartnerTableStatements) query.exec(statement);
  // An index for each order the list is sorted by, with the URL that breaks ties.
  for (const char* statement :
       {"CREATE INDEX idxsortstatus ON partners (status COLLATE NOCASE, url COLLATE NOCASE)",
        "CREATE INDEX idxsortlinktext ON partners (linkspagelinktext COLLATE NOCASE, "
        "url COLLATE NOCASE)",
        "CREATE INDEX idxsortrelevance ON partners (relevance DESC, url COLLATE NOCASE)"}) {
    if (!query.exec(statement)) std::exit(1);
  }
  database.transaction();
  query.prepare(
      "INSERT INTO partners (contact, crawldate, domain, includeindirectory, lastemaildate, "
      "linkrequestdate, linksback, linksbackcheckdate, linksbackcheckhttpcode, "
      "linkspagecategory, linkspagelinktext, linkspagesubcategory, linkstocompetitors, notes, "
      "relevance, status, title, url) VALUES (?, '20250101000000', ?, ?, '20250101000000', "
      "'20250101000000', ?, '20250101000000', 200, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  const auto text = [](const std::string& value) {
    return value.empty() ? QVariant() : QVariant(QString::fromStdString(value));
  };
  tuvaro::sample::ForEachSamplePartner(
      rowCount, [&](int, const tuvaro::sample::TSamplePartner& row) {
        query.addBindValue(text(row.contact));
        query.addBindValue(QString::fromStdString(row.domain));
        query.addBindValue(row.includeInDirectory ? 1 : 0);
        query.addBindValue(row.linksBack ? 1 : 0);
        query.addBindValue(QString::fromStdString(row.category));
        query.addBindValue(QString::fromStdString(row.linkText));
        query.addBindValue(QString::fromStdString(row.subCategory));
        query.addBindValue(row.linksToCompetitors ? 1 : 0);
        query.addBindValue(text(row.notes));
        query.addBindValue(row.relevance);
        query.addBindValue(QString::fromStdString(row.status));
        query.addBindValue(QString::fromStdString(row.title));
        query.addBindValue(QString::fromStdString(row.url));
        if (!query.exec()) std::exit(1);
      });
  database.commit();
  // The statistics the planner chooses among the indexes by.
  if (!query.exec("ANALYZE")) std::exit(1);
}

// ---- The list's search as the grid panel runs it ----

constexpr char kCyrillicTerm[] = "магазин";
constexpr int kCyrillicEvery = 3;
constexpr char kSearchPeer[] = "ASCII filter alone";
constexpr int kSearchRowsACommit = 5000;

class TSearchPath {
 public:
  explicit TSearchPath(const std::string& folder)
      : list_(std::make_unique<tuvaro::ui::TPartnerList>(nullptr)),
        project_(std::make_unique<tuvaro::core::TProject>("Bench")) {
    project_->DatabaseFileName = kOurTable;
    if (!list_->ConnectTo(folder + "/" + kOurTable) ||
        !tuvaro::partners::DefineProjectTable(list_->ListTable())) {
      std::fprintf(stderr, "search path: the table could not be opened\n");
      std::exit(1);
    }
    list_->OpenListTable();
  }

  // The list's LIKE text of `term` set on the table, as the list set it before it folded.
  double FilterAlone(const std::string& term, uint64_t& checksum) {
    ShowAll();
    const std::string text = tuvaro::partners::ListFilterFor(TListFilterChoice::kLastSearchResults,
                                                             "20260101000000", &term)
                                 .Text;
    return Milliseconds([&] {
      tuvaro::dataset::TDataSet& table = *list_->ListTable();
      table.SetFilterOptions(tuvaro::dataset::foCaseInsensitive);
      table.SetFilterText(text);
      table.SetFiltered(true);
      checksum = FirstScreen();
    });
  }

  // "List last search results" for `term`, as the grid panel chooses it.
  double PanelSearch(const std::string& term, uint64_t& checksum, int& rows) {
    ShowAll();
    project_->LastSearchTerm = term;
    return Chosen(TListFilterChoice::kLastSearchResults, checksum, rows);
  }

  // `choice` as the grid panel chooses it, from what the list shows.
  double Chosen(TListFilterChoice choice, uint64_t& checksum, int& rows) {
    const double ms = Milliseconds([&] {
      ChooseFilter(choice);
      checksum = FirstScreen();
    });
    rows = list_->ListGridModel()->rowCount();
    return ms;
  }

  // The domain of the partner last in the list's order: a term only that partner holds.
  std::string LastPartnersDomain() {
    ShowAll();
    tuvaro::dataset::TDataSet& table = *list_->ListTable();
    table.Last();
    std::string domain = table.FieldByName(tuvaro::partners::kDomainField).AsString();
    table.First();
    return domain;
  }

 private:
  void ShowAll() { ChooseFilter(TListFilterChoice::kAll); }

  void ChooseFilter(TListFilterChoice choice) {
    list_->PostPendingEdit();
    const std::string& term = project_->LastSearchTerm;
    const tuvaro::partners::TListFilter filter =
        tuvaro::partners::ListFilterFor(choice, "20260101000000", &term);
    if (list_->Table().ListFilter() != filter.Text) list_->Table().SetListFilter(filter);
  }

  uint64_t FirstScreen() {
    TPartnerGridModel* model = list_->ListGridModel();
    uint64_t hash = Mix(kHashStart, std::to_string(model->rowCount()));
    const int shown = std::min(kScreenRows, model->rowCount());
    for (int row = 0; row < shown; ++row) {
      for (int column = 0; column < static_cast<int>(kGridColumns.size()); ++column)
        hash = Mix(hash,
                   model->data(model->index(row, column), Qt::EditRole).toString().toStdString());
    }
    return hash;
  }

  std::unique_ptr<tuvaro::ui::TPartnerList> list_;
  std::unique_ptr<tuvaro::core::TProject> project_;
};

// The partners whose status is Undecided.
int UndecidedCount(int rowCount) {
  int count = 0;
  tuvaro::sample::ForEachSamplePartner(rowCount,
                                       [&](int, const tuvaro::sample::TSamplePartner& row) {
                                         if (row.status == tuvaro::core::kStatusUndecided) ++count;
                                       });
  return count;
}

int RunSearchPath() {
  const int rowCount = RowCountSetting();
  const int repetitions = RepetitionsSetting();
  // TUVARO_BENCH_SEARCH_FOLDER keeps the table for later runs of as many partners, made there
  // when missing: builds compared at a million partners search one file without making it anew.
  const char* kept = std::getenv("TUVARO_BENCH_SEARCH_FOLDER");
  char folderName[] = "/tmp/tuvaro_bench_search_XXXXXX";
  if (kept == nullptr && mkdtemp(folderName) == nullptr) return 1;
  const std::string folder = kept != nullptr ? kept : folderName;
  std::printf(
      "partner list search, %d partners (one in %d with a Cyrillic link text), %d repetitions; "
      "the grid panel's path vs the %s\n",
      rowCount, kCyrillicEvery, repetitions, kSearchPeer);
  tuvaro::bench::PrintRunConditions("before");
  if (!std::filesystem::exists(folder + "/" + kOurTable)) {
    std::filesystem::create_directories(folder);
    MakeOurTable(folder, rowCount, kCyrillicEvery, kSearchRowsACommit);
  }
  const int cyrillicRows = (rowCount + kCyrillicEvery - 1) / kCyrillicEvery;
  const int undecidedRows = UndecidedCount(rowCount);
  std::vector<double> alone, ascii, cyrillic, lastAlone, last, first, second, status;
  const auto differ = [](const char* what) {
    std::printf("results differ (%s): not timed\n", what);
    return 1;
  };
  {
    TSearchPath path(folder);
    const std::string lastTerm = path.LastPartnersDomain();
    // Repetition 0 warms up; the peer and ours take turns at going first.
    for (int repetition = 0; repetition <= repetitions; ++repetition) {
      uint64_t peerSum = 0, asciiSum = 0, cyrillicSum = 0, lastPeerSum = 0, lastSum = 0;
      int asciiRows = 0, foundRows = 0, lastRows = 0;
      double peerMs = 0, asciiMs = 0, cyrillicMs = 0, lastPeerMs = 0, lastMs = 0;
      const auto peer = [&] {
        peerMs = path.FilterAlone(kSearchTerm, peerSum);
        lastPeerMs = path.FilterAlone(lastTerm, lastPeerSum);
      };
      if (repetition % 2 == 0) peer();
      asciiMs = path.PanelSearch(kSearchTerm, asciiSum, asciiRows);
      cyrillicMs = path.PanelSearch(kCyrillicTerm, cyrillicSum, foundRows);
      lastMs = path.PanelSearch(lastTerm, lastSum, lastRows);
      if (repetition % 2 == 1) peer();
      std::printf(
          "repetition %d: filter alone %.1f ms, ASCII search %.1f ms, Cyrillic %.1f ms, "
          "one partner sorting last %.1f ms (its filter alone %.1f ms)\n",
          repetition, peerMs, asciiMs, cyrillicMs, lastMs, lastPeerMs);
      std::fflush(stdout);
      if (asciiSum != peerSum) return differ("ASCII checksums");
      if (foundRows != cyrillicRows) return differ("Cyrillic rows");
      if (lastSum != lastPeerSum || lastRows != 1) return differ("one partner sorting last");
      if (repetition == 0) continue;
      alone.push_back(peerMs);
      ascii.push_back(asciiMs);
      cyrillic.push_back(cyrillicMs);
      lastAlone.push_back(lastPeerMs);
      last.push_back(lastMs);
    }
  }
  // A list opened anew: its second search fills the engine's store of texts.
  for (int repetition = 0; repetition <= repetitions; ++repetition) {
    TSearchPath path(folder);
    uint64_t firstSum = 0, secondSum = 0, statusSum = 0;
    int rows = 0, statusRows = 0;
    const double firstMs = path.PanelSearch(kCyrillicTerm, firstSum, rows);
    const double secondMs = path.PanelSearch(kSearchTerm, secondSum, rows);
    const double statusMs = path.Chosen(TListFilterChoice::kUndecided, statusSum, statusRows);
    std::printf(
        "opened anew %d: first search %.1f ms, second search %.1f ms, then status filter %.1f ms\n",
        repetition, firstMs, secondMs, statusMs);
    std::fflush(stdout);
    uint64_t peerSum = 0;
    path.FilterAlone(kSearchTerm, peerSum);
    if (secondSum != peerSum) return differ("second search's checksums");
    if (statusRows != undecidedRows) return differ("status filter's rows");
    if (repetition == 0) continue;
    first.push_back(firstMs);
    second.push_back(secondMs);
    status.push_back(statusMs);
  }
  if (kept == nullptr) std::filesystem::remove_all(folder);
  tuvaro::bench::PrintRunConditions("after");
  const double peerMedian = tuvaro::bench::Median(alone);
  const auto print = [](const char* what, const std::vector<double>& times) {
    std::printf("%-44s %10.1f ms (%.1f to %.1f)\n", what, tuvaro::bench::Median(times),
                *std::min_element(times.begin(), times.end()),
                *std::max_element(times.begin(), times.end()));
  };
  print(kSearchPeer, alone);
  print("search ASCII term (panel path)", ascii);
  print("search Cyrillic term (panel path)", cyrillic);
  print("filter alone, one partner sorting last", lastAlone);
  print("search one partner sorting last (panel path)", last);
  print("first search after opening (panel path)", first);
  print("second search after opening (panel path)", second);
  print("first status filter after a search", status);
  tuvaro::bench::PrintSpeedup("search one partner sorting last, panel path", "its filter alone",
                              tuvaro::bench::Median(lastAlone) / tuvaro::bench::Median(last));
  tuvaro::bench::PrintSpeedup("search one partner sorting last, panel path", kSearchPeer,
                              peerMedian / tuvaro::bench::Median(last));
  tuvaro::bench::PrintSpeedup("second search after opening, panel path", kSearchPeer,
                              peerMedian / tuvaro::bench::Median(second));
  tuvaro::bench::PrintSpeedup("first status filter after a search", kSearchPeer,
                              peerMedian / tuvaro::bench::Median(status));
  tuvaro::bench::PrintSpeedup("search Cyrillic term, panel path", kSearchPeer,
                              peerMedian / tuvaro::bench::Median(cyrillic));
  tuvaro::bench::PrintSpeedup("search ASCII term, panel path", kSearchPeer,
                              peerMedian / tuvaro::bench::Median(ascii));
  return 0;
}

// ---- The driver ----

// Runs one side (or the making of the tables) in a fresh process: this program started again.
TResult RunChild(const char* self, const std::string& mode, const std::string& folder,
                 int repetition, int cacheKilobytes = kEngineCacheKilobytes) {
  const std::string command = std::string(self) + " --" + mode + " " + folder + " " +
                              std::to_string(repetition) + " " + std::to_string(cacheKilobytes);
  FILE* pipe = popen(command.c_str(), "r");
  TResult result;
  std::string output;
  char buffer[4096];
  while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  if (pipe == nullptr || pclose(pipe) != 0) {
    std::fprintf(stderr, "the %s run failed\n", mode.c_str());
    std::exit(1);
  }
  std::istringstream lines(output);
  for (int step = 0; step < kStepCount; ++step)
    lines >> result.ms[static_cast<std::size_t>(step)] >>
        result.checksums[static_cast<std::size_t>(step)];
  lines >> result.peakMB >> result.baseMB >> result.anonPeakMB >> result.anonBaseMB >>
      result.openMB;
  return result;
}

int RunSide(const std::string& mode, const std::string& folder, int repetition,
            int cacheKilobytes) {
  const int rowCount = RowCountSetting();
  if (mode == "make") {
    MakeOurTable(folder, rowCount);
    MakeSqliteTable(folder, rowCount);
    return 0;
  }
  const std::vector<std::string> located = LocatedURLs(rowCount);
  TResult result;
  if (mode == "ours") result = TOurSide(folder).Run(located, repetition);
  if (mode == "qt") result = TQtSide(folder, cacheKilobytes).Run(located, repetition);
  if (mode == "ours-cold") result = TOurSide(folder).RunCold();
  if (mode == "qt-cold") result = TQtSide(folder, cacheKilobytes).RunCold();
  for (int step = 0; step < kStepCount; ++step) {
    std::printf("%.4f %llu\n", result.ms[static_cast<std::size_t>(step)],
                static_cast<unsigned long long>(result.checksums[static_cast<std::size_t>(step)]));
  }
  std::printf("%.1f %.1f %.1f %.1f %.1f\n", result.peakMB, result.baseMB, result.anonPeakMB,
              result.anonBaseMB, result.openMB);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  if (argc == 2 && std::string_view(argv[1]) == "--search-path") {
    tuvaro::dataset::InitializeSessions();
    const int code = RunSearchPath();
    tuvaro::dataset::FinalizeSessions();
    return code;
  }
  if (argc == 5) {
    tuvaro::dataset::InitializeSessions();
    const int code = RunSide(argv[1] + 2, argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    tuvaro::dataset::FinalizeSessions();
    return code;
  }
  const int rowCount = RowCountSetting();
  const int repetitions = RepetitionsSetting();
  char folderName[] = "/tmp/tuvaro_bench_grid_XXXXXX";
  if (mkdtemp(folderName) == nullptr) return 1;
  const std::string folder = folderName;
  std::printf(
      "partner grid, %d partners, %d repetitions; ours as the program runs it vs SQLite "
      "exclusive, WAL, full syncs, mapped\n",
      rowCount, repetitions);
  tuvaro::bench::PrintRunConditions("before");
  RunChild(argv[0], "make", folder, 0);
  std::vector<TResult> ours, theirs;
  int peerCacheKilobytes = kEngineCacheKilobytes;
  bool cacheDropped = true;
  // The warm-up run of each side (repetition 0) counts for nothing but the checks.
  for (int repetition = 0; repetition <= repetitions; ++repetition) {
    const bool oursFirst = repetition % 2 == 0;
    TResult first =
        RunChild(argv[0], oursFirst ? "ours" : "qt", folder, repetition, peerCacheKilobytes);
    if (repetition == 0) {
      // The warm-up of ours runs first: SQLite's page cache gets as much as ours keeps.
      peerCacheKilobytes += static_cast<int>(std::max(0.0, first.openMB) * 1024);
      std::printf(
          "cache: ours %d KB in its engine caches and %.1f MB of grid values; SQLite %d KB\n",
          kEngineCacheKilobytes, first.openMB, peerCacheKilobytes);
    }
    TResult second =
        RunChild(argv[0], oursFirst ? "qt" : "ours", folder, repetition, peerCacheKilobytes);
    // The open with the files out of the page cache, in processes of their own.
    for (const bool oursCold : {oursFirst, !oursFirst}) {
      const TResult cold = RunChild(argv[0], oursCold ? "ours-cold" : "qt-cold", folder, repetition,
                                    peerCacheKilobytes);
      TResult& into = oursCold == oursFirst ? first : second;
      into.ms[kOpenCold] = cold.ms[kOpenCold];
      into.checksums[kOpenCold] = cold.checksums[kOpenCold];
    }
    WarmPageCache(folder);
    if (!oursFirst) std::swap(first, second);
    if (first.ms[kOpenCold] == kCacheNotDropped || second.ms[kOpenCold] == kCacheNotDropped) {
      cacheDropped = false;
      first.ms[kOpenCold] = second.ms[kOpenCold] = -1;
      first.checksums[kOpenCold] = second.checksums[kOpenCold] = 0;
    }
    for (int step = 0; step < kStepCount; ++step) {
      const auto at = static_cast<std::size_t>(step);
      if (first.checksums[at] != second.checksums[at]) {
        std::printf("results differ at %s (repetition %d): left out\n", kStepNames[step],
                    repetition);
        first.ms[at] = second.ms[at] = -1;
      }
    }
    if (repetition > 0) {
      ours.push_back(first);
      theirs.push_back(second);
    }
  }
  std::filesystem::remove_all(folder);
  if (!cacheDropped) {
    std::printf("open, page cache dropped: the system kept the files' pages; not timed\n");
  }
  tuvaro::bench::PrintRunConditions("after");
  std::printf("%-20s %12s %12s\n", "step (ms, median)", "ours", kPeer);
  std::vector<std::pair<std::string, double>> speedups;
  for (int step = 0; step < kStepCount; ++step) {
    const auto at = static_cast<std::size_t>(step);
    std::vector<double> ourTimes, theirTimes;
    for (std::size_t run = 0; run < ours.size(); ++run) {
      if (ours[run].ms[at] < 0) continue;
      ourTimes.push_back(ours[run].ms[at]);
      theirTimes.push_back(theirs[run].ms[at]);
    }
    if (ourTimes.empty()) continue;
    const double our = tuvaro::bench::Median(ourTimes);
    const double their = tuvaro::bench::Median(theirTimes);
    std::printf("%-20s %12.3f %12.3f\n", kStepNames[step], our, their);
    speedups.emplace_back(kStepNames[step], our > 0 ? their / our : 0);
  }
  // The median over the runs of `peak` and of `peak` less `base`.
  const auto printMemory = [&](const char* what, double TResult::*peak, double TResult::*base) {
    const auto median = [](const std::vector<TResult>& results, double TResult::*member) {
      std::vector<double> values;
      for (const TResult& result : results) values.push_back(result.*member);
      return tuvaro::bench::Median(values);
    };
    std::printf("%s (MB, median): ours %.1f (%.1f over the bare process), %s %.1f (%.1f)\n", what,
                median(ours, peak), median(ours, peak) - median(ours, base), kPeer,
                median(theirs, peak), median(theirs, peak) - median(theirs, base));
  };
  printMemory("peak memory of the process", &TResult::peakMB, &TResult::baseMB);
  printMemory("grid memory, anonymous at step ends", &TResult::anonPeakMB, &TResult::anonBaseMB);
  std::vector<double> ratios;
  for (const auto& [what, ratio] : speedups) {
    tuvaro::bench::PrintSpeedup(what, kPeer, ratio);
    ratios.push_back(ratio);
  }
  tuvaro::bench::PrintSpeedup("partner grid (median of the steps)", kPeer,
                              tuvaro::bench::Median(ratios));
  return 0;
}
