/*
 * Each record meant for SQLite takes one path: SQLite runs the SQL as written, the translator
 * turns it into the dialect, and the second target runs that text so that both outcomes can be
 * compared. Records run strictly in script order, because tables, the translator's knowledge, the
 * diverged table names and the label hashes build up from one record to the next. A record lands
 * in one outcome (skipped, not run, passed, failed or differing by rule), while a mismatch between
 * SQLite and the script is counted beside it. The counts and messages gather in one report, which
 * can be printed as a line.
 */
#include "tools/sqllogictest/script_runner.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "platform/ascii_case.h"
#include "tools/sqllogictest/result_format.h"
#include "tools/sqllogictest/script_reader.h"
#include "tools/sqllogictest/sql_translator.h"

namespace tuvaro::sqllogictest {
namespace {

// Conditions are judged for this engine alone, so a record under "skipif sqlite" runs on neither
// target: there would be nothing to compare with.
constexpr std::string_view kReferenceEngine = "sqlite";
constexpr std::string_view kDependsOnSkipped = "depends on a skipped statement";
constexpr std::string_view kSqliteUnusable = "SQLite disagrees with the script";

std::string OneLine(std::string_view text) {
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

// What SQLite made of one record.
struct TReference {
  // Set by statements only, and not a fault in itself: a "statement error" that fails in SQLite is
  // Failed yet usable. A query that SQLite refuses sets Unusable instead.
  bool Failed = false;
  // SQLite failed a query, or did what the script did not expect of a statement: nothing to
  // compare with.
  bool Unusable = false;
  std::vector<std::string> Values;   // a query's formatted values, sorted by the record's mode
  std::vector<std::string> InOrder;  // the same values in the order SQLite gave them
};

// The ORDER BY keys of each row of `values` (rows of `columns` values), in the rows' order: rows
// that tie on them may stand in either order.
std::vector<std::string> OrderKeys(const std::vector<std::string>& values, size_t columns,
                                   const std::vector<size_t>& keyColumns) {
  std::vector<std::string> keys;
  // A row width of 0 would keep the loop below from ever advancing.
  if (columns == 0) return keys;
  for (size_t row = 0; row + columns <= values.size(); row += columns) {
    std::string& key = keys.emplace_back();
    for (const size_t column : keyColumns) {
      // The line break keeps neighbouring keys apart: without it "ab", "c" and "a", "bc" would
      // give the same text. With two columns and key column 1, the values 1, a, 2, b give the keys
      // "a\n" and "b\n". Positions come from the SQL's own column numbers, so one beyond the row
      // is passed over.
      if (column < columns) key += values[row + column] + '\n';
    }
  }
  return keys;
}

constexpr std::string_view kAvgOfNothing = "AVG over no rows is 0";

// `sql` with every AVG(...) as COALESCE(AVG(...), 0): SQLite's text of what the dialect answers,
// where AVG over no rows is 0. Empty when `sql` has no AVG call.
std::string WithAvgOfNothingZero(std::string_view sql) {
  std::string rewritten;
  bool found = false;
  const auto isWordByte = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
  };
  for (std::size_t at = 0; at < sql.size();) {
    // Text in single quotes is copied whole, so an "avg(" inside it is not rewritten. A doubled
    // quote needs no case of its own: 'it''s' is copied as two strings side by side.
    if (sql[at] == '\'') {
      const std::size_t close = sql.find('\'', at + 1);
      const std::size_t end = close == std::string_view::npos ? sql.size() : close + 1;
      rewritten.append(sql.substr(at, end - at));
      at = end;
      continue;
    }
    // Blanks may stand between the name and its parenthesis. The byte before must not belong to a
    // word, or the end of "my_avg(" would count as a call.
    std::size_t open = at + 3;
    while (open < sql.size() && sql[open] == ' ') ++open;
    const bool avgCall = sql.size() >= at + 3 && (at == 0 || !isWordByte(sql[at - 1])) &&
                         open < sql.size() && sql[open] == '(' &&
                         platform::AsciiUpperCase(sql.substr(at, 3)) == "AVG";
    if (!avgCall) {
      rewritten += sql[at++];
      continue;
    }
    std::size_t end = open;
    // Starts on the opening parenthesis, so the depth is 1 after the first step and returns to 0
    // at its partner: for "AVG((a)+1)" it goes 1, 2, 1, 0.
    for (int depth = 0; end < sql.size(); ++end) {
      if (sql[end] == '(') ++depth;
      if (sql[end] == ')' && --depth == 0) break;
    }
    // A call that never closes gives up the whole rewrite, which the caller treats like SQL
    // without AVG.
    if (end == sql.size()) return {};
    rewritten += "COALESCE(" + std::string(sql.substr(at, end + 1 - at)) + ", 0)";
    found = true;
    // Continues behind the call, so its arguments are not searched again.
    at = end + 1;
  }
  return found ? rewritten : std::string();
}

// The run of one script. It keeps references to both targets and to the options, which must
// outlive it, and Run moves the report out, so an instance serves for one call.
class TScriptRun {
 public:
  TScriptRun(std::string_view path, TQueryTarget& sqlite, TQueryTarget& ours,
             const TRunOptions& options)
      : sqlite_(sqlite), ours_(ours), options_(options) {
    report_.Path = path;
  }

