// The Zeus directory import of 1,000 entries (10 category pages of 100 entries) as the user runs
// it: the import window over the program's own partner table and its exception log, offscreen.
// Every added partner records its trace steps in the log, so the log writer is on the timed path
// along with the table. The pages come from memory, not from a web server: the network is not what
// is measured. No program a user could pick imports a Zeus directory, so the peer is the goal the
// import must meet: 1,000 entries in under 10 seconds. Each run starts on a new table and log in
// a fresh folder; a warm-up run, then TUVARO_BENCH_REPETITIONS runs (3), the median printed. A run
// counts only when every entry was added and the log holds the trace steps of the last one.

#include <QApplication>
#include <QLineEdit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_support.h"
#include "core/project/project.h"
#include "dataset/vdb_session.h"
#include "partners/my_database_utilities.h"
#include "partners/search_results.h"
#include "platform/exception_log.h"
#include "platform/file_io.h"
#include "platform/user_data_folder.h"
#include "ui/dialogs/import_export/import_zeus_form.h"
#include "ui/partners/partner_list.h"
#include "ui/support/exception_log.h"

namespace {

constexpr int kCategories = 10;
constexpr int kEntriesPerCategory = 100;
constexpr int kEntries = kCategories * kEntriesPerCategory;
constexpr double kGoalMs = 10000;
constexpr char kStartURL[] = "http://www.zeus-bench.test/links/themeindex.html";

std::string CategoryURL(int category) {
  return "http://www.zeus-bench.test/links/category" + std::to_string(category) + ".html";
}

std::string StartPage() {
  std::string page = "<html><body><h1>Links</h1>\r\n";
  for (int category = 0; category < kCategories; ++category) {
    page += "<a href=\"" + CategoryURL(category) + "\">Category " + std::to_string(category) +
            "</a> " + std::to_string(kEntriesPerCategory) + "<br>\r\n";
  }
  return page + "</body></html>";
}

std::string CategoryPage(int category) {
  std::string page = "<html><body>\r\n";
  for (int entry = 0; entry < kEntriesPerCategory; ++entry) {
    const std::string site = "site-" + std::to_string(category) + "-" + std::to_string(entry);
    page += "<DL><DT><A HREF=\"http://www." + site + ".test/\">The " + site +
            " garden</A></DT><DD><IMG SRC=\"http://www." + site +
            ".test/banner.gif\">Plants, seeds and tools for every garden.</DD></DL>\r\n";
  }
  return page + "</body></html>";
}

// One import into a new table and log under `folder`; the milliseconds it took, or -1 when it did
// not add every entry.
double ImportOnce(const std::string& folder) {
  std::filesystem::create_directories(folder);
  tuvaro::platform::SetUserDataFolderOverride(folder);
  const std::string log = folder + "/" + std::string(tuvaro::ui::kExceptionLogFileName);
  tuvaro::ui::InstallExceptionLog(log);
  tuvaro::core::TProject project("Bench");
  tuvaro::ui::TPartnerList partners(nullptr);
  if (!partners.ConnectTo(project.DatabasePath) ||
      !tuvaro::partners::DefineProjectTable(partners.ListTable())) {
    return -1;
  }
  partners.OpenListTable();
  tuvaro::ui::TImportZeusForm dialog(nullptr);
  dialog.Setup({[&] { partners.CloseListTableForChanges(); }, [&] { partners.OpenListTable(); },
                [&](const tuvaro::ui::TZeusEntry& entry, const std::string& category) {
                  return partners.AddWebSiteToList(
                      project, entry.URL, entry.Title, category, "", entry.Title, entry.Description,
                      100, "", entry.BannerURL, tuvaro::partners::kPartnerFromZeusDirectory);
                },
                [] {}, [] { return true; }},
               &project);
  const std::string start = StartPage();
  std::vector<std::string> categories;
  for (int category = 0; category < kCategories; ++category) {
    categories.push_back(CategoryPage(category));
  }
  dialog.FetchPage = [&](const std::string& url, std::string& html) {
    if (url == kStartURL) {
      html = start;
      return true;
    }
    for (int category = 0; category < kCategories; ++category) {
      if (url == CategoryURL(category)) {
        html = categories[static_cast<std::size_t>(category)];
        return true;
      }
    }
    return false;
  };
  dialog.URLEdit->setText(kStartURL);
  const auto began = std::chrono::steady_clock::now();
  dialog.ImportBitBtnClick();
  const auto ended = std::chrono::steady_clock::now();
  tuvaro::platform::SetExceptionLogHook(nullptr);
  if (dialog.AddedPartners() != kEntries) {
    std::printf("added %d partners of %d: left out\n", dialog.AddedPartners(), kEntries);
    return -1;
  }
  // The log's writer keeps its last entries for up to a second; what counts is that they arrive.
  for (int wait = 0; wait < 50; ++wait) {
    if (tuvaro::platform::ReadWholeFile(log).value_or("").find("AddWebSiteToList") !=
        std::string::npos) {
      return std::chrono::duration<double, std::milli>(ended - began).count();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::printf("the log holds no trace step: left out\n");
  return -1;
}

int RepetitionsSetting() {
  const char* text = std::getenv("TUVARO_BENCH_REPETITIONS");
  return text != nullptr && std::atoi(text) >= 3 ? std::atoi(text) : 3;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  tuvaro::dataset::InitializeSessions();
  char folderName[] = "/tmp/tuvaro_bench_zeus_XXXXXX";
  if (mkdtemp(folderName) == nullptr) return 1;
  const int repetitions = RepetitionsSetting();
  std::printf("Zeus directory import, %d entries in %d categories, %d repetitions\n", kEntries,
              kCategories, repetitions);
  tuvaro::bench::PrintRunConditions("before");
  std::vector<double> times;
  for (int run = 0; run <= repetitions; ++run) {
    const double ms = ImportOnce(std::string(folderName) + "/run" + std::to_string(run));
    if (ms < 0) return 1;
    std::printf("run %d%s: %.1f ms\n", run, run == 0 ? " (warm-up)" : "", ms);
    if (run > 0) times.push_back(ms);
  }
  tuvaro::dataset::FinalizeSessions();
  std::filesystem::remove_all(folderName);
  tuvaro::bench::PrintRunConditions("after");
  const double median = tuvaro::bench::Median(times);
  std::printf("zeus-import-%d: %.1f ms (median)\n", kEntries, median);
  tuvaro::bench::PrintSpeedup("zeus-import-1000", "10-second-goal", kGoalMs / median);
  return 0;
}
