/*
 * Runs expression texts through the parser, the type checker and the evaluator against one sample
 * record, and compares the printed type and value with what is expected. Table-driven cases go
 * through a helper that evaluates both the typed tree and its prepared copy, so a difference
 * between the two shows up with any failing value. The later tests build or damage trees by hand,
 * nest one evaluation in another, call the operators directly and count allocations. The parser,
 * the column resolver, the host and the record are shared through the fixture, and the host's
 * counters and last-seen values are what tests read to learn which calls the evaluator made.
 */
#include "engine/expressions/expression_evaluator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_preparation.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/type_checker.h"
#include "expression_test_table.h"

// Counts the allocations of the calling thread, so that a test can show that evaluating a record
// allocates nothing. The sanitizer build keeps its own operator new, which checks more.
#ifndef __SANITIZE_ADDRESS__
#define TUVARO_COUNTS_ALLOCATIONS 1
namespace {
// Each thread has its own count, so work on another thread cannot disturb a measurement. The count
// is not reset; a test takes the difference between two readings.
thread_local long threadAllocations = 0;
}  // namespace

// Replaces the global operator for the whole test program, not just for this namespace. A request
// for 0 bytes becomes 1, because malloc(0) may return null and operator new must return a usable
// pointer or throw.
void* operator new(std::size_t size) {
  ++threadAllocations;
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
// Has to be replaced together with operator new: the memory comes from malloc, so it must go back
// through free.
void operator delete(void* memory) noexcept { std::free(memory); }
// The compiler may call this sized form instead of the plain one, so both have to end in free. The
// size is not needed for that.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#endif

namespace tuvaro::engine {
namespace {

using testing::EvaluationFields;
using testing::kNotes;
using testing::PrintValue;
using testing::SmithRecord;
using testing::TextCell;
using testing::TFieldList;
using testing::TTestHost;
using testing::TTestRecord;

// GoogleTest builds a new fixture for each test, so changes to the host or the record do not reach
// the next test.
class ExpressionEvaluatorTest : public ::testing::Test {
 protected:
  ExpressionEvaluatorTest() : fields_(EvaluationFields()), resolver_(fields_) {
    parser_.ErrorCode = VDB_SQLPARSE;
    parser_.ContextName = "SQL statement";
  }

  // Parsed and typed as an SQL condition: strings stay strings, booleans stay bare.
  TExpTokenPtr Typed(std::string_view text) {
    // SetText alone yields no token; NextToken loads the first one that ParseExpression starts
    // from.
    parser_.SetText(text);
    parser_.NextToken();
    TExpTokenPtr tree = parser_.ParseExpression(kParseExtendedPredicates);
    // Text left over after a complete expression would otherwise go unnoticed, and the test would
    // check a shorter expression than it names. This is an EXPECT because the ASSERT macros need a
    // function that returns void.
    EXPECT_EQ(parser_.TokenKind(), kTokenEnd) << text;
    TTypeCheckSettings settings;
    settings.ErrorCode = VDB_SQLPARSE;
    settings.ContextName = "SQL statement";
    settings.Resolver = &resolver_;
    // Works on the tree in place: columns are bound through the resolver and the same nodes are
    // returned to the caller.
    CheckExpressionTypes(settings, nullptr, *tree);
    return tree;
  }

  // Holds plain pointers to the record and to the fixture's host, so both must outlive the
  // evaluation.
  TEvaluationContext Context(const TTestRecord* record) { return {record, &host_, 0, 0}; }

  TExpTokenPtr Prepared(const TExpToken& tree, TPreparationOptions options = {}) {
    // The record is null here, since preparation comes before any record is chosen. What depends
    // on a column value has to wait for evaluation.
    return PrepareExpressionTree(tree, Context(nullptr), options);
  }

  // The value for `record`, evaluated from the typed tree and from its prepared copy, which must
  // agree.
  std::string ValueOf(std::string_view text, const TTestRecord& record) {
    const TExpTokenPtr tree = Typed(text);
    const std::string typed = PrintValue(*EvaluateExpression(*tree, Context(&record)));
    // The prepared tree is a temporary that lives until the end of this statement, long enough for
    // its value to be printed.
    const std::string prepared =
        PrintValue(*EvaluateExpression(*Prepared(*tree), Context(&record)));
    // Reports a disagreement between the two trees on its own; the caller then compares the
    // prepared value with the expected one.
    EXPECT_EQ(typed, prepared) << text << ": typed and prepared trees differ";
    return prepared;
  }

  // The expected value is PrintValue's form: the type name followed by the value, with text in
  // quotes, or a bare NULL without a type.
  struct TCase {
    const char* text;
    const char* value;
  };
  void ExpectValues(const TTestRecord& record, std::initializer_list<TCase> cases) {
    // EXPECT lets the remaining cases run after a failure, and the text is printed because the
    // line number is the same for all of them.
    for (const TCase& c : cases) EXPECT_EQ(ValueOf(c.text, record), c.value) << c.text;
  }

  // Must stay declared ahead of resolver_: members are initialised in declaration order, and the
  // resolver is constructed from this list.
  TFieldList fields_;
  TFilterColumnResolver resolver_;
  TExpressionParser parser_;
  TTestHost host_;
  TTestRecord smith_ = SmithRecord();
};

// These comparisons give TRUE or FALSE, not NULL, even with a NULL operand. So Cost > 10 with a
// NULL Cost is FALSE and its negation is TRUE, where standard SQL would leave both unknown.
TEST_F(ExpressionEvaluatorTest, ComparisonsFollowTheNullRules) {
  ExpectValues(smith_,
               {
                   {"Title = Alias", "boolean TRUE"},  // NULL equals NULL
                   {"Title <> Alias", "boolean FALSE"},
                   {"Name = Title", "boolean FALSE"},
                   {"Name <> Title", "boolean TRUE"},
                   {"Title IS NULL", "boolean TRUE"},
                   {"Name IS NULL", "boolean FALSE"},
                   {"Name IS NOT NULL", "boolean TRUE"},
                   {"Cost > 10", "boolean FALSE"},
                   {"NOT (Cost > 10)", "boolean TRUE"},
                   {"Missing <= Missing", "boolean TRUE"},  // two NULLs compared as they stand
                   {"Missing < 5", "boolean FALSE"},
                   // Ordered against a text, a NULL on either side counts as the empty text.
                   {"Title < 'x'", "boolean TRUE"},
                   {"Title >= Alias", "boolean TRUE"},
                   {"Title <= 'x'", "boolean TRUE"},
                   {"Title > 'x'", "boolean FALSE"},
                   {"'x' >= Title", "boolean TRUE"},
                   {"Name > Title", "boolean TRUE"},
                   {"Name <= Title", "boolean FALSE"},
               });
}

// Some results rest on the sample values: Small is -3, Qty 7, Big 3000000000, Price 10.5 and
// Amount 12.34. Text compares by character code, so 'Smith' sorts before the longer 'Smithe', and
// the memo starting with a small n or capital N is judged by that same order.
TEST_F(ExpressionEvaluatorTest, ComparesEveryTypePair) {
  ExpectValues(smith_, {
                           {"Name > 'Adams'", "boolean TRUE"},
                           {"Name < 'Smithe'", "boolean TRUE"},
                           {"Name = 'smith'", "boolean FALSE"},  // case counts
                           {"Notes > Name", "boolean FALSE"},    // a memo compares as its text
                           {"Small < Qty", "boolean TRUE"},
                           {"Big > Qty", "boolean TRUE"},
                           {"Wordy > Small", "boolean TRUE"},  // a word is never negative
                           {"Price > Qty", "boolean TRUE"},
                           {"Amount = 12.34", "boolean TRUE"},
                           {"Amount > 12", "boolean TRUE"},
                           {"Amount < Price", "boolean FALSE"},
                           {"OrderDate = '2004-02-29'", "boolean TRUE"},
                           {"OrderDate < Stamp", "boolean TRUE"},  // the date is midnight
                           {"OrderTime >= '13:05'", "boolean TRUE"},
                           {"Active = TRUE", "boolean TRUE"},
                           {"Active <> FALSE", "boolean TRUE"},
                           {"Code = Code", "boolean TRUE"},
                       });
}

// The printed type matters as much as the number. Integer division gives a float, while a bcd
// divided by an integer stays bcd with its two decimals: 12.34 / 3 = 4.113 becomes 4.11. Times
// count in milliseconds, so adding 1000 moves one second, and two timestamps a day apart differ by
// 86400000. A timestamp minus a date counts whole days: 13:05 on the 29th minus the 28th is 1.
TEST_F(ExpressionEvaluatorTest, ArithmeticByTypePair) {
  ExpectValues(smith_, {
                           {"'abc' + Title", "string 'abc'"},  // a NULL string counts as empty
                           {"Name || '-' || Name", "string 'Smith-Smith'"},
                           {"5 + Missing", "NULL"},
                           {"7 / 0", "NULL"},
                           {"7.5 / 0.0", "NULL"},
                           {"Amount / 0", "NULL"},
                           {"7 / 2", "float 3.5"},
                           {"Qty - 2.5", "float 4.5"},
                           {"Amount + Price", "float 22.84"},
                           {"Amount * 2", "bcd 24.68"},
                           {"Amount / 3", "bcd 4.11"},
                           {"Amount - Qty", "bcd 5.34"},
                           {"Big + Qty", "largeint 3000000007"},
                           {"Small * Small", "integer 9"},
                           {"OrderDate + 1", "date 2004-03-01"},
                           {"1 + OrderDate", "date 2004-03-01"},
                           {"OrderDate - 1", "date 2004-02-28"},
                           {"Stamp + 1", "timestamp 2004-03-01 13:05"},
                           {"OrderTime + 1000", "time 13:05:01"},
                           {"Stamp - (Stamp - 1)", "float 86400000"},
                           {"OrderDate - CAST('2004-01-31' AS DATE)", "integer 29"},
                           {"Stamp - CAST('2004-02-28' AS DATE)", "integer 1"},
                           {"Stamp - OrderTime", "integer 0"},
                           {"OrderTime - CAST('12:05' AS TIME)", "integer 3600000"},
                       });
}

// Whole numbers wrap in their width without signed overflow (the sanitizer build checks that).
TEST_F(ExpressionEvaluatorTest, WholeNumbersWrapAround) {
  // The expected numbers are the true results reduced to the width of the type. 7 * 1000000000 is
  // 7000000000, less 2 * 4294967296 gives -1589934592. 70000 - 65536 gives 4464. The negative of
  // the smallest integer does not fit and wraps back to itself, which is why ABS can return a
  // negative number.
  ExpectValues(smith_, {
                           {"2147483647 + 1", "integer -2147483648"},
                           {"Qty * 1000000000", "integer -1589934592"},
                           {"MinInt - 1", "integer 2147483647"},
                           {"-MinInt", "integer -2147483648"},
                           {"ABS(MinInt)", "integer -2147483648"},
                           {"Big * Big * 2", "largeint -446744073709551616"},
                           {"-Small", "smallint 3"},
                           {"ABS(Small)", "smallint 3"},
                           {"CAST(70000 AS SMALLINT)", "smallint 4464"},
                       });
}

// An empty result becomes NULL: trimming 'aaa' down to nothing, a start past the end and replacing
// the whole text with '' all show it. POS counts from 1 and gives 0 when nothing is found. OCCURS
// does not count overlaps, so 'ana' is found once in 'banana' although it also starts at position
// 4.
TEST_F(ExpressionEvaluatorTest, TextFunctions) {
  const std::string notes(kNotes);
  const std::string upperNotes = "NOTES ABOUT A PARTNER THAT RUN PAST EIGHT BYTES";
  ExpectValues(smith_,
               {
                   {"SUBSTRING('abcdef' FROM 3 FOR 2)", "string 'cd'"},
                   {"SUBSTRING('abc' FROM 0)", "string 'abc'"},
                   {"SUBSTRING('abc' FROM 5)", "NULL"},
                   {"SUBSTRING('abc' FROM 2 FOR -1)", "NULL"},
                   {"SUBSTRING(Title FROM 1)", "NULL"},
                   {"SUBSTRING('m\xC3\xBCller' FROM 3)", "string 'ller'"},  // never half a ü
                   {"SUBSTRING(Notes FROM 7 FOR 5)", "memo 'about'"},
                   {"TRIM(BOTH '*' FROM '**x**')", "string 'x'"},
                   {"TRIM(LEADING 'a' FROM 'aaa')", "NULL"},
                   {"TRIM(TRAILING 'h' FROM Name)", "string 'Smit'"},
                   {"UPPER(Name)", "string 'SMITH'"},
                   {"LOWER(Name)", "string 'smith'"},
                   {"UPPER(Title)", "NULL"},
                   {"REPLACE('a' WITH 'bb' IN 'banana')", "string 'bbbnbbnbb'"},
                   {"REPLACE('x' WITH 'y' IN Title)", "NULL"},
                   {"REPLACE('Smith' WITH '' IN Name)", "NULL"},
                   {"POS('mi' IN Name)", "integer 2"},
                   {"POS('x' IN Name)", "integer 0"},
                   {"POS('x' IN Title)", "NULL"},
                   {"POS(Initial IN Name)", "integer 1"},
                   {"OCCURS('a' IN 'banana')", "integer 3"},
                   {"OCCURS('ana' IN 'banana')", "integer 1"},
                   {"LENGTH(Name)", "integer 5"},
                   {"LENGTH(Title)", "NULL"},
                   {"LENGTH(Notes)", "integer 47"},
               });
  // String results are sized from the values, not from the memo's 8-byte reference.
  EXPECT_EQ(ValueOf("UPPER(Notes)", smith_), "memo '" + upperNotes + "'");
  // A memo joined with a string stays a memo, and the result is longer than either operand.
  EXPECT_EQ(ValueOf("Notes + Name", smith_), "memo '" + notes + "Smith'");
  EXPECT_EQ(ValueOf("REPLACE('e' WITH 'E' IN Notes)", smith_),
            "memo 'NotEs about a partnEr that run past Eight bytEs'");
  // The value comes from the memo, yet the result prints as a string, unlike UPPER and + over the
  // same column.
  EXPECT_EQ(ValueOf("COALESCE(Title, Notes)", smith_), "string '" + notes + "'");
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. 2004-02-29 was a Sunday and
// yields 7, so the week starts on Monday; as day of the year it is 31 + 29 = 60. A part that the
// type lacks, such as the year of a time, reads as 0. IF takes the else branch when its condition
// is NULL, as Paid is.
TEST_F(ExpressionEvaluatorTest, OtherFunctions) {
  ExpectValues(smith_, {
                           {"CAST('2004-02-29' AS DATE)", "date 2004-02-29"},
                           {"CAST('29.02.2004' AS DATE)", "date 0000-12-31"},  // day number 0
                           {"CAST(Qty AS CHAR(3))", "string '7'"},
                           {"CAST(1.5 AS INTEGER)", "integer 2"},
                           {"CAST(Title AS INTEGER)", "NULL"},
                           {"EXTRACT(DAYOFWEEK FROM OrderDate)", "integer 7"},
                           {"EXTRACT(YEAR FROM OrderTime)", "integer 0"},
                           {"EXTRACT(HOUR FROM OrderDate)", "integer 0"},
                           {"EXTRACT(MINUTE FROM Stamp)", "integer 5"},
                           {"EXTRACT(DAYOFYEAR FROM OrderDate)", "integer 60"},
                           {"EXTRACT(WEEK FROM OrderDate)", "integer 9"},
                           {"EXTRACT(MONTH FROM Stamp)", "integer 2"},
                           {"ROUND(2.5)", "float 3"},
                           {"ROUND(-2.5)", "float -3"},
                           {"ROUND(Price)", "float 11"},
                           {"ROUND(Amount TO 1)", "bcd 12.3"},
                           {"ROUND(Cost TO 2)", "NULL"},
                           {"ABS(-2.5)", "float 2.5"},
                           {"ABS(Amount - 20)", "bcd 7.66"},
                           {"IF(Paid, 'a', 'b')", "string 'b'"},
                           {"IF(Active, 'a', 'b')", "string 'a'"},
                           {"IF(Qty > 5 THEN Qty ELSE Price)", "integer 7"},
                           {"IFNULL(Title, 'none', 'some')", "string 'none'"},
                           {"COALESCE(Title, 'x')", "string 'x'"},
                           {"COALESCE(Missing, Qty, 3)", "integer 7"},
                           {"COALESCE(Alias, Title)", "NULL"},
                           {"LASTAUTOINC('Partners')", "integer 0"},  // no source table here
                           {"TEXTSEARCH('about' IN Notes)", "boolean TRUE"},
                           {"TEXTSEARCH('above' IN Notes)", "boolean FALSE"},
                           {"TEXTOCCURS('a' IN Notes)", "integer 5"},
                       });
  // Field numbers count from 1 and the cells of a record from 0, so the memo in cell 12 is field
  // 13.
  EXPECT_EQ(host_.LastSearchField, 13);  // the column's own field
}

// IN matches a NULL against a NULL in the list, as the = operator does. LIKE and BETWEEN give
// FALSE for a NULL operand, and the NOT forms are the plain opposite, so they give TRUE for it.
TEST_F(ExpressionEvaluatorTest, Predicates) {
  ExpectValues(smith_,
               {
                   {"Missing IN (1, 2, NULL)", "boolean TRUE"},
                   {"Missing NOT IN (1, 2)", "boolean TRUE"},
                   {"Qty IN (1, 7)", "boolean TRUE"},
                   {"Qty NOT IN (1, 7)", "boolean FALSE"},
                   {"Name IN ('Jones', 'Smith')", "boolean TRUE"},
                   {"Title LIKE 'a%'", "boolean FALSE"},
                   {"Title NOT LIKE 'a%'", "boolean TRUE"},
                   {"Name LIKE '%mit%'", "boolean TRUE"},
                   {"Name LIKE '%MIT%'", "boolean FALSE"},  // case counts without the option
                   {"Name LIKE 'S_i%'", "boolean TRUE"},
                   {"Name LIKE 'S_x%'", "boolean FALSE"},
                   {"Name LIKE 'Sm_th'", "boolean TRUE"},
                   {"Notes LIKE '%partner%'", "boolean TRUE"},
                   {"Qty BETWEEN 1 AND 10", "boolean TRUE"},
                   {"Qty BETWEEN 8 AND 10", "boolean FALSE"},
                   {"Qty NOT BETWEEN 8 AND 10", "boolean TRUE"},
                   {"Missing BETWEEN 1 AND 10", "boolean FALSE"},
                   {"Missing NOT BETWEEN 1 AND 10", "boolean TRUE"},
               });
}

// The right operand decides first; a decided result keeps the right operand's NULL mark.
TEST_F(ExpressionEvaluatorTest, AndAndOrEvaluateTheRightOperandFirst) {
  // Paid is NULL. In Active AND Paid the right operand already decides, and its NULL mark stays on
  // the result. In Paid AND Active the right operand is TRUE and decides nothing, so the left one
  // is evaluated and its NULL counts as an unmarked FALSE.
  ExpectValues(smith_, {
                           {"Active AND Paid", "NULL"},
                           {"Paid AND Active", "boolean FALSE"},
                           {"Paid OR Active", "boolean TRUE"},
                           {"Active OR Paid", "boolean TRUE"},
                           {"Paid OR Paid", "boolean FALSE"},
                           {"NOT Paid", "boolean TRUE"},
                           {"NOT (Active AND Paid)", "boolean TRUE"},
                       });
  TExpTokenPtr tree = Typed("Qty > 100 AND Name = 'Jones'");
  // Clears the reads made by the cases above, so that the count covers just the next evaluation.
  host_.ColumnReads = 0;
  EXPECT_FALSE(EvaluateCondition(*tree, Context(&smith_)));
  EXPECT_EQ(host_.ColumnReads, 1);  // Qty was never read
}

TEST_F(ExpressionEvaluatorTest, ASearchArgumentWithAColumnIsReadForEveryRecord) {
  // The typed tree is a temporary and is gone after this statement, so the prepared tree must hold
  // all it needs itself.
  TExpTokenPtr prepared = Prepared(*Typed("POS(Initial IN Name)"));
  TTestRecord second = SmithRecord();
  // Cell 17 is Initial. If preparation or the first evaluation had fixed the search text, the
  // second record would not find 'th' at position 4 of 'Smith'.
  second[17] = TextCell("th");
  EXPECT_EQ(PrintValue(*EvaluateExpression(*prepared, Context(&smith_))), "integer 1");
  EXPECT_EQ(PrintValue(*EvaluateExpression(*prepared, Context(&second))), "integer 4");
  // Here the searched text is constant and the argument sought is the column, so the fixed part
  // must not cause the whole call to be treated as constant.
  TExpTokenPtr occurs = Prepared(*Typed("OCCURS(Initial IN 'Smith Smith')"));
  EXPECT_EQ(PrintValue(*EvaluateExpression(*occurs, Context(&second))), "integer 2");
}

// The result keeps the operator's code and text but has the constant class and no operands, so
// code that inspects it must go by the class and not by the code.
TEST_F(ExpressionEvaluatorTest, ResultIsAConstantCopyOfTheNode) {
  TExpTokenPtr tree = Typed("Qty + 1");
  TExpTokenPtr result = EvaluateExpression(*tree, Context(&smith_));
  EXPECT_EQ(result->Class, kClassConstant);
  EXPECT_EQ(result->Code, kOpAdd);
  EXPECT_EQ(result->Text, "+");
  EXPECT_EQ(result->Left, nullptr);
  EXPECT_EQ(result->Right, nullptr);
  EXPECT_EQ(PrintValue(*result), "integer 8");
  // A bare column also comes back as a constant, but its field number is kept, so a caller can
  // still tell which column the value came from.
  TExpTokenPtr column = EvaluateExpression(*tree->Left, Context(&smith_));
  EXPECT_EQ(column->Class, kClassConstant);
  EXPECT_EQ(column->FieldNumber, 4);
}

TEST_F(ExpressionEvaluatorTest, AColumnWithoutAHostIsAnInternalError) {
  TExpTokenPtr tree = Typed("Qty + 1");
  try {
    // An empty context has no host, so there is nothing to ask for the value of Qty.
    EvaluateExpression(*tree, TEvaluationContext{});
    // Without this line the test would pass when nothing is thrown, since the checks sit in the
    // catch block.
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), VDB_SQLPARSE);
    EXPECT_EQ(error.ErrorMessage(), "Internal error: Column 'Qty' specified illegally");
    EXPECT_EQ(error.ErrorTable(), "");
    EXPECT_EQ(error.ErrorDatabase(), "");
  }
  // A string taken for a column keeps its text.
  TTypeCheckSettings settings;
  settings.ErrorCode = VDB_INVALIDFILTER;
  settings.ContextName = "filter expression";
  // Lets the type checker turn the quoted 'Name' into a column node, which the assertion on the
  // class confirms before the value is read.
  settings.AllowStringColumns = true;
  settings.Resolver = &resolver_;
  parser_.SetText("'Name'");
  parser_.NextToken();
  TExpTokenPtr fromString = parser_.ParseExpression(kParseExtendedPredicates);
  CheckExpressionTypes(settings, nullptr, *fromString);
  ASSERT_EQ(fromString->Class, kClassColumn);
  // The context again has no host, but this node still carries its literal text, which is returned
  // where Qty raised an error.
  EXPECT_EQ(TextValue(*EvaluateExpression(*fromString, TEvaluationContext{})), "Name");
}

TEST_F(ExpressionEvaluatorTest, AMalformedTreeRaisesInsteadOfCrashing) {
  TExpTokenPtr tree = Typed("Qty + 1");
  // Leaves an addition that lacks its second operand, a shape that the parser does not produce.
  tree->Right.reset();
  EXPECT_THROW(EvaluateExpression(*tree, Context(&smith_)), EVDBEngineError);
  TExpTokenPtr function = Typed("UPPER(Name)");
  function->Arguments.clear();
  EXPECT_THROW(EvaluateExpression(*function, Context(&smith_)), EVDBEngineError);
  // A value buffer that was freed reads as zeros.
  TExpTokenPtr constant = Typed("Qty = 5");
  // Drops the bytes of the constant 5 but leaves its type, so the evaluator compares 7 with 0 and
  // must not read past the empty buffer.
  constant->Right->SetValueSize(0);
  EXPECT_FALSE(EvaluateCondition(*constant, Context(&smith_)));
}

// The nodes are built by hand and carry no query. The evaluator has to turn to the host for the
// answer, and the loops cover both predicates with both answers.
TEST_F(ExpressionEvaluatorTest, InWithASubSelectAsksTheHost) {
  TExpTokenPtr value = Typed("Qty");
  TExpTokenPtr subSelect = NewExpToken();
  subSelect->Class = kClassSubSelect;
  subSelect->EngineType = kTypeInteger;
  subSelect->SetValueSize(4);
  for (uint8_t code : {kPredInSubSelect, kPredNotInSubSelect}) {
    TExpTokenPtr in = NewExpToken();
    in->Class = kClassPredicate;
    in->Code = code;
    in->EngineType = kTypeBoolean;
    // The predicate takes ownership of its arguments, so each round gets copies and the originals
    // remain for the next one.
    in->SetArgument(0, CopyExpressionTree(*value));
    in->SetArgument(1, CopyExpressionTree(*subSelect));
    for (bool answer : {true, false}) {
      host_.SubSelectAnswer = answer;
      // IN returns the host's answer and NOT IN its opposite: with the answer true, the second
      // code must give false.
      EXPECT_EQ(EvaluateCondition(*in, Context(&smith_)), answer == (code == kPredInSubSelect));
    }
  }
  // Two predicates times two answers make four calls. The size is asserted first because the loop
  // below would pass on an empty list.
  ASSERT_EQ(host_.SubSelectConditions.size(), 4u);
  for (bool wellFormed : host_.SubSelectConditions) EXPECT_TRUE(wellFormed);
}

// A host may evaluate another tree while it answers (a sub-select's filter, say): the inner
// evaluation takes scratch nodes above the outer one's.
TEST_F(ExpressionEvaluatorTest, EvaluationsNest) {
  // Evaluates a second tree inside each column read of the outer one, then passes the read on to
  // the wrapped host.
  class TNestingHost final : public TEvaluationHost {
   public:
    TNestingHost(TTestHost& inner, const TExpToken& tree, const TTestRecord& record)
        : inner_(inner), tree_(tree), record_(record) {}
    void GetColumnValue(const void* record, const TExpToken& column, TExpToken& value) override {
      // Uses the wrapped host and not this one; otherwise the inner tree's own column reads would
      // come back here without end.
      const TEvaluationContext context{&record_, &inner_, 0, 0};
      Inner = PrintValue(*EvaluateExpression(tree_, context));
      // The value is filled in after the inner evaluation has finished, so the outer evaluation is
      // still under way while the inner one runs.
      inner_.GetColumnValue(record, column, value);
    }
    std::string Inner;

   private:
    TTestHost& inner_;
    const TExpToken& tree_;
    const TTestRecord& record_;
  };
  TExpTokenPtr inner = Typed("UPPER(Name) || '!' || Name");
  // The host keeps references to the tree and the record, so both must stay alive until the outer
  // evaluation is done.
  TNestingHost host(host_, *inner, smith_);
  TExpTokenPtr outer = Typed("Name || '-' || LOWER(Name)");
  // Shared scratch nodes would let the inner 'SMITH!Smith' spill into this result.
  EXPECT_EQ(PrintValue(*EvaluateExpression(*outer, {&smith_, &host, 0, 0})),
            "string 'Smith-smith'");
  EXPECT_EQ(host.Inner, "string 'SMITH!Smith'");
}

TEST_F(ExpressionEvaluatorTest, EvaluatingARecordAllocatesNothingOnceWarm) {
#ifndef TUVARO_COUNTS_ALLOCATIONS
  GTEST_SKIP() << "allocations are counted in the plain build only";
#else
  // Mixes functions, arithmetic, LIKE, concatenation and BETWEEN, so that many kinds of
  // intermediate value need scratch space.
  TExpTokenPtr prepared =
      Prepared(*Typed("UPPER(Name) = 'SMITH' AND Qty * 2 > Small AND Notes LIKE '%partner%' AND "
                      "SUBSTRING(Name FROM 2 FOR 3) || Initial <> 'x' AND Price BETWEEN 1 AND 20"));
  const TEvaluationContext context = Context(&smith_);
  // The warm-up run, in which buffers may still grow. It must be TRUE: a FALSE operand would end
  // the AND chain early and leave the other parts neither warmed up nor measured.
  ASSERT_TRUE(EvaluateCondition(*prepared, context));
  const long before = threadAllocations;
  // EvaluateCondition returns a plain bool, whereas EvaluateExpression hands back a new node for
  // its result.
  for (int i = 0; i < 100; ++i) EvaluateCondition(*prepared, context);
  EXPECT_EQ(threadAllocations, before);
#endif
}

TEST_F(ExpressionEvaluatorTest, OperatorsCanBeCalledOnValues) {
  TExpTokenPtr left = EvaluateExpression(*Typed("'abc'"), Context(&smith_));
  TExpTokenPtr right = EvaluateExpression(*Typed("'ABD'"), Context(&smith_));
  TExpTokenPtr result = NewExpToken();
  // Compares the first 2 characters without regard to case, so 'ab' equals 'AB'. With 0, in the
  // next call, the whole texts are compared and 'c' differs from 'D'.
  EvaluateStringComparison(kOpEqual, 2, true, 0, 0, *result, *right, *left);
  EXPECT_EQ(PrintValue(*result), "boolean TRUE");
  EvaluateStringComparison(kOpEqual, 0, true, 0, 0, *result, *right, *left);
  EXPECT_EQ(PrintValue(*result), "boolean FALSE");
  // The same result node is used again and changes from a boolean to a string, so the operator
  // must set the type as well as the value.
  EvaluateBinaryOperator(kOpAdd, *left, *right, 0, 0, *result);
  EXPECT_EQ(PrintValue(*result), "string 'abcABD'");
  TExpTokenPtr negation = NewExpToken();
  // The operand is the string 'abcABD', which counts as true here, so NOT gives FALSE.
  EvaluateUnaryOperator(kOpNot, *result, *negation);
  EXPECT_EQ(PrintValue(*negation), "boolean FALSE");
}

}  // namespace
}  // namespace tuvaro::engine