  TFileReport Run(std::string_view script) {
    std::vector<TScriptRecord> records;
    try {
      // The whole script is read first: a malformed line near its end still keeps every record
      // from running.
      records = ReadScript(script);
    } catch (const EScriptError& error) {
      report_.ScriptError = error.what();
      return std::move(report_);
    }
    for (const TScriptRecord& record : records) {
      // Conditions come before the kind of record, so a "halt" under "skipif sqlite" does not stop
      // the run. Only statements and queries count as excluded.
      if (!RecordRunsOn(record, kReferenceEngine)) {
        if (record.Kind != TRecordKind::HashThreshold && record.Kind != TRecordKind::Halt) {
          ++report_.Excluded;
        }
        continue;
      }
      if (record.Kind == TRecordKind::Halt) break;
      // The script's own results say whether they were hashed; the threshold is for writers.
      if (record.Kind == TRecordKind::HashThreshold) continue;
      RunRecord(record);
    }
    return std::move(report_);
  }

 private:
  // Carries one record from SQLite to its outcome; the order of the checks decides under which
  // count it falls.
  void RunRecord(const TScriptRecord& record) {
    ++report_.Records;
    const bool query = record.Kind == TRecordKind::Query;
    // SQLite runs the record before anything can skip it. Its tables must follow the whole script,
    // or later records would be checked against a state the script never had.
    const TReference reference = query ? RunReferenceQuery(record) : RunReferenceStatement(record);
    const TTranslation translation = translator_.Translate(record.Sql);
    if (translation.Skip != TSkipReason::None) {
      NoteSkip(record, SkipReasonText(translation.Skip), translation.ParseMessage);
      // The second target misses this change, so from here on its tables differ from SQLite's.
      if (translation.ChangesTables) Diverge(translation.Tables);
      return;
    }
    ++report_.Translated;
    if (DependsOnDiverged(translation.Tables)) {
      ++report_.NotRun[std::string(kDependsOnSkipped)];
      // Divergence spreads: if table a has diverged, an INSERT into b that selects from a is not
      // run, and b counts as diverged too.
      if (translation.ChangesTables) Diverge(translation.Tables);
      return;
    }
    if (reference.Unusable) {
      ++report_.NotRun[std::string(kSqliteUnusable)];
      return;
    }
    try {
      if (query) {
        CompareQuery(record, translation, reference);
      } else {
        CompareStatement(record, translation, reference);
      }
    } catch (const ETargetUnavailable& unavailable) {
      // The exception's text serves as the reason, so records that meet the same text are counted
      // together.
      ++report_.NotRun[unavailable.what()];
    }
  }

