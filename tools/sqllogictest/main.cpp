// Runs scripts of the sqllogictest format on SQLite and on this system's SQL engine and prints,
// per file, how many statements and queries were translated, skipped (by reason), passed and
// failed. Arguments are files or folders (searched for *.test); exits 1 when anything failed
// (with an expected pass list: a record of the list), a script could not be read or SQLite
// disagreed with it, 2 on a usage error.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/sqllogictest/engine_target.h"
#include "tools/sqllogictest/pass_list.h"
#include "tools/sqllogictest/script_runner.h"
#include "tools/sqllogictest/sqlite_target.h"

namespace {

using tuvaro::sqllogictest::TFileReport;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: tuvaro_sqllogictest [options] <file or folder>...\n"
    "  --list-skips            print every skipped statement with its reason\n"
    "  --messages              print every failure and SQLite mismatch\n"
    "  --write-passed <file>   write the pass list of this run\n"
    "  --expect-passed <file>  fail when a record of this pass list does not pass; other\n"
    "                          records that fail are reported only\n";

// The scripts named: files as given, folders searched for *.test in name order.
bool CollectScripts(const std::vector<std::string>& arguments, std::vector<fs::path>& scripts) {
  // Arguments keep their order and only the finds within one folder are sorted. The ".test"
  // extension is asked for in folders only; a file named directly is taken whatever it is called.
  for (const std::string& argument : arguments) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      std::vector<fs::path> found;
      for (const auto& entry : fs::recursive_directory_iterator(argument, error)) {
        if (entry.is_regular_file() && entry.path().extension() == ".test") {
          found.push_back(entry.path());
        }
      }
      // Directory iteration has no defined order; sorting makes the reports come out in the same
      // order on each run.
      std::sort(found.begin(), found.end());
      scripts.insert(scripts.end(), found.begin(), found.end());
    } else if (fs::is_regular_file(argument, error)) {
      scripts.emplace_back(argument);
    } else {
      std::cerr << "no such file or folder: " << argument << "\n";
      return false;
    }
  }
  return true;
}

// Reads the whole file unchanged, in binary mode, so line ends reach the script reader as they are
// stored.
bool ReadFile(const fs::path& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream content;
  content << file.rdbuf();
  text = content.str();
  // The file stream is tested, not the string stream: copying an empty file sets the fail bit on
  // content, while file stays good. An empty file thus counts as read, and one that did not open
  // does not.
  return static_cast<bool>(file);
}

// Runs one script on two fresh targets. A file that cannot be read becomes a report with a
// ScriptError instead of ending the run, so the scripts after it still get their turn.
TFileReport RunFile(const fs::path& path, const tuvaro::sqllogictest::TRunOptions& options,
                    const fs::path& workFolder) {
  std::string text;
  if (!ReadFile(path, text)) {
    TFileReport unreadable;
    unreadable.Path = path.string();
    unreadable.ScriptError = "cannot be read";
    return unreadable;
  }
  // Every script starts on an empty database of its own.
  std::error_code error;
  // The folder has to be emptied before the engine target opens its directory there. The targets
  // of the previous script are gone by now, since they are local to this function.
  fs::remove_all(workFolder, error);
  fs::create_directories(workFolder, error);
  tuvaro::sqllogictest::TSqliteTarget sqlite;
  tuvaro::sqllogictest::TEngineTarget ours(workFolder.string());
  return tuvaro::sqllogictest::RunScript(path.string(), text, sqlite, ours, options);
}

// Adds counts key by key; a reason not yet in total starts at zero.
void AddTo(std::map<std::string, size_t>& total, const std::map<std::string, size_t>& counts) {
  for (const auto& [reason, count] : counts) total[reason] += count;
}

