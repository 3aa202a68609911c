#include "tools/sql_differential/query_generator.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace tuvaro::sqldifferential {
namespace {

constexpr int kTables = 3;
// Lower-case texts, some with a two-byte character (e acute).
constexpr std::array<const char*, 9> kTexts = {"a",  "ab",       "abc",       "b",         "ba",
                                               "xy", "\xC3\xA9", "b\xC3\xA9", "x\xC3\xA9y"};
constexpr std::array<const char*, 10> kPatterns = {"a%", "%b",  "_",          "__", "a%%",
                                                   "%%", "_%%", "%\xC3\xA9%", "b_", "%a_"};
// The whole-number columns that hold no NULL; w may.
constexpr std::array<const char*, 4> kWholeColumns = {"pk", "k", "v", "u"};
constexpr std::array<const char*, 5> kOperators = {"=", "<", ">", "<=", ">="};

}  // namespace

std::vector<std::string> TQueryGenerator::MakeTables() {
  std::vector<std::string> statements;
  for (int t = 1; t <= kTables; ++t) {
    const std::vector<std::string> table = MakeTable("t" + std::to_string(t));
    statements.insert(statements.end(), table.begin(), table.end());
  }
  return statements;
}

std::vector<std::string> TQueryGenerator::MakeTable(const std::string& name) {
  std::vector<std::string> statements = {
      "CREATE TABLE " + name +
      " (pk INTEGER PRIMARY KEY, k INTEGER, v INTEGER, u INTEGER, w INTEGER, s VARCHAR(8))"};
  if (Chance(60)) statements.push_back("CREATE UNIQUE INDEX " + name + "_u ON " + name + " (u)");
  if (Chance(50)) statements.push_back("CREATE INDEX " + name + "_k ON " + name + " (k)");
  if (Chance(30)) statements.push_back("CREATE INDEX " + name + "_v ON " + name + " (v)");
  if (Chance(30)) {
    statements.push_back("CREATE UNIQUE INDEX " + name + "_kpk ON " + name + " (k, pk)");
  }
  if (Chance(30)) statements.push_back("CREATE INDEX " + name + "_w ON " + name + " (w)");
  if (Chance(30)) statements.push_back("CREATE INDEX " + name + "_s ON " + name + " (s)");
  static constexpr std::array<int, 7> kRowCounts = {0, 1, 2, 5, 10, 10, 20};
  const int rows = kRowCounts[static_cast<std::size_t>(Pick(kRowCounts.size()))];
  // Unique u values from a shuffled range; rows go in out of key order.
  std::vector<int> unique(100);
  std::iota(unique.begin(), unique.end(), -20);
  std::shuffle(unique.begin(), unique.end(), random_);
  std::vector<int> keys(static_cast<std::size_t>(rows));
  std::iota(keys.begin(), keys.end(), 1);
  std::shuffle(keys.begin(), keys.end(), random_);
  for (int i = 0; i < rows; ++i) {
    const std::string w = Chance(25) ? "NULL" : std::to_string(Pick(6));
    statements.push_back("INSERT INTO " + name + " VALUES (" +
                         std::to_string(keys[static_cast<std::size_t>(i)]) + ", " +
                         std::to_string(Pick(5)) + ", " + std::to_string(Pick(10)) + ", " +
                         std::to_string(unique[static_cast<std::size_t>(i)]) + ", " + w + ", '" +
                         kTexts[static_cast<std::size_t>(Pick(kTexts.size()))] + "')");
  }
  return statements;
}

TGeneratedQuery TQueryGenerator::MakeQuery() {
  TGeneratedQuery query;
  const std::string from = MakeFrom();
  std::string where;
  const int conditions = Pick(4);
  for (int i = 0; i < conditions; ++i) {
    where += (i == 0 ? " WHERE " : " AND ") + MakeCondition();
  }
  std::string tail;
  MakeSelectList(query, tail);
  query.Sql += " FROM " + from + where + tail;
  return query;
}

