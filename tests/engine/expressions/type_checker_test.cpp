/*
 * Runs the type checker over parsed expressions and checks what it leaves in the tree: types,
 * sizes, parent links, rewritten strings and booleans, and the exact error texts. Expressions come
 * in by two routes, one with the settings of a table filter and one with those of an SQL clause,
 * which adds sub-selects and functions that name a table. Both parse the text first and then hand
 * the tree to CheckExpressionTypes, which changes it in place. Tests that must mark nodes or alter
 * the settings parse separately and call the checker themselves.
 */
#include "engine/expressions/type_checker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/value_text.h"
#include "engine/expressions/column_resolver.h"
#include "engine/expressions/expression_parser.h"
#include "expression_printer.h"
#include "expression_test_host.h"
#include "expression_test_table.h"
#include "table_filter_reader.h"

namespace tuvaro::engine {
namespace {

using testing::PrintTree;
using testing::TFieldList;
using testing::TTestStatement;

// The order of the fields is part of the tests: numbers are given by position from 1, so Price is
// 3 and Small is 5, and a field inserted earlier shifts the numbers expected below. String sizes
// count the closing zero, so Name holds 30 bytes of text in 31.
TFieldList PartnerFields() {
  uint16_t number = 0;
  // The counter is captured by reference and raised on each call. A braced list evaluates its
  // elements from left to right, which makes the numbers follow the written order.
  const auto field = [&number](const char* name, uint8_t type, uint8_t subType, uint32_t size,
                               uint8_t decimals = 0) {
    return TFieldList::TField{name, {++number, type, subType, size, decimals}};
  };
  return TFieldList({
      field("Name", kTypeString, 0, 31),
      field("Title", kTypeString, 0, 51),
      field("Price", kTypeFloat, 0, 8),
      field("Qty", kTypeInteger, 0, 4),
      field("Small", kTypeSmallInt, 0, 2),
      field("Big", kTypeLargeInt, 0, 8),
      field("Amount", kTypeBCD, 0, 34, 2),
      field("Active", kTypeBoolean, 0, 2),
      field("Paid", kTypeBoolean, 0, 2),
      field("OrderDate", kTypeDate, 0, 4),
      field("OrderTime", kTypeTime, 0, 4),
      field("Stamp", kTypeTimestamp, 0, 8),
      field("Notes", kTypeBlob, kSubTypeMemo, 8),
      field("Picture", kTypeBlob, kSubTypeGraphic, 8),
      field("Code", kTypeBytes, 0, 5),
      field("Raw", kTypeRaw4, 0, 4),
  });
}

// The SQL engine's part for the tests: columns of the field list, sub-selects over it, and the
// table names of LASTAUTOINC and IDENT_CURRENT.
class TTestQueryResolver final : public TColumnResolver {
 public:
  explicit TTestQueryResolver(const TFieldList& fields) : filter_(fields) {}

  // Columns are looked up in the one field list whatever table a sub-select names, so "Small FROM
  // Other" still finds field 5.
  bool ResolveColumn(TExpToken& column) override { return filter_.ResolveColumn(column); }
  int SubSelectColumnCount(const TExpToken& subSelect) override {
    return static_cast<int>(subSelect.SubQuery->Columns.size());
  }
  // Gives the sub-select token the type, size, decimals and field number of its column, so that it
  // can be compared like a column. Anything but a plain column that resolves, such as Qty + 1,
  // returns false, and the checker then reports an invalid column name.
  bool ResolveSubSelectColumn(TExpToken& subSelect) override {
    // front() needs at least one column, which holds because TTestStatement::ParseSubSelect stores
    // the first one before it looks for a comma.
    TExpToken& column = *subSelect.SubQuery->Columns.front();
    if (column.Class != kClassColumn || !filter_.ResolveColumn(column)) return false;
    subSelect.FieldNumber = column.FieldNumber;
    subSelect.TableName = subSelect.SubQuery->Table;
    subSelect.EngineType = column.EngineType;
    subSelect.SubType = column.SubType;
    subSelect.SetValueSize(column.ValueSize());
    subSelect.Decimals = column.Decimals;
    return true;
  }
  // Stores the name and uses the address of the stored string as the function's source table. The
  // pointer is only an identity to compare in the tests; it does not point to a real TSourceTable
  // and must not be read as one.
  void AddFunctionSourceTable(TExpToken& function, std::string_view tableName) override {
    SourceTables.emplace_back(tableName);
    function.SourceTable = reinterpret_cast<sql::TSourceTable*>(&SourceTables.back());
  }

  // Names in the order the checker met them. Tokens hold addresses of these elements, so the
  // vector must not reallocate while a tree is in use.
  std::vector<std::string> SourceTables;

