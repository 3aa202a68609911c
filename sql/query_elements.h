#pragma once

// The element objects of a parsed SQL query (TDataQuery): select-list items, INSERT and UPDATE
// targets and values, ORDER BY and GROUP BY items, and the column and index definitions of the
// data-definition statements. The parser fills what the statement text says; analysis fills the
// fields marked so. Each element is owned by one list of its query and owns its expression trees.
// Used by the thread that uses the query's statement.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/expressions/exp_token.h"

namespace tuvaro::sql {

class TDataQuery;
class TSourceTable;

// Aggregate kinds of a select-list item, in the order the engine's result layout numbers them.
enum TAggregateKind : uint8_t {
  kAggregateNone = 0,
  kAggregateSum = 1,
  kAggregateRunSum = 2,
  kAggregateMin = 3,
  kAggregateMax = 4,
  kAggregateAvg = 5,
  kAggregateCount = 6,
};

// The aggregate kind of a function node; kAggregateNone for any other node.
uint8_t AggregateKindOf(const engine::TExpToken& node);

// One select-list item.
class TResultField {
 public:
  explicit TResultField(TDataQuery& owner) : owner_(owner) {}
  TResultField(const TResultField&) = delete;
  TResultField& operator=(const TResultField&) = delete;

  TDataQuery& Owner() const { return owner_; }

  // Stores a column name that differs from the current one; it also becomes the result name while
  // that is empty, unless it is "*".
  void SetColumnName(std::string_view name);

  TSourceTable* SourceTable = nullptr;  // analysis
  std::string ColumnName;               // "*" for all columns, empty for expressions
  uint16_t SourceFieldNumber = 0;       // analysis
  std::string TableName;                // correlation name written before a dot
  uint8_t SourceType = 0, SourceSubType = 0, SourceSize = 0, SourceDecimals = 0;  // analysis
  std::string ResultName;                                                         // the alias
  bool NameGenerated = true;       // false once an alias is given
  uint16_t ResultFieldNumber = 0;  // analysis
  uint8_t ResultType = 0, ResultSubType = 0, ResultSize = 0, ResultDecimals = 0;  // analysis
  bool Computed = false;
  uint8_t AggregateKind = kAggregateNone;
  uint16_t AvgCountFieldNumber = 0;  // analysis
  bool CountStar = false;            // analysis
  std::string SourceText;            // the item as written, without line breaks
  engine::TExpTokenPtr Expression;

 private:
  TDataQuery& owner_;
};

// One INSERT column or UPDATE SET target.
class TUpdateField {
 public:
  explicit TUpdateField(TDataQuery& owner) : owner_(owner) {}
  TUpdateField(const TUpdateField&) = delete;
  TUpdateField& operator=(const TUpdateField&) = delete;

  TDataQuery& Owner() const { return owner_; }

  std::string ColumnName;    // "*" for all columns in table order
  uint16_t FieldNumber = 0;  // analysis
  std::string TableName;
  uint8_t Type = 0, SubType = 0, Size = 0, Decimals = 0;  // analysis
  std::string SourceText;
  engine::TExpTokenPtr Expression;  // the column reference

 private:
  TDataQuery& owner_;
};

// One INSERT value or UPDATE SET value.
class TUpdateValue {
 public:
  explicit TUpdateValue(TDataQuery& owner) : owner_(owner) {}
  TUpdateValue(const TUpdateValue&) = delete;
  TUpdateValue& operator=(const TUpdateValue&) = delete;

  TDataQuery& Owner() const { return owner_; }

  std::string SourceText;
  engine::TExpTokenPtr Expression;

 private:
  TDataQuery& owner_;
};

// One GROUP BY item: a column by name or by its 1-based place in the select list.
class TGroupByField {
 public:
  explicit TGroupByField(TDataQuery& owner) : owner_(owner) {}
  TGroupByField(const TGroupByField&) = delete;
  TGroupByField& operator=(const TGroupByField&) = delete;

  TDataQuery& Owner() const { return owner_; }

  std::string ColumnName;
  std::string TableName;
  uint16_t ColumnNumber = 0;  // 0 when a name is given

 private:
  TDataQuery& owner_;
};

// One ORDER BY item.
class TOrderByField : public TGroupByField {
 public:
  using TGroupByField::TGroupByField;

  bool Descending = false;
};

// Character case rule of a column (CHARCASE).
enum TCharacterCase : uint8_t { kCaseNoChange = 0, kCaseLower = 1, kCaseUpper = 2 };

// One column of CREATE TABLE, or one ADD, REDEFINE or DROP item of ALTER TABLE. The "given" flags
// tell ALTER TABLE which properties to change.
class TCreateField {
 public:
  explicit TCreateField(TDataQuery& owner) : owner_(owner) {}
  TCreateField(const TCreateField&) = delete;
  TCreateField& operator=(const TCreateField&) = delete;

  TDataQuery& Owner() const { return owner_; }

  // Copies the column token's name and data type into the definition and stores `fieldNumber`.
  // A string's size is its declared length (the token's value size less the terminating zero).
  // For REDEFINE with a new name, Name becomes the old column's name and NewName the new one.
  // Nothing happens without a column token.
  void LoadFromColumnToken(uint16_t fieldNumber);

  std::string Name;
  std::string NewName;
  uint16_t FieldNumber = 0;
  uint8_t Type = 0, SubType = 0;
  uint8_t Size = 0;  // strings, bytes and variable bytes: the declared length
  uint8_t Decimals = 0;
  std::string Description;
  bool DescriptionGiven = false;
  bool Required = false;
  bool RequiredGiven = false;
  uint8_t CharacterCase = kCaseNoChange;
  bool CharacterCaseGiven = false;
  std::string Minimum;
  bool MinimumGiven = false;
  std::string Maximum;
  bool MaximumGiven = false;
  std::string Default;
  bool DefaultGiven = false;
  bool Add = false, Redefine = false, Drop = false;
  int32_t Position = 0;  // AT n, 1-based; 0 without AT; negative as written (refused by ALTER)
  std::string SourceText;
  // The column name carrying the parsed data type (size and scale as arguments 1 and 2).
  engine::TExpTokenPtr ColumnToken;
  // REDEFINE old new: the token of the old name, whose type is cleared.
  engine::TExpTokenPtr OldColumnToken;

 private:
  TDataQuery& owner_;
};

// Key compression of an index (COMPRESS).
enum TIndexCompression : uint8_t {
  kCompressNone = 0,
  kCompressDuplicateBytes = 1,
  kCompressTrailingBytes = 2,
  kCompressFull = 3,
};

// One index of CREATE INDEX, a PRIMARY KEY clause, a TEXT INDEX clause or an ALTER TABLE index
// item.
class TCreateIndex {
 public:
  explicit TCreateIndex(TDataQuery& owner) : owner_(owner) {}
  TCreateIndex(const TCreateIndex&) = delete;
  TCreateIndex& operator=(const TCreateIndex&) = delete;

  TDataQuery& Owner() const { return owner_; }

  // Rebuilds ColumnNames from the column tokens in order: a column's name, or a string
  // constant's text.
  void BuildColumnList();

  std::string IndexName;
  std::vector<std::string> ColumnNames;  // built on demand
  bool Descending = false, Unique = false, NoCase = false;
  uint8_t Compression = kCompressNone;
  bool Add = false, Redefine = false;
  bool Drop = false;       // DROP PRIMARY KEY
  std::string SourceText;  // of the last column parsed
  std::vector<engine::TExpTokenPtr> ColumnTokens;

 private:
  TDataQuery& owner_;
};

}  // namespace tuvaro::sql
