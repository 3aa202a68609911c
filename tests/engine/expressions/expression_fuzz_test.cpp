// Seeded fuzzing of the expression pipeline: random expression texts (mostly well-typed, some
// damaged) and random or damaged streams, each through expression_fuzz_driver.h. The same driver
// runs under libFuzzer in tools/fuzz_expressions.sh.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expression_fuzz_driver.h"

namespace tuvaro::engine {
namespace {

// Builds random expressions that the type checker mostly accepts, so that preparation and
// evaluation see deep trees rather than only parse errors.
class TExpressionGenerator {
 public:
  explicit TExpressionGenerator(uint32_t seed) : random_(seed) {}

  // AnyKind casts 1 to 3 back to this enum, so kBoolean must stay first and the three value kinds
  // must follow it without gaps.
  enum class TKind { kBoolean, kNumber, kText, kDate };

  // Depth 4 allows at most four operators or functions nested above a leaf, since each level hands
  // depth - 1 to its operands and Expression turns to a leaf at zero.
  std::string Generate() { return Expression(TKind::kBoolean, 4); }

  // The text with a few characters deleted, replaced or inserted.
  std::string Damage(std::string text) {
    // The last bytes are the two halves of a UTF-8 "é" and a control character. Picked one at a
    // time, a half leaves a broken sequence in the text.
    static constexpr std::string_view kChars = "()'\",.%_*#[]?=<>+-/|09aZ \xC3\xA9\x01";
    const int edits = 1 + Below(3);
    // One to three edits. The empty check is needed because an erase can remove the whole text,
    // and Below(0) would then take a remainder by zero.
    for (int i = 0; i < edits && !text.empty(); ++i) {
      const std::size_t at = Below(static_cast<int>(text.size()));
      switch (Below(3)) {
        case 0:
          // The count may run past the end, because erase stops at the end of the string; only the
          // position has to be valid.
          text.erase(at, 1 + Below(4));
          break;
        case 1:
          text[at] = kChars[Below(kChars.size())];
          break;
        default:
          text.insert(at, 1, kChars[Below(kChars.size())]);
          break;
      }
    }
    return text;
  }

  std::string RandomBytes(int maxLength) {
    // The + 1 makes maxLength itself reachable, so 200 gives lengths from 0 to 200, the empty
    // input included.
    std::string bytes(Below(maxLength + 1), '\0');
    for (char& c : bytes) c = static_cast<char>(Below(256));
    return bytes;
  }

  // The bound must be positive. Used as a condition, Below(2) is a coin flip.
  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }
  std::size_t Below(std::size_t n) { return random_() % n; }

 private:
  // N comes from the array itself, so a table entry can be added or removed without keeping a
  // count in step.
  template <std::size_t N>
  const char* Pick(const char* const (&choices)[N]) {
    return choices[Below(N)];
  }

  std::string Expression(TKind kind, int depth) {
    // The depth test ends the recursion. The one-in-four chance of an early leaf varies the
    // shapes, so that even the root is sometimes a single word.
    if (depth <= 0 || Below(4) == 0) return Leaf(kind);
    switch (kind) {
      case TKind::kBoolean:
        return Condition(depth - 1);
      case TKind::kNumber:
        return Number(depth - 1);
      case TKind::kText:
        return Text(depth - 1);
      default:
        return Date(depth - 1);
    }
  }

  std::string Leaf(TKind kind) {
    static constexpr const char* kBooleans[] = {"Active", "Paid", "TRUE", "FALSE", "NULL"};
    // The numbers sit on type limits: 2147483647 is the largest 32-bit integer and 2147483648 one
    // past it, 9223372036854775807 is the largest 64-bit one, and 1e308 * 2.5 exceeds a double.
    // The zeros let divisions by zero arise.
    static constexpr const char* kNumbers[] = {
        "Price",   "Qty",         "Small",      "Big",        "Amount",
        "Missing", "Cost",        "MinInt",     "Wordy",      "0",
        "1",       "-7",          "2.5",        "0.0",        "1e308",
        ".5",      "NULL",        "2147483647", "2147483648", "9223372036854775807",
        "[Qty]",   "Partners.Qty"};
    // The wildcards serve as LIKE patterns but turn up in the other text functions too. '\xC3%'
    // holds a UTF-8 lead byte with no continuation byte after it.
    static constexpr const char* kTexts[] = {
        "Name",    "Title",  "Notes", "Alias", "Initial", "'Sm*'", "'Sm%'",
        "'%mit%'", "'S_i%'", "''",    "'abc'", "#65",     "'x*'",  "'m\xC3\xBCller'",
        "'\xC3%'", "'Name'", "NULL",  "'%'",   "'*'"};
    // The CURRENT_ entries read the clock, so their values differ between runs even where the text
    // is the same. 2004-02-29 is a leap day.
    static constexpr const char* kDates[] = {
        "OrderDate",         "Stamp",        "OrderTime", "CURRENT_DATE",
        "CURRENT_TIMESTAMP", "'2004-02-29'", "NULL"};
    switch (kind) {
      case TKind::kBoolean:
        return Pick(kBooleans);
      case TKind::kNumber:
        return Pick(kNumbers);
      case TKind::kText:
        return Pick(kTexts);
      default:
        return Pick(kDates);
    }
  }