 private:
  TFilterColumnResolver filter_;
};

class TypeCheckerTest : public ::testing::Test {
 protected:
  TypeCheckerTest()
      : fields_(PartnerFields()), filter_(fields_), sqlResolver_(fields_), sql_(&statement_) {
    // The parser and the type check each carry their own error code and context name, so Sql sets
    // the same values again in its settings. Errors from either stage then look alike to SqlError.
    sql_.ErrorCode = VDB_SQLPARSE;
    sql_.ContextName = "WHERE or JOIN clause";
    // Room for eight names up front keeps emplace_back from moving the strings whose addresses the
    // tokens hold. A test that needs more names must raise this number.
    sqlResolver_.SourceTables.reserve(8);
  }

  // A table filter: string columns and bare booleans as a filter has them.
  TExpTokenPtr Filter(std::string_view text) { return filter_.Filter(text); }

  // Parses and types an SQL condition. Unlike the filter route, it leaves string columns and bare
  // booleans at the settings' defaults, under which a quoted name stays a string and a boolean
  // column stays bare.
  TExpTokenPtr Sql(std::string_view text) {
    sql_.SetText(text);
    // SetText only supplies the text; the first token must be read before ParseExpression can look
    // at it.
    sql_.NextToken();
    TExpTokenPtr tree = sql_.ParseExpression(0xFF);
    // A parser that stopped early would leave a valid but shorter tree, so the whole text must
    // have been used up.
    EXPECT_EQ(sql_.TokenKind(), kTokenEnd) << text;
    TTypeCheckSettings settings;
    settings.ErrorCode = VDB_SQLPARSE;
    settings.ContextName = "WHERE or JOIN clause";
    settings.Resolver = &sqlResolver_;
    CheckExpressionTypes(settings, nullptr, *tree);
    return tree;
  }

  // Runs the check and returns the engine error's message, having compared its code. Without an
  // error it returns "no error", which matches none of the expected messages, so a missing error
  // fails the caller's comparison. Other exceptions pass through and fail the test.
  template <class Check>
  static std::string ErrorOf(Check check, uint16_t code) {
    try {
      check();
    } catch (const EVDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), code);
      return error.ErrorMessage();
    }
    return "no error";
  }
  std::string FilterError(std::string_view text) {
    // Parsing happens inside the lambda too, so an error from the parser is caught and compared in
    // the same way as one from the type check.
    return ErrorOf([&] { Filter(text); }, VDB_INVALIDFILTER);
  }
  std::string SqlError(std::string_view text) {
    return ErrorOf([&] { Sql(text); }, VDB_SQLPARSE);
  }

  // Members are built in the order of declaration: fields_ must come before the filter reader and
  // the resolver that are made from it, and statement_ before the parser that is given its
  // address. statement_ also owns the parsed sub-selects, so it has to outlive their use in a
  // tree.
  TFieldList fields_;
  testing::TTableFilterReader filter_;
  TTestQueryResolver sqlResolver_;
  TTestStatement statement_;
  TExpressionParser sql_;
};

TEST_F(TypeCheckerTest, ColumnsTakeTheirFieldsTypes) {
  // The qualifier is accepted because the filter reader names its table "Partners".
  TExpTokenPtr tree = Filter("Partners.Price > 10");
  EXPECT_EQ(tree->EngineType, kTypeBoolean);
  EXPECT_EQ(tree->ValueSize(), 2u);
  const TExpToken& price = *tree->Left;
  EXPECT_EQ(price.FieldNumber, 3);
  EXPECT_EQ(price.EngineType, kTypeFloat);
  EXPECT_EQ(price.ValueSize(), 8u);
  EXPECT_TRUE(price.TableName.empty());  // a filter's columns are its own table's
  // Parent links lead from each operand to the comparison and end at the root, whose parent is
  // null.
  EXPECT_EQ(price.Parent, tree.get());
  EXPECT_EQ(tree->Right->Parent, tree.get());
  EXPECT_EQ(tree->Parent, nullptr);
}

