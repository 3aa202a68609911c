/*
 * Parses expression texts and compares the printed tree, the node fields or the error message with
 * what the grammar should give. The fixture holds two parsers, one set up for filters and one tied
 * to a test statement that collects parameters and sub-selects. Most tests reach them through
 * ParseWith, which loads the text, reads the first token, parses and checks that nothing is left
 * over; error tests wrap that call in ErrorOf. The tests that count nodes rely on the shared token
 * pool being emptied around each test, and on the statement's lists being cleared between parses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/base/value_layout.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "expression_printer.h"
#include "expression_test_host.h"

namespace tuvaro::engine {
namespace {

using testing::PrintTree;
using testing::TTestStatement;

// The default for Sql and SqlError, so a test of a refusal passes a smaller set, or 0 for none of
// them.
constexpr uint8_t kAllOptions = kParseAggregates | kParseAllColumns | kParseExtendedPredicates |
                                kParseParameters | kParseSubSelects;

// A filter parser and an SQL parser owned by a test statement; every test starts from an empty
// node pool, so that it can count the nodes a parse gives back.
class ExpressionGrammarTest : public ::testing::Test {
 protected:
  // Only sql_ is given a statement. filter_ is built without one, which is why it refuses
  // sub-selects even when kAllOptions is passed. ErrorCode is what ErrorOf compares with the
  // raised code, and ContextName supplies the closing words of the messages, such as "in filter
  // expression".
  ExpressionGrammarTest() : sql_(&statement_) {
    filter_.ErrorCode = VDB_INVALIDFILTER;
    filter_.TableName = "Partners";
    filter_.ContextName = "filter expression";
    sql_.ErrorCode = VDB_SQLPARSE;
    sql_.ContextName = "WHERE or JOIN clause";
  }
  void SetUp() override { ClearExpTokenPool(); }
  // Emptying the pool afterwards as well keeps this test's nodes from staying behind for other
  // tests in the same process.
  void TearDown() override { ClearExpTokenPool(); }

  // The order matters: SetText loads the text, and NextToken must read the first token before
  // ParseExpression, which starts from the current one.
  static TExpTokenPtr ParseWith(TExpressionParser& parser, std::string_view text, uint8_t options) {
    parser.SetText(text);
    parser.NextToken();
    TExpTokenPtr tree = parser.ParseExpression(options);
    // The parser stops at the first token it cannot use and leaves it to the caller, so trailing
    // text has to be checked for here. Tests that expect something left over call the parser
    // directly. EXPECT is used because an ASSERT cannot return from a function that has a result.
    EXPECT_EQ(parser.TokenKind(), kTokenEnd) << text << ": not all of it was read";
    return tree;
  }

  TExpTokenPtr Filter(std::string_view text) {
    return ParseWith(filter_, text, kFilterParseOptions);
  }
  TExpTokenPtr Sql(std::string_view text, uint8_t options = kAllOptions) {
    return ParseWith(sql_, text, options);
  }

  // The message of the error the parse raises, with the parser's code checked.
  static std::string ErrorOf(TExpressionParser& parser, std::string_view text, uint8_t options) {
    try {
      // The tree is dropped at once, as only the exception matters. If the parse succeeds but
      // leaves text behind, ParseWith reports that in addition to the mismatch of messages.
      ParseWith(parser, text, options);
    } catch (const EVDBEngineError& error) {
      EXPECT_EQ(error.ErrorCode(), parser.ErrorCode) << text;
      return error.ErrorMessage();
    }
    // Matches none of the expected messages, so a parse that wrongly succeeds shows up as a
    // readable difference.
    return "no error";
  }
  std::string FilterError(std::string_view text) {
    return ErrorOf(filter_, text, kFilterParseOptions);
  }
  std::string SqlError(std::string_view text, uint8_t options = kAllOptions) {
    return ErrorOf(sql_, text, options);
  }

  // Declared before sql_, which keeps its address: members are built in this order and destroyed
  // in reverse, so the statement outlives the parser that points to it.
  TTestStatement statement_;
  TExpressionParser filter_;
  TExpressionParser sql_;
};

// tree is the prefix form that PrintTree writes, with the operator first and its operands after
// it: a + b * c becomes (+ a (* b c)).
struct TShapeCase {
  const char* text;
  const char* tree;
};

// From loosest to tightest the levels are OR, AND, NOT, comparisons, addition with concatenation,
// multiplication with division, and sign. Operators of one level group from the left, so a - b - c
// is (a - b) - c. IS NULL has no operator of its own: it becomes = or <> with a NULL constant on
// the right.
TEST_F(ExpressionGrammarTest, OperatorsBindByTheirLevels) {
  const TShapeCase cases[] = {
      {"NOT a = 1 AND b = 2", "(AND (NOT (= a 1)) (= b 2))"},
      {"a OR b AND c", "(OR a (AND b c))"},
      {"(a OR b) AND c", "(AND (OR a b) c)"},
      {"a - b - c", "(- (- a b) c)"},
      {"a + b * c", "(+ a (* b c))"},
      {"a / b * c", "(* (/ a b) c)"},
      {"-a * +b", "(* (- a) (+ b))"},
      {"-(-5)", "(- (- 5))"},
      {"a || b + 'x'", "(+ (+ a b) 'x')"},
      {"a = b + 1", "(= a (+ b 1))"},
      {"a <> b", "(<> a b)"},
      {"a < > b", "(<> a b)"},
      {"a <= b", "(<= a b)"},
      {"a >= b", "(>= a b)"},
      {"a < b", "(< a b)"},
      {"a > b", "(> a b)"},
      {"a OR b OR c", "(OR (OR a b) c)"},
      {"x NOT LIKE 'A%'", "(NOT-LIKE x 'A%')"},
      {"NOT x LIKE 'A%'", "(NOT (LIKE x 'A%'))"},
      {"Name IS NULL", "(= Name NULL)"},
      {"Name is not null", "(<> Name NULL)"},
      {"a BETWEEN 1 AND 5 AND b", "(AND (BETWEEN a 1 5) b)"},
      {"a NOT BETWEEN 1 + 1 AND 5", "(NOT-BETWEEN a (+ 1 1) 5)"},
      {"a IN (1, 2, 'x')", "(IN a 1 2 'x')"},
      {"a NOT IN (1)", "(NOT-IN a 1)"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintTree(Filter(c.text)), c.tree) << c.text;
}

TEST_F(ExpressionGrammarTest, NodesKeepTheirSourceTextsAndStartingTypes) {
  // Lower case throughout, to show that Text keeps the spelling of the source while the operator
  // is recognised regardless of case.
  TExpTokenPtr tree = Filter("a <> 1 and not b is not null");
  EXPECT_EQ(tree->Text, "and");
  EXPECT_EQ(tree->EngineType, kTypeBoolean);
  // The text is put together from the two symbols with a space between them, although the source
  // has none. That is also why "a < > b" parses to the same tree.
  EXPECT_EQ(tree->Left->Text, "< >");
  EXPECT_EQ(tree->Left->EngineType, kTypeBoolean);
  const TExpToken& isNotNull = *tree->Right->Left;
  EXPECT_EQ(tree->Right->Text, "not");
  EXPECT_EQ(isNotNull.Text, "is not null");
  // The right operand is a constant the parser supplies itself, so its text is "NULL" in capitals
  // although the source wrote it small. Its type stays 0, as nothing here gives it one.
  EXPECT_EQ(isNotNull.Right->Class, kClassConstant);
  EXPECT_TRUE(isNotNull.Right->IsNull);
  EXPECT_EQ(isNotNull.Right->EngineType, 0);
  EXPECT_EQ(isNotNull.Right->Text, "NULL");

  TExpTokenPtr predicate = Filter("x not between 1 and 2");
  EXPECT_EQ(predicate->Text, "not between");
  EXPECT_EQ(predicate->Class, kClassPredicate);
  EXPECT_EQ(predicate->EngineType, kTypeBoolean);

  TExpTokenPtr concatenation = Filter("'a' || b");
  EXPECT_EQ(concatenation->Text, "||");
  // Concatenation shares its code with +, so after parsing only Text and the operand types tell
  // the two apart.
  EXPECT_EQ(concatenation->Code, kOpAdd);
  EXPECT_EQ(concatenation->EngineType, kTypeString);  // the left operand's type, for now
  EXPECT_EQ(Filter("-1.5")->EngineType, kTypeFloat);
}

// One comparison is taken and the second '=' stays as the current token for the caller to judge.
// The parser is called directly because the end-of-text check in ParseWith would fail here.
TEST_F(ExpressionGrammarTest, ComparisonsDoNotChain) {
  filter_.SetText("a = b = c");
  filter_.NextToken();
  EXPECT_EQ(PrintTree(filter_.ParseExpression(kFilterParseOptions)), "(= a b)");
  EXPECT_TRUE(filter_.TokenKindIs('='));
}

// The smallest fitting type is chosen: 12 fits in 32 bits and takes 4 bytes, 3000000000 is above
// 2147483647 and takes 8, and 99999999999999999999 is above the 64-bit limit and becomes a float.
// A point or an exponent also makes a float.
TEST_F(ExpressionGrammarTest, ConstantsTakeTheirTypesAndValues) {
  TExpTokenPtr integer = Filter("12");
  EXPECT_EQ(integer->EngineType, kTypeInteger);
  EXPECT_EQ(integer->ValueSize(), 4u);
  int32_t int32 = 0;
  // The value is held as raw bytes, so it is copied out rather than read through a cast pointer,
  // which could break alignment and aliasing rules.
  std::memcpy(&int32, integer->Value(), 4);
  EXPECT_EQ(int32, 12);

  TExpTokenPtr large = Filter("3000000000");
  EXPECT_EQ(large->EngineType, kTypeLargeInt);
  EXPECT_EQ(large->ValueSize(), 8u);
  int64_t int64 = 0;
  std::memcpy(&int64, large->Value(), 8);
  EXPECT_EQ(int64, 3000000000);

  for (const char* text : {"99999999999999999999", "1.5e3", ".5"}) {
    TExpTokenPtr number = Filter(text);
    EXPECT_EQ(number->EngineType, kTypeFloat) << text;
    EXPECT_EQ(number->Text, text);
  }

  TExpTokenPtr string = Filter("'Müller'");
  EXPECT_EQ(string->EngineType, kTypeString);
  // The size counts bytes and the closing zero, not characters: ü takes two bytes in UTF-8, so the
  // six letters need 7 + 1 = 8.
  EXPECT_EQ(string->ValueSize(), std::strlen("Müller") + 1);
  EXPECT_STREQ(reinterpret_cast<const char*>(string->Value()), "Müller");
  EXPECT_FALSE(string->IsNull);

  // An empty literal is a null that still has the string type, unlike the word NULL, whose type is
  // 0.
  TExpTokenPtr empty = Filter("\"\"");
  EXPECT_EQ(empty->EngineType, kTypeString);
  EXPECT_TRUE(empty->IsNull);

  // A character constant is stored like a one-character string: 'A' and the closing zero make two
  // bytes. Text holds the digits without the # sign.
  TExpTokenPtr character = Filter("#65");
  EXPECT_EQ(PrintTree(character), "'A'");
  EXPECT_EQ(character->Text, "65");
  EXPECT_EQ(character->ValueSize(), 2u);
  // Codes above 127 are their Latin-1 characters, written in UTF-8.
  EXPECT_EQ(PrintTree(Filter("#233")), "'é'");

  TExpTokenPtr truth = Filter("True");
  EXPECT_EQ(truth->EngineType, kTypeBoolean);
  // A boolean value takes two bytes, not one.
  EXPECT_EQ(truth->ValueSize(), 2u);
  EXPECT_EQ(PrintTree(Filter("FALSE")), "FALSE");
  TExpTokenPtr null = Filter("null");
  EXPECT_TRUE(null->IsNull);
  EXPECT_EQ(null->EngineType, 0);
}

TEST_F(ExpressionGrammarTest, CurrentDateAndTimeAreTakenWhenParsed) {
  int32_t today = 0;
  int32_t msOfDay = 0;
  // The clock is read before parsing, so the parsed values can only be compared in one direction:
  // they may be a little later than this reading.
  CurrentLocalDateTime(today, msOfDay);
  // The empty parentheses are optional, and blanks around and inside them are accepted.
  for (const char* text : {"CURRENT_DATE", "current_date()", "CURRENT_DATE ( )"}) {
    TExpTokenPtr date = Filter(text);
    EXPECT_EQ(date->EngineType, kTypeDate) << text;
    int32_t day = 0;
    std::memcpy(&day, date->Value(), 4);
    EXPECT_LE(day - today, 1) << text;  // midnight may pass
  }
  TExpTokenPtr time = Filter("CURRENT_TIME");
  EXPECT_EQ(time->EngineType, kTypeTime);
  EXPECT_EQ(time->ValueSize(), 4u);
  TExpTokenPtr stamp = Filter("CURRENT_TIMESTAMP()");
  EXPECT_EQ(stamp->EngineType, kTypeTimestamp);
  double value = 0;
  std::memcpy(&value, stamp->Value(), 8);
  EXPECT_GE(value, MakeTimestamp(today, msOfDay));
}

// The table name is reduced to its bare form: "data/Old.DAT" loses its directory and its
// extension, in either case, and becomes Old. Brackets or quotes allow blanks and periods in a
// name, and brackets also turn a function name such as Upper into a column. Words like From and
// Then are columns where an operand is expected.
TEST_F(ExpressionGrammarTest, ColumnsMayBeQualifiedByTheirTable) {
  const TShapeCase cases[] = {
      {"Name", "Name"},
      {"[Order Date]", "Order Date"},
      {"'T'.Name", "T.Name"},
      {"T.[Order Date]", "T.Order Date"},
      {"[Old Orders.dat].Total", "Old Orders.Total"},
      {"\"data/Old.DAT\".'Total'", "Old.Total"},
      {"Orders.Dat.x", "Orders.Dat"},  // the first period only; .x is left over
      {"[Upper]", "Upper"},
      {"Year + From + Then", "(+ (+ Year From) Then)"},
  };
  // Filter is not used here, because Orders.Dat.x leaves .x unread and would fail its end-of-text
  // check.
  for (const auto& c : cases) {
    filter_.SetText(c.text);
    filter_.NextToken();
    EXPECT_EQ(PrintTree(filter_.ParseExpression(kFilterParseOptions)), c.tree) << c.text;
  }
  TExpTokenPtr column = Filter("[Old Orders.dat].Total");
  EXPECT_EQ(column->Class, kClassColumn);
  // Text keeps the whole name with the .dat extension and only loses the brackets, while
  // ColumnName and TableName hold the separated parts.
  EXPECT_EQ(column->Text, "Old Orders.dat.Total");
  EXPECT_EQ(column->ColumnName, "Total");
  EXPECT_EQ(column->TableName, "Old Orders");
  // Parsed as SQL, because the filter options do not allow the * symbol.
  EXPECT_EQ(PrintTree(Sql("COUNT(T.*)")), "(COUNT T.*)");
}

// Arguments are stored in the order they are written, so REPLACE has the searched text last. The
// keyword of TRIM and EXTRACT selects the operation and is not an argument. The length and scale
// of a CAST type follow the operand as further arguments: DECIMAL(10,2) gives (CAST x 10 2). IF
// with commas and IF with THEN and ELSE give the same tree.
TEST_F(ExpressionGrammarTest, EveryFunctionBuildsItsArguments) {
  const TShapeCase cases[] = {
      {"LOWER(Name)", "(LOWER Name)"},
      {"upper(Name)", "(UPPER Name)"},
      {"LENGTH(Name || 'x')", "(LENGTH (+ Name 'x'))"},
      {"SUBSTRING(Name FROM 2)", "(SUBSTRING Name 2)"},
      {"SUBSTRING(Name FROM 2 FOR 3)", "(SUBSTRING Name 2 3)"},
      {"REPLACE('a' WITH 'b' IN Name)", "(REPLACE 'a' 'b' Name)"},
      {"POS('a' IN Name)", "(POS 'a' Name)"},
      {"OCCURS('a' IN Name)", "(OCCURS 'a' Name)"},
      {"CAST(x AS CHAR(20))", "(CAST x 20)"},
      {"CAST(x AS DECIMAL(10,2))", "(CAST x 10 2)"},
      {"TRIM(LEADING ' ' FROM Name)", "(TRIM-LEADING ' ' Name)"},
      {"TRIM(TRAILING 'x' FROM Name)", "(TRIM-TRAILING 'x' Name)"},
      {"TRIM(BOTH #32 FROM Name)", "(TRIM-BOTH ' ' Name)"},
      {"EXTRACT(YEAR FROM d)", "(EXTRACT-YEAR d)"},
      {"EXTRACT(Month FROM d)", "(EXTRACT-MONTH d)"},
      {"EXTRACT(WEEK FROM d)", "(EXTRACT-WEEK d)"},
      {"EXTRACT(DAY FROM d)", "(EXTRACT-DAY d)"},
      {"EXTRACT(DAYOFWEEK FROM d)", "(EXTRACT-DAYOFWEEK d)"},
      {"EXTRACT(DAYOFYEAR FROM d)", "(EXTRACT-DAYOFYEAR d)"},
      {"EXTRACT(HOUR FROM d)", "(EXTRACT-HOUR d)"},
      {"EXTRACT(MINUTE FROM d)", "(EXTRACT-MINUTE d)"},
      {"EXTRACT(SECOND FROM d)", "(EXTRACT-SECOND d)"},
      {"ABS(-x)", "(ABS (- x))"},
      {"ROUND(Price)", "(ROUND Price)"},
      {"ROUND(Price TO 2)", "(ROUND Price 2)"},
      {"IF(a > 1, 'x', 'y')", "(IF (> a 1) 'x' 'y')"},
      {"IF(a > 1 THEN 'x' ELSE 'y')", "(IF (> a 1) 'x' 'y')"},
      {"IF(a LIKE 'b%' THEN 1 ELSE 2)", "(IF (LIKE a 'b%') 1 2)"},
      {"IFNULL(a THEN 0 ELSE a)", "(IFNULL a 0 a)"},
      {"COALESCE(a)", "(COALESCE a)"},
      {"COALESCE(a, b, 'c')", "(COALESCE a b 'c')"},
      {"TEXTSEARCH('link' IN Notes)", "(TEXTSEARCH 'link' Notes)"},
      {"TEXTOCCURS('link' IN Notes)", "(TEXTOCCURS 'link' Notes)"},
      {"LASTAUTOINC('Partners')", "(LASTAUTOINC 'Partners')"},
      {"IDENT_CURRENT('Partners')", "(IDENT_CURRENT 'Partners')"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintTree(Filter(c.text)), c.tree) << c.text;
}

// A type of 0 means the parser leaves it open. ABS(a) depends on a column whose type is unknown at
// this point, and IF stays open even when both results are integers.
TEST_F(ExpressionGrammarTest, FunctionsGetTheTypesTheParserKnows) {
  const struct {
    const char* text;
    uint8_t type;
  } cases[] = {
      {"LOWER(a)", kTypeString},
      {"LENGTH(a)", kTypeInteger},
      {"POS('a' IN b)", kTypeInteger},
      {"EXTRACT(DAY FROM d)", kTypeInteger},
      {"TEXTSEARCH('a' IN b)", kTypeBoolean},
      {"ABS(a)", 0},
      {"IF(a, 1, 2)", 0},
      {"ROUND(1.5 TO 1)", kTypeFloat},
      {"CAST(a AS DATE)", kTypeDate},
  };
  for (const auto& c : cases) EXPECT_EQ(Filter(c.text)->EngineType, c.type) << c.text;
  TExpTokenPtr cast = Filter("cast(a as Memo)");
  EXPECT_EQ(cast->Text, "cast");
  // MEMO and other large types are told apart by SubType, as they share the blob engine type.
  EXPECT_EQ(cast->SubType, kSubTypeMemo);
}

// Aggregates and the * symbol have separate options, so COUNT(*) is refused when only
// kParseAggregates is given. The error for a missing parenthesis quotes the name as written,
// 'Sum', while the later one uses the capitals SUM.
TEST_F(ExpressionGrammarTest, AggregatesNeedTheirOption) {
  EXPECT_EQ(PrintTree(Sql("SUM(Price) + COUNT(*) + max(a) + MIN(a) + AVG(a) + RUNSUM(a)")),
            "(+ (+ (+ (+ (+ (SUM Price) (COUNT *)) (MAX a)) (MIN a)) (AVG a)) (RUNSUM a))");
  EXPECT_EQ(SqlError("COUNT(*)", kParseAggregates),
            "* (all columns) symbol is not allowed in WHERE or JOIN clause");
  EXPECT_EQ(FilterError("SUM(Price)"), "Aggregate functions are not allowed in filter expression");
  EXPECT_EQ(SqlError("Sum Price"),
            "Left parentheses expected after aggregate function 'Sum', instead found 'Price' in "
            "WHERE or JOIN clause");
  EXPECT_EQ(SqlError("SUM(a b)"),
            "Right parentheses expected after aggregate SUM function argument, instead found 'b' "
            "in WHERE or JOIN clause");
}

// The type's arguments are optional for DECIMAL, NUMERIC and FLOAT, but CHAR must have its length.
// A plain BLOB gets the binary subtype; BLOB(1, 1) leaves the subtype at 0 and keeps both numbers
// as arguments instead.
TEST_F(ExpressionGrammarTest, DataTypesOfCast) {
  const struct {
    const char* type;
    uint8_t engineType;
    uint8_t subType;
    const char* tree;
  } cases[] = {
      {"SMALLINT", kTypeSmallInt, 0, "(CAST x)"},
      {"WORD", kTypeWord, 0, "(CAST x)"},
      {"INTEGER", kTypeInteger, 0, "(CAST x)"},
      {"int", kTypeInteger, 0, "(CAST x)"},
      {"LARGEINT", kTypeLargeInt, 0, "(CAST x)"},
      {"AUTOINC", kTypeInteger, kSubTypeAutoInc, "(CAST x)"},
      {"DECIMAL", kTypeBCD, 0, "(CAST x)"},
      {"NUMERIC(10)", kTypeBCD, 0, "(CAST x 10)"},
      {"FLOAT(8, 2)", kTypeFloat, 0, "(CAST x 8 2)"},
      {"MONEY", kTypeFloat, kSubTypeMoney, "(CAST x)"},
      {"CHARACTER(5)", kTypeString, 0, "(CAST x 5)"},
      {"VARCHAR(5)", kTypeString, 0, "(CAST x 5)"},
      {"BYTES(5)", kTypeBytes, 0, "(CAST x 5)"},
      {"VARBYTES(5)", kTypeBytes, 0, "(CAST x 5)"},
      {"BINARY(5)", kTypeBytes, 0, "(CAST x 5)"},
      {"VARBINARY(5)", kTypeBytes, 0, "(CAST x 5)"},
      {"DATE", kTypeDate, 0, "(CAST x)"},
      {"TIME", kTypeTime, 0, "(CAST x)"},
      {"TIMESTAMP", kTypeTimestamp, 0, "(CAST x)"},
      {"BOOLEAN", kTypeBoolean, 0, "(CAST x)"},
      {"BOOL", kTypeBoolean, 0, "(CAST x)"},
      {"BIT", kTypeBoolean, 0, "(CAST x)"},
      {"BLOB", kTypeBlob, kSubTypeBinary, "(CAST x)"},
      {"BLOB(1, 1)", kTypeBlob, 0, "(CAST x 1 1)"},
      {"LONGVARBINARY", kTypeBlob, kSubTypeBinary, "(CAST x)"},
      {"LONGVARCHAR", kTypeBlob, kSubTypeMemo, "(CAST x)"},
      {"MEMO", kTypeBlob, kSubTypeMemo, "(CAST x)"},
      {"GRAPHIC", kTypeBlob, kSubTypeGraphic, "(CAST x)"},
  };
  for (const auto& c : cases) {
    // The type is tested through CAST because that puts engine type, subtype and arguments on a
    // single node. The leading x in each expected tree is the operand.
    const std::string text = std::string("CAST(x AS ") + c.type + ")";
    TExpTokenPtr cast = Filter(text);
    EXPECT_EQ(cast->EngineType, c.engineType) << text;
    EXPECT_EQ(cast->SubType, c.subType) << text;
    EXPECT_EQ(PrintTree(cast), c.tree) << text;
  }
}

TEST_F(ExpressionGrammarTest, QuietDataTypeParseLeavesAnUnknownWordAlone) {
  TExpTokenPtr node = NewExpToken();
  sql_.SetText("NOTATYPE");
  sql_.NextToken();
  // With true as the last argument an unknown word is no error: the token stays current and the
  // node keeps its type of 0, so the caller can try something else. With false the same word
  // raises the error checked below.
  sql_.ParseDataType(*node, 0, true);
  EXPECT_TRUE(sql_.TokenIs("NOTATYPE"));
  EXPECT_EQ(node->EngineType, 0);
  try {
    sql_.ParseDataType(*node, 0, false);
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorMessage(),
              "SQL data type keyword expected, instead found 'NOTATYPE' in WHERE or JOIN clause");
  }
  sql_.SetText("varchar(30) NOT NULL");
  sql_.NextToken();
  sql_.ParseDataType(*node, 0, true);
  EXPECT_EQ(node->EngineType, kTypeString);
  // The length goes to argument 1, as in CAST, where argument 0 is the value to convert.
  EXPECT_EQ(PrintTree(node->GetArgument(1)), "30");
  // Parsing stops right after the type, leaving NOT NULL to the caller.
  EXPECT_TRUE(sql_.TokenIs("NOT"));
}

// The statement's list holds pointers to the very nodes in the tree, in the order the question
// marks appear in the text. The entries are therefore only usable while that tree exists. BETWEEN
// keeps its tested value as argument 0, so its two parameters are arguments 1 and 2.
TEST_F(ExpressionGrammarTest, ParametersJoinTheStatementInTheirOrder) {
  TExpTokenPtr tree = Sql("a = ? AND b BETWEEN ? AND ?");
  EXPECT_EQ(PrintTree(tree), "(AND (= a ?) (BETWEEN b ? ?))");
  ASSERT_EQ(statement_.Parameters.size(), 3u);
  EXPECT_EQ(statement_.Parameters[0], tree->Left->Right.get());
  EXPECT_EQ(statement_.Parameters[1], tree->Right->GetArgument(1));
  EXPECT_EQ(statement_.Parameters[2], tree->Right->GetArgument(2));
  EXPECT_TRUE(statement_.Parameters[0]->IsParameter);
  EXPECT_EQ(statement_.Parameters[0]->Class, kClassConstant);
  EXPECT_EQ(FilterError("a = ?"), "Parameters are not allowed in filter expression");
}

TEST_F(ExpressionGrammarTest, SubSelectsAreParsedByTheStatement) {
  TExpTokenPtr tree =
      Sql("Domain NOT IN (SELECT Domain FROM Excluded WHERE Kind IN (SELECT k FROM Kinds)) "
          "OR a IN (1)");
  // IN with a sub-select gets an operator of its own with the query node as argument 1, while a
  // plain list stores its members directly as arguments.
  EXPECT_EQ(PrintTree(tree), "(OR (NOT-IN-SELECT Domain (SELECT)) (IN a 1))");
  const TExpToken& subSelect = *tree->Left->GetArgument(1);
  EXPECT_EQ(subSelect.Class, kClassSubSelect);
  EXPECT_EQ(subSelect.Text, "SELECT");
  // Both queries stand side by side in the statement's list although one is nested in the other.
  // The outer one has index 0, and the node in its WHERE points to index 1.
  ASSERT_EQ(statement_.Queries.size(), 2u);
  EXPECT_EQ(subSelect.SubQuery, statement_.Queries[0].get());
  EXPECT_TRUE(statement_.Queries[0]->SubSelect);
  EXPECT_EQ(statement_.Queries[0]->Table, "Excluded");
  EXPECT_EQ(PrintTree(statement_.Queries[0]->Where), "(IN-SELECT Kind (SELECT))");
  EXPECT_EQ(statement_.Queries[0]->Where->GetArgument(1)->SubQuery, statement_.Queries[1].get());

  // These failing parses come last because they use the same statement and may change its list of
  // queries. An empty '' in a message means that the end of the text was reached.
  EXPECT_EQ(SqlError("a IN (SELECT b FROM t", kAllOptions),
            "Expected right parentheses for IN operator, instead found '' in WHERE or JOIN clause");
  EXPECT_EQ(SqlError("a NOT IN (SELECT b FROM t WHERE", kAllOptions),
            "Unknown or unexpected symbol '' found in WHERE or JOIN clause");
  EXPECT_EQ(SqlError("a IN (SELECT b FROM t)", kParseExtendedPredicates),
            "Sub-select queries are not allowed in WHERE or JOIN clause");
  // A filter has no statement to run a sub-select, whatever its options say.
  EXPECT_EQ(ErrorOf(filter_, "a IN (SELECT b FROM t)", kAllOptions),
            "Sub-select queries are not allowed in filter expression");
}

// Each text breaks at one particular step, so each message pins the check made there. An empty ''
// stands for the end of the text. 1e400 is above the range of a double, and #99999999999999999999
// is too large for 64 bits, so it must not wrap round into the allowed 0 to 255.
TEST_F(ExpressionGrammarTest, SyntaxErrorsNameWhatWasExpected) {
  const struct {
    const char* text;
    const char* message;  // before " in filter expression"
  } cases[] = {
      {"(a", "Right parentheses expected, instead found ''"},
      {"(a b)", "Right parentheses expected, instead found 'b'"},
      {"a BETWEEN 1 OR 2", "Expected AND operator in BETWEEN operator, instead found 'OR'"},
      {"a NOT BETWEEN 1, 2", "Expected AND operator in NOT BETWEEN operator, instead found ','"},
      {"a IN 1", "Expected left parentheses for IN operator, instead found '1'"},
      {"a NOT IN 1", "Expected left parentheses for NOT IN operator, instead found '1'"},
      {"a IN (1, 2", "Expected right parentheses after IN operator, instead found ''"},
      {"a NOT IN (1 2)", "Expected right parentheses after NOT IN operator, instead found '2'"},
      {"Name IS 5", "Unknown or unexpected symbol '5' found"},
      {"Name IS NOT 5", "Unknown or unexpected symbol '5' found"},
      {"a NOT 5", "Unknown or unexpected symbol '5'"},
      {"a | b",
       "Second concatenation symbol '|' expected after first concatentation symbol, "
       "instead found 'b'"},
      {"--5", "Unknown or unexpected symbol '-' found"},
      {"a = ", "Unknown or unexpected symbol '' found"},
      {"a = )", "Unknown or unexpected symbol ')' found"},
      {"Foo(1)", "Unknown or unexpected function 'Foo' found"},
      {"1e400", "Constant '1e400' is not a valid number "},
      {"1.2.3", "Constant '1.2.3' is not a valid number "},
      {"#300", "Character constants (#) must be within the range of 0 to 255"},
      {"#", "Character constants (#) must be within the range of 0 to 255"},
      {"#99999999999999999999", "Character constants (#) must be within the range of 0 to 255"},
      {"T.+",
       "Symbol or string expression expected after table correlation name separator '.', "
       "instead found '+'"},
      {"T.*", "* (all columns) symbol is not allowed"},
      {"*", "* (all columns) symbol is not allowed"},
      {"UPPER", "Left parentheses expected after UPPER keyword, instead found ''"},
      {"Length", "Left parentheses expected after LENGTH keyword, instead found ''"},
      {"LOWER(a b)", "Right parentheses expected after LOWER function argument, instead found 'b'"},
      {"UPPER(a", "Right parentheses expected after UPPER function argument, instead found ''"},
      {"LENGTH(a,", "Right parentheses expected after LENGTH function argument, instead found ','"},
      {"ABS(a b)", "Right parentheses expected after ABS function argument, instead found 'b'"},
      {"SUBSTRING(a, 1)",
       "FROM keyword expected after first SUBSTRING function argument, instead found ','"},
      {"SUBSTRING(a FROM 1, 2)",
       "Right parentheses expected after SUBSTRING function arguments, instead found ','"},
      {"REPLACE(a IN b)",
       "WITH keyword expected after first REPLACE function argument, instead "
       "found 'IN'"},
      {"REPLACE(a WITH b FROM c)",
       "IN keyword expected after second REPLACE function argument, instead found 'FROM'"},
      {"REPLACE(a WITH b IN c d)",
       "Right parentheses expected after REPLACE function arguments, instead found 'd'"},
      {"POS(a, b)", "IN keyword expected after first POS function argument, instead found ','"},
      {"POS(a IN b c)",
       "Right parentheses expected after POS function arguments, instead found 'c'"},
      {"OCCURS(a b)",
       "IN keyword expected after first OCCURS function argument, instead found 'b'"},
      {"OCCURS(a IN b c)",
       "Right parentheses expected after OCCURS function arguments, instead found 'c'"},
      {"CAST(a TO INTEGER)",
       "AS keyword expected after first CAST function argument, instead found 'TO'"},
      {"CAST(a AS INTEGER 2)",
       "Right parentheses expected after CAST function arguments, instead found '2'"},
      {"CAST(a AS STRING)", "SQL data type keyword expected, instead found 'STRING'"},
      {"CAST(x AS CHAR)", "Left parentheses expected after CHAR data type, instead found ')'"},
      {"CAST(x AS VARBINARY(5 6))",
       "Right parentheses expected after VARBINARY data type arguments, instead found '6'"},
      {"CAST(x AS NUMERIC(5 6))", "Comma expected after first NUMERIC argument, instead found '6'"},
      {"CAST(x AS DECIMAL(5, 6 7))",
       "Right parentheses expected after DECIMAL data type arguments, instead found '7'"},
      {"CAST(x AS FLOAT(5 6))", "Comma expected after first FLOAT argument, instead found '6'"},
      {"CAST(x AS FLOAT(5, 6 7))",
       "Right parentheses expected after FLOAT data type arguments, instead found '7'"},
      {"CAST(x AS BLOB(5))", "Comma expected after first BLOB argument, instead found ')'"},
      {"CAST(x AS BLOB(5, 6 7))",
       "Right parentheses expected after BLOB data type arguments, instead found '7'"},
      {"TRIM(' ' FROM a)",
       "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found ' '"},
      {"TRIM(BOTH ' ' IN a)",
       "FROM keyword expected after second TRIM function argument, instead found 'IN'"},
      {"TRIM(BOTH ' ' FROM a b)",
       "Right parentheses expected after TRIM function arguments, instead found 'b'"},
      {"EXTRACT(CENTURY FROM d)",
       "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword expected "
       "after EXTRACT keyword, instead found 'CENTURY'"},
      {"EXTRACT(YEAR IN d)",
       "FROM keyword expected after second EXTRACT function argument, instead found 'IN'"},
      {"EXTRACT(YEAR FROM d e)",
       "Right parentheses expected after EXTRACT function arguments, instead found 'e'"},
      {"ROUND(a, 2)",
       "Right parentheses expected after ROUND function arguments, instead found ','"},
      {"IF(a; 1, 2)",
       "THEN keyword or comma expected after first IF function argument, instead "
       "found ';'"},
      {"IF(a THEN 1 OR 2)",
       "ELSE keyword or comma expected after second IF function argument, instead found 'OR'"},
      {"IF(a, 1, 2, 3)",
       "Right parentheses expected after IF function arguments, instead found ','"},
      {"IFNULL(a 1, 2)",
       "THEN keyword or comma expected after first IFNULL function argument, "
       "instead found '1'"},
      {"IFNULL(a, 1 2)",
       "ELSE keyword or comma expected after second IFNULL function argument, "
       "instead found '2'"},
      {"IFNULL(a, 1, 2 3)",
       "Right parentheses expected after IFNULL function arguments, instead found '3'"},
      {"COALESCE(a b)",
       "Expected right parentheses after COALESCE expression arguments, instead "
       "found 'b'"},
      {"TEXTSEARCH('a', b)",
       "IN keyword expected after first TEXTSEARCH function argument, instead found ','"},
      {"TEXTSEARCH('a' IN b c)",
       "Right parentheses expected after TEXTSEARCH function argument, instead found 'c'"},
      {"TEXTOCCURS('a' b)",
       "IN keyword expected after first TEXTOCCURS function argument, instead found 'b'"},
      {"TEXTOCCURS('a' IN b c)",
       "Right parentheses expected after TEXTOCCURS function argument, instead found 'c'"},
      {"LASTAUTOINC('a' b)",
       "Right parentheses expected after LASTAUTOINC function argument, instead found 'b'"},
      {"IDENT_CURRENT('a', b)",
       "Right parentheses expected after IDENT_CURRENT function argument, instead found ','"},
      {"CURRENT_DATE(1)",
       "Right parentheses expected after first CURRENT_DATE function parentheses, instead found "
       "'1'"},
      {"CURRENT_TIME(",
       "Right parentheses expected after first CURRENT_TIME function "
       "parentheses, instead found ''"},
      {"CURRENT_TIMESTAMP(x)",
       "Right parentheses expected after first CURRENT_TIMESTAMP "
       "function parentheses, instead found 'x'"},
  };
  for (const auto& c : cases) {
    // Messages are compared to the letter, spacing included: those for invalid numbers end in a
    // blank of their own, which gives two blanks before "in".
    EXPECT_EQ(FilterError(c.text), std::string(c.message) + " in filter expression") << c.text;
  }
}

// With options of 0 even IS NULL is refused, although it becomes an ordinary comparison with NULL
// in the tree.
TEST_F(ExpressionGrammarTest, ExtendedPredicatesNeedTheirOption) {
  for (const char* text :
       {"a LIKE 'x'", "a BETWEEN 1 AND 2", "a IN (1)", "a IS NULL", "a NOT LIKE 'x'"}) {
    EXPECT_EQ(SqlError(text, 0),
              "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed in WHERE "
              "or JOIN clause")
        << text;
  }
  // IF's condition allows them in any clause.
  EXPECT_EQ(PrintTree(Sql("IF(a IS NULL, 1, 2)", 0)), "(IF (= a NULL) 1 2)");
}

TEST_F(ExpressionGrammarTest, FailedParsesGiveEveryNodeBack) {
  // Warm the pool so that a parse takes all its nodes from it; a lost node would leave it short.
  constexpr std::size_t kWarm = 200;
  {
    // The vector keeps all 200 nodes alive at once. Released one by one, the same node would be
    // handed out again and the pool would hold just one. Leaving the block gives them back
    // together.
    std::vector<TExpTokenPtr> tokens;
    for (std::size_t i = 0; i < kWarm; ++i) tokens.push_back(NewExpToken());
  }
  ASSERT_EQ(IdleExpTokenCount(), kWarm);
  // The texts fail at different depths and in different constructs, so that half-built operators,
  // argument lists, data types, parameters and nested sub-selects each have nodes to give back
  // when the exception passes through.
  for (const char* text :
       {"a = 1 AND (b + 2 * c > UPPER(d", "IF(a > 1, SUBSTRING(b FROM 1), COALESCE(c, d e)",
        "a IN (1, 2, 3, 'x' 'y')", "CAST(a AS DECIMAL(1, 2, 3))", "x = ? AND a IN (SELECT b",
        "x IN (SELECT UPPER(b) FROM t WHERE c = ? AND d IN (SELECT e FROM u WHERE f |"}) {
    EXPECT_THROW(Sql(text), EVDBEngineError) << text;
    // The list holds plain pointers to nodes that have gone back to the pool, where the next parse
    // can reuse them, so it is emptied before that.
    statement_.Parameters.clear();  // they belonged to the released tree
    // The queries keep WHERE trees made of pool nodes. They must be released before the count, or
    // those nodes would look lost.
    statement_.Queries.clear();
    EXPECT_EQ(IdleExpTokenCount(), kWarm) << text;
  }
  TExpTokenPtr tree = Sql("a = 1 AND IF(b, 1, 2) IN (1, 2)");
  // The variable is still in scope, so the count below shows that this call gave the nodes back,
  // not the end of the test.
  FreeExpressionTree(tree);
  EXPECT_EQ(IdleExpTokenCount(), kWarm);
}

// Covers the ways depth can grow: parentheses, nested calls, long operator chains and nested
// sub-selects. Each must end in the engine's own error, since running out of stack would end the
// whole test program.
TEST_F(ExpressionGrammarTest, DeepNestingIsRefusedBeforeTheStackRunsOut) {
  const std::string message = "Expression is nested too deeply in filter expression";
  const std::size_t n = 100000;
  EXPECT_EQ(FilterError(std::string(n, '(') + "1" + std::string(n, ')')), message);
  // The 25000 parentheses are left open and hold no operand, so the depth message also shows that
  // the limit is met before the end of the text is.
  EXPECT_EQ(FilterError(std::string(n / 4, '(')), message);
  std::string upper;
  for (std::size_t i = 0; i < n; ++i) upper += "UPPER(";
  EXPECT_EQ(FilterError(upper), message);
  // No parentheses are involved, but left grouping puts every sum below the next one: 1+1+1 is
  // already (+ (+ 1 1) 1). A chain of 100000 operators would give a tree just as deep, so chains
  // count towards the limit too.
  std::string sum = "1";
  for (std::size_t i = 0; i < n; ++i) sum += "+1";
  EXPECT_EQ(FilterError(sum), message);
  std::string ors = "a = 1";
  for (std::size_t i = 0; i < n; ++i) ors += " OR a = 1";
  EXPECT_EQ(FilterError(ors), message);
  // Sub-selects nest through the statement's parse, outside any parentheses of the expression.
  std::string subSelects;
  for (std::size_t i = 0; i < n; ++i) subSelects += "a IN (SELECT a FROM t WHERE ";
  EXPECT_EQ(SqlError(subSelects), "Expression is nested too deeply in WHERE or JOIN clause");

  // Reasonable nesting and long chains pass, and so do long lists, which are wide, not deep.
  EXPECT_NO_THROW(Filter(std::string(200, '(') + "1" + std::string(200, ')')));
  std::string chain = "a = 0";
  for (int i = 1; i < 500; ++i) chain += " OR a = " + std::to_string(i);
  EXPECT_NO_THROW(Filter(chain));
  // All 20000 members are arguments of one IN node, so the length of the list adds no depth.
  std::string list = "a IN (0";
  for (int i = 1; i < 20000; ++i) list += ", " + std::to_string(i);
  EXPECT_NO_THROW(Filter(list + ")"));
}

}  // namespace
}  // namespace tuvaro::engine
