// The grammar of the expression language: a recursive descent over eight levels, from OR down
// to the primaries, that builds TExpToken trees from the tokens of TExpressionParser. Every node
// is owned by a TExpTokenPtr from the moment it is made, so a failed parse gives every node back
// to the pool.

#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "engine/base/field_types.h"
#include "engine/base/value_layout.h"
#include "engine/base/value_text.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_statement.h"
#include "engine/expressions/expression_tree.h"
#include "platform/ascii_case.h"

namespace tuvaro::engine {

// How a function's arguments are written after its "(".
enum class TFunctionShape : uint8_t {
  kOneArgument,  // f(x)
  kSubstring,    // SUBSTRING(s FROM start [FOR count])
  kReplace,      // REPLACE(search WITH replacement IN s)
  kSearchIn,     // POS(search IN s), OCCURS(...)
  kTextIndex,    // TEXTSEARCH(text IN column), TEXTOCCURS(...)
  kTableName,    // LASTAUTOINC(table), IDENT_CURRENT(table)
  kCast,         // CAST(x AS type)
  kTrim,         // TRIM(LEADING|TRAILING|BOTH c FROM s)
  kExtract,      // EXTRACT(part FROM x)
  kRound,        // ROUND(x [TO places])
  kIf,           // IF(condition THEN a ELSE b), IFNULL(...)
  kCoalesce,     // COALESCE(a {, b})
};

// One row of kFunctions. ParseFunction copies Code and ParsedType into the new node before it
// reads any argument, and Shape picks the branch that reads the arguments.
struct TFunctionSyntax {
  std::string_view Name;  // the keyword, in capitals as messages name it
  // For TRIM and EXTRACT this is only a starting value: ParseFunction replaces it once it has read
  // LEADING, TRAILING or the part to extract.
  uint8_t Code;
  TFunctionShape Shape;
  // With 0 the node starts without a type. CAST then takes its type from ParseDataType and ROUND
  // from its first argument, while ABS, IF, IFNULL and COALESCE leave ParseFunction with 0.
  uint8_t ParsedType;  // the engine type the parser gives the node; 0 = none
};

// How a data type's size arguments are written.
enum class TTypeArguments : uint8_t { kNone, kOptionalPair, kRequiredLength, kBlobPair };

// One row of kDataTypes. Several keywords may share a Type, as INT and INTEGER do, and SubType
// then separates rows such as AUTOINC from INTEGER or MONEY from FLOAT.
struct TDataTypeSyntax {
  std::string_view Keyword;
  uint8_t Type;
  uint8_t SubType;
  TTypeArguments Arguments;
};

namespace {

// ParseWord searches this table from the top and compares whole words, so IF does not catch IFNULL
// and the order of the rows is free. A new row with an existing Shape needs no new parsing code.
constexpr TFunctionSyntax kFunctions[] = {
    {"LOWER", kFnLower, TFunctionShape::kOneArgument, kTypeString},
    {"UPPER", kFnUpper, TFunctionShape::kOneArgument, kTypeString},
    {"LENGTH", kFnLength, TFunctionShape::kOneArgument, kTypeInteger},
    {"SUBSTRING", kFnSubstring, TFunctionShape::kSubstring, kTypeString},
    {"REPLACE", kFnReplace, TFunctionShape::kReplace, kTypeString},
    {"POS", kFnPos, TFunctionShape::kSearchIn, kTypeInteger},
    {"OCCURS", kFnOccurs, TFunctionShape::kSearchIn, kTypeInteger},
    {"CAST", kFnCast, TFunctionShape::kCast, 0},
    {"TRIM", kFnTrimBoth, TFunctionShape::kTrim, kTypeString},
    {"EXTRACT", kFnExtractYear, TFunctionShape::kExtract, kTypeInteger},
    {"ABS", kFnAbs, TFunctionShape::kOneArgument, 0},
    {"ROUND", kFnRound, TFunctionShape::kRound, 0},
    {"IF", kFnIf, TFunctionShape::kIf, 0},
    {"IFNULL", kFnIfNull, TFunctionShape::kIf, 0},
    {"COALESCE", kFnCoalesce, TFunctionShape::kCoalesce, 0},
    {"TEXTSEARCH", kFnTextSearch, TFunctionShape::kTextIndex, kTypeBoolean},
    // Typed as a word until the type checker makes it an integer.
    {"TEXTOCCURS", kFnTextOccurs, TFunctionShape::kTextIndex, kTypeWord},
    {"LASTAUTOINC", kFnLastAutoInc, TFunctionShape::kTableName, kTypeInteger},
    {"IDENT_CURRENT", kFnIdentCurrent, TFunctionShape::kTableName, kTypeInteger},
};

// The order is fixed: ParseFunction adds the index found here to kFnExtractYear, so the kFnExtract
// codes must follow each other in the same order. DAY has index 3 and gives kFnExtractYear + 3.
// Inserting a part in the middle shifts the codes of the parts after it.
constexpr std::string_view kExtractParts[] = {"YEAR",      "MONTH", "WEEK",   "DAY",   "DAYOFWEEK",
                                              "DAYOFYEAR", "HOUR",  "MINUTE", "SECOND"};

// Searched by ParseDataType, also by whole words, so INT does not catch INTEGER. The SubType given
// here is what the keyword means without arguments; BLOB followed by "(" has it reset in
// ParseDataTypeArguments.
constexpr TDataTypeSyntax kDataTypes[] = {
    {"SMALLINT", kTypeSmallInt, 0, TTypeArguments::kNone},
    {"WORD", kTypeWord, 0, TTypeArguments::kNone},
    {"INTEGER", kTypeInteger, 0, TTypeArguments::kNone},
    {"INT", kTypeInteger, 0, TTypeArguments::kNone},
    {"LARGEINT", kTypeLargeInt, 0, TTypeArguments::kNone},
    {"AUTOINC", kTypeInteger, kSubTypeAutoInc, TTypeArguments::kNone},
    {"DECIMAL", kTypeBCD, 0, TTypeArguments::kOptionalPair},
    {"NUMERIC", kTypeBCD, 0, TTypeArguments::kOptionalPair},
    {"FLOAT", kTypeFloat, 0, TTypeArguments::kOptionalPair},
    {"MONEY", kTypeFloat, kSubTypeMoney, TTypeArguments::kNone},
    {"CHARACTER", kTypeString, 0, TTypeArguments::kRequiredLength},
    {"CHAR", kTypeString, 0, TTypeArguments::kRequiredLength},
    {"VARCHAR", kTypeString, 0, TTypeArguments::kRequiredLength},
    {"BYTES", kTypeBytes, 0, TTypeArguments::kRequiredLength},
    {"VARBYTES", kTypeBytes, 0, TTypeArguments::kRequiredLength},
    {"BINARY", kTypeBytes, 0, TTypeArguments::kRequiredLength},
    {"VARBINARY", kTypeBytes, 0, TTypeArguments::kRequiredLength},
    {"DATE", kTypeDate, 0, TTypeArguments::kNone},
    {"TIME", kTypeTime, 0, TTypeArguments::kNone},
    {"TIMESTAMP", kTypeTimestamp, 0, TTypeArguments::kNone},
    {"BOOLEAN", kTypeBoolean, 0, TTypeArguments::kNone},
    {"BOOL", kTypeBoolean, 0, TTypeArguments::kNone},
    {"BIT", kTypeBoolean, 0, TTypeArguments::kNone},
    {"BLOB", kTypeBlob, kSubTypeBinary, TTypeArguments::kBlobPair},
    {"LONGVARBINARY", kTypeBlob, kSubTypeBinary, TTypeArguments::kNone},
    {"LONGVARCHAR", kTypeBlob, kSubTypeMemo, TTypeArguments::kNone},
    {"MEMO", kTypeBlob, kSubTypeMemo, TTypeArguments::kNone},
    {"GRAPHIC", kTypeBlob, kSubTypeGraphic, TTypeArguments::kNone},
};

// Sets only the class, the code and the text. The engine type, the value and the operands are left
// to the caller, which should add them while the returned pointer owns the node.
TExpTokenPtr NewNode(uint8_t nodeClass, uint8_t code, std::string text) {
  TExpTokenPtr node = NewExpToken();
  node->Class = nodeClass;
  node->Code = code;
  node->Text = std::move(text);
  return node;
}

// Takes both operands over by value, so whichever pointer holds a subtree at the time frees it if
// parsing the other operand fails. Callers must not read left again after passing it on.
TExpTokenPtr NewBinary(uint8_t code, std::string text, TExpTokenPtr left, TExpTokenPtr right,
                       uint8_t type) {
  TExpTokenPtr node = NewNode(kClassBinary, code, std::move(text));
  node->EngineType = type;
  node->Left = std::move(left);
  node->Right = std::move(right);
  return node;
}

// A NULL gets no engine type here, since the word alone does not tell which type it stands for.
TExpTokenPtr NewNullConstant(std::string text) {
  TExpTokenPtr node = NewNode(kClassConstant, 0, std::move(text));
  node->IsNull = true;
  return node;
}

// The size must be the one that belongs to the type: 4 bytes for kTypeInteger, 8 for kTypeLargeInt
// and kTypeFloat, 2 for kTypeBoolean. SetValueSize has to come first, because Value() must offer
// room for that many bytes when they are copied.
void SetConstantValue(TExpToken& node, uint8_t type, const void* value, uint32_t size) {
  node.EngineType = type;
  node.SetValueSize(size);
  std::memcpy(node.Value(), value, size);
}

// A string constant's value: the characters and a terminating zero. The empty string is NULL.
void SetStringValue(TExpToken& node, std::string_view text) {
  // The value size counts the terminating zero, so 'abc' has a size of 4. NULL is decided by the
  // length alone: the text of #0 is one zero byte and therefore not NULL.
  node.EngineType = kTypeString;
  node.SetValueSize(static_cast<int64_t>(text.size()) + 1);
  std::memcpy(node.Value(), text.data(), text.size());
  node.Value()[text.size()] = 0;
  node.IsNull = text.empty();
}

// The table part of a qualified column: without a folder part and without an extension ".DAT".
std::string BareTableName(std::string_view table) {
  // The folder goes first, then the extension in any case: "data/Orders.dat" becomes "Orders.dat"
  // and then "Orders". Other extensions stay part of the name.
  const std::size_t slash = table.rfind('/');
  if (slash != std::string_view::npos) table.remove_prefix(slash + 1);
  constexpr std::string_view kExtension = ".DAT";
  if (table.size() >= kExtension.size() &&
      platform::EqualsNoCase(table.substr(table.size() - kExtension.size()), kExtension)) {
    table.remove_suffix(kExtension.size());
  }
  return std::string(table);
}

// The UTF-8 form of a character code 0..255 (read as its Latin-1 character).
std::string CharacterOfCode(int code) {
  // Codes below 128 are one byte as they stand. Higher ones need two: 233 is 0xE9, whose upper two
  // bits give 0xC0 | 3 = 0xC3 and whose lower six give 0x80 | 0x29 = 0xA9.
  std::string text;
  if (code < 0x80) {
    text += static_cast<char>(code);
  } else {
    text += static_cast<char>(0xC0 | (code >> 6));
    text += static_cast<char>(0x80 | (code & 0x3F));
  }
  return text;
}

}  // namespace

// Counts how deep the parse has gone and refuses to go deeper than kMaxExpressionDepth.
class TExpressionParser::TDepthGuard {
 public:
  // If Add fails here, the destructor does not run, which is right because nothing has been added
  // to depth_ yet.
  TDepthGuard(TExpressionParser& parser, int weight) : parser_(parser) { Add(weight); }
  // Gives back all that this guard has added, also when an error unwinds the parse, so depth_
  // returns to what it was before the guard.
  ~TDepthGuard() { parser_.depth_ -= weight_; }
  // A copy would subtract the same weight a second time.
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;