// A boolean operand that is not already a condition is compared with TRUE: a column, a CAST or a
// whole IF, but not the arguments inside the IF. A string that names a field becomes that column
// only in some places. In 'Name' = 'Title' the left string becomes a column and the right one
// stays a constant; in 'Name' = Title the right side is a column already, so the left stays a
// string. Strings inside UPPER and after LIKE or IN also stay strings.
TEST_F(TypeCheckerTest, RewritesStringsAndBareBooleans) {
  const struct {
    const char* text;
    const char* tree;
  } cases[] = {
      {"Active", "(= Active TRUE)"},
      {"NOT Active", "(NOT (= Active TRUE))"},
      {"Active AND Paid OR Qty > 1", "(OR (AND (= Active TRUE) (= Paid TRUE)) (> Qty 1))"},
      {"Active = FALSE", "(= Active FALSE)"},
      {"IF(Active, Paid, FALSE)", "(= (IF Active Paid FALSE) TRUE)"},
      {"COALESCE(Active, Paid)", "(= (COALESCE Active Paid) TRUE)"},
      {"CAST(Qty AS BOOLEAN)", "(= (CAST Qty) TRUE)"},
      {"TEXTSEARCH('link' IN Notes)", "(= (TEXTSEARCH 'link' Notes) TRUE)"},
      {"'Active'", "(= Active TRUE)"},
      {"'Name' = 'Smith'", "(= Name 'Smith')"},
      {"'Name' = 'Title'", "(= Name 'Title')"},
      {"Name = 'Title'", "(= Name 'Title')"},
      {"'Name' = Title", "(= 'Name' Title)"},
      {"UPPER('Name') = Title", "(= (UPPER 'Name') Title)"},
      {"'Name' || 'Qty' = 'x'", "(= (+ Name 'Qty') 'x')"},
      {"Name LIKE 'Title'", "(LIKE Name 'Title')"},
      {"Name IN ('Title', 'Smith')", "(IN Name 'Title' 'Smith')"},
      {"Qty IN (1, 2)", "(IN Qty 1 2)"},
      {"Name IS NULL", "(= Name NULL)"},
      {"'*' = Name", "(= '*' Name)"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintTree(Filter(c.text)), c.tree) << c.text;

  TExpTokenPtr fromString = Filter("'Name' = 'Smith'");
  // The converted token remembers what it was: a string of 5 bytes, the four letters of Name and
  // the closing zero.
  EXPECT_TRUE(fromString->Left->ColumnFromString);
  EXPECT_EQ(fromString->Left->SavedType, kTypeString);
  EXPECT_EQ(fromString->Left->SavedSize, 5u);
  const TExpToken& reverted = *Filter("'Name' = 'Title'")->Right;
  EXPECT_EQ(reverted.Class, kClassConstant);
  EXPECT_EQ(reverted.EngineType, kTypeString);
  EXPECT_EQ(reverted.ValueSize(), 6u);
  EXPECT_FALSE(reverted.ColumnFromString);
}

// In a join condition 'Name' = 'Title' is meant to compare two columns, whereas the same text in a
// plain filter keeps 'Title' as a constant.
TEST_F(TypeCheckerTest, JoinConditionsKeepBothStringColumns) {
  TExpTokenPtr tree = filter_.Parse("'Name' = 'Title'");
  // The mark must be set before the type check, which is why the test parses and checks in two
  // steps instead of calling Filter.
  tree->JoinMark = true;
  CheckExpressionTypes(filter_.Settings(), nullptr, *tree);
  EXPECT_EQ(PrintTree(tree), "(= Name Title)");
}

// The checker receives a reference to the root token and not the pointer that owns it, so it
// cannot put another node in its place. The root itself has to turn into "=", and its former
// content moves to a new node on the left.
TEST_F(TypeCheckerTest, BareBooleanRewriteKeepsTheRootAndFixesParents) {
  TExpTokenPtr tree = filter_.Parse("IF(Qty > 1, Active, Paid)");
  TExpToken* root = tree.get();
  CheckExpressionTypes(filter_.Settings(), nullptr, *tree);
  ASSERT_EQ(tree.get(), root);
  EXPECT_EQ(root->Class, kClassBinary);
  EXPECT_EQ(root->Text, "=");
  // The three arguments of IF must have moved to the new node with nothing left behind on the
  // root.
  EXPECT_TRUE(root->Arguments.empty());
  const TExpToken& function = *root->Left;
  EXPECT_EQ(function.Code, kFnIf);
  EXPECT_EQ(function.Parent, root);
  EXPECT_EQ(root->Right->Parent, root);
  EXPECT_EQ(root->Right->Text, "True");
  // The arguments pointed to the root before the move, so their parent links have to be set to the
  // new IF node.
  for (const TExpTokenPtr& argument : function.Arguments) EXPECT_EQ(argument->Parent, &function);
  // Qty lies one level deeper, below an argument that moved, and its link must still lead to that
  // argument.
  EXPECT_EQ(function.GetArgument(0)->Left->Parent, function.GetArgument(0));
}

// The comparison a bare boolean becomes still comes from the clause the boolean stood in: an ON
// clause's OR keeps its parts' marks, by which planning keeps it one condition.
TEST_F(TypeCheckerTest, ABareBooleanRewriteKeepsItsClausesMark) {
  for (const bool onClause : {true, false}) {
    TExpTokenPtr tree = filter_.Parse("Active OR Qty > 1");
    // The marks are set by hand on the OR and both its parts, as they would be for a condition
    // from an ON clause. The second round clears them, to show that the rewrite copies the mark
    // and does not simply set it.
    for (TExpToken* node : {tree.get(), tree->Left.get(), tree->Right.get()}) {
      node->JoinMark = onClause;
    }
    CheckExpressionTypes(filter_.Settings(), nullptr, *tree);
    ASSERT_EQ(PrintTree(tree), "(OR (= Active TRUE) (> Qty 1))");
    // After the rewrite the left part is a new "=" with the column Active below it, and both must
    // carry the mark that the bare column had.
    EXPECT_EQ(tree->Left->JoinMark, onClause);
    EXPECT_EQ(tree->Left->Left->JoinMark, onClause);
  }
}

// A string compared with a date, time or timestamp is converted while types are checked, so the
// tree holds a binary value afterwards and no longer a text. This works for either side of a
// comparison, for both bounds of BETWEEN and for the elements of IN.
TEST_F(TypeCheckerTest, DateAndTimeStringsBecomeValuesOfTheirType) {
  TExpTokenPtr tree = Filter("OrderDate = '2004-01-31'");
  const TExpToken& date = *tree->Right;
  EXPECT_EQ(date.EngineType, kTypeDate);
  EXPECT_EQ(date.ValueSize(), 4u);
  int32_t day = 0;
  // The value is kept as raw bytes, so it is copied into an integer before it is compared.
  std::memcpy(&day, date.Value(), 4);
  EXPECT_EQ(day, TextToDate("2004-01-31"));

  TExpTokenPtr exchanged = Filter("'10:30' < OrderTime");
  EXPECT_EQ(exchanged->Left->EngineType, kTypeTime);
  int32_t ms = 0;
  std::memcpy(&ms, exchanged->Left->Value(), 4);
  // A time is milliseconds since midnight: 10:30 is 630 minutes, or 37,800,000.
  EXPECT_EQ(ms, (10 * 60 + 30) * 60000);

  TExpTokenPtr between = Filter("Stamp BETWEEN '2004-01-01 10:00' AND '2004-12-31'");
  // Argument 0 is the tested value and the bounds are 1 and 2. The second bound has no time of
  // day, yet it becomes an 8-byte timestamp like the column.
  EXPECT_EQ(between->GetArgument(1)->EngineType, kTypeTimestamp);
  EXPECT_EQ(between->GetArgument(2)->ValueSize(), 8u);
  EXPECT_EQ(Filter("OrderDate IN ('2004-01-01', '2005-01-01')")->GetArgument(2)->EngineType,
            kTypeDate);
  // The empty string is NULL, and stays NULL as a date.
  const TExpToken& null = *Filter("OrderDate = ''")->Right;
  EXPECT_EQ(null.EngineType, kTypeDate);
  EXPECT_TRUE(null.IsNull);
}

// Sizes of joined texts count one closing zero, not two: Name + Title is 31 + 51 - 1 = 81, and
// Name with the 8-byte Notes is 38. IF takes its longest constant, 18 characters and a zero making
// 19, but with Name and Notes it takes the type and size of Name. CHAR(20) needs 21 bytes. BCD
// results keep the two decimals of Amount. Adding NULL leaves type and size at 0. The trim
// character 'é' is accepted as one character although UTF-8 stores it in two bytes.
TEST_F(TypeCheckerTest, NodesTakeTheirResultTypes) {
  const struct {
    const char* text;
    uint8_t type;
    uint8_t subType;
    uint32_t size;
    uint8_t decimals;
  } cases[] = {
      {"Qty + Small", kTypeInteger, 0, 4, 0},
      {"Qty + Big", kTypeLargeInt, 0, 8, 0},
      {"Qty * Price", kTypeFloat, 0, 8, 0},
      {"Amount + Qty", kTypeBCD, 0, 34, 2},
      {"Qty / Small", kTypeFloat, 0, 8, 0},
      {"Amount / 2", kTypeBCD, 0, 34, 2},
      {"OrderDate + 1", kTypeDate, 0, 4, 0},
      {"1 + Stamp", kTypeTimestamp, 0, 8, 0},
      {"OrderDate - OrderDate", kTypeInteger, 0, 4, 0},
      {"OrderTime - OrderTime", kTypeInteger, 0, 4, 0},
      {"Stamp - OrderDate", kTypeInteger, 0, 4, 0},
      {"Stamp - Stamp", kTypeFloat, 0, 8, 0},
      {"Stamp - 1", kTypeTimestamp, 0, 8, 0},
      {"Name + Title", kTypeString, 0, 81, 0},
      {"Name || Notes", kTypeBlob, kSubTypeMemo, 38, 0},
      {"Qty + NULL", 0, 0, 0, 0},
      {"-Amount", kTypeBCD, 0, 34, 2},
      {"+Small", kTypeSmallInt, 0, 2, 0},
      {"UPPER(Notes)", kTypeBlob, kSubTypeMemo, 8, 0},
      {"LOWER(Name)", kTypeString, 0, 31, 0},
      {"SUBSTRING(Name FROM 2 FOR 3)", kTypeString, 0, 31, 0},
      {"REPLACE('a' WITH 'b' IN Title)", kTypeString, 0, 51, 0},
      {"LENGTH(Notes)", kTypeInteger, 0, 4, 0},
      {"POS('a' IN Name)", kTypeInteger, 0, 4, 0},
      {"OCCURS('a' IN Notes)", kTypeInteger, 0, 4, 0},
      {"TRIM(BOTH ' ' FROM Name)", kTypeString, 0, 31, 0},
      {"TRIM(LEADING 'é' FROM Notes)", kTypeBlob, kSubTypeMemo, 8, 0},
      {"CAST(Qty AS CHAR(20))", kTypeString, 0, 21, 0},
      {"CAST(Qty AS INTEGER)", kTypeInteger, 0, 4, 0},
      {"CAST(Name AS SMALLINT)", kTypeSmallInt, 0, 2, 0},
      {"CAST(Name AS TIMESTAMP)", kTypeTimestamp, 0, 8, 0},
      {"CAST(Price AS DECIMAL(10,2))", kTypeBCD, 0, 34, 2},
      {"CAST(Name AS BLOB(1,1))", kTypeBlob, kSubTypeMemo, 31, 0},
      {"CAST(Name AS MEMO)", kTypeBlob, kSubTypeMemo, 31, 0},
      {"CAST(Name AS BYTES(5))", kTypeBytes, 0, 5, 0},
      {"CAST(NULL AS DATE)", kTypeDate, 0, 4, 0},
      {"EXTRACT(YEAR FROM OrderDate)", kTypeInteger, 0, 4, 0},
      {"ABS(Amount)", kTypeBCD, 0, 34, 2},
      {"ROUND(Price TO 2)", kTypeFloat, 0, 8, 0},
      {"IF(Paid, 'short', 'a much longer text')", kTypeString, 0, 19, 0},
      {"IF(Paid THEN Name ELSE Notes)", kTypeString, 0, 31, 0},
      {"IFNULL(Qty, 0, Qty)", kTypeInteger, 0, 4, 0},
      {"COALESCE(NULL, Name, 'x')", kTypeString, 0, 31, 0},
      {"COALESCE(Amount, 1)", kTypeBCD, 0, 34, 2},
      {"TEXTOCCURS('x' IN Notes)", kTypeInteger, 0, 4, 0},
      {"LASTAUTOINC('Partners')", kTypeInteger, 0, 4, 0},
      {"Qty NOT BETWEEN 1 AND 2", kTypeBoolean, 0, 2, 0},
  };
  for (const auto& c : cases) {
    // The root need not be a condition: an arithmetic or text expression passes the check and
    // keeps its own type.
    TExpTokenPtr tree = Filter(c.text);
    EXPECT_EQ(tree->EngineType, c.type) << c.text;
    EXPECT_EQ(tree->SubType, c.subType) << c.text;
    EXPECT_EQ(tree->ValueSize(), c.size) << c.text;
    EXPECT_EQ(tree->Decimals, c.decimals) << c.text;
  }
}

// A message names an operand by its kind and text, and an expression by its operator, so Qty + 1
// appears as expression '+'. In "Qty AND Active" the right side is already reported as expression
// '=', because the bare boolean is rewritten before AND compares its operands.
TEST_F(TypeCheckerTest, MismatchesAreReportedWithExactMessages) {
  const struct {
    const char* text;
    const char* message;  // before " in filter expression"
  } cases[] = {
      {"Name > 10", "Type mismatch between column 'Name' and constant '10'"},
      {"NULL = Name", "Type mismatch between constant 'NULL' and column 'Name'"},
      {"Active > Paid", "Type mismatch between column 'Active' and column 'Paid'"},
      {"Picture = Picture", "Type mismatch between column 'Picture' and column 'Picture'"},
      {"Code < Code", "Type mismatch between column 'Code' and column 'Code'"},
      {"Raw = Raw", "Type mismatch between column 'Raw' and column 'Raw'"},
      {"Qty - OrderDate = 1", "Type mismatch between column 'Qty' and column 'OrderDate'"},
      {"(Qty + 1) * Name = 1", "Type mismatch between expression '+' and column 'Name'"},
      {"UPPER(Name) = 1", "Type mismatch between function 'UPPER' and constant '1'"},
      {"Qty AND Active", "Type mismatch between column 'Qty' and expression '='"},
      {"OrderDate = 'yesterday'",
       "Date, time, or timestamp expression expected, instead found 'yesterday'"},
      {"OrderDate NOT BETWEEN '2004-01-01' AND 'x'",
       "Date, time, or timestamp expression expected, instead found 'x'"},
      {"Nope = 1", "Invalid column name 'Nope' or table correlation name '' specified"},
      {"NOT Qty", "Type mismatch between 'NOT' operator and 'Qty'"},
      {"-Name = 1", "Type mismatch between '-' operator and 'Name'"},
      {"UPPER(Qty) = 'x'", "Type mismatch between UPPER function and function argument"},
      {"LOWER(Qty) = 'x'", "Type mismatch between LOWER function and function argument"},
      {"SUBSTRING(Qty FROM 1) = 'x'",
       "Expression argument of SUBSTRING function must be a string or memo"},
      {"SUBSTRING(Name FROM 'Qty') = 'x'",
       "FROM argument of SUBSTRING function must be an integer value"},
      {"SUBSTRING(Name FROM 1 FOR Price) = 'x'",
       "FOR argument of SUBSTRING function must be an integer value"},
      {"REPLACE('a' WITH 'b' IN Qty) = 'x'",
       "IN argument of REPLACE function must be a string or memo"},
      {"REPLACE(1 WITH 'b' IN Name) = 'x'",
       "Type mismatch between REPLACE function and search string argument"},
      {"REPLACE('a' WITH 2 IN Name) = 'x'",
       "Type mismatch between REPLACE function and replacement string argument"},
      {"POS('a' IN Qty) = 1", "Type mismatch between POS function and IN argument"},
      {"POS(1 IN Name) = 1", "Type mismatch between POS function and search string argument"},
      {"OCCURS('a' IN Qty) = 1", "Type mismatch between OCCURS function and IN argument"},
      {"OCCURS(Notes IN Name) = 1",
       "Type mismatch between OCCURS function and search string argument"},
      {"TRIM(BOTH 'ab' FROM Name) = 'x'",
       "Trim character argument of TRIM function must be a single character constant"},
      {"TRIM(BOTH '' FROM Name) = 'x'",
       "Trim character argument of TRIM function must be a single character constant"},
      {"TRIM(BOTH Name FROM Name) = 'x'",
       "Trim character argument of TRIM function must be a single character constant"},
      {"TRIM(BOTH ' ' FROM Qty) = 'x'", "FROM argument of TRIM function must be a string or memo"},
      {"LENGTH(Qty) = 1", "Type mismatch between LENGTH function and function argument"},
      {"CAST(OrderDate AS INTEGER) = 1",
       "Type mismatch between column 'OrderDate' and AS argument"},
      {"CAST(Price AS BOOLEAN)", "Type mismatch between column 'Price' and AS argument"},
      {"CAST(Qty + 1 AS TIME) = 1", "Type mismatch between expression '+' and AS argument"},
      {"CAST(Name AS CHAR(300)) = 'x'",
       "Length argument must be an integer greater than 0 and less than or equal to 250"},
      {"CAST(Name AS CHAR(0)) = 'x'",
       "Length argument must be an integer greater than 0 and less than or equal to 250"},
      {"CAST(Name AS CHAR('a')) = 'x'", "Length argument must be an integer"},
      {"CAST(Name AS BYTES(251)) = 'x'",
       "Length argument must be an integer greater than 0 and less than or equal to 250"},
      {"CAST(Price AS DECIMAL(10,'a')) = 1", "Scale argument must be an integer"},
      {"CAST(Name AS BLOB(1,4)) = 'x'",
       "BLOB type argument must be an integer with a value of 1,2,3,5, or 7"},
      {"CAST(Name AS BLOB('a',1)) = 'x'", "First BLOB type argument must be an integer"},
      {"CAST(Name AS BLOB(1,'a')) = 'x'", "BLOB type argument must be an integer"},
      {"EXTRACT(YEAR FROM Name) = 1",
       "FROM argument of EXTRACT function must be a date, time, or timestamp"},
      {"IF(Qty, 1, 2) = 1", "First expression argument of IF function must be a boolean type"},
      {"COALESCE(Name, 5) = 'x'", "Type mismatch between COALESCE expression arguments"},
      {"IFNULL(Qty, 'a', 1) = 1", "Type mismatch between IFNULL expression arguments"},
      {"IF(Paid, 1, OrderDate) = 1", "Type mismatch between IF expression arguments"},
      {"ABS(Name) = 1",
       "Expression argument of ABS function must be an integer, floating-point, or BCD type"},
      {"ROUND(Qty) = 1",
       "Expression argument of ROUND function must be a floating-point or BCD type"},
      {"ROUND(Price TO 33) = 1",
       "Decimal places argument of ROUND function must be an integer constant between 0 and 32"},
      {"ROUND(Price TO Qty) = 1",
       "Decimal places argument of ROUND function must be an integer constant"},
      {"TEXTSEARCH(Qty IN Notes)",
       "Type mismatch between TEXTSEARCH function and search text function argument"},
      {"TEXTSEARCH(Name IN Notes)",
       "TEXTSEARCH search text function argument must be a string "
       "constant"},
      {"TEXTSEARCH('x' IN 'Nope')",
       "TEXTSEARCH function column argument must be a valid column name"},
      {"TEXTOCCURS('x' IN Qty) = 1",
       "Type mismatch between TEXTOCCURS function and column function argument"},
      {"LASTAUTOINC(1) = 1",
       "Type mismatch between LASTAUTOINC function and table name function argument"},
      {"IDENT_CURRENT(Name) = 1",
       "IDENT_CURRENT table name function argument must be a string constant"},
      {"Qty LIKE 'a%'", "Type mismatch between LIKE operator and expression 'Qty'"},
      {"Name NOT LIKE 5", "Type mismatch between NOT LIKE operator and expression '5'"},
      {"Qty IN (1, 'a')", "Type mismatch between IN operator and expression 'a'"},
      {"Qty NOT IN (1, Name)", "Type mismatch between NOT IN operator and expression 'Name'"},
      {"Name BETWEEN 'a' AND 5", "Type mismatch between BETWEEN operator and expression '5'"},
  };
  for (const auto& c : cases) {
    // The table leaves out the ending that these messages share, and it is added back here.
    EXPECT_EQ(FilterError(c.text), std::string(c.message) + " in filter expression") << c.text;
  }
  // This message and the scale messages below carry the context elsewhere than after a final " in
  // ", so they are written out in full.
  EXPECT_EQ(FilterError("COALESCE(NULL, NULL)"),
            "At least one of the COALESCE expression arguments in filter expression must be a "
            "non-NULL value");
  // BCD allows a scale from 0 to 4. The second case uses 260 because its low byte is 4, which
  // would pass if the number were cut to a byte before the test.
  EXPECT_EQ(FilterError("CAST(Price AS DECIMAL(10,5)) = 1"),
            "Scale argument must be an integer less than or equal to 4 but greater than or equal "
            "to 0 for the BCD data type filter expression");
  // The whole scale is tested, not its low byte.
  EXPECT_EQ(FilterError("CAST(Price AS DECIMAL(10,260)) = 1"),
            "Scale argument must be an integer less than or equal to 4 but greater than or equal "
            "to 0 for the BCD data type filter expression");
}

TEST_F(TypeCheckerTest, ErrorsCarryTheFilterTableForTheUser) {
  try {
    Filter("Name > 10");
    // Reached only if Filter did not throw; without it the test would pass with nothing checked.
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorTable(), "Partners");
    // what() puts the error number and the table in front of the message, while ErrorMessage,
    // which the other tests compare, returns the message alone. Both are matched exactly, so a
    // change of wording has to be made here as well.
    EXPECT_STREQ(error.what(),
                 "VDB Engine Error # 10051 Filter error for the table 'Partners' - Type mismatch "
                 "between column 'Name' and constant '10' in filter expression");
  }
}