  // Runs a statement on SQLite and holds it against the script's expectation. Success under
  // "statement ok" and failure under "statement error" leave a usable reference; the two other
  // cases are mismatches and leave an unusable one.
  TReference RunReferenceStatement(const TScriptRecord& record) {
    TReference reference;
    try {
      sqlite_.Execute(record.Sql);
    } catch (const ETargetError& error) {
      reference.Failed = true;
      if (record.Kind == TRecordKind::StatementOk) {
        reference.Unusable = true;
        Mismatch(record, "SQLite failed a statement the script expects to run: " +
                             std::string(error.what()));
      }
      return reference;
    }
    if (record.Kind == TRecordKind::StatementError) {
      reference.Unusable = true;
      Mismatch(record, "SQLite ran a statement the script expects to fail");
    }
    return reference;
  }

  TReference RunReferenceQuery(const TScriptRecord& record) {
    TReference reference;
    TQueryResult result;
    try {
      result = sqlite_.Query(record.Sql);
    } catch (const ETargetError& error) {
      reference.Unusable = true;
      Mismatch(record, "SQLite failed the query: " + std::string(error.what()));
      return reference;
    }
    // Checked before formatting, which goes by one type letter per column.
    if (result.ColumnCount != record.Types.size()) {
      reference.Unusable = true;
      Mismatch(record, "SQLite returned " + std::to_string(result.ColumnCount) +
                           " columns for the types " + record.Types);
      return reference;
    }
    reference.InOrder = FormatRows(result, record.Types);
    // The copy is sorted for the script's check, while InOrder keeps SQLite's own order for the
    // ORDER BY comparison.
    reference.Values = reference.InOrder;
    SortValues(reference.Values, record.Types.size(), record.SortMode);
    // A difference from the script is only reported: the rows stay usable, and the translation is
    // still compared with what SQLite really gave.
    CheckExpected(record, reference.Values);
    return reference;
  }

  // The script's values or hash, and the hash of an earlier query with the same label.
  void CheckExpected(const TScriptRecord& record, const std::vector<std::string>& values) {
    const std::string hash = HashValues(values);
    if (!record.Label.empty()) {
      // An existing entry is left alone by emplace, so each later query is held against the first
      // one of its label. This happens even when the script gives no expected results.
      const auto [labelled, first] = labelHashes_.emplace(record.Label, hash);
      if (!first && labelled->second != hash) {
        Mismatch(record, "SQLite's result differs from an earlier one labelled " + record.Label);
      }
    }
    if (!record.HasExpected) return;
    if (record.ExpectedAsHash) {
      if (record.HashedValueCount != values.size() || record.Hash != hash) {
        Mismatch(record, "SQLite gave " + std::to_string(values.size()) + " values hashing to " +
                             hash + ", the script expects " +
                             std::to_string(record.HashedValueCount) + " hashing to " +
                             record.Hash);
      }
      return;
    }
    if (record.Values != values) {
      Mismatch(record, "SQLite gave " + std::to_string(values.size()) +
                           " values other than the script's " +
                           std::to_string(record.Values.size()));
    }
  }

  void CompareStatement(const TScriptRecord& record, const TTranslation& translation,
                        const TReference& reference) {
    std::optional<std::string> error;
    try {
      ours_.Execute(translation.Sql);
    } catch (const ETargetError& failure) {
      error = failure.what();
    }
    // Only success or failure counts: two failures agree whatever their messages say.
    if (error.has_value() == reference.Failed) {
      Pass(record);
      return;
    }
    // One side changed its tables and the other did not. Marking them keeps later records from
    // failing again for the same cause.
    if (translation.ChangesTables) Diverge(translation.Tables);
    Fail(record, error ? "failed here (" + *error + "), ran in SQLite: " + translation.Sql
                       : "ran here, failed in SQLite: " + translation.Sql);
  }

