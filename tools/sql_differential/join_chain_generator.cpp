/*
 * Writes random SQL as text and runs none of it: statements that make small tables, then SELECTs
 * over chains of them. A query grows as two parallel strings, one per dialect, built from the same
 * draws, so they differ only in how conditions are spelled. MakeQuery fills aliases_ table by
 * table, and the ON and WHERE builders pick columns from it. The draws share one generator, so
 * adding or moving one changes what a seed yields afterwards.
 */
#include "tools/sql_differential/join_chain_generator.h"

#include <algorithm>
#include <array>
#include <numeric>

namespace tuvaro::sqldifferential {
namespace {

constexpr int kTables = 3;
constexpr std::array<const char*, 5> kTexts = {"a", "ab", "b", "ba", "x\xC3\xA9"};
// Whole-number columns; all but pk may hold NULL.
constexpr std::array<const char*, 4> kWholeColumns = {"pk", "k", "v", "w"};
constexpr std::array<const char*, 6> kOperators = {"=", "<>", "<", ">", "<=", ">="};
constexpr std::array<int, 6> kRowCounts = {0, 1, 2, 3, 5, 6};

std::string OrNull(int percent, int roll, const std::string& value) {
  return roll < percent ? "NULL" : value;
}

}  // namespace

std::vector<std::string> TJoinChainGenerator::MakeTables() {
  std::vector<std::string> statements;
  for (int t = 1; t <= kTables; ++t) {
    const std::vector<std::string> table = MakeTable("t" + std::to_string(t));
    statements.insert(statements.end(), table.begin(), table.end());
  }
  return statements;
}

std::vector<std::string> TJoinChainGenerator::MakeTable(const std::string& name) {
  std::vector<std::string> statements = {
      "CREATE TABLE " + name +
      " (pk INTEGER PRIMARY KEY, k INTEGER, v INTEGER, w INTEGER, s VARCHAR(8))"};
  // Indexes answer some join conditions through index points, the others through filters.
  if (Chance(50)) statements.push_back("CREATE INDEX " + name + "_k ON " + name + " (k)");
  if (Chance(30)) statements.push_back("CREATE INDEX " + name + "_v ON " + name + " (v)");
  const int rows = kRowCounts[static_cast<std::size_t>(Pick(kRowCounts.size()))];
  // The keys 1 to rows occur once each, as the primary key demands; after the shuffle three rows
  // may go in as 2, 3, 1.
  std::vector<int> keys(static_cast<std::size_t>(rows));
  std::iota(keys.begin(), keys.end(), 1);
  std::shuffle(keys.begin(), keys.end(), random_);
  for (int key : keys) {
    const std::string text =
        std::string("'") + kTexts[static_cast<std::size_t>(Pick(kTexts.size()))] + "'";
    // k gets 0 to 4, v 0 to 6 and w 0 to 3: the ranges overlap, so joins find matches, and a
    // stored 0 occurs beside NULLs that must not equal it.
    statements.push_back("INSERT INTO " + name + " VALUES (" + std::to_string(key) + ", " +
                         OrNull(15, Pick(100), std::to_string(Pick(5))) + ", " +
                         OrNull(15, Pick(100), std::to_string(Pick(7))) + ", " +
                         OrNull(30, Pick(100), std::to_string(Pick(4))) + ", " +
                         OrNull(20, Pick(100), text) + ")");
  }
  return statements;
}

TGeneratedQuery TJoinChainGenerator::MakeQuery() {
  aliases_.clear();
  const int count = 2 + Pick(3);
  std::string engineFrom;
  std::string sqliteFrom;
  bool comma = false;
  for (int i = 0; i < count; ++i) {
    const std::string alias(1, static_cast<char>('a' + i));
    const std::string table = "t" + std::to_string(1 + Pick(kTables)) + " " + alias;
    // Added before the ON clause is made, so the clause can name this table and earlier ones,
    // never a later one.
    aliases_.push_back(alias);
    if (i == 0) {
      engineFrom = sqliteFrom = table;
      continue;
    }
    const int kind = Pick(10);
    if (kind == 0) {
      comma = true;
      engineFrom += ", " + table;
      sqliteFrom += ", " + table;
      continue;
    }
    // Kinds 1 to 3 are inner joins, 4 to 6 left and 7 to 9 right; once a comma has been written, 7
    // to 9 give left joins for the rest of the chain.
    const char* join = kind < 4            ? " JOIN "
                       : kind < 7 || comma ? " LEFT OUTER JOIN "
                                           : " RIGHT OUTER JOIN ";
    // An ON clause may compare any tables joined so far, with the new one or not at all; its
    // parts stand beside each other in AND and OR, an IF() among them a bare boolean.
    TCondition on = MakeComparison(aliases_, alias);
    // The second extra part is tried only after the first was added, so about half the clauses
    // keep one comparison and one in eight has three.
    for (int part = 0; part < 2 && Chance(part == 0 ? 50 : 25); ++part) {
      on = Combine(on, Negated(MakeComparison(aliases_, alias), 15), Chance(50));
    }
    engineFrom += join + table + " ON " + on.Engine;
    sqliteFrom += join + table + " ON " + on.Sqlite;
  }
  TGeneratedQuery query;
  std::string items;
  const int columns = 1 + Pick(3);
  for (int i = 0; i < columns; ++i) {
    const bool text = Chance(20);
    const std::string& alias = aliases_[static_cast<std::size_t>(Pick(count))];
    items += (i == 0 ? "" : ", ") + Column(alias, text);
    query.Types += text ? 'T' : 'I';
  }
  query.EngineSql = "SELECT " + items + " FROM " + engineFrom;
  query.Sql = "SELECT " + items + " FROM " + sqliteFrom;
  if (Chance(50)) {
    const TCondition where = MakeWhereCondition();
    query.EngineSql += " WHERE " + where.Engine;
    query.Sql += " WHERE " + where.Sqlite;
  }
  return query;
}

TJoinChainGenerator::TCondition TJoinChainGenerator::MakeComparison(
    const std::vector<std::string>& aliases, const std::string& joined) {
  const bool text = Chance(20);
  const auto anyAlias = [&] { return aliases[static_cast<std::size_t>(Pick(aliases.size()))]; };
  // An empty `joined` favours no alias. Both sides may draw the same column, as in a.k = a.k.
  const std::string left = Column(!joined.empty() && Chance(60) ? joined : anyAlias(), text);
  const std::string right = Chance(70) ? Column(anyAlias(), text) : Constant(text);
  const std::string op = kOperators[static_cast<std::size_t>(Pick(kOperators.size()))];
  TCondition comparison;
  comparison.Engine = left + " " + op + " " + right;
  if (text) {
    comparison.Sqlite = "(coalesce(" + left + ", '') " + op + " coalesce(" + right + ", ''))";
  } else {
    // With a.k NULL and b.v 3 the IS NULL tests give 1 and 0, so the ELSE decides: 1 for <>, 0 for
    // the other operators. With both NULL the tests agree and 0 is compared with 0. The result is
    // never NULL, so a NOT around it flips it.
    comparison.Sqlite = "(CASE WHEN (" + left + " IS NULL) = (" + right +
                        " IS NULL) THEN coalesce(" + left + ", 0) " + op + " coalesce(" + right +
                        ", 0) ELSE " + (op == "<>" ? "1" : "0") + " END)";
  }
  if (Chance(20)) {
    comparison.Engine = "IF(" + comparison.Engine + ", TRUE, FALSE)";
    comparison.Sqlite = "(CASE WHEN " + comparison.Sqlite + " THEN 1 ELSE 0 END)";
  }
  return comparison;
}

TJoinChainGenerator::TCondition TJoinChainGenerator::MakeWhereCondition() {
  TCondition condition = Negated(MakeComparison(aliases_, ""), 25);
  if (Chance(35)) condition = Combine(condition, Negated(MakeComparison(aliases_, ""), 15), false);
  return condition;
}

TJoinChainGenerator::TCondition TJoinChainGenerator::Negated(TCondition condition, int percent) {
  if (Chance(percent)) {
    // Only the engine text needs parentheses added, as it may be a bare a.k = 2; MakeComparison
    // already encloses its SQLite text.
    condition.Engine = "NOT (" + condition.Engine + ")";
    condition.Sqlite = "NOT " + condition.Sqlite;
  }
  return condition;
}

TJoinChainGenerator::TCondition TJoinChainGenerator::Combine(const TCondition& left,
                                                             const TCondition& right, bool either) {
  const std::string op = either ? " OR " : " AND ";
  // The outer parentheses keep the grouping when a third part follows: without them A OR B, then
  // AND C, would read as A OR (B AND C).
  return {"(" + left.Engine + op + right.Engine + ")", "(" + left.Sqlite + op + right.Sqlite + ")"};
}

std::string TJoinChainGenerator::Column(const std::string& alias, bool text) {
  if (text) return alias + ".s";
  return alias + "." + kWholeColumns[static_cast<std::size_t>(Pick(kWholeColumns.size()))];
}

std::string TJoinChainGenerator::Constant(bool text) {
  if (text) return std::string("'") + kTexts[static_cast<std::size_t>(Pick(kTexts.size()))] + "'";
  // Gives -1 to 6: -1 lies below every stored number, and 6 is the largest that pk and v can hold.
  return std::to_string(Pick(8) - 1);
}

}  // namespace tuvaro::sqldifferential