  TKind AnyKind() { return static_cast<TKind>(1 + Below(3)); }

  std::string Condition(int depth) {
    static constexpr const char* kComparisons[] = {" = ", " <> ", " < ", " > ", " <= ", " >= "};
    // Drawn once, so that both sides of a comparison, the bounds of BETWEEN and the members of an
    // IN list are asked for in the same kind.
    const TKind kind = AnyKind();
    switch (Below(11)) {
      case 0:
        return Expression(kind, depth) + Pick(kComparisons) + Expression(kind, depth);
      case 1:
        return "(" + Expression(TKind::kBoolean, depth) + (Below(2) ? " AND " : " OR ") +
               Expression(TKind::kBoolean, depth) + ")";
      case 2:
        return "NOT " + Expression(TKind::kBoolean, depth);
      case 3:
        return Expression(TKind::kText, depth) + (Below(2) ? " LIKE " : " NOT LIKE ") +
               Expression(TKind::kText, depth);
      case 4:
        return Expression(kind, depth) + (Below(2) ? " BETWEEN " : " NOT BETWEEN ") +
               Expression(kind, depth) + " AND " + Expression(kind, depth);
      case 5:
        return Expression(kind, depth) + (Below(2) ? " IN (" : " NOT IN (") +
               Expression(kind, depth) + ", " + Expression(kind, depth) + ")";
      case 6:
        return Expression(kind, depth) + (Below(2) ? " IS NULL" : " IS NOT NULL");
      case 7:
        return "TEXTSEARCH('" + std::string(Below(2) ? "about" : "a b*") + "' IN " +
               (Below(2) ? "Notes" : "Name") + ")";
      case 8:
        // Selecting Name sets a number column against a text column, one of the deliberate
        // mismatches in the otherwise mostly well-typed texts.
        return "Qty IN (SELECT " + std::string(Below(2) ? "Qty" : "Name") +
               " FROM Partners WHERE " + Expression(TKind::kBoolean, depth) + ")";
      case 9:
        return "IF(" + Expression(TKind::kBoolean, depth) + ", " +
               Expression(TKind::kBoolean, depth) + ", " + Expression(TKind::kBoolean, depth) + ")";
      default:
        return "(" + Expression(TKind::kBoolean, depth) + ")";
    }
  }

  std::string Number(int depth) {
    static constexpr const char* kOperators[] = {" + ", " - ", " * ", " / "};
    static constexpr const char* kTypes[] = {"INTEGER", "SMALLINT",       "LARGEINT", "WORD",
                                             "FLOAT",   "DECIMAL(10, 2)", "BOOLEAN"};
    static constexpr const char* kParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",   "DAYOFWEEK",
                                             "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND"};
    switch (Below(12)) {
      case 0:
      case 1:
        return "(" + Expression(TKind::kNumber, depth) + Pick(kOperators) +
               Expression(TKind::kNumber, depth) + ")";
      case 2:
        // An operand that itself starts with a minus gives a text such as "--7", which the grammar
        // refuses, so some undamaged texts fail to parse as well.
        return "-" + Expression(TKind::kNumber, depth);
      case 3:
        return "ABS(" + Expression(TKind::kNumber, depth) + ")";
      case 4:
        return "ROUND(" + std::string(Below(2) ? "Price" : "Amount * 1.5") +
               (Below(2) ? " TO " + std::to_string(Below(6)) : "") + ")";
      case 5:
        return "LENGTH(" + Expression(TKind::kText, depth) + ")";
      case 6:
        return std::string(Below(2) ? "POS(" : "OCCURS(") + Expression(TKind::kText, depth) +
               " IN " + Expression(TKind::kText, depth) + ")";
      case 7:
        return "EXTRACT(" + std::string(Pick(kParts)) + " FROM " + Expression(TKind::kDate, depth) +
               ")";
      case 8:
        return "CAST(" + Expression(AnyKind(), depth) + " AS " + Pick(kTypes) + ")";
      case 9:
        return "COALESCE(" + Expression(TKind::kNumber, depth) + ", " +
               Expression(TKind::kNumber, depth) + ")";
      case 10:
        return "TEXTOCCURS('a' IN Notes)";
      default:
        return Below(2) ? "LASTAUTOINC('Partners')" : "(OrderDate - OrderDate)";
    }
  }

