/*
 * Checks PrepareExpressionTree, which makes a rewritten copy of a checked filter tree for
 * evaluation against many records. A filter text is read by the fixture's reader, prepared with
 * the chosen options, and then either printed by PrintPrepared to show the new shape or evaluated
 * by Passes to show that its meaning held. The rewrites covered are prefix comparisons for
 * trailing wildcards, constants computed once and converted to the column's type, and comparisons
 * that ignore case. The other tests guard the source tree, which has to stay unchanged and usable
 * even when preparation raises.
 */
#include "engine/expressions/expression_preparation.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/type_checker.h"
#include "expression_printer.h"
#include "expression_test_table.h"
#include "table_filter_reader.h"

namespace tuvaro::engine {
namespace {

using testing::CellOf;
using testing::CodeName;
using testing::PrintValue;
using testing::SmithRecord;
using testing::TTestHost;
using testing::TTestRecord;

// Prefix form with constants by type and value ("integer 3"); a prepared string comparison shows
// its partial length and an "i" when it ignores case ("=[2i]"), a LIKE that ignores case "/i".
std::string PrintPrepared(const TExpToken* node) {
  // A null child prints as a placeholder, so an unexpected gap shows up in the compared text
  // instead of crashing the test.
  if (node == nullptr) return "_";
  switch (node->Class) {
    case kClassColumn:
      return node->ColumnName;
    case kClassConstant:
      return PrintValue(*node);
    // The type is printed with the value because integer 2 and float 2 would otherwise look alike,
    // and the conversion to the column's type is part of what is checked.
    case kClassStringCompare:
      return "(" + CodeName(node->Code) + "[" + std::to_string(node->PartialLength) +
             (node->CaseInsensitive ? "i" : "") + "] " + PrintPrepared(node->Left.get()) + " " +
             PrintPrepared(node->Right.get()) + ")";
    case kClassUnary:
      return "(" + CodeName(node->Code) + " " + PrintPrepared(node->Left.get()) + ")";
    case kClassBinary:
      return "(" + CodeName(node->Code) + " " + PrintPrepared(node->Left.get()) + " " +
             PrintPrepared(node->Right.get()) + ")";
    // The remaining classes keep their operands in Arguments, in order, and not in Left and Right.
    default: {
      std::string text = "(" + CodeName(node->Code) + (node->CaseInsensitive ? "/i" : "");
      for (const TExpTokenPtr& argument : node->Arguments) {
        text += " " + PrintPrepared(argument.get());
      }
      return text + ")";
    }
  }
}

// Every child's Parent is its node in the prepared copy.
void ExpectLinked(const TExpToken& node) {
  // A unary node has no Right, and a node with Arguments may have neither child, so null entries
  // are skipped.
  for (const TExpToken* child : {node.Left.get(), node.Right.get()}) {
    if (child == nullptr) continue;
    EXPECT_EQ(child->Parent, &node);
    ExpectLinked(*child);
  }
  // Arguments are followed without a null check, so this walk suits trees in which no argument is
  // missing.
  for (const TExpTokenPtr& argument : node.Arguments) {
    EXPECT_EQ(argument->Parent, &node);
    ExpectLinked(*argument);
  }
}

class ExpressionPreparationTest : public ::testing::Test {
 protected:
  TExpTokenPtr Filter(std::string_view text) { return reader_.Filter(text); }

  // The first context field is the record, null here because preparation computes only parts that
  // need no column value. The tree from Filter is a temporary that dies when this returns, so the
  // result must be a copy that owns its nodes.
  TExpTokenPtr Prepared(std::string_view text, TPreparationOptions options = {}) {
    return PrepareExpressionTree(*Filter(text), {nullptr, &host_, 0, 0}, options);
  }

  // Uses the same host as Prepared but supplies a record, which column nodes read their values
  // from.
  bool Passes(const TExpToken& prepared, const TTestRecord& record) {
    return EvaluateCondition(prepared, {&record, &host_, 0, 0});
  }