// Aggregates are accepted here and typed by their argument, so MAX of a date is a date. SUM and
// AVG refuse strings and booleans.
TEST_F(TypeCheckerTest, SqlClausesUseTheQueriesResolver) {
  EXPECT_EQ(PrintTree(Sql("SUM(Amount) > 0 AND COUNT(*) > 1")),
            "(AND (> (SUM Amount) 0) (> (COUNT *) 1))");
  EXPECT_EQ(Sql("MAX(OrderDate)")->EngineType, kTypeDate);
  EXPECT_EQ(SqlError("SUM(Name) > 0"),
            "SUM aggregate function must contain a numeric, date, time, or timestamp expression in "
            "WHERE or JOIN clause");
  EXPECT_EQ(SqlError("AVG(Active) > 0"),
            "AVG aggregate function must contain a numeric, date, time, or timestamp expression in "
            "WHERE or JOIN clause");
  // Without string columns a string stays a string, and a bare boolean stays bare.
  EXPECT_EQ(PrintTree(Sql("'Name' = Name AND Active")), "(AND (= 'Name' Name) Active)");
  // The qualifier is repeated in the message as the correlation name; for an unqualified column
  // that place is empty.
  EXPECT_EQ(SqlError("Other.Nope = 1"),
            "Invalid column name 'Nope' or table correlation name 'Other' specified in WHERE or "
            "JOIN clause");

  TExpTokenPtr last = Sql("LASTAUTOINC('data/Old.DAT') + IDENT_CURRENT(\"Partners\") > 0");
  // An assertion, since the lines after it index the vector and would read past its end if a name
  // were missing.
  ASSERT_EQ(sqlResolver_.SourceTables.size(), 2u);
  EXPECT_EQ(sqlResolver_.SourceTables[0], "data/Old.DAT");
  // The first Left leads from ">" to "+", the second from "+" to LASTAUTOINC. Its source table
  // must be the address of the first stored name, which the resolver keeps with its folder and
  // extension.
  EXPECT_EQ(last->Left->Left->SourceTable,
            reinterpret_cast<sql::TSourceTable*>(&sqlResolver_.SourceTables[0]));
}