  void CompareQuery(const TScriptRecord& record, const TTranslation& translation,
                    const TReference& reference) {
    TQueryResult result;
    try {
      result = ours_.Query(translation.Sql);
    } catch (const ETargetError& error) {
      Fail(record, "failed here (" + std::string(error.what()) + "): " + translation.Sql);
      return;
    }
    if (result.ColumnCount != record.Types.size()) {
      Fail(record, "returned " + std::to_string(result.ColumnCount) +
                       " columns here for the types " + record.Types + ": " + translation.Sql);
      return;
    }
    // Under nosort both sides are sorted by row as well, since rows without an ORDER BY may come
    // in any order; a real ORDER BY is checked by SameOrder on the unsorted rows.
    const TSortMode mode =
        record.SortMode == TSortMode::ValueSort ? TSortMode::ValueSort : TSortMode::RowSort;
    const size_t columns = record.Types.size();
    std::vector<std::string> ours = FormatRows(result, record.Types);
    const bool inOrder = SameOrder(ours, reference.InOrder, columns, translation);
    std::vector<std::string> sorted = ours;
    SortValues(sorted, columns, mode);
    std::vector<std::string> theirs = reference.Values;
    // SQLite's values were sorted by the script's mode, which for nosort means not at all, so they
    // are sorted again by the mode used for ours.
    SortValues(theirs, columns, mode);
    if (inOrder && sorted == theirs) {
      Pass(record);
      return;
    }
    // Tried only after a plain comparison has failed, so SQLite runs a second query just for those
    // records.
    if (MatchesUnderRule(record, translation, ours, sorted, mode)) {
      ++report_.ByRule[std::string(kAvgOfNothing)];
      return;
    }
    Fail(record, !inOrder ? "rows differ in order from SQLite's: " + translation.Sql
                          : "rows differ from SQLite's (" + std::to_string(sorted.size()) +
                                " values here, " + std::to_string(theirs.size()) +
                                " there): " + translation.Sql);
  }

  // The rows follow the query's ORDER BY as SQLite's do, whatever order the script compares them
  // in.
  static bool SameOrder(const std::vector<std::string>& ours,
                        const std::vector<std::string>& theirs, size_t columns,
                        const TTranslation& translation) {
    // Ties may fall either way: with ORDER BY on the first column, (1, x), (1, y) matches (1, y),
    // (1, x), as both give the key 1 twice. Whether the rows themselves agree is left to the
    // sorted comparison.
    return translation.OrderColumns.empty() ||
           OrderKeys(ours, columns, translation.OrderColumns) ==
               OrderKeys(theirs, columns, translation.OrderColumns);
  }

  // Whether our rows (as given, and sorted by `mode`) are SQLite's once SQLite answers AVG over
  // no rows as the dialect does.
  bool MatchesUnderRule(const TScriptRecord& record, const TTranslation& translation,
                        const std::vector<std::string>& ours,
                        const std::vector<std::string>& oursSorted, TSortMode mode) {
    const std::string ruled = WithAvgOfNothingZero(record.Sql);
    if (ruled.empty()) return false;
    TQueryResult result;
    try {
      result = sqlite_.Query(ruled);
    } catch (const ETargetError&) {
      // The rewritten query is the runner's own, so its failure is no mismatch; the record fails
      // with the difference already found.
      return false;
    }
    if (result.ColumnCount != record.Types.size()) return false;
    const size_t columns = record.Types.size();
    std::vector<std::string> theirs = FormatRows(result, record.Types);
    // The order is checked afresh, because a NULL average that becomes 0 can move its row when the
    // query orders by it.
    if (!SameOrder(ours, theirs, columns, translation)) return false;
    SortValues(theirs, columns, mode);
    return theirs == oursSorted;
  }

