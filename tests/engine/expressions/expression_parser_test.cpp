/*
 * Checks how TExpressionParser cuts a text into tokens and what it raises when a literal or
 * comment is left open. A text goes in through SetText, NextToken is called until it returns
 * kTokenEnd, and in between TokenKind, GetTokenText and TokenIs describe the current token. Tokens
 * and ScanError wrap that loop, one returning the tokens as a string and the other the error's
 * message, so cases compare plain text. ErrorCode, TableName and ContextName are set before
 * scanning because the raised errors carry them.
 */
#include "engine/expressions/expression_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/base/engine_error.h"

namespace tuvaro::engine {
namespace {

// A parser set up as a table's filter sets it up.
struct TFilterParser : TExpressionParser {
  TFilterParser() {
    ErrorCode = VDB_INVALIDFILTER;
    TableName = "Partners";
    ContextName = "filter expression";
  }
};

// Every token of `text` as "kind:text", separated by blanks.
std::string Tokens(std::string_view text) {
  TFilterParser parser;
  parser.SetText(text);
  std::string tokens;
  while (parser.NextToken() != kTokenEnd) {
    if (!tokens.empty()) tokens += ' ';
    tokens += std::to_string(parser.TokenKind()) + ":" + parser.GetTokenText();
  }
  return tokens;
}

// The message of the error that scanning all of `text` raises, with its code checked.
std::string ScanError(std::string_view text, uint16_t code = VDB_INVALIDFILTER,
                      std::string_view context = "filter expression") {
  TFilterParser parser;
  // These replace the constructor's values, so the same helper also covers an SQL statement; the
  // table name stays Partners.
  parser.ErrorCode = code;
  parser.ContextName = context;
  parser.SetText(text);
  try {
    while (parser.NextToken() != kTokenEnd) {
    }
  } catch (const EVDBEngineError& error) {
    EXPECT_EQ(error.ErrorCode(), code);
    EXPECT_EQ(error.ErrorTable(), "Partners");
    return error.ErrorMessage();
  }
  // Reached when the text scans to its end without raising; this result then fails the caller's
  // comparison with an expected message.
  return "no error";
}

TEST(ExpressionLexerTest, CutsTextIntoTokens) {
  // Kinds 1 to 7 stand for words, bracketed names, single-quoted texts, double-quoted texts, #
  // tokens, whole numbers, and numbers with a point or exponent. Operators and punctuation are
  // one-character tokens whose kind is the byte value, 36 for $, so <> arrives as 60 and then 62.
  // The stray byte \xff gives 255, not a negative kind.
  const struct {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"a/*x*/b", "1:a 1:b"},
      {"a /* one */ /* two */ b", "1:a 1:b"},
      {"'It''s'", "3:It's"},
      {"'say \"hi\"'", "3:say \"hi\""},
      {"\"a\"\"b\"", "4:a\"b"},
      {"[Order Date]", "2:Order Date"},
      {"[it''s]", "2:it's"},
      {"Price$ Total! a@b", "1:Price$ 1:Total! 1:a@b"},
      {"$x", "36:$ 1:x"},
      {"#65 #", "5:#65 5:#"},
      {"12 12.5 1e5 1.5E-3 1.2.3", "6:12 7:12.5 7:1e5 7:1.5E-3 7:1.2.3"},
      {"3-2", "6:3 45:- 6:2"},
      {".5 5. 5.a", "7:.5 7:5. 7:5. 1:a"},
      {".5.6", "7:.5 7:.6"},
      {"x<>y", "1:x 60:< 62:> 1:y"},
      {"a||b", "1:a 124:| 124:| 1:b"},
      {"-- 5 // 6", "45:- 45:- 6:5 47:/ 47:/ 6:6"},
      {"Größe = 'Müller'", "1:Größe 61:= 3:Müller"},
      {"?,;()*", "63:? 44:, 59:; 40:( 41:) 42:*"},
      {"a\xff", "1:a 255:\xff"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(ExpressionLexerTest, TextEndsAtItsFirstZeroByte) {
  // The explicit length of 3 puts the zero byte and the b inside the view; built from the bare
  // literal, it would already end after a.
  EXPECT_EQ(Tokens(std::string_view("a\0b", 3)), "1:a");
}

TEST(ExpressionLexerTest, UnterminatedLiteralsAndCommentsRaiseWithTheRestOfTheText) {
  EXPECT_EQ(ScanError("a /* x"), "Missing ending comment slash and asterisk in filter expression");
  EXPECT_EQ(ScanError("a /* x *"),
            "Missing ending comment slash and asterisk in filter expression");
  // Doubled quotes are already reduced in the reported rest, so 'it''s is shown as it's.
  EXPECT_EQ(ScanError("x = 'it''s"), "Missing single quote after 'it's' in filter expression");
  EXPECT_EQ(ScanError("\"ab"), "Missing double quote after 'ab' in filter expression");
  EXPECT_EQ(ScanError("[a", VDB_SQLPARSE, "SQL statement"),
            "Missing right bracket after 'a' in SQL statement");
}

TEST(ExpressionLexerTest, ErrorsCarryTheCodesMessageForTheUser) {
  TFilterParser parser;
  parser.SetText("'open");
  try {
    parser.NextToken();
    FAIL() << "no error";
  } catch (const EVDBEngineError& error) {
    EXPECT_STREQ(error.what(),
                 "VDB Engine Error # 10051 Filter error for the table 'Partners' - Missing single "
                 "quote after 'open' in filter expression");
  }
}

TEST(ExpressionLexerTest, KeywordsMatchWordsInAnyCaseButNeverQuotedTokens) {
  TFilterParser parser;
  parser.SetText("and 'AND' [AND] Andy");
  parser.NextToken();
  EXPECT_TRUE(parser.TokenIs("AND"));
  EXPECT_TRUE(parser.IsSymbolToken());
  parser.NextToken();
  EXPECT_FALSE(parser.TokenIs("AND"));
  EXPECT_TRUE(parser.TokenKindIs(kTokenSingleQuoted));
  parser.NextToken();
  EXPECT_FALSE(parser.TokenIs("AND"));
  parser.NextToken();
  // The whole word has to match, so Andy is not taken for AND.
  EXPECT_FALSE(parser.TokenIs("AND"));
  parser.NextToken();
  EXPECT_TRUE(parser.TokenKindIs(kTokenEnd));
  EXPECT_FALSE(parser.IsSymbolToken());
  EXPECT_EQ(parser.GetTokenText(), "");
  EXPECT_EQ(parser.NextToken(), kTokenEnd);  // stays at the end
}

TEST(ExpressionLexerTest, TextSinceMarkRunsToTheEndOfThePreviousToken) {
  TFilterParser parser;
  parser.SetText("SELECT a,\r\n b /* c */ FROM t");
  EXPECT_EQ(parser.GetTextSinceMark(), "");
  parser.NextToken();
  parser.NextToken();
  // The mark is set at the start of the current token, so SELECT is stepped over first.
  parser.MarkPosition();  // at a
  while (!parser.TokenIs("FROM")) parser.NextToken();
  // FROM is current, so the text ends with b: the line break and blank come out as one blank, and
  // the comment is dropped.
  EXPECT_EQ(parser.GetTextSinceMark(), "a, b");
  parser.MarkPosition();  // at FROM, the current token
  EXPECT_EQ(parser.GetTextSinceMark(), "");
}

TEST(ExpressionLexerTest, SetTextStartsAgainAfterAnError) {
  TFilterParser parser;
  parser.SetText("'x");
  EXPECT_THROW(parser.NextToken(), EVDBEngineError);
  parser.SetText("y");
  EXPECT_EQ(parser.NextToken(), kTokenWord);
  EXPECT_EQ(parser.GetTokenText(), "y");
  parser.Clear();
  EXPECT_FALSE(parser.HasText());
  EXPECT_EQ(parser.NextToken(), kTokenEnd);
}

}  // namespace
}  // namespace tuvaro::engine
