// Seeded fuzzing of cursor filters: random filter texts over the columns of the fuzz table
// (mostly well-typed, some damaged, some random bytes), each through filter_fuzz_driver.h, which
// requires the indexed and the plain copy of the table to agree. The same driver runs under
// libFuzzer in tools/fuzz_filters.sh.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "cursor_table_fixture.h"
#include "filter_fuzz_driver.h"

namespace tuvaro::engine {
namespace {

// Builds texts from one random sequence: Condition nests Atoms, and Damage spoils a finished text.
// Every draw moves the shared sequence on, so adding a choice or a draw anywhere changes the texts
// that follow for the same seed.
class TFilterTextGenerator {
 public:
  explicit TFilterTextGenerator(uint32_t seed) : random_(seed) {}

  // The depth bounds the recursion: Condition(3) holds at most eight atoms. Operands are
  // parenthesised, so the nesting drawn does not hang on operator precedence.
  std::string Condition(int depth) {
    if (depth == 0 || Below(3) == 0) return Atom();
    switch (Below(3)) {
      case 0:
        return "(" + Condition(depth - 1) + ") AND (" + Condition(depth - 1) + ")";
      case 1:
        return "(" + Condition(depth - 1) + ") OR (" + Condition(depth - 1) + ")";
      default:
        return "NOT (" + Condition(depth - 1) + ")";
    }
  }

  // The text with a few characters deleted, replaced or inserted.
  std::string Damage(std::string text) {
    // Ends with the two bytes of a UTF-8 "é", which are picked singly, so an edit can leave a
    // broken sequence.
    static constexpr std::string_view kChars = "()'\",.%_*[]=<>+-09aZ \xC3\xA9";
    // One to three edits. The loop stops once deletions have emptied the text, because Below(0)
    // would divide by zero.
    for (int i = 0, edits = 1 + Below(3); i < edits && !text.empty(); ++i) {
      const auto at = static_cast<std::size_t>(Below(static_cast<int>(text.size())));
      const char c = kChars[static_cast<std::size_t>(Below(static_cast<int>(kChars.size())))];
      switch (Below(3)) {
        case 0:
          text.erase(at, 1);
          break;
        case 1:
          text[at] = c;
          break;
        default:
          text.insert(at, 1, c);
          break;
      }
    }
    return text;
  }

  // Zero to 39 bytes of any value, zero bytes included; the empty text is a case too.
  std::string RandomBytes() {
    std::string bytes(static_cast<std::size_t>(Below(40)), '\0');
    for (char& c : bytes) c = static_cast<char>(Below(256));
    return bytes;
  }

  // Gives 0 to n - 1; n must be positive.
  int Below(int n) { return static_cast<int>(random_() % static_cast<uint32_t>(n)); }

 private:
  template <std::size_t N>
  const char* Pick(const char* const (&choices)[N]) {
    return choices[Below(N)];
  }

  std::string Atom() {
    static const char* const kOperators[] = {"=", "<>", "<", ">", "<=", ">="};
    // The last text has 25 characters against the Name field's declared 20, and NULL stands
    // unquoted as a literal.
    static const char* const kTexts[] = {"'ab'", "'AB'", "'abc'", "'x'",
                                         "''",   "'zz'", "NULL",  "'a name longer than twenty'"};
    // Mixes values within the rows' quantities (-1 to 10) with a fraction, an exponent form, a
    // quoted number and NULL, so that literals also meet columns of another type.
    static const char* const kNumbers[] = {"0", "3", "-1", "2.5", "10", "NULL", "1e3", "'7'"};
    static const char* const kWords[] = {"ab", "x zz", "the", "the and", "ab*", "zz ab"};
    const std::string op = Pick(kOperators);
    switch (Below(10)) {
      case 0:
        return std::string("Name ") + op + " " + Pick(kTexts);
      case 1:
        return std::string("UPPER(Name) ") + op + " " + Pick(kTexts);
      case 2:
        // The constant stands on the left, as in "3 < Qty", the mirror of the default case.
        return std::string(Pick(kNumbers)) + " " + op + " Qty";
      case 3:
        return std::string("Price ") + op + " " + Pick(kNumbers);
      case 4:
        // The bounds are drawn independently, so reversed ranges such as "BETWEEN 10 AND 3" occur.
        return std::string("Qty ") + (Below(2) ? "NOT " : "") + "BETWEEN " + Pick(kNumbers) +
               " AND " + Pick(kNumbers);
      case 5:
        return std::string("Name ") + (Below(2) ? "NOT " : "") + "IN (" + Pick(kTexts) + ", " +
               Pick(kTexts) + ")";
      case 6:
        // The closing % is fixed and the leading one optional: 'ab%' asks for a prefix, '%ab%' for
        // a part anywhere.
        return std::string("Name ") + (Below(2) ? "NOT " : "") + "LIKE '" + (Below(2) ? "%" : "") +
               Pick(kWords) + "%'";
      case 7:
        return std::string("TEXTSEARCH('") + Pick(kWords) + "' IN Notes)" +
               (Below(3) == 0 ? " = FALSE" : "");
      case 8:
        return std::string(Below(2) ? "Qty" : "Name") + (Below(2) ? " IS NULL" : " IS NOT NULL");
      default:
        return std::string("Qty ") + op + " " + Pick(kNumbers);
    }
  }

  std::mt19937 random_;
};

class FilterFuzzTest : public testing::CursorTableTest {};

TEST_F(FilterFuzzTest, IndexedAndPlainCopiesAgreeOnRandomFilterTexts) {
  testing::TFilterFuzzer fuzzer(*directory_);
  TFilterTextGenerator make(20261214);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Of eight draws, one gives raw bytes, two a damaged condition and five an intact one.
    switch (make.Below(8)) {
      case 0:
        text = make.RandomBytes();
        break;
      case 1:
      case 2:
        text = make.Damage(make.Condition(3));
        break;
      default:
        text = make.Condition(3);
        break;
    }
    const std::string broken = fuzzer.Check(text);
    // Stops at the first broken round, with Check's message as the report.
    ASSERT_TRUE(broken.empty()) << broken;
  }
}

}  // namespace
}  // namespace tuvaro::engine
