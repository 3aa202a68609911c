/*
 * Renders a parsed query as one line that a test can compare with a literal. PrintQuery visits the
 * clauses in a fixed order, hands result columns, tables, column definitions and indexes to the
 * small printers above it, and joins the pieces they return. Column and index definitions are
 * completed by a call on the node itself just before it is read, which is why those printers and
 * PrintQuery take non-const references.
 */
#pragma once

// A compact text of a parsed query for assertions: the statement kind, then each clause that
// differs from its default as "name: value", separated by " | ". Trees print in the prefix form
// of engine/expressions/expression_printer.h.

#include <string>
#include <vector>

#include "engine/expressions/expression_printer.h"
#include "sql/data_query.h"

namespace tuvaro::sql::testing {

// The separator depends on the text so far being non-empty, not on the position, so empty items at
// the front leave no trace: {"", "a"} gives "a", while {"a", "", "b"} gives "a, , b".
inline std::string Join(const std::vector<std::string>& items, const char* separator = ", ") {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

// The type code is the index into the table, so the order of the names must follow the codes. The
// table covers 0 to 18; a code past it prints as its number, 19 as "#19".
inline std::string TypeName(uint8_t type) {
  static const char* const kNames[] = {"?",        "STRING",    "DATE",  "BLOB",    "BOOLEAN",
                                       "SMALLINT", "INTEGER",   "FLOAT", "BCD",     "BYTES",
                                       "TIME",     "TIMESTAMP", "WORD",  "RAW4",    "RAW10",
                                       "VARBYTES", "RAW16",     "RAW17", "LARGEINT"};
  return type < std::size(kNames) ? kNames[type] : "#" + std::to_string(type);
}

// A computed column is marked with "~" after its tree, and a name shows up just when it was not
// generated, so a computed column with its own name ends in "~ AS Total".
inline std::string PrintResultField(const TResultField& item) {
  std::string text = engine::testing::PrintTree(item.Expression);
  if (item.Computed) text += "~";
  if (!item.NameGenerated) text += " AS " + item.ResultName;
  return text;
}

// The two database names the tests treat as default are left out, as is a correlation name equal
// to the table name. Table t of database /x/ under the name a prints as "/x/:t a".
inline std::string PrintSourceTable(const TSourceTable& table) {
  std::string text = table.InMemory ? "MEMORY " : "";
  if (table.Database != "/db/" && table.Database != "Memory") text += table.Database + ":";
  text += table.TableName;
  if (table.CorrelationName != table.TableName) text += " " + table.CorrelationName;
  return text;
}

// A non-zero ColumnNumber wins over the names, so ORDER BY 2 prints "2"; zero means that the item
// is given by name.
inline std::string PrintColumnItem(const TGroupByField& item) {
  if (item.ColumnNumber != 0) return std::to_string(item.ColumnNumber);
  return item.TableName.empty() ? item.ColumnName : item.TableName + "." + item.ColumnName;
}

inline std::string PrintCreateField(TCreateField& field, uint16_t number) {
  // Has to come before the fields are read, since it loads the definition from its column token.
  // The number is the column's place in the list, counted from 1.
  field.LoadFromColumnToken(number);
  std::string text;
  if (field.Add) text += "ADD ";
  if (field.Redefine) text += "REDEFINE ";
  if (field.Drop) text += "DROP ";
  text += field.Name;
  if (!field.NewName.empty()) text += "->" + field.NewName;
  // Sub-type, size and decimals print only beneath a type, and zero leaves each of them out: type
  // 1 with size 20 gives " STRING(20)".
  if (field.Type != 0) {
    text += " " + TypeName(field.Type);
    if (field.SubType != 0) text += "/" + std::to_string(field.SubType);
    if (field.Size != 0) text += "(" + std::to_string(field.Size) + ")";
    if (field.Decimals != 0) text += "." + std::to_string(field.Decimals);
  }
  if (field.Position != 0) text += " AT " + std::to_string(field.Position);
  if (field.DescriptionGiven) text += " DESCRIPTION '" + field.Description + "'";
  if (field.Required) text += " NOT NULL";
  // The Given flag decides, not the text, so a default that was given as an empty string still
  // prints as DEFAULT ''. The description and the minimum and maximum work the same way.
  if (field.DefaultGiven) text += " DEFAULT '" + field.Default + "'";
  if (field.MinimumGiven) text += " MIN '" + field.Minimum + "'";
  if (field.MaximumGiven) text += " MAX '" + field.Maximum + "'";
  if (field.CharacterCaseGiven) text += " CHARCASE " + std::to_string(field.CharacterCase);
  return text;
}

inline std::string PrintCreateIndex(TCreateIndex& index) {
  // Builds ColumnNames, which the name list in the brackets is joined from further down.
  index.BuildColumnList();
  std::string text;
  if (index.Add) text += "ADD ";
  if (index.Redefine) text += "REDEFINE ";
  if (index.Drop) text += "DROP ";
  if (index.Unique) text += "UNIQUE ";
  if (index.Descending) text += "DESC ";
  if (index.NoCase) text += "NOCASE ";
  text += index.IndexName + "(" + Join(index.ColumnNames) + ")";
  if (index.Compression != kCompressNone) text += " COMPRESS " + std::to_string(index.Compression);
  return text;
}

inline std::string PrintQuery(TDataQuery& query) {
  std::vector<std::string> parts{std::string(StatementKindName(query.Kind))};
  // The flag only decides whether the text is kept: the caller has built it by then, even for an
  // absent clause. Anything that reads through a pointer in the second argument must therefore
  // cope with null by itself.
  auto add = [&](bool present, const std::string& text) {
    if (present) parts.push_back(text);
  };
  add(query.Parenthesised, "parenthesised");
  add(query.Distinct, "DISTINCT");
  std::vector<std::string> items;
  for (const auto& item : query.ResultColumns) items.push_back(PrintResultField(*item));
  add(!items.empty(), "cols: " + Join(items));
  add(!query.TargetTable.empty() || query.TargetInMemory,
      "target: " + std::string(query.TargetInMemory ? "MEMORY " : "") + query.TargetTable);
  add(!query.IndexName.empty(), "index: " + query.IndexName);
  // The same vector serves one list after another; without the clear, the previous clause's items
  // would show up again in this one.
  items.clear();
  for (const auto& table : query.SourceTables) items.push_back(PrintSourceTable(*table));
  add(!items.empty(), "from: " + Join(items));
  add(query.Condition != nullptr, "where: " + engine::testing::PrintTree(query.Condition));
  items.clear();
  for (const auto& item : query.GroupByItems) items.push_back(PrintColumnItem(*item));
  // The flag, not the number of items, decides whether the clause prints, so a set flag with an
  // empty list would still be visible as "group: ".
  add(query.GroupBy, "group: " + Join(items));
  add(query.Having, "having: " + engine::testing::PrintTree(query.HavingCondition));
  items.clear();
  for (const auto& item : query.OrderByItems) {
    items.push_back(PrintColumnItem(*item) + (item->Descending ? " DESC" : ""));
  }
  add(query.OrderBy, "order: " + Join(items) + (query.NoCase ? " NOCASE" : ""));
  // The default is -1 rather than 0, so TOP 0 would print as "top: 0".
  add(query.Top != -1, "top: " + std::to_string(query.Top));
  add(query.WithLocks, "WITH LOCKS");
  add(query.LanguageGiven,
      "language: " + std::to_string(query.Language) + "/" + std::to_string(query.Sort));
  add(query.EncryptedGiven, "encrypted: '" + query.Password + "'");
  add(query.NoJoinOptimize, "NOJOINOPTIMIZE");
  // Tells just how this query is linked to the next one; the next query's own clauses are not
  // printed here.
  add(query.FollowedByUnion, query.UnionAll ? "UNION ALL" : "UNION");
  items.clear();
  for (const auto& target : query.TargetColumns) {
    items.push_back(target->TableName.empty() ? target->ColumnName
                                              : target->TableName + "." + target->ColumnName);
  }
  add(!items.empty(), "columns: " + Join(items));
  items.clear();
  for (const auto& value : query.Values)
    items.push_back(engine::testing::PrintTree(value->Expression));
  add(!items.empty(), "values: " + Join(items));
  add(query.InsertFromSelect, "from select");
  add(query.NoAutoInc, "NOAUTOINC");
  add(query.CommitIntervalGiven, "interval: " + std::to_string(query.CommitInterval));
  add(query.Flush, "FLUSH");
  add(query.IfExists, "IF EXISTS");
  add(query.IfNotExists, "IF NOT EXISTS");
  items.clear();
  uint16_t number = 0;
  for (const auto& field : query.ColumnDefinitions) {
    items.push_back(PrintCreateField(*field, ++number));
  }
  add(!items.empty(), "fields: " + Join(items));
  items.clear();
  for (const auto& index : query.IndexDefinitions) items.push_back(PrintCreateIndex(*index));
  add(!items.empty(), "indexes: " + Join(items));
  // The pointer is tested a second time because the text is built before add looks at the flag;
  // without the inner test a query with no text index would dereference null.
  add(query.TextIndex != nullptr,
      query.TextIndex ? "text index: " + PrintCreateIndex(*query.TextIndex) : "");
  add(query.StopWordsGiven, "stop words: " + Join(query.StopWords, "/"));
  add(query.DescriptionGiven, "description: '" + query.Description + "'");
  add(query.BlobBlockSizeGiven, "blob block: " + std::to_string(query.BlobBlockSize));
  // Either half being given prints both numbers, the other one with whatever value the query holds
  // for it.
  add(query.UserMajorVersionGiven || query.UserMinorVersionGiven,
      "version: " + std::to_string(query.UserMajorVersion) + "." +
          std::to_string(query.UserMinorVersion));
  add(query.LastAutoInc != -1, "last autoinc: " + std::to_string(query.LastAutoInc));
  add(query.NoBackup, "NOBACKUP");
  return Join(parts, " | ");
}

}  // namespace tuvaro::sql::testing
