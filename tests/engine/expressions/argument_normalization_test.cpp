/*
 * Parses SQL expression text into a tree, has its argument lists moved into the Left, Right and
 * Third links, and compares the result with an expected printed form. The first test covers
 * expressions that fit and also serializes the rewritten tree in the plain form. The second covers
 * those that do not fit, where the call must return false and leave the tree unchanged.
 */
#include "engine/expressions/argument_normalization.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_stream.h"
#include "engine/expressions/expression_tree.h"
#include "expression_printer.h"

namespace tuvaro::engine {
namespace {

using testing::CodeName;
using testing::PrintConstant;

// Prefix form over the child links only: "(label Left Right [Third])", "_" for a missing link,
// and "[n args]" for a node that still holds arguments.
std::string PrintLinks(const TExpToken* node) {
  if (node == nullptr) return "_";
  std::string label;
  switch (node->Class) {
    case kClassColumn:
      label = node->ColumnName;
      break;
    case kClassConstant:
      label = PrintConstant(*node);
      break;
    default:
      label = CodeName(node->Code);
      break;
  }
  // A list still on the node shows up as a suffix such as "[2 args]", so an argument left behind
  // makes the comparison with the expected text fail.
  if (!node->Arguments.empty()) label += "[" + std::to_string(node->Arguments.size()) + " args]";
  if (!node->Left && !node->Right && !node->Third) return label;
  std::string text =
      "(" + label + " " + PrintLinks(node->Left.get()) + " " + PrintLinks(node->Right.get());
  // A missing Left or Right prints as "_" to keep positions readable, but Third is printed only
  // when set, so most expected texts need no third slot.
  if (node->Third) text += " " + PrintLinks(node->Third.get());
  return text + ")";
}

// Returns the tree as the parser builds it, before any argument is moved. NextToken has to run
// after SetText and before ParseExpression, which starts from the token already read.
TExpTokenPtr Parse(std::string_view text) {
  TExpressionParser parser;
  parser.ErrorCode = VDB_SQLPARSE;
  parser.ContextName = "SQL statement";
  parser.SetText(text);
  parser.NextToken();
  return parser.ParseExpression(kParseExtendedPredicates | kParseAggregates);
}

// The first operand goes to Left and the second to Right; further ones hang on the Right link of
// the one before. SUBSTRING(Name FROM 2 FOR 3) thus has Name on the left, 2 on the right and 3 on
// the right of 2. IF is different: its third argument uses the Third link.
TEST(ArgumentNormalizationTest, MovesArgumentsIntoChildLinks) {
  const struct {
    const char* text;
    const char* normalized;
  } cases[] = {
      {"UPPER(Name) = 'x'", "(= (UPPER Name _) 'x')"},
      {"SUM(Price) > 1", "(> (SUM Price _) 1)"},
      {"EXTRACT(YEAR FROM OrderDate)", "(EXTRACT-YEAR OrderDate _)"},
      {"ABS(Qty)", "(ABS Qty _)"},
      {"SUBSTRING(Name FROM 2 FOR 3)", "(SUBSTRING Name (2 _ 3))"},
      {"SUBSTRING(Name FROM 2)", "(SUBSTRING Name 2)"},
      {"REPLACE('a' WITH 'b' IN Name)", "(REPLACE Name ('a' _ 'b'))"},
      {"POS('a' IN Name)", "(POS Name 'a')"},
      {"OCCURS('a' IN Name)", "(OCCURS Name 'a')"},
      {"TRIM(BOTH ' ' FROM Name)", "(TRIM-BOTH Name ' ')"},
      {"CAST(Name AS CHAR(5))", "(CAST Name 5)"},
      {"CAST(Price AS DECIMAL(10, 2))", "(CAST Price (10 _ 2))"},
      {"CAST(Price AS INTEGER)", "(CAST Price _)"},
      {"IF(Qty > 1, 'a', 'b')", "(IF (> Qty 1) 'a' 'b')"},
      {"ROUND(Price TO 2)", "(ROUND Price 2)"},
      {"Name LIKE 'a%'", "(LIKE Name 'a%')"},
      {"Name NOT LIKE 'a%'", "(NOT-LIKE Name 'a%')"},
      {"Qty IN (1, 2, 3)", "(IN Qty (1 _ (2 _ 3)))"},
      {"Qty NOT IN (1)", "(NOT-IN Qty 1)"},
      {"Qty BETWEEN 1 AND 9", "(BETWEEN Qty (1 _ 9))"},
      {"NOT Qty NOT BETWEEN 1 AND Qty + 1", "(NOT (NOT-BETWEEN Qty (1 _ (+ Qty 1))) _)"},
      // Arguments of every depth: the plain form would drop any list left below.
      {"REPLACE('a' WITH 'b' IN UPPER(Name))", "(REPLACE (UPPER Name _) ('a' _ 'b'))"},
      {"POS(LOWER(Title) IN UPPER(Name)) > 1", "(> (POS (UPPER Name _) (LOWER Title _)) 1)"},
      {"Qty IN (ABS(Small), 2)", "(IN Qty (ABS Small 2))"},
  };
  for (const auto& c : cases) {
    TExpTokenPtr tree = Parse(c.text);
    ASSERT_TRUE(NormalizeFunctionArguments(tree)) << c.text;
    EXPECT_EQ(PrintLinks(tree.get()), c.normalized) << c.text;
    std::vector<uint8_t> stream;
    EXPECT_GT(SerializeExpressionTree(tree.get(), stream), 0u) << c.text;
  }
}

// What the plain form cannot carry is refused, and the tree is left as it was.
TEST(ArgumentNormalizationTest, RefusesWhatThePlainFormCannotCarry) {
  // An operand that must carry the next one needs a free Right link. In the SUBSTRING case the
  // start position is a POS call that fills both its own links, so the length 2 has nowhere to go.
  for (const char* text : {
           "COALESCE(Name, 'x') = 'y'",
           "IFNULL(Name, 'a', 'b') = 'a'",
           "TEXTSEARCH('a' IN Notes)",
           "TEXTOCCURS('a' IN Notes) > 1",
           "LASTAUTOINC('Partners') = 1",
           "UPPER(COALESCE(Name, 'x')) = 'X'",
           "Qty BETWEEN Qty + 1 AND 9",  // the low bound's Right link is taken
           "Qty IN (1, Qty + 1)",        // its Right child would read as a further element
           "Qty IN (Qty - 1, 2)",
           "SUBSTRING(Name FROM POS('a' IN Name) FOR 2) = 'x'",
       }) {
    TExpTokenPtr tree = Parse(text);
    // The address shows that the same node is still on top, and the copy shows that nothing below
    // it changed, even where an inner node causes the refusal, as COALESCE inside UPPER does.
    const TExpToken* root = tree.get();
    TExpTokenPtr before = CopyExpressionTree(*tree);
    EXPECT_FALSE(NormalizeFunctionArguments(tree)) << text;
    EXPECT_EQ(tree.get(), root) << text;
    EXPECT_TRUE(SameExpressionTrees(tree.get(), before.get())) << text;
  }
  // An empty tree has nothing to move and counts as success.
  TExpTokenPtr none;
  EXPECT_TRUE(NormalizeFunctionArguments(none));
}

}  // namespace
}  // namespace tuvaro::engine