  void NoteSkip(const TScriptRecord& record, std::string_view reason, std::string_view detail) {
    // Skips are counted in any case; the option only adds the lines that list them.
    ++report_.Skipped[std::string(reason)];
    if (!options_.ListSkips) return;
    std::string line = Where(record) + std::string(reason);
    if (!detail.empty()) line += " (" + std::string(detail) + ")";
    report_.SkipLines.push_back(line + ": " + OneLine(record.Sql));
  }

  // Nothing removes a name again: a diverged table stays so to the end of the script, even when it
  // is dropped and created anew.
  void Diverge(const std::set<std::string>& tables) {
    diverged_.insert(tables.begin(), tables.end());
  }

  bool DependsOnDiverged(const std::set<std::string>& tables) const {
    return std::any_of(tables.begin(), tables.end(),
                       [this](const std::string& table) { return diverged_.count(table) != 0; });
  }

  std::string Where(const TScriptRecord& record) const {
    return report_.Path + ":" + std::to_string(record.Line) + ": ";
  }
  void Mismatch(const TScriptRecord& record, const std::string& message) {
    ++report_.SqliteMismatches;
    report_.Messages.push_back(Where(record) + message);
  }
  void Pass(const TScriptRecord& record) {
    ++report_.Passed;
    report_.PassedLines.push_back(record.Line);
  }
  void Fail(const TScriptRecord& record, const std::string& message) {
    ++report_.Failed;
    report_.Messages.push_back(Where(record) + message);
  }

  TQueryTarget& sqlite_;
  TQueryTarget& ours_;
  const TRunOptions& options_;
  // Remembers tables and indexes from earlier statements, so it has to see the records in order,
  // those that end up skipped included.
  TSqlTranslator translator_;
  TFileReport report_;
  // Upper-cased names, as the translator reports them; both sides of the lookup rely on that.
  std::set<std::string> diverged_;
  // The hash of the first query seen under each label.
  std::map<std::string, std::string> labelHashes_;
};

size_t Total(const std::map<std::string, size_t>& counts) {
  size_t total = 0;
  for (const auto& [reason, count] : counts) total += count;
  return total;
}

// Largest count first. The map hands over its reasons alphabetically and the stable sort keeps
// that order among equal counts: a 1, b 3, c 1 gives " (b 3, a 1, c 1)". No counts give an empty
// text.
std::string FormatCounts(const std::map<std::string, size_t>& counts) {
  std::vector<std::pair<std::string, size_t>> sorted(counts.begin(), counts.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  std::string text;
  for (const auto& [reason, count] : sorted) {
    text += (text.empty() ? "" : ", ") + reason + " " + std::to_string(count);
  }
  return text.empty() ? "" : " (" + text + ")";
}

}  // namespace

TFileReport RunScript(std::string_view path, std::string_view script, TQueryTarget& sqlite,
                      TQueryTarget& ours, const TRunOptions& options) {
  return TScriptRun(path, sqlite, ours, options).Run(script);
}

// The numbers add up: records are translated plus skipped, and translated is passed, failed,
// differing by rule and not run together. With 10 records and 3 skipped, 7 are translated, such as
// 5 passed, 1 failed and 1 not run. Excluded records stand outside this sum.
std::string FormatReport(const TFileReport& report) {
  if (!report.ScriptError.empty())
    return report.Path + ": unreadable script, " + report.ScriptError;
  return report.Path + ": records " + std::to_string(report.Records) + ", translated " +
         std::to_string(report.Translated) + ", skipped " + std::to_string(Total(report.Skipped)) +
         FormatCounts(report.Skipped) + ", passed " + std::to_string(report.Passed) + ", failed " +
         std::to_string(report.Failed) + ", differs by rule " +
         std::to_string(Total(report.ByRule)) + FormatCounts(report.ByRule) + ", not run " +
         std::to_string(Total(report.NotRun)) + FormatCounts(report.NotRun) + ", excluded " +
         std::to_string(report.Excluded) + ", SQLite mismatches " +
         std::to_string(report.SqliteMismatches);
}

}  // namespace tuvaro::sqllogictest