// A sub-select must deliver exactly one plain column, whose type is then checked against the value
// before IN as a list element's would be.
TEST_F(TypeCheckerTest, SubSelectsAreBoundToTheirOneColumn) {
  TExpTokenPtr tree = Sql("Qty IN (SELECT Small FROM Other)");
  // Argument 0 is the value before IN, so the sub-select is argument 1.
  const TExpToken& subSelect = *tree->GetArgument(1);
  EXPECT_EQ(subSelect.EngineType, kTypeSmallInt);
  EXPECT_EQ(subSelect.FieldNumber, 5);
  EXPECT_EQ(subSelect.TableName, "Other");
  EXPECT_EQ(tree->EngineType, kTypeBoolean);

  EXPECT_EQ(SqlError("Name NOT IN (SELECT Qty FROM Other)"),
            "Type mismatch between NOT IN operator and expression 'SELECT' in WHERE or JOIN "
            "clause");
  EXPECT_EQ(SqlError("Qty IN (SELECT Qty, Name FROM Other)"),
            "More than 1 column for sub-select  specified in WHERE or JOIN clause");
  // An expression has no column name to report, so both names in the message are empty.
  EXPECT_EQ(SqlError("Qty IN (SELECT Qty + 1 FROM Other)"),
            "Invalid column name '' or table correlation name '' specified in WHERE or JOIN "
            "clause");
}