  // Lets a loop raise its share as it goes. The test comes before both additions, so a refused
  // weight is counted in neither depth_ nor weight_ and the destructor still subtracts the right
  // amount.
  void Add(int weight) {
    if (parser_.depth_ + weight > kMaxExpressionDepth) {
      parser_.SignalError("Expression is nested too deeply");
    }
    parser_.depth_ += weight;
    weight_ += weight;
  }

 private:
  TExpressionParser& parser_;
  // The sum of the weights this guard has added to depth_, not the depth of the whole parse.
  int weight_ = 0;
};

// Checks the current token and moves past it. The prefix must end with an opening quote, since
// SignalInsteadFound appends the token's text and the closing quote. The code relies on the error
// call not returning; otherwise the wrong token would be skipped.
void TExpressionParser::ExpectToken(uint8_t kind, std::string_view insteadFoundPrefix) {
  if (kind_ != kind) SignalInsteadFound(insteadFoundPrefix);
  NextToken();
}

// Like ExpectToken, but for a word in any case. A quoted or bracketed name does not pass, because
// TokenIs accepts plain words only.
void TExpressionParser::ExpectKeyword(std::string_view keyword,
                                      std::string_view insteadFoundPrefix) {
  if (!TokenIs(keyword)) SignalInsteadFound(insteadFoundPrefix);
  NextToken();
}

// options is a set of bits that the caller of the grammar chooses and that each level hands down.
// The check is made where a construct is met, so a forbidden one fails even deep inside
// parentheses.
void TExpressionParser::RequireOption(uint8_t options, uint8_t option,
                                      std::string_view notAllowedMessage) const {
  if ((options & option) == 0) SignalError(notAllowedMessage);
}

// Levels 1 to 3: OR, AND, NOT ----------------------------------------------------------------

TExpTokenPtr TExpressionParser::ParseExpression(uint8_t options) {
  // Each level first parses an operand of the next tighter level and then loops over its own
  // operators. a OR b AND c thus becomes a OR (b AND c), as ParseAnd has taken the AND before this
  // loop looks for an OR.
  TExpTokenPtr left = ParseAnd(options);
  // Starts at 0 and grows by 1 with each operator. The loop itself does not recurse, but every
  // operator pushes the tree built so far one level down, so a long chain has to count as depth
  // too.
  TDepthGuard depth(*this, 0);
  while (TokenIs("OR")) {
    depth.Add(1);
    // The operator's text must be copied before NextToken, which replaces the current token.
    std::string text = GetTokenText();
    NextToken();
    // The tree so far becomes the left operand, so a OR b OR c is built as (a OR b) OR c.
    left = NewBinary(kOpOr, std::move(text), std::move(left), ParseAnd(options), kTypeBoolean);
  }
  return left;
}

TExpTokenPtr TExpressionParser::ParseAnd(uint8_t options) {
  TExpTokenPtr left = ParseNot(options);
  TDepthGuard depth(*this, 0);
  while (TokenIs("AND")) {
    depth.Add(1);
    std::string text = GetTokenText();
    NextToken();
    // The right operand comes from ParseNot, so a NOT may follow the AND without parentheses.
    left = NewBinary(kOpAnd, std::move(text), std::move(left), ParseNot(options), kTypeBoolean);
  }
  return left;
}

TExpTokenPtr TExpressionParser::ParseNot(uint8_t options) {
  // NOT stands above the comparisons, so NOT a = b negates the whole of a = b, while in NOT a AND
  // b it covers only a.
  if (!TokenIs("NOT")) return ParsePredicate(options);
  TExpTokenPtr node = NewNode(kClassUnary, kOpNot, GetTokenText());
  node->EngineType = kTypeBoolean;
  NextToken();
  // The operand is a single predicate; an AND or OR after it is left for the levels above.
  node->Left = ParsePredicate(options);
  return node;
}

// Level 4: one comparison or extended predicate ---------------------------------------------

TExpTokenPtr TExpressionParser::ParsePredicate(uint8_t options) {
  // At most one comparison or predicate is taken. In a = b = c the second "=" stays the current
  // token and is left to the caller; a parenthesized comparison can be an operand, as it comes
  // back through ParsePrimary.
  TExpTokenPtr left = ParseConcatenation(options);
  if (kind_ == '=' || kind_ == '<' || kind_ == '>') {
    return ParseComparison(std::move(left), options);
  }
  // A NOT at this place follows an operand, as in a NOT LIKE b. The NOT before a predicate has
  // already been taken by ParseNot.
  if (TokenIs("LIKE") || TokenIs("BETWEEN") || TokenIs("IN") || TokenIs("IS") || TokenIs("NOT")) {
    RequireOption(options, kParseExtendedPredicates,
                  "Extended predicate operators (LIKE, BETWEEN, IN, IS NULL) are not allowed");
    return ParseExtendedPredicate(std::move(left), options);
  }
  return left;
}

TExpTokenPtr TExpressionParser::ParseComparison(TExpTokenPtr left, uint8_t options) {
  // The scanner delivers "<=", ">=" and "<>" as two tokens of one character each, so the first is
  // kept while the second is examined.
  const uint8_t first = kind_;
  std::string text = GetTokenText();
  NextToken();
  uint8_t code = kOpEqual;
  if (first == '<' || first == '>') {
    code = first == '<' ? kOpLess : kOpGreater;
    // For a <= b, first is '<' and kind_ is now '=': the code goes from kOpLess to kOpLessEqual,
    // the text becomes "< =" and the second token is skipped. With any other second token the code
    // stays kOpLess or kOpGreater and the token is left as the start of the right operand.
    if (first == '<' && kind_ == '>') code = kOpNotEqual;
    if (kind_ == '=') code = first == '<' ? kOpLessEqual : kOpGreaterEqual;
    if (code != kOpLess && code != kOpGreater) {
      text += ' ';
      text += GetTokenText();
      NextToken();
    }
  }
  return NewBinary(code, std::move(text), std::move(left), ParseConcatenation(options),
                   kTypeBoolean);
}

TExpTokenPtr TExpressionParser::ParseExtendedPredicate(TExpTokenPtr left, uint8_t options) {
  std::string text = GetTokenText();
  // IS has a negated form of its own, with the NOT after the keyword, so it leaves before the NOT
  // handling below.
  if (TokenIs("IS")) return ParseIsNull(std::move(left));
  bool negated = false;
  if (TokenIs("NOT")) {
    negated = true;
    NextToken();
    // Only these three can follow the NOT. The keyword remains the current token, because
    // ParseBetween and ParseIn expect to skip it themselves.
    if (!TokenIs("LIKE") && !TokenIs("BETWEEN") && !TokenIs("IN")) {
      SignalInsteadFound("Unknown or unexpected symbol '");
    }
    text += ' ';
    text += GetTokenText();
  }
  if (TokenIs("BETWEEN")) return ParseBetween(std::move(left), negated, std::move(text), options);
  if (TokenIs("IN")) return ParseIn(std::move(left), negated, std::move(text), options);
  NextToken();  // LIKE
  TExpTokenPtr node = NewNode(kClassPredicate, negated ? kPredNotLike : kPredLike, std::move(text));
  node->EngineType = kTypeBoolean;
  node->SetArgument(0, std::move(left));
  // The pattern is parsed below the comparison level, so a following AND or OR ends it.
  node->SetArgument(1, ParseConcatenation(options));
  return node;
}

TExpTokenPtr TExpressionParser::ParseIsNull(TExpTokenPtr left) {
  std::string text = GetTokenText();
  NextToken();
  // The test becomes an ordinary comparison with a NULL constant, not a predicate node: x IS NULL
  // gives kOpEqual and x IS NOT NULL gives kOpNotEqual. The node's text keeps the words as they
  // were written.
  uint8_t code = kOpEqual;
  if (TokenIs("NOT")) {
    code = kOpNotEqual;
    text += ' ';
    text += GetTokenText();
    NextToken();
  }
  if (!TokenIs("NULL")) SignalError("Unknown or unexpected symbol '" + GetTokenText() + "' found");
  text += ' ';
  text += GetTokenText();
  NextToken();
  return NewBinary(code, std::move(text), std::move(left), NewNullConstant("NULL"), kTypeBoolean);
}

TExpTokenPtr TExpressionParser::ParseBetween(TExpTokenPtr left, bool negated, std::string text,
                                             uint8_t options) {
  // Called with BETWEEN still the current token; left and text were read by the caller.
  NextToken();
  TExpTokenPtr node =
      NewNode(kClassPredicate, negated ? kPredNotBetween : kPredBetween, std::move(text));
  node->EngineType = kTypeBoolean;
  node->SetArgument(0, std::move(left));
  // The bounds must be parsed below the AND level. In x BETWEEN 1 AND 5 AND y = 2 the first AND is
  // then still there for ExpectKeyword, and the second goes back to the loop of ParseAnd. Value,
  // lower and upper bound become arguments 0, 1 and 2.
  node->SetArgument(1, ParseConcatenation(options));
  ExpectKeyword("AND", negated ? "Expected AND operator in NOT BETWEEN operator, instead found '"
                               : "Expected AND operator in BETWEEN operator, instead found '");
  node->SetArgument(2, ParseConcatenation(options));
  return node;
}

TExpTokenPtr TExpressionParser::ParseIn(TExpTokenPtr left, bool negated, std::string text,
                                        uint8_t options) {
  const std::string_view name = negated ? "NOT IN" : "IN";
  NextToken();
  ExpectToken('(',
              "Expected left parentheses for " + std::string(name) + " operator, instead found '");
  // The code stays 0 until the token after the "(" shows whether a list or a sub-select follows.
  TExpTokenPtr node = NewNode(kClassPredicate, 0, std::move(text));
  node->EngineType = kTypeBoolean;
  node->SetArgument(0, std::move(left));
  if (TokenIs("SELECT")) {
    constexpr std::string_view kNotAllowed = "Sub-select queries are not allowed";
    RequireOption(options, kParseSubSelects, kNotAllowed);
    // Only an SQL statement can run a sub-select.
    if (statement_ == nullptr) SignalError(kNotAllowed);
    node->Code = negated ? kPredNotInSubSelect : kPredInSubSelect;
    // The sub-select's own expressions come back into this grammar without passing a primary.
    TDepthGuard depth(*this, 4);
    // The sub-select node is hung into the tree before its query is parsed, so an error inside
    // ParseSubSelect finds it already owned.
    node->SetArgument(1, NewNode(kClassSubSelect, 0, GetTokenText()));
    // The statement parses on with this same parser and must stop with the closing ")" as the
    // current token, since that is checked next.
    node->Arguments[1]->SubQuery = statement_->ParseSubSelect(*this);
    ExpectToken(
        ')', "Expected right parentheses for " + std::string(name) + " operator, instead found '");
    return node;
  }
  node->Code = negated ? kPredNotIn : kPredIn;
  // Argument 0 is the value sought, so the list starts at 1: x IN (1, 2, 3) fills arguments 0 to
  // 3. At least one element is needed; with IN () the ")" reaches ParsePrimary, which refuses it.
  for (std::size_t i = 1;; ++i) {
    node->SetArgument(i, ParseConcatenation(options));
    if (kind_ != ',') break;
    NextToken();
  }
  ExpectToken(
      ')', "Expected right parentheses after " + std::string(name) + " operator, instead found '");
  return node;
}

// Levels 5 to 7: additive, multiplicative, sign ----------------------------------------------

TExpTokenPtr TExpressionParser::ParseConcatenation(uint8_t options) {
  // Handles +, - and ||, grouped from the left: 1 - 2 - 3 becomes (1 - 2) - 3. Most operands and
  // function arguments are parsed from this level, because it stops at words such as AND, IN and
  // FROM and leaves them to the caller.
  TExpTokenPtr left = ParseTerm(options);
  TDepthGuard depth(*this, 0);
  while (kind_ == '+' || kind_ == '-' || kind_ == '|') {
    depth.Add(1);
    // "||" has no code of its own: it becomes kOpAdd like "+", and only the node's text tells the
    // two apart.
    const uint8_t code = kind_ == '-' ? kOpSubtract : kOpAdd;
    std::string text = GetTokenText();
    // The scanner gives "||" as two tokens, so the second bar is demanded here. GetTokenText would
    // yield only one bar, hence the fixed text.
    if (kind_ == '|') {
      NextToken();
      if (kind_ != '|') {
        SignalInsteadFound(
            "Second concatenation symbol '|' expected after first concatentation symbol, "
            "instead found '");
      }
      text = "||";
    }
    NextToken();
    // Must be read before the call: left is moved into an argument there, and the order in which
    // arguments are evaluated is not fixed. The node takes the left operand's type, whatever the
    // right one has.
    const uint8_t type = left->EngineType;
    left = NewBinary(code, std::move(text), std::move(left), ParseTerm(options), type);
  }
  return left;
}

TExpTokenPtr TExpressionParser::ParseTerm(uint8_t options) {
  // Binds tighter than + and -, so 1 + 2 * 3 reaches ParseConcatenation as 1 and then the finished
  // node 2 * 3. As there, the left operand's type is read before left is moved.
  TExpTokenPtr left = ParseUnary(options);
  TDepthGuard depth(*this, 0);
  while (kind_ == '*' || kind_ == '/') {
    depth.Add(1);
    const uint8_t code = kind_ == '*' ? kOpMultiply : kOpDivide;
    std::string text = GetTokenText();
    NextToken();
    const uint8_t type = left->EngineType;
    left = NewBinary(code, std::move(text), std::move(left), ParseUnary(options), type);
  }
  return left;
}

// Takes one sign at most and applies it to a primary: -2 * 3 is (-2) * 3, and a second sign
// directly after the first is refused by ParsePrimary. The sign becomes a node of its own and is
// never part of the number.
TExpTokenPtr TExpressionParser::ParseUnary(uint8_t options) {
  if (kind_ != '+' && kind_ != '-') return ParsePrimary(options);
  TExpTokenPtr node = NewNode(kClassUnary, kind_ == '-' ? kOpNegate : kOpIdentity, GetTokenText());
  NextToken();
  node->Left = ParsePrimary(options);
  node->EngineType = node->Left->EngineType;
  return node;
}

// Level 8: primaries -----------------------------------------------------------------------

TExpTokenPtr TExpressionParser::ParsePrimary(uint8_t options) {
  // Every way back into the grammar but a sub-select passes here (parentheses, function
  // arguments, data types), so this guard and the one of ParseIn bound the parse.
  TDepthGuard depth(*this, 4);
  // The first token alone decides the branch. Each branch leaves the token after its primary as
  // the current one, which is what the operator loops above then test.
  switch (kind_) {
    case kTokenInteger:
    case kTokenNumber:
      return ParseNumber();
    case kTokenCharConstant:
      return ParseCharConstant();
    case kTokenWord:
      return ParseWord(options);
    case kTokenBracketName:
      // A name in brackets is a column even if it spells a keyword, so [LENGTH] reaches a column
      // that the bare word LENGTH could not.
      return ParseNameOrQualified(GetTokenText(), false, options);
    case kTokenSingleQuoted:
    case kTokenDoubleQuoted:
      // Quoted text is a string constant unless a "." follows it, in which case it names a table.
      return ParseNameOrQualified(GetTokenText(), true, options);
    case '(': {
      NextToken();
      // Parentheses restart at the lowest level with the same options and leave no node behind;
      // the shape of the tree alone keeps the grouping.
      TExpTokenPtr inner = ParseExpression(options);
      ExpectToken(')', "Right parentheses expected, instead found '");
      return inner;
    }
    case '*': {
      // A "*" counts as all columns only where an operand is expected. After an operand, ParseTerm
      // has already taken it as a multiplication.
      RequireOption(options, kParseAllColumns, "* (all columns) symbol is not allowed");
      TExpTokenPtr node = NewNode(kClassColumn, 0, "*");
      node->ColumnName = "*";
      NextToken();
      return node;
    }
    case '?': {
      RequireOption(options, kParseParameters, "Parameters are not allowed");
      TExpTokenPtr node = NewNode(kClassConstant, 0, "?");
      node->IsParameter = true;
      // Parsing runs from left to right, so the statement receives its parameters in the order of
      // the text. Without a statement the node is only marked as a parameter.
      if (statement_ != nullptr) statement_->AddParameter(*node);
      NextToken();
      return node;
    }
    default:
      SignalError("Unknown or unexpected symbol '" + GetTokenText() + "' found");
  }
}

// Picks the smallest type that fits. 2147483647 becomes a 4-byte integer, 2147483648 an 8-byte
// one, and digits that TryTextToInteger refuses are tried as a float. ScanNumber also takes runs
// such as 1.2.3 as one token, so whether the text is a number at all is decided here.
TExpTokenPtr TExpressionParser::ParseNumber() {
  std::string text = GetTokenText();
  TExpTokenPtr node = NewNode(kClassConstant, 0, text);
  int64_t integer = 0;
  double number = 0;
  if (kind_ == kTokenInteger && TryTextToInteger(text, integer)) {
    // Only the upper limit needs a test, because a sign is never in the text. For -2147483648 the
    // constant is therefore a kTypeLargeInt under a negating node.
    if (integer <= INT32_MAX) {
      const int32_t value = static_cast<int32_t>(integer);
      SetConstantValue(*node, kTypeInteger, &value, sizeof value);
    } else {
      SetConstantValue(*node, kTypeLargeInt, &integer, sizeof integer);
    }
  } else if (TryTextToFloat(text, number)) {
    SetConstantValue(*node, kTypeFloat, &number, sizeof number);
  } else {
    SignalError("Constant '" + text + "' is not a valid number ");
  }
  NextToken();
  return node;
}

// #65 becomes the string "A". The node's text is "65", without the "#", while its value holds the
// character.
TExpTokenPtr TExpressionParser::ParseCharConstant() {
  const std::string text = GetTokenText();
  if (text.empty() || text.front() != '#') SignalError("Internal character constant parse error");
  const std::string digits = text.substr(1);
  // A lone "#" names no character; it gets the range message like any other code outside it.
  int64_t code = -1;
  if (digits.empty() || !TryTextToInteger(digits, code) || code < 0 || code > 255) {
    SignalError("Character constants (#) must be within the range of 0 to 255");
  }
  TExpTokenPtr node = NewNode(kClassConstant, 0, digits);
  const std::string character = CharacterOfCode(static_cast<int>(code));
  SetStringValue(*node, character);
  NextToken();
  return node;
}

// The name is passed by value because the step to the next token, needed to look for a ".", loses
// the current one.
TExpTokenPtr TExpressionParser::ParseNameOrQualified(std::string name, bool isString,
                                                     uint8_t options) {
  NextToken();
  if (kind_ == '.') return ParseQualifiedColumn(std::move(name), options);
  TExpTokenPtr node = NewNode(isString ? kClassConstant : kClassColumn, 0, name);
  if (isString) {
    SetStringValue(*node, name);
  } else {
    node->ColumnName = std::move(name);
  }
  return node;
}

// Entered with the "." as the current token. For 'data/Orders.dat'.Total the node's text keeps the
// table as written, while TableName becomes "Orders" and ColumnName "Total".
TExpTokenPtr TExpressionParser::ParseQualifiedColumn(std::string tableText, uint8_t options) {
  NextToken();
  std::string column;
  if (IsSymbolToken()) {
    column = GetTokenText();
  } else if (kind_ == '*') {
    RequireOption(options, kParseAllColumns, "* (all columns) symbol is not allowed");
    column = "*";
  } else {
    SignalInsteadFound(
        "Symbol or string expression expected after table correlation name separator '.', "
        "instead found '");
  }
  // The full text must be built before column is moved away in the next statement.
  TExpTokenPtr node = NewNode(kClassColumn, 0, tableText + "." + column);
  node->ColumnName = std::move(column);
  node->TableName = BareTableName(tableText);
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseWord(uint8_t options) {
  // Words are tried as aggregates, functions, constants and at last as columns. A function's
  // keyword is taken without a look at the next token, so a column of that name has to be written
  // in brackets.
  if (const uint8_t aggregate = AggregateCode(TokenSpan()); aggregate != 0) {
    RequireOption(options, kParseAggregates, "Aggregate functions are not allowed");
    return ParseAggregate(aggregate, options);
  }
  for (const TFunctionSyntax& function : kFunctions) {
    if (TokenIs(function.Name)) return ParseFunction(function, options);
  }
  if (TokenIs("TRUE") || TokenIs("FALSE")) {
    TExpTokenPtr node = NewNode(kClassConstant, 0, GetTokenText());
    // Booleans are stored in two bytes. The word must be tested again before NextToken, while it
    // is still the current token.
    const uint16_t value = TokenIs("TRUE") ? 1 : 0;
    SetConstantValue(*node, kTypeBoolean, &value, sizeof value);
    NextToken();
    return node;
  }
  if (TokenIs("NULL")) {
    TExpTokenPtr node = NewNullConstant(GetTokenText());
    NextToken();
    return node;
  }
  if (TokenIs("CURRENT_DATE")) return ParseCurrentDateTime(kTypeDate, "CURRENT_DATE");
  if (TokenIs("CURRENT_TIME")) return ParseCurrentDateTime(kTypeTime, "CURRENT_TIME");
  if (TokenIs("CURRENT_TIMESTAMP")) {
    return ParseCurrentDateTime(kTypeTimestamp, "CURRENT_TIMESTAMP");
  }
  std::string word = GetTokenText();
  NextToken();
  // The known functions have been ruled out above, so a "(" after the word can only mean an
  // unknown one. The check gives a clearer message than the stray parenthesis would later.
  if (kind_ == '(') SignalError("Unknown or unexpected function '" + word + "' found");
  if (kind_ == '.') return ParseQualifiedColumn(std::move(word), options);
  TExpTokenPtr node = NewNode(kClassColumn, 0, word);
  node->ColumnName = std::move(word);
  return node;
}

// The engine type is not set here. The argument is parsed with the caller's options, so a "*" as
// argument needs kParseAllColumns.
TExpTokenPtr TExpressionParser::ParseAggregate(uint8_t code, uint8_t options) {
  const std::string name = GetTokenText();
  TExpTokenPtr node = NewNode(kClassFunction, code, name);
  NextToken();
  if (kind_ != '(') {
    SignalError("Left parentheses expected after aggregate function '" + name +
                "', instead found '" + GetTokenText() + "'");
  }
  NextToken();
  node->SetArgument(0, ParseConcatenation(options));
  if (kind_ != ')') {
    SignalError("Right parentheses expected after aggregate " + name +
                " function argument, instead found '" + GetTokenText() + "'");
  }
  NextToken();
  return node;
}

TExpTokenPtr TExpressionParser::ParseCurrentDateTime(uint8_t type, std::string_view name) {
  TExpTokenPtr node = NewNode(kClassConstant, 0, GetTokenText());
  int32_t dayNumber = 0;
  int32_t msOfDay = 0;
  // The clock is read while parsing and the result stored as a constant, so evaluating the tree
  // again later gives the same moment. Dates and times are 4-byte integers, a timestamp is a
  // double made of both.
  CurrentLocalDateTime(dayNumber, msOfDay);
  if (type == kTypeDate) {
    SetConstantValue(*node, type, &dayNumber, sizeof dayNumber);
  } else if (type == kTypeTime) {
    SetConstantValue(*node, type, &msOfDay, sizeof msOfDay);
  } else {
    const double timestamp = MakeTimestamp(dayNumber, msOfDay);
    SetConstantValue(*node, type, &timestamp, sizeof timestamp);
  }
  NextToken();
  // The empty parentheses are optional: CURRENT_DATE and CURRENT_DATE() give the same node.
  if (kind_ == '(') {
    NextToken();
    ExpectToken(')', "Right parentheses expected after first " + std::string(name) +
                         " function parentheses, instead found '");
  }
  return node;
}

// The node's text is the keyword as written, while messages use the capitals from the table. Most
// arguments go through ParseConcatenation: ParseExpression would take the IN of POS(a IN b) for
// the predicate and leave none for ExpectKeyword.
TExpTokenPtr TExpressionParser::ParseFunction(const TFunctionSyntax& syntax, uint8_t options) {
  const std::string name(syntax.Name);
  TExpTokenPtr node = NewNode(kClassFunction, syntax.Code, GetTokenText());
  node->EngineType = syntax.ParsedType;
  NextToken();
  ExpectToken('(', "Left parentheses expected after " + name + " keyword, instead found '");
  const std::string firstArgument = " keyword expected after first " + name + " function argument";
  const std::string closing = "Right parentheses expected after " + name + " function argument";
  switch (syntax.Shape) {
    case TFunctionShape::kOneArgument:
      node->SetArgument(0, ParseConcatenation(options));
      ExpectToken(')', closing + ", instead found '");
      break;
    case TFunctionShape::kSubstring:
      node->SetArgument(0, ParseConcatenation(options));
      ExpectKeyword("FROM", "FROM" + firstArgument + ", instead found '");
      node->SetArgument(1, ParseConcatenation(options));
      // Without FOR the node has only two arguments, and that is how a missing count is
      // recognized.
      if (TokenIs("FOR")) {
        NextToken();
        node->SetArgument(2, ParseConcatenation(options));
      }
      ExpectToken(')', closing + "s, instead found '");
      break;
    case TFunctionShape::kReplace:
      // The arguments keep the order of the text: what is sought, the replacement, and last the
      // string searched.
      node->SetArgument(0, ParseConcatenation(options));
      ExpectKeyword("WITH", "WITH" + firstArgument + ", instead found '");
      node->SetArgument(1, ParseConcatenation(options));
      ExpectKeyword("IN",
                    "IN keyword expected after second REPLACE function argument, instead "
                    "found '");
      node->SetArgument(2, ParseConcatenation(options));
      ExpectToken(')', closing + "s, instead found '");
      break;
    case TFunctionShape::kSearchIn:
    case TFunctionShape::kTextIndex: {
      const bool textIndex = syntax.Shape == TFunctionShape::kTextIndex;
      node->SetArgument(0, ParseConcatenation(options));
      ExpectKeyword("IN", "IN" + firstArgument + ", instead found '");
      // A text index function takes a single primary here, such as a column, and not a computed
      // string.
      node->SetArgument(1, textIndex ? ParsePrimary(options) : ParseConcatenation(options));
      ExpectToken(')', closing + (textIndex ? "" : "s") + ", instead found '");
      break;
    }
    case TFunctionShape::kTableName:
      // The table arrives as whatever primary names it, a column node for a plain word or a string
      // constant for a quoted one.
      node->SetArgument(0, ParsePrimary(options));
      ExpectToken(')', closing + ", instead found '");
      break;
    case TFunctionShape::kCast:
      node->SetArgument(0, ParseConcatenation(options));
      ExpectKeyword("AS", "AS" + firstArgument + ", instead found '");
      // The target type goes into the CAST node itself and its sizes into arguments 1 and 2:
      // CAST(x AS VARCHAR(20)) has x as argument 0 and the constant 20 as argument 1.
      ParseDataType(*node, options, false);
      ExpectToken(')', closing + "s, instead found '");
      break;
    case TFunctionShape::kTrim:
      if (TokenIs("LEADING")) {
        node->Code = kFnTrimLeading;
      } else if (TokenIs("TRAILING")) {
        node->Code = kFnTrimTrailing;
      } else if (!TokenIs("BOTH")) {
        SignalInsteadFound(
            "LEADING, TRAILING, or BOTH keyword expected after TRIM keyword, instead found '");
      }
      NextToken();
      node->SetArgument(0, ParsePrimary(options));
      ExpectKeyword("FROM",
                    "FROM keyword expected after second TRIM function argument, instead "
                    "found '");
      node->SetArgument(1, ParseConcatenation(options));
      ExpectToken(')', closing + "s, instead found '");
      break;
    case TFunctionShape::kExtract: {
      // After the loop, part is either the index of the matching word or the size of the table
      // when none matched.
      std::size_t part = 0;
      while (part < std::size(kExtractParts) && !TokenIs(kExtractParts[part])) ++part;
      if (part == std::size(kExtractParts)) {
        SignalInsteadFound(
            "YEAR, MONTH, WEEK, DAY, DAYOFWEEK, DAYOFYEAR, HOUR, MINUTE, or SECOND keyword "
            "expected after EXTRACT keyword, instead found '");
      }
      node->Code = static_cast<uint8_t>(kFnExtractYear + part);
      NextToken();
      ExpectKeyword("FROM",
                    "FROM keyword expected after second EXTRACT function argument, "
                    "instead found '");
      node->SetArgument(0, ParseConcatenation(options));
      ExpectToken(')', closing + "s, instead found '");
      break;
    }
    case TFunctionShape::kRound: {
      node->SetArgument(0, ParseConcatenation(options));
      const TExpToken& value = *node->Arguments[0];
      // The result takes type, size and decimals from the value to be rounded, so they can be
      // copied only after that argument has been parsed.
      node->EngineType = value.EngineType;
      node->SetValueSize(value.ValueSize());
      node->Decimals = value.Decimals;
      if (TokenIs("TO")) {
        NextToken();
        node->SetArgument(1, ParsePrimary(options));
      }
      ExpectToken(')', closing + "s, instead found '");
      break;
    }
    case TFunctionShape::kIf: {
      // IF's condition may use the extended predicates whatever the clause allows.
      const uint8_t conditionOptions =
          syntax.Code == kFnIf ? static_cast<uint8_t>(options | kParseExtendedPredicates) : options;
      // The condition is the one argument that may hold AND, OR and comparisons without
      // parentheses. In IF(x IN (1, 2), a, b) the comma inside the list is consumed by ParseIn, so
      // the test below sees the one after the condition.
      node->SetArgument(0, ParseExpression(conditionOptions));
      if (!TokenIs("THEN") && kind_ != ',') {
        SignalInsteadFound("THEN keyword or comma expected after first " + name +
                           " function argument, instead found '");
      }
      NextToken();
      // The branches go back to the caller's own options; the wider ones are for the condition
      // alone.
      node->SetArgument(1, ParseConcatenation(options));
      if (!TokenIs("ELSE") && kind_ != ',') {
        SignalInsteadFound("ELSE keyword or comma expected after second " + name +
                           " function argument, instead found '");
      }
      NextToken();
      node->SetArgument(2, ParseConcatenation(options));
      ExpectToken(')', closing + "s, instead found '");
      break;
    }
    case TFunctionShape::kCoalesce: {
      // One argument is enough, and each further comma adds another.
      for (std::size_t i = 0;; ++i) {
        node->SetArgument(i, ParseConcatenation(options));
        if (kind_ != ',') break;
        NextToken();
      }
      ExpectToken(')',
                  "Expected right parentheses after COALESCE expression arguments, instead "
                  "found '");
      break;
    }
  }
  return node;
}

// Data types ---------------------------------------------------------------------------------

void TExpressionParser::ParseDataType(TExpToken& node, uint8_t options, bool quiet) {
  // On a match the keyword is skipped and its sizes are read. Without one, a quiet call leaves
  // both the node and the current token as they were, so the caller can go on with the same token.
  for (const TDataTypeSyntax& syntax : kDataTypes) {
    if (!TokenIs(syntax.Keyword)) continue;
    node.EngineType = syntax.Type;
    node.SubType = syntax.SubType;
    NextToken();
    ParseDataTypeArguments(node, syntax, options);
    return;
  }
  if (!quiet) SignalInsteadFound("SQL data type keyword expected, instead found '");
}

void TExpressionParser::ParseDataTypeArguments(TExpToken& node, const TDataTypeSyntax& syntax,
                                               uint8_t options) {
  const std::string name(syntax.Keyword);
  const std::string closing =
      "Right parentheses expected after " + name + " data type arguments, instead found '";
  switch (syntax.Arguments) {
    // A "(" after such a type is not touched here and is left for the caller to judge.
    case TTypeArguments::kNone:
      return;
    case TTypeArguments::kRequiredLength:
      ExpectToken('(', "Left parentheses expected after " + name + " data type, instead found '");
      // Sizes are kept as nodes in arguments 1 and 2, because argument 0 is the value in a CAST.
      node.SetArgument(1, ParsePrimary(options));
      ExpectToken(')', closing);
      return;
    case TTypeArguments::kOptionalPair:
    case TTypeArguments::kBlobPair: {
      // DECIMAL, DECIMAL(10) and DECIMAL(10, 2) are all accepted and give no size, argument 1, or
      // arguments 1 and 2.
      if (kind_ != '(') return;
      NextToken();
      // With arguments, BLOB no longer means the binary subtype that the table has just set.
      if (syntax.Arguments == TTypeArguments::kBlobPair) node.SubType = 0;
      node.SetArgument(1, ParsePrimary(options));
      const std::string comma = "Comma expected after first " + name + " argument, instead found '";
      if (kind_ == ',') {
        NextToken();
        node.SetArgument(2, ParsePrimary(options));
      } else if (kind_ != ')' || syntax.Arguments == TTypeArguments::kBlobPair) {
        SignalInsteadFound(comma);
      }
      ExpectToken(')', closing);
      return;
    }
  }
}

}  // namespace tuvaro::engine