  testing::TTableFilterReader reader_;
  TTestHost host_;
};

TEST_F(ExpressionPreparationTest, PreparesEveryNodeClass) {
  const TPreparationOptions none;
  const TPreparationOptions whole{.NoPartialCompare = true};
  const TPreparationOptions anyCase{.CaseInsensitive = true};
  // The number in brackets is the prefix length: 'Sm*' loses its star and compares 2 characters,
  // while 0 compares the whole text, as for a lone '*' where no prefix would remain. A constant is
  // converted only if nothing is lost: 2.0 becomes integer 2 for Qty, 1.5 stays float, and 70000
  // stays integer because a smallint ends at 32767. On the left side 1 + 2 is left as an addition,
  // since only the right side is folded.
  const struct {
    const char* text;
    TPreparationOptions options;
    const char* prepared;
  } cases[] = {
      // Equality with a text: a prefix for a trailing "*", a comparison ignoring case on request.
      {"Name = 'Sm*'", none, "(=[2] Name string 'Sm')"},
      {"Name = 'Sm*'", whole, "(=[0] Name string 'Sm*')"},
      {"Name <> 'Sm*'", none, "(<>[2] Name string 'Sm')"},
      {"Name = '*'", none, "(=[0] Name string '*')"},
      {"Name = 'Smith'", none, "(= Name string 'Smith')"},
      {"Name = 'smith'", anyCase, "(=[0i] Name string 'smith')"},
      {"Name = 'sm*'", anyCase, "(=[2i] Name string 'sm')"},
      {"Name > 'Sm*'", none, "(> Name string 'Sm*')"},
      {"'Name' = 'Sm*'", none, "(=[2] Name string 'Sm')"},
      // LIKE: a prefix comparison only for one trailing "%".
      {"Name LIKE 'Sm%'", none, "(=[2] Name string 'Sm')"},
      {"Name NOT LIKE 'Sm%'", none, "(<>[2] Name string 'Sm')"},
      {"Name LIKE '%th'", none, "(LIKE Name string '%th')"},
      {"Name LIKE 'S_m%'", none, "(LIKE Name string 'S_m%')"},
      {"Name LIKE 'S%m%'", none, "(LIKE Name string 'S%m%')"},
      {"Name LIKE '%'", none, "(LIKE Name string '%')"},
      {"Name LIKE 'Smith'", none, "(LIKE Name string 'Smith')"},
      {"Name LIKE 'sm%'", anyCase, "(=[2i] Name string 'sm')"},
      {"Name LIKE '%MIT%'", anyCase, "(LIKE/i Name string '%MIT%')"},
      {"Name LIKE Initial || '%'", none, "(LIKE Name (+ Initial string '%'))"},
      // Only the right side of a comparison is computed once.
      {"Qty * 2 > 10 + 5", none, "(> (* Qty integer 2) integer 15)"},
      {"Qty = 1 + 2", none, "(= Qty integer 3)"},
      {"1 + 2 = Qty", none, "(= (+ integer 1 integer 2) Qty)"},
      {"UPPER(Name) = UPPER('abc')", none, "(= (UPPER Name) string 'ABC')"},
      {"SUBSTRING(Name FROM 1 + 1) = 'm'", none, "(= (SUBSTRING Name integer 2) string 'm')"},
      {"Qty BETWEEN 1 + 1 AND 2.0", none, "(BETWEEN Qty integer 2 integer 2)"},
      {"Active", none, "(= Active boolean TRUE)"},
      {"NOT (Qty > 1)", none, "(NOT (> Qty integer 1))"},
      // A computed constant takes the column's type only when its value survives.
      {"Price > 10", none, "(> Price float 10)"},
      {"Qty = 2.0", none, "(= Qty integer 2)"},
      {"Qty > 1.5", none, "(> Qty float 1.5)"},
      {"Qty = 1.5", none, "(= Qty float 1.5)"},
      {"Small = 70000", none, "(= Small integer 70000)"},
      {"Small < 3 * 10", none, "(< Small smallint 30)"},
      {"Big = 3000000000", none, "(= Big largeint 3000000000)"},
      {"Amount = 12.34", none, "(= Amount bcd 12.34)"},
      {"Amount = 1.23456", none, "(= Amount float 1.23456)"},
      {"Qty IN (1.0, 2.5)", none, "(IN Qty integer 1 float 2.5)"},
      {"Stamp = CAST('2004-02-29' AS DATE)", none, "(= Stamp timestamp 2004-02-29 00:00)"},
      {"OrderDate = CAST('2004-02-29 13:05' AS TIMESTAMP)", none,
       "(= OrderDate timestamp 2004-02-29 13:05)"},
  };
  for (const auto& c : cases) {
    TExpTokenPtr prepared = Prepared(c.text, c.options);
    EXPECT_EQ(PrintPrepared(prepared.get()), c.prepared) << c.text;
    // The root of the copy must not point to a parent, neither in the source tree nor elsewhere;
    // ExpectLinked checks only the links below it.
    EXPECT_EQ(prepared->Parent, nullptr) << c.text;
    ExpectLinked(*prepared);
  }
}

// Qty > 1.5 made into Qty > 2 would drop the records with Qty 2.
TEST_F(ExpressionPreparationTest, FoldedConstantsKeepTheirMeaning) {
  // Bounds between two whole numbers show whether a constant was rounded. BETWEEN 0.5 AND 2.5 must
  // pass 1 and 2 but not 0 or 3, and = 1.5 must pass none of the four.
  const struct {
    const char* text;
    bool passes[4];  // for Qty 0, 1, 2, 3
  } cases[] = {
      {"Qty > 1.5", {false, false, true, true}},
      {"Qty >= 1.5", {false, false, true, true}},
      {"Qty < 1.5", {true, true, false, false}},
      {"Qty = 1.5", {false, false, false, false}},
      {"Qty <> 1.5", {true, true, true, true}},
      {"Qty = 4 / 2", {false, false, true, false}},
      {"Qty BETWEEN 0.5 AND 2.5", {false, true, true, false}},
      {"Qty IN (0.5, 3)", {false, false, false, true}},
      {"Small > 1.5", {false, false, true, true}},
      {"Amount > 1.5", {false, false, true, true}},
  };
  TTestRecord record = SmithRecord();
  for (const auto& c : cases) {
    // Prepared once and evaluated for four records, so nothing from one record may stick in the
    // tree.
    TExpTokenPtr prepared = Prepared(c.text);
    for (int32_t qty = 0; qty < 4; ++qty) {
      // Cells 3, 4 and 6 are Qty, Small and Amount. All three get the same number in their own
      // storage type, so one row of expected results serves whichever column the text names. The
      // bcd value is scaled by 10000, so 2 is stored as 20000.
      record[3] = CellOf(qty);
      record[4] = CellOf(static_cast<int16_t>(qty));
      record[6] = testing::BcdCell(qty * 10000, 2);
      EXPECT_EQ(Passes(*prepared, record), c.passes[qty]) << c.text << " with " << qty;
    }
  }
}

// With the option every LIKE ignores case, prefix or not; without it none does.
TEST_F(ExpressionPreparationTest, TheCaseOptionHoldsForEveryFormOfAPattern) {
  // The record's name is Smith. '%mit%' matches it with or without the option, so its NOT LIKE
  // fails both times, whereas 'sm%' matches only when case is ignored and its NOT LIKE gives
  // opposite results.
  const struct {
    const char* text;
    bool withOption;
    bool withoutOption;
  } cases[] = {
      {"Name = 'SMITH'", true, false},      {"Name = 'SM*'", true, false},
      {"Name LIKE 'sm%'", true, false},     {"Name LIKE '%MIT%'", true, false},
      {"Name LIKE 'S_ITH'", true, false},   {"Name LIKE 'Sm%'", true, true},
      {"Name NOT LIKE 'sm%'", false, true}, {"Name NOT LIKE '%mit%'", false, false},
      {"Name LIKE 'x%'", false, false},     {"Name <> 'SMITH'", false, true},
  };
  const TTestRecord smith = SmithRecord();
  for (const auto& c : cases) {
    // The prepared tree is a temporary that lives until the end of the full expression, long
    // enough for Passes to use it.
    EXPECT_EQ(Passes(*Prepared(c.text, {.CaseInsensitive = true}), smith), c.withOption) << c.text;
    EXPECT_EQ(Passes(*Prepared(c.text), smith), c.withoutOption) << c.text;
  }
}

TEST_F(ExpressionPreparationTest, PrefixComparisonsAndNulls) {
  TTestRecord record = SmithRecord();
  TExpTokenPtr like = Prepared("Title LIKE 'Sm%'");
  TExpTokenPtr notLike = Prepared("Title NOT LIKE 'Sm%'");
  TExpTokenPtr star = Prepared("Name = 'Smithers*'");
  EXPECT_FALSE(Passes(*like, record));  // Title is NULL
  // NOT LIKE 'Sm%' was turned into <> on a 2-character prefix, and a NULL title counts as
  // different from the prefix, so the record passes.
  EXPECT_TRUE(Passes(*notLike, record));
  EXPECT_FALSE(Passes(*star, record));  // shorter than the prefix
  // The title is now Smalltalk, and the trees prepared earlier are used again: its first two
  // characters equal Sm, which reverses both results.
  record[1] = testing::TextCell("Smalltalk");
  EXPECT_TRUE(Passes(*like, record));
  EXPECT_FALSE(Passes(*notLike, record));
}

TEST_F(ExpressionPreparationTest, TheSourceTreeStaysAsItWas) {
  // Each of the three conditions triggers a different rewrite: a LIKE prefix, the folding of 1 +
  // 0.5 and a trailing star. A rewrite done in place would therefore show.
  TExpTokenPtr tree = Filter("Name LIKE 'Sm%' AND Qty > 1 + 0.5 AND Name = 'x*'");
  TExpTokenPtr before = CopyExpressionTree(*tree);
  TExpTokenPtr prepared = PrepareExpressionTree(*tree, {nullptr, &host_, 0, 0}, {});
  EXPECT_TRUE(SameExpressionTrees(tree.get(), before.get()));
  // Confirms that preparation did change something and that the comparison notices it; without
  // this, the check above could pass for trees that merely look equal.
  EXPECT_FALSE(SameExpressionTrees(tree.get(), prepared.get()));
}

// A constant part that raises leaves the source tree usable.
TEST_F(ExpressionPreparationTest, AFailedPreparationLeavesTheTreeUsable) {
  TExpTokenPtr tree = Filter("Qty = LASTAUTOINC('Partners')");
  // The host's address only serves as a non-null pointer. No TSourceTable lives there, so nothing
  // in this test may read through it.
  sql::TSourceTable* const someTable = reinterpret_cast<sql::TSourceTable*>(&host_);
  tree->Right->SourceTable = someTable;  // as an SQL statement sets it
  host_.FailAutoInc = true;
  // The right side is a constant part, so the host is asked during preparation and its failure
  // surfaces here, before a record is involved.
  EXPECT_THROW(PrepareExpressionTree(*tree, {nullptr, &host_, 0, 0}, {}), EVDBEngineError);
  host_.FailAutoInc = false;
  // 7 is the Qty of the sample record, so the condition holds both in the source tree evaluated
  // directly and in a fresh prepared copy.
  host_.LastAutoInc = 7;
  const TTestRecord smith = SmithRecord();
  EXPECT_TRUE(Passes(*tree, smith));
  EXPECT_TRUE(Passes(*PrepareExpressionTree(*tree, {nullptr, &host_, 0, 0}, {}), smith));
}

// Only TEXTSEARCH(...) = TRUE is the search itself; other comparisons are evaluated.
TEST_F(ExpressionPreparationTest, OnlyTextSearchEqualToTrueIsTheSearchItself) {
  // The two columns are independent: 'above' = FALSE passes because the word is absent, yet it is
  // not a search. The comparison with Active passes because Active is TRUE in the record, but a
  // column's value is not known beforehand, so it does not count as the search either.
  const struct {
    const char* text;
    bool isSearch;
    bool passes;  // the memo holds "about"
  } cases[] = {
      {"TEXTSEARCH('about' IN Notes)", true, true},
      {"TEXTSEARCH('about' IN Notes) = TRUE", true, true},
      {"TEXTSEARCH('about' IN Notes) = FALSE", false, false},
      {"TEXTSEARCH('above' IN Notes) = FALSE", false, true},
      {"TEXTSEARCH('about' IN Notes) <> TRUE", false, false},
      {"TEXTSEARCH('about' IN Notes) <> FALSE", false, true},
      {"TEXTSEARCH('about' IN Notes) = Active", false, true},
  };
  const TTestRecord smith = SmithRecord();
  for (const auto& c : cases) {
    TExpTokenPtr prepared = Prepared(c.text);
    EXPECT_EQ(IsTextSearchCondition(*prepared), c.isSearch) << c.text;
    EXPECT_EQ(Passes(*prepared, smith), c.passes) << c.text;
  }
  TExpTokenPtr negated = Prepared("NOT TEXTSEARCH('about' IN Notes)");
  // The negation is not the search, but its operand, held in Left, still is; code that looks for
  // searches has to go down through NOT.
  EXPECT_FALSE(IsTextSearchCondition(*negated));
  EXPECT_TRUE(IsTextSearchCondition(*negated->Left));
}

}  // namespace
}  // namespace tuvaro::engine