  std::string Text(int depth) {
    switch (Below(9)) {
      case 0:
      case 1:
        return "(" + Expression(TKind::kText, depth) + " || " + Expression(TKind::kText, depth) +
               ")";
      case 2:
        return std::string(Below(2) ? "UPPER(" : "LOWER(") + Expression(TKind::kText, depth) + ")";
      case 3:
        // The start position runs from -2 to 5, which covers zero and negative starts as well as
        // ones beyond a short text.
        return "SUBSTRING(" + Expression(TKind::kText, depth) + " FROM " +
               std::to_string(Below(8) - 2) + (Below(2) ? " FOR Qty)" : ")");
      case 4:
        return "REPLACE(" + Expression(TKind::kText, depth) + " WITH " +
               Expression(TKind::kText, depth) + " IN " + Expression(TKind::kText, depth) + ")";
      case 5:
        return std::string("TRIM(") + (Below(2) ? "LEADING" : "BOTH") + " 'm' FROM " +
               Expression(TKind::kText, depth) + ")";
      case 6:
        return "CAST(" + Expression(AnyKind(), depth) + " AS CHAR(" +
               std::to_string(1 + Below(20)) + "))";
      case 7:
        return "IF(" + Expression(TKind::kBoolean, depth) + " THEN " +
               Expression(TKind::kText, depth) + " ELSE " + Expression(TKind::kText, depth) + ")";
      default:
        // The tested argument may be of another kind than the two results, which are both texts.
        return "IFNULL(" + Expression(AnyKind(), depth) + ", " + Expression(TKind::kText, depth) +
               ", " + Expression(TKind::kText, depth) + ")";
    }
  }

  std::string Date(int depth) {
    switch (Below(3)) {
      case 0:
        // The number can be as large as 1e308, so date arithmetic far outside the calendar is
        // reached too.
        return "(" + Expression(TKind::kDate, depth) + (Below(2) ? " + " : " - ") +
               Expression(TKind::kNumber, depth) + ")";
      case 1:
        return "CAST(" + Expression(TKind::kText, depth) + " AS DATE)";
      default:
        return "COALESCE(" + Expression(TKind::kDate, depth) + ", CURRENT_DATE)";
    }
  }

  std::mt19937 random_;
};

// Each round checks a generated text, a damaged copy of it and, where the text parses, a damaged
// stream made from its tree. The fixed seed keeps the random sequence the same from run to run.
TEST(ExpressionFuzzTest, RandomTextsAndStreamsGiveEngineErrorsOrValues) {
  TExpressionGenerator generator(20240518);
  testing::TExpressionFuzzer fuzzer;
  // Check returns an empty string when the input kept the driver's rules. Passing that on as a
  // bool lets the loop stop at the first bad input instead of repeating the failure for thousands
  // more.
  const auto check = [&fuzzer](const std::string& input) {
    const std::string broken = fuzzer.Check(input);
    EXPECT_EQ(broken, "") << "input: " << ::testing::PrintToString(input);
    return broken.empty();
  };
  // Counts the texts that were both parsed and serialized; at least 1001 of the 4000 must get that
  // far.
  int typed = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string text = generator.Generate();
    if (!check(text) || !check(generator.Damage(text))) return;
    // Streams: the argument-list form of a typed tree, damaged in a few bytes.
    TExpressionParser parser;
    parser.ErrorCode = VDB_SQLPARSE;
    parser.ContextName = "SQL statement";
    // Texts that do not parse are expected and end here with an engine error. An exception of
    // another type is not caught and fails the test.
    try {
      parser.SetText(text);
      parser.NextToken();
      // Sub-selects are not among the options, so a text containing one raises an error and yields
      // no stream.
      const TExpTokenPtr tree = parser.ParseExpression(kParseExtendedPredicates);
      std::vector<uint8_t> stream;
      SerializeExpressionTreeWithArgs(tree.get(), stream);
      ++typed;
      std::string damaged(stream.begin(), stream.end());
      // Counting down to zero inclusive makes one to three edits: a draw of 2 runs for 2, 1 and 0.
      for (int edit = generator.Below(3); edit >= 0 && !damaged.empty(); --edit) {
        damaged[generator.Below(damaged.size())] = static_cast<char>(generator.Below(256));
      }
      if (!check(damaged)) return;
    } catch (const EVDBEngineError&) {
    }
    // Every fourth round adds raw bytes that come from no expression, 1000 inputs in all.
    if (i % 4 == 0 && !check(generator.RandomBytes(200))) return;
  }
  EXPECT_GT(typed, 1000);  // the generator reaches the evaluator, not just the parser
}

}  // namespace
}  // namespace tuvaro::engine