// Sums the counters only. Path, messages and passed lines stay with the single reports, which the
// pass list functions need per file.
void AddTo(TFileReport& total, const TFileReport& report) {
  total.Records += report.Records;
  total.Excluded += report.Excluded;
  total.Translated += report.Translated;
  total.Passed += report.Passed;
  total.Failed += report.Failed;
  total.SqliteMismatches += report.SqliteMismatches;
  AddTo(total.Skipped, report.Skipped);
  AddTo(total.ByRule, report.ByRule);
  AddTo(total.NotRun, report.NotRun);
  // A script that could not be read or parsed counts as one failure in the total, so it shows
  // there even if no record of it ran.
  if (!report.ScriptError.empty()) ++total.Failed;
}

}  // namespace

int main(int argc, char** argv) {
  tuvaro::sqllogictest::TRunOptions options;
  bool printMessages = false;
  std::string writePassed;
  std::string expectPassed;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--list-skips") {
      options.ListSkips = true;
    } else if (argument == "--messages") {
      printMessages = true;
    } else if ((argument == "--write-passed" || argument == "--expect-passed") && i + 1 < argc) {
      (argument == "--write-passed" ? writePassed : expectPassed) = argv[++i];
    } else if (argument.starts_with("-")) {
      // Also reached when --write-passed or --expect-passed is the last argument, because the
      // branch above requires a file name after it.
      std::cerr << kUsage;
      return 2;
    } else {
      arguments.push_back(argument);
    }
  }
  std::vector<fs::path> scripts;
  if (arguments.empty()) {
    std::cerr << kUsage;
    return 2;
  }
  if (!CollectScripts(arguments, scripts)) return 2;
  std::set<std::string> expected;
  // Read before any script runs, so an unreadable list ends the program at once. The set stays
  // empty without the option, and the loop below then judges each report by HasFailures.
  if (!expectPassed.empty()) {
    std::string list;
    if (!ReadFile(expectPassed, list)) {
      std::cerr << "cannot read the pass list " << expectPassed << "\n";
      return 2;
    }
    expected = tuvaro::sqllogictest::ReadPassList(list);
  }

  std::error_code error;
  // The process id keeps runs that go on at the same time in separate folders.
  const fs::path workFolder =
      fs::temp_directory_path(error) / ("tuvaro_sqllogictest_" + std::to_string(::getpid()));
  fs::create_directories(workFolder, error);
  TFileReport total;
  total.Path = "total";
  bool failed = false;
  std::vector<TFileReport> reports;
  for (const fs::path& script : scripts) {
    TFileReport report = RunFile(script, options, workFolder);
    // FormatReport is found through the namespace of its argument type, TFileReport.
    std::cout << FormatReport(report) << "\n";
    for (const std::string& line : report.SkipLines) std::cout << "  skip " << line << "\n";
    if (printMessages) {
      for (const std::string& message : report.Messages) std::cout << "  " << message << "\n";
    }
    // Against a pass list only its records must pass: the others fail on dialect differences.
    failed =
        failed || (expected.empty() ? report.HasFailures()
                                    : !report.ScriptError.empty() || report.SqliteMismatches != 0);
    AddTo(total, report);
    // The printed texts are dropped to save memory over a large corpus; PassedLines must survive,
    // as the comparison and the written list are built from it after the loop.
    report.Messages.clear();
    report.SkipLines.clear();
    reports.push_back(std::move(report));
  }
  if (scripts.size() > 1) std::cout << FormatReport(total) << "\n";
  // With no expected entries this yields nothing. Otherwise each listed record of a script that
  // ran but did not pass fails the run.
  for (const std::string& regression : tuvaro::sqllogictest::FindRegressions(expected, reports)) {
    std::cout << regression << "\n";
    failed = true;
  }
  // Written even when the run failed. The old list was loaded at the start and compared above, so
  // both options may name the same file: it is checked first and then replaced.
  if (!writePassed.empty()) {
    std::ofstream list(writePassed);
    for (const std::string& entry : tuvaro::sqllogictest::PassedEntries(reports)) {
      list << entry << "\n";
    }
    // Catches a file that could not be opened as well as a write error noticed so far.
    if (!list) {
      std::cerr << "cannot write the pass list " << writePassed << "\n";
      failed = true;
    }
  }
  fs::remove_all(workFolder, error);
  return failed ? 1 : 0;
}