std::string TQueryGenerator::MakeFrom() {
  sources_.clear();
  const int count = 1 + Pick(4);
  std::string from;
  // SQLite reads "a, b RIGHT JOIN c" as (a, b) RIGHT JOIN c; here b alone supplies the NULL
  // rows, as standard SQL's precedence of the comma has it. No RIGHT JOIN follows a comma.
  bool comma = false;
  for (int i = 0; i < count; ++i) {
    const std::string alias(1, static_cast<char>('a' + i));
    const std::string table = "t" + std::to_string(1 + Pick(kTables)) + " " + alias;
    if (i == 0) {
      from = table;
      sources_.push_back({alias, false});
      continue;
    }
    const int kind = Pick(10);
    if (kind < 3) {
      comma = true;
      from += ", " + table;
      sources_.push_back({alias, false});
      continue;
    }
    const TSource& earlier = sources_[static_cast<std::size_t>(Pick(static_cast<int>(i)))];
    std::string on = earlier.Alias + "." + kWholeColumns[static_cast<std::size_t>(Pick(3))] +
                     " = " + alias + "." + kWholeColumns[static_cast<std::size_t>(1 + Pick(2))];
    if (Chance(30)) on += " AND " + alias + ".v " + kOperators[Pick(5)] + " " + Constant();
    if (Chance(25)) on += " AND " + earlier.Alias + ".v " + kOperators[Pick(5)] + " " + Constant();
    if (kind < 6) {
      // An inner join's constant condition on any table joined before, also one an outer join
      // NULL-extends: it tests the joined rows as WHERE does.
      if (Chance(20)) {
        const TSource& any = sources_[static_cast<std::size_t>(Pick(static_cast<int>(i)))];
        on += " AND " + WholeColumn(any) + " " + kOperators[Pick(5)] + " " + Constant();
      }
      from += " JOIN " + table + " ON " + on;
      sources_.push_back({alias, false});
    } else if (kind < 9 || comma) {
      // A constant condition on another table of the preserved side, which decides which rows
      // join, whichever table drives; also on a table an earlier outer join NULL-extends. After
      // a comma the preserved side is the table before the join alone.
      if (!comma && Chance(20)) {
        const TSource& any = sources_[static_cast<std::size_t>(Pick(static_cast<int>(i)))];
        on += " AND " + WholeColumn(any) + " " + kOperators[Pick(5)] + " " + Constant();
      }
      from += " LEFT JOIN " + table + " ON " + on;
      sources_.push_back({alias, true});
    } else {
      // A constant condition on any table of the side the RIGHT JOIN NULL-extends, also one
      // below the table its comparison reaches, which an outer join there NULL-extends.
      if (Chance(20)) {
        const TSource& any = sources_[static_cast<std::size_t>(Pick(static_cast<int>(i)))];
        on += " AND " + WholeColumn(any) + " " + kOperators[Pick(5)] + " " + Constant();
      }
      from += " RIGHT JOIN " + table + " ON " + on;
      for (TSource& source : sources_) source.NullExtended = true;
      sources_.push_back({alias, false});
    }
  }
  return from;
}

std::string TQueryGenerator::MakeCondition() {
  if (Chance(15)) return "(" + MakeComparison() + " OR " + MakeComparison() + ")";
  if (sources_.size() > 1 && Chance(25)) return MakeColumnComparison();
  return MakeComparison();
}

std::string TQueryGenerator::MakeComparison() {
  const TSource& source =
      sources_[static_cast<std::size_t>(Pick(static_cast<int>(sources_.size())))];
  const std::string whole = WholeColumn(source);
  switch (Pick(8)) {
    case 0:
      return whole + " BETWEEN " + Constant() + " AND " + Constant();
    case 1:
      return whole + " IN (" + Constant() + ", " + Constant() + ", " + Constant() + ")";
    case 2:
      return source.Alias + (Chance(50) ? ".w" : ".s") + (Chance(50) ? " IS NULL" : " IS NOT NULL");
    case 3:
      return source.Alias + ".s LIKE '" +
             kPatterns[static_cast<std::size_t>(Pick(kPatterns.size()))] + "'";
    case 4:
      return source.Alias + ".s = '" + kTexts[static_cast<std::size_t>(Pick(kTexts.size()))] + "'";
    default:
      return whole + " " + kOperators[static_cast<std::size_t>(Pick(kOperators.size()))] + " " +
             Constant();
  }
}

std::string TQueryGenerator::MakeColumnComparison() {
  // Two columns of different tables, one of which always has a row: NULL never meets NULL.
  std::vector<std::size_t> order(sources_.size());
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), random_);
  const TSource& first = sources_[order[0]];
  const TSource& second = sources_[order[1]];
  if (first.NullExtended && second.NullExtended) return MakeComparison();
  return first.Alias + "." + kWholeColumns[static_cast<std::size_t>(Pick(kWholeColumns.size()))] +
         " " + kOperators[static_cast<std::size_t>(Pick(kOperators.size()))] + " " + second.Alias +
         "." + kWholeColumns[static_cast<std::size_t>(Pick(kWholeColumns.size()))];
}

