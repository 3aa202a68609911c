// Runs random SELECTs (query_generator.h) on SQLite and, translated, on this system's SQL engine,
// over the same random tables, and reports every query whose rows differ or that this engine
// refuses while SQLite runs it. Each round makes fresh tables and runs a batch of queries on them.
// With --joins the queries are chains of inner and outer joins (join_chain_generator.h), which
// SQLite answers under this system's NULL rule.
//
//   tuvaro_sql_differential [--joins] [--seconds n] [--queries n] [--seed n] [--folder path]
//
// Stops after n seconds or n queries (the first reached; without either, 1000 queries). Prints
// the counts as "generated n, compared n, skipped n (<reason> n, ...), differences n, refused n,
// refused by the join rule n" and exits 1 when there was a difference or a refusal other than the
// join rule's, 2 on a usage error or a folder it cannot make.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "tools/sql_differential/join_chain_generator.h"
#include "tools/sql_differential/query_generator.h"
#include "tools/sqllogictest/engine_target.h"
#include "tools/sqllogictest/result_format.h"
#include "tools/sqllogictest/sql_translator.h"
#include "tools/sqllogictest/sqlite_target.h"

namespace {

namespace fs = std::filesystem;
using tuvaro::sqldifferential::TGeneratedQuery;
using tuvaro::sqldifferential::TJoinChainGenerator;
using tuvaro::sqldifferential::TQueryGenerator;
namespace slt = tuvaro::sqllogictest;

constexpr int kQueriesPerRound = 200;
constexpr const char* kUsage =
    "usage: tuvaro_sql_differential [--joins] [--seconds n] [--queries n] [--seed n] "
    "[--folder path]\n";

struct TOptions {
  bool Joins = false;
  double Seconds = 0;
  uint64_t Queries = 0;
  uint32_t Seed = 1;
  fs::path Folder;
};

// The dialect refuses a join that makes a table the target of two joins (which a RIGHT JOIN
// after an outer join over three tables or more may ask for): a refusal it defines, counted apart.
constexpr const char* kJoinRuleRefusal = "is target of multiple join conditions";

struct TCounts {
  uint64_t Generated = 0;
  uint64_t Compared = 0;
  uint64_t Differences = 0;
  uint64_t Refused = 0;
  uint64_t JoinRuleRefusals = 0;
  std::map<std::string, uint64_t> Skipped;
};

bool ReadOptions(int argc, char** argv, TOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (name == "--joins") {
      options.Joins = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    try {
      if (name == "--seconds") {
        options.Seconds = std::stod(value);
      } else if (name == "--queries") {
        options.Queries = std::stoull(value);
      } else if (name == "--seed") {
        options.Seed = static_cast<uint32_t>(std::stoul(value));
      } else if (name == "--folder") {
        options.Folder = value;
      } else {
        return false;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
  if (options.Seconds <= 0 && options.Queries == 0) options.Queries = 1000;
  if (options.Folder.empty()) {
    options.Folder =
        fs::temp_directory_path() / ("tuvaro_sql_differential_" + std::to_string(getpid()));
  }
  return true;
}

// The rows of a result, each value formatted by its column's letter, sorted by row.
std::vector<std::string> SortedValues(const slt::TQueryResult& result, const std::string& types) {
  std::vector<std::string> values = slt::FormatRows(result, types);
  slt::SortValues(values, types.size(), slt::TSortMode::RowSort);
  return values;
}

std::string Rows(const std::vector<std::string>& values, std::size_t columns) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) {
    text += values[i] + ((i + 1) % columns == 0 ? "\n" : " ");
  }
  return text;
}

void PrintTables(const std::vector<std::string>& tables) {
  for (const std::string& statement : tables) std::cout << "  " << statement << ";\n";
}

class TRound {
 public:
  TRound(const fs::path& folder, std::vector<std::string> tables)
      : folder_(folder), tables_(std::move(tables)), ours_(folder.string()) {}

  // False (with the statement printed) when a table statement fails on either side.
  bool MakeTables() {
    for (const std::string& statement : tables_) {
      try {
        sqlite_.Execute(statement);
        const slt::TTranslation translation = translator_.Translate(statement);
        if (translation.Skip != slt::TSkipReason::None) {
          throw slt::ETargetError(std::string(slt::SkipReasonText(translation.Skip)));
        }
        ours_.Execute(translation.Sql);
      } catch (const slt::ETargetError& error) {
        std::cout << "table statement failed: " << statement << ": " << error.what() << "\n";
        return false;
      }
    }
    return true;
  }

  void Compare(const TGeneratedQuery& query, TCounts& counts) {
    ++counts.Generated;
    slt::TQueryResult reference;
    try {
      reference = sqlite_.Query(query.Sql);
    } catch (const slt::ETargetError& error) {
      ++counts.Skipped[std::string("SQLite refused: ") + error.what()];
      return;
    }
    slt::TTranslation translation;
    if (query.EngineSql.empty()) {
      translation = translator_.Translate(query.Sql);
    } else {
      translation.Sql = query.EngineSql;
    }
    if (translation.Skip != slt::TSkipReason::None) {
      ++counts.Skipped[std::string(slt::SkipReasonText(translation.Skip))];
      return;
    }
    ++counts.Compared;
    slt::TQueryResult result;
    try {
      result = ours_.Query(translation.Sql);
    } catch (const slt::ETargetError& error) {
      if (std::string_view(error.what()).find(kJoinRuleRefusal) != std::string_view::npos) {
        ++counts.JoinRuleRefusals;
        return;
      }
      ++counts.Refused;
      Report("refused", query, translation.Sql, error.what());
      return;
    }
    const std::vector<std::string> expected = SortedValues(reference, query.Types);
    const std::vector<std::string> got = SortedValues(result, query.Types);
    if (got == expected && result.ColumnCount == reference.ColumnCount) return;
    ++counts.Differences;
    Report("difference", query, translation.Sql,
           "SQLite:\n" + Rows(expected, query.Types.size()) + "ours:\n" +
               Rows(got, query.Types.size()));
  }

 private:
  void Report(const char* what, const TGeneratedQuery& query, const std::string& translated,
              const std::string& detail) {
    std::cout << what << ": " << query.Sql << "\n  as: " << translated << "\n" << detail << "\n";
    if (!tablesShown_) {
      std::cout << "tables of this round:\n";
      PrintTables(tables_);
      tablesShown_ = true;
    }
  }

  fs::path folder_;
  std::vector<std::string> tables_;
  slt::TSqliteTarget sqlite_;
  slt::TEngineTarget ours_;
  slt::TSqlTranslator translator_;
  bool tablesShown_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  TOptions options;
  if (!ReadOptions(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  std::error_code error;
  fs::create_directories(options.Folder, error);
  if (error) {
    std::cerr << "cannot make the folder " << options.Folder << ": " << error.message() << "\n";
    return 2;
  }
  TQueryGenerator generator(options.Seed);
  TJoinChainGenerator joinChains(options.Seed);
  const std::function<std::vector<std::string>()> makeTables = [&] {
    return options.Joins ? joinChains.MakeTables() : generator.MakeTables();
  };
  const std::function<TGeneratedQuery()> makeQuery = [&] {
    return options.Joins ? joinChains.MakeQuery() : generator.MakeQuery();
  };
  TCounts counts;
  const auto start = std::chrono::steady_clock::now();
  const auto timeUp = [&] {
    return options.Seconds > 0 &&
           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
               options.Seconds;
  };
  const auto enough = [&] { return options.Queries > 0 && counts.Generated >= options.Queries; };
  bool tablesFailed = false;
  for (uint64_t round = 0; !timeUp() && !enough() && !tablesFailed; ++round) {
    // A folder left by a run that was stopped may hold the tables of its round already.
    const fs::path folder = options.Folder / ("round" + std::to_string(round));
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
      TRound run(folder, makeTables());
      tablesFailed = !run.MakeTables();
      for (int i = 0; i < kQueriesPerRound && !tablesFailed && !timeUp() && !enough(); ++i) {
        run.Compare(makeQuery(), counts);
      }
    }
    fs::remove_all(folder);
  }
  fs::remove_all(options.Folder);
  uint64_t skipped = 0;
  std::string reasons;
  for (const auto& [reason, count] : counts.Skipped) {
    skipped += count;
    reasons += (reasons.empty() ? "" : ", ") + reason + " " + std::to_string(count);
  }
  std::cout << "generated " << counts.Generated << ", compared " << counts.Compared << ", skipped "
            << skipped << (reasons.empty() ? "" : " (" + reasons + ")") << ", differences "
            << counts.Differences << ", refused " << counts.Refused << ", refused by the join rule "
            << counts.JoinRuleRefusals << "\n";
  return tablesFailed || counts.Differences > 0 || counts.Refused > 0 ? 1 : 0;
}