// CheckCastArguments also works without an expression around it, on a token that ParseDataType
// filled from a type alone. VARCHAR(40) gives 41 bytes, with the closing zero.
TEST_F(TypeCheckerTest, CastArgumentsOfAColumnDefinition) {
  TExpTokenPtr column = NewExpToken();
  sql_.SetText("VARCHAR(40)");
  sql_.NextToken();
  sql_.ParseDataType(*column, 0, false);
  CheckCastArguments(VDB_SQLPARSE, "", "", *column, "SQL statement");
  EXPECT_EQ(column->EngineType, kTypeString);
  EXPECT_EQ(column->ValueSize(), 41u);

  TExpTokenPtr text = NewExpToken();
  // Only the type is set, which leaves the token with neither a length argument nor a value to
  // take a size from.
  text->EngineType = kTypeString;
  CheckCastArguments(VDB_SQLPARSE, "", "", *text, "SQL statement");
  EXPECT_EQ(text->ValueSize(), 10u);  // no length and no value: the default

  TExpTokenPtr blob = NewExpToken();
  sql_.SetText("BLOB(1, 2)");
  sql_.NextToken();
  sql_.ParseDataType(*blob, 0, false);
  CheckCastArguments(VDB_SQLPARSE, "", "", *blob, "SQL statement");
  // The second number selects the subtype: 2 gives binary here, where BLOB(1,1) gives a memo in
  // the casts above.
  EXPECT_EQ(blob->SubType, kSubTypeBinary);
}

TEST_F(TypeCheckerTest, WithoutAResolverColumnsAreTakenAsTheyAre) {
  TExpTokenPtr tree = filter_.Parse("UPPER(Anything)");
  TTypeCheckSettings settings = filter_.Settings();
  // Settings returns a fresh copy, so clearing the resolver affects this check alone.
  settings.Resolver = nullptr;
  EXPECT_EQ(ErrorOf([&] { CheckExpressionTypes(settings, nullptr, *tree); }, VDB_INVALIDFILTER),
            "Type mismatch between UPPER function and function argument in filter expression");
  // The tree belongs to the test and survives the exception, so the column can still be examined:
  // it is a column without a type, and that missing type is what UPPER refused.
  EXPECT_EQ(tree->GetArgument(0)->EngineType, 0);
  EXPECT_EQ(tree->GetArgument(0)->Class, kClassColumn);
}

}  // namespace
}  // namespace tuvaro::engine