void TQueryGenerator::MakeSelectList(TGeneratedQuery& query, std::string& tail) {
  std::vector<std::string> items;
  const auto add = [&](const std::string& text, char type) {
    items.push_back(text);
    query.Types += type;
  };
  const auto aggregate = [&] {
    const TSource& source =
        sources_[static_cast<std::size_t>(Pick(static_cast<int>(sources_.size())))];
    switch (Pick(6)) {
      case 0:
        return std::string("COUNT(*)");
      case 1:
        return "COUNT(" + source.Alias + (Chance(50) ? ".w)" : ".s)");
      case 2:
        return "SUM(" + WholeColumn(source) + ")";
      case 3:
        return "MIN(" + WholeColumn(source) + ")";
      case 4:
        return "MAX(" + WholeColumn(source) + ")";
      default:
        return "COUNT(" + WholeColumn(source) + ")";
    }
  };
  const int kind = Pick(10);
  if (kind < 4) {
    // Plain rows, sometimes distinct, sometimes with a constant or a text's length.
    const int count = 1 + Pick(4);
    for (int i = 0; i < count; ++i) {
      const TColumn column = AnyColumn();
      add(column.Text, column.Type);
    }
    if (Chance(15)) add("LENGTH(" + sources_.front().Alias + ".s)", 'I');
    if (Chance(10)) add("7", 'I');
    query.Sql = Chance(20) ? "SELECT DISTINCT " : "SELECT ";
  } else if (kind < 7) {
    // Aggregates alone: one row, also over no row, with constants beside them.
    const int count = 1 + Pick(3);
    for (int i = 0; i < count; ++i) add(aggregate(), 'I');
    if (Chance(30)) add("22", 'I');
    if (Chance(10)) add("'x'", 'T');
    query.Sql = "SELECT ";
  } else if (sources_.size() == 1 && Chance(30)) {
    // Two columns under each other's names, grouped by the names: SQLite reads each as the
    // column it is written as, and so must this engine, never both as one column.
    const std::string alias = sources_.front().Alias;
    const int size = static_cast<int>(kWholeColumns.size());
    const int first = Pick(size);
    const std::string x = kWholeColumns[static_cast<std::size_t>(first)];
    const std::string y =
        kWholeColumns[static_cast<std::size_t>((first + 1 + Pick(size - 1)) % size)];
    add(alias + "." + x + " AS " + y, 'I');
    add(alias + "." + y + " AS " + x, 'I');
    if (Chance(50)) add(aggregate(), 'I');
    tail = Chance(50) ? " GROUP BY " + x + ", " + y : " GROUP BY " + y + ", " + x;
    query.Sql = "SELECT ";
  } else {
    const int groups = 1 + Pick(2);
    std::string groupBy;
    for (int i = 0; i < groups; ++i) {
      const TColumn column = AnyColumn();
      if (std::find(items.begin(), items.end(), column.Text) != items.end()) continue;
      add(column.Text, column.Type);
      groupBy += (groupBy.empty() ? "" : ", ") + column.Text;
    }
    const int count = 1 + Pick(2);
    for (int i = 0; i < count; ++i) add(aggregate(), 'I');
    tail = " GROUP BY " + groupBy;
    query.Sql = "SELECT ";
  }
  for (std::size_t i = 0; i < items.size(); ++i) query.Sql += (i == 0 ? "" : ", ") + items[i];
}

TQueryGenerator::TColumn TQueryGenerator::AnyColumn() {
  const TSource& source =
      sources_[static_cast<std::size_t>(Pick(static_cast<int>(sources_.size())))];
  switch (Pick(6)) {
    case 0:
      return {source.Alias + ".s", 'T'};
    case 1:
      return {source.Alias + ".w", 'I'};
    default:
      return {WholeColumn(source), 'I'};
  }
}

std::string TQueryGenerator::WholeColumn(const TSource& source) {
  return source.Alias + "." + kWholeColumns[static_cast<std::size_t>(Pick(kWholeColumns.size()))];
}

std::string TQueryGenerator::Constant() { return std::to_string(Pick(12) - 1); }

}  // namespace tuvaro::sqldifferential
