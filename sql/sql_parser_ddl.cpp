// CREATE TABLE, ALTER TABLE, DROP TABLE, CREATE INDEX and DROP INDEX: column definitions and their
// options, primary keys, index options, the text index and the table options.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/expressions/expression_parser.h"
#include "sql/data_query.h"
#include "sql/query_statement.h"

namespace tuvaro::sql {
namespace {

// Words that end the column list of CREATE TABLE: a primary key clause or a table option.
constexpr std::string_view kColumnListEnds[] = {
    "CONSTRAINT", "PRIMARY", "UNIQUE",      "ASC",  "ASCENDING", "DESC",      "DESCENDING",
    "NOCASE",     "TEXT",    "DESCRIPTION", "BLOB", "LANGUAGE",  "ENCRYPTED", "USER"};
// The words here must also stand in kColumnListEnds. ParseCreateTable stops its column loop on
// that list and then asks AtPrimaryKeyClause, which uses this one. A word found only here would be
// read as a column's name, and a word missing here would end the columns but open no key clause.
constexpr std::string_view kPrimaryKeyStarts[] = {"CONSTRAINT", "PRIMARY", "UNIQUE",     "ASC",
                                                  "ASCENDING",  "DESC",    "DESCENDING", "NOCASE"};
// Words after a REDEFINE column that are options, not the column's new name.
constexpr std::string_view kColumnOptionWords[] = {
    "AT", "DESCRIPTION", "NOT", "DEFAULT", "MIN", "MINIMUM", "MAX", "MAXIMUM", "CHARCASE"};

// Both texts are prefixes that end in an open quote, to be followed by the token that was found.
// The primary key clause and CREATE INDEX share them, while the text index passes its own wording.
constexpr std::string_view kLeftParenthesisMissing = "Left parentheses expected, instead found '";
constexpr std::string_view kRightParenthesisMissing = "Right parentheses expected, instead found '";

}  // namespace

// Shared parts -----------------------------------------------------------------------------

void TDataQuery::ParseDdlTableName(std::string_view missingNameMessage) {
  RequireSymbol(missingNameMessage);
  // The name is the return value, and whether the table is in memory comes back through the second
  // argument.
  TargetTable = ParseTableName(missingNameMessage, TargetInMemory);
}

// Without IF nothing is consumed and the flag stays as it was, so callers need no test of their
// own. Once IF is seen, both further words are compulsory: CREATE TABLE IF (A ...) fails at the
// parenthesis, where NOT is expected.
void TDataQuery::ParseIfNotExists() {
  if (!Parser().TokenIs("IF")) return;
  NextToken();
  ExpectKeyword("NOT", "NOT keyword expected after IF keyword, instead found '");
  ExpectKeyword("EXISTS", "EXISTS keyword expected after NOT keyword, instead found '");
  IfNotExists = true;
}

// Works like ParseIfNotExists, but for the DROP statements and with EXISTS directly after IF.
void TDataQuery::ParseIfExists() {
  if (!Parser().TokenIs("IF")) return;
  NextToken();
  ExpectKeyword("EXISTS", "EXISTS keyword expected after IF keyword, instead found '");
  IfExists = true;
}

// Expects the option's keyword as the current token, steps over it and returns the text that
// follows. The flag is what tells an option given with an empty text from one left out.
std::string TDataQuery::ParseColumnText(bool& given) {
  NextToken();
  given = true;
  return ReadTokenText();
}

// Each option is tested once, in this fixed order. NOT NULL DEFAULT 0 is read in full, but in
// DEFAULT 0 NOT NULL the word NOT is passed before it appears and stays unread. CREATE TABLE then
// fails on it, because it expects the closing parenthesis there.
void TDataQuery::ParseColumnOptions(TCreateField& field, bool alter) {
  engine::TExpressionParser& parser = Parser();
  if (alter && parser.TokenIs("AT")) {
    NextToken();
    // A minus sign is read, so that ALTER TABLE can refuse the negative position by name.
    const bool negative = parser.TokenKindIs('-');
    if (negative) NextToken();
    const int32_t position =
        ReadInteger("Integer value expected after AT keyword, instead found '", UINT16_MAX);
    // AT 3 stores 3 and AT -3 stores -3. The limit applies to the number without its sign, so the
    // negation cannot overflow.
    field.Position = negative ? -position : position;
  }
  if (parser.TokenIs("DESCRIPTION")) field.Description = ParseColumnText(field.DescriptionGiven);
  if (parser.TokenIs("NOT")) {
    NextToken();
    ExpectKeyword("NULL", "NULL keyword expected after NOT keyword, instead found '");
    // Two flags are set so that a column that may not be null can be told from one where the
    // clause was simply not written.
    field.Required = true;
    field.RequiredGiven = true;
  }
  if (parser.TokenIs("DEFAULT")) field.Default = ParseColumnText(field.DefaultGiven);
  if (parser.TokenIs("MIN") || parser.TokenIs("MINIMUM")) {
    field.Minimum = ParseColumnText(field.MinimumGiven);
  }
  if (parser.TokenIs("MAX") || parser.TokenIs("MAXIMUM")) {
    field.Maximum = ParseColumnText(field.MaximumGiven);
  }
  // The three branches only choose the value and leave their word as the current token, so the one
  // NextToken below serves them all.
  if (parser.TokenIs("CHARCASE")) {
    NextToken();
    if (parser.TokenIs("UPPER")) {
      field.CharacterCase = kCaseUpper;
    } else if (parser.TokenIs("LOWER")) {
      field.CharacterCase = kCaseLower;
    } else if (parser.TokenIs("NOCHANGE")) {
      field.CharacterCase = kCaseNoChange;
    } else {
      SignalInsteadFound(
          "UPPER, LOWER, or NOCHANGE keyword expected after CHARCASE keyword, instead found '");
    }
    NextToken();
    field.CharacterCaseGiven = true;
  }
}

// Looks at the current token without consuming it, so ParsePrimaryKeyClause still finds the
// clause's first word.
bool TDataQuery::AtPrimaryKeyClause() const { return TokenIsOneOf(kPrimaryKeyStarts); }

// The index options come before the words PRIMARY KEY, which is why UNIQUE or DESC can open the
// clause. CONSTRAINT PK UNIQUE DESC PRIMARY KEY (A, B) COMPRESS FULL sets Unique and Descending,
// adds two column tokens and sets kCompressFull.
void TDataQuery::ParsePrimaryKeyClause(TCreateIndex& index) {
  if (Parser().TokenIs("CONSTRAINT")) {
    NextToken();
    NextToken();  // the constraint's name, not kept
  }
  ParseIndexOptions(index);
  ExpectKeyword("PRIMARY", "PRIMARY keyword expected, instead found '");
  ExpectKeyword("KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
  ParseIndexColumns(index, kLeftParenthesisMissing, kRightParenthesisMissing);
  ParseCompression(index);
}

// Shared by the primary key clause and CREATE INDEX. The order is UNIQUE, then the direction, then
// NOCASE, each optional. In NOCASE UNIQUE INDEX the word UNIQUE is left over, and the caller fails
// on it because it expects INDEX.
void TDataQuery::ParseIndexOptions(TCreateIndex& index) {
  engine::TExpressionParser& parser = Parser();
  if (parser.TokenIs("UNIQUE")) {
    index.Unique = true;
    NextToken();
  }
  // Ascending order has no flag of its own: the word is consumed and Descending keeps its value.
  if (parser.TokenIs("ASC") || parser.TokenIs("ASCENDING")) {
    NextToken();
  } else if (parser.TokenIs("DESC") || parser.TokenIs("DESCENDING")) {
    index.Descending = true;
    NextToken();
  }
  if (parser.TokenIs("NOCASE")) {
    index.NoCase = true;
    NextToken();
  }
}

// Reads one or more columns between parentheses and keeps them in the order written, so (A, B)
// adds the token for A before the one for B. The caller supplies the messages because the clause
// around the list differs.
void TDataQuery::ParseIndexColumns(TCreateIndex& index, std::string_view leftMessage,
                                   std::string_view rightMessage) {
  ExpectCharacter('(', leftMessage);
  for (;;) {
    index.ColumnTokens.push_back(ParseIndexColumn(index));
    if (!Parser().TokenKindIs(',')) break;
    NextToken();
  }
  ExpectCharacter(')', rightMessage);
}

// Without COMPRESS the index keeps the compression it was created with. COMPRESS NONE, in
// contrast, sets kCompressNone explicitly.
void TDataQuery::ParseCompression(TCreateIndex& index) {
  engine::TExpressionParser& parser = Parser();
  if (!parser.TokenIs("COMPRESS")) return;
  NextToken();
  if (parser.TokenIs("FULL")) {
    index.Compression = kCompressFull;
  } else if (parser.TokenIs("DUPBYTE")) {
    index.Compression = kCompressDuplicateBytes;
  } else if (parser.TokenIs("TRAILBYTE")) {
    index.Compression = kCompressTrailingBytes;
  } else if (parser.TokenIs("NONE")) {
    index.Compression = kCompressNone;
  } else {
    SignalInsteadFound(
        "FULL, DUPBYTE, TRAILBYTE, or NONE keyword expected after COMPRESS keyword, instead "
        "found '");
  }
  NextToken();
}

// Table options ----------------------------------------------------------------------------

void TDataQuery::ParseCreateTableOptions() {
  // Each of these methods returns at once when its first word is not the current token, so all can
  // be called without a test. The order of the calls is therefore the grammar: an option written
  // too early leaves the later ones unread, and the caller's next check fails on them.
  ParseTextIndex();
  ParseDescription();
  ParseBlobBlockSize();
  ParseLanguage();
  ParseEncryption();
  // MAJOR and MINOR may come in either order.
  ParseUserVersion();
  // The second call does nothing when only one number is given. USER MINOR VERSION 3 USER MAJOR
  // VERSION 2 sets the minor version in the first call and the major version in the second.
  ParseUserVersion();
  ParseLastAutoInc();
}

// Accepts what CREATE TABLE accepts and, after all of that, NOBACKUP.
void TDataQuery::ParseAlterTableOptions() {
  ParseCreateTableOptions();
  ParseNoBackup();
}

// Reads the columns, then the stop words, the space characters and the include characters. The
// last three are optional but must keep that order.
void TDataQuery::ParseTextIndex() {
  engine::TExpressionParser& parser = Parser();
  if (!parser.TokenIs("TEXT")) return;
  NextToken();
  // The text index has its own member and is not added to IndexDefinitions. It takes no UNIQUE,
  // direction, NOCASE or COMPRESS, as only the column list is shared with the other indexes.
  TextIndex = std::make_unique<TCreateIndex>(*this);
  ExpectKeyword("INDEX", "INDEX keyword expected after TEXT keyword, instead found '");
  ParseIndexColumns(*TextIndex,
                    "Left parentheses expected after TEXTINDEX keyword, instead found '",
                    "Right parentheses expected after TEXT INDEX clause, instead found '");
  if (parser.TokenIs("STOP")) {
    NextToken();
    ExpectKeyword("WORDS", "WORDS keyword expected after STOP keyword, instead found '");
    ParseStopWords();
  }
  if (parser.TokenIs("SPACE")) {
    NextToken();
    ExpectKeyword("CHARS", "CHARS keyword expected after SPACE keyword, instead found '");
    SpaceCharacters = ParseCharacterSet();
  }
  if (parser.TokenIs("INCLUDE")) {
    NextToken();
    ExpectKeyword("CHARS", "CHARS keyword expected after INCLUDE keyword, instead found '");
    IncludeCharacters = ParseCharacterSet();
  }
}

// This is the table's description; a column's is read by ParseColumnOptions.
void TDataQuery::ParseDescription() {
  if (!Parser().TokenIs("DESCRIPTION")) return;
  NextToken();
  Description = ReadTokenText();
  DescriptionGiven = true;
}

void TDataQuery::ParseBlobBlockSize() {
  if (!Parser().TokenIs("BLOB")) return;
  NextToken();
  ExpectKeyword("BLOCK", "BLOCK keyword expected after BLOB keyword, instead found '");
  ExpectKeyword("SIZE", "SIZE keyword expected after BLOCK keyword, instead found '");
  // The cast loses nothing, since ReadInteger is given the largest 16-bit value as its limit.
  BlobBlockSize = static_cast<uint16_t>(
      ReadInteger("Integer value expected after SIZE keyword, instead found '", UINT16_MAX));
  BlobBlockSizeGiven = true;
}

void TDataQuery::ParseUserVersion() {
  engine::TExpressionParser& parser = Parser();
  if (!parser.TokenIs("USER")) return;
  NextToken();
  const bool major = parser.TokenIs("MAJOR");
  // The code below takes whatever is not MAJOR to be MINOR, so other words have to be stopped
  // here.
  if (!major && !parser.TokenIs("MINOR")) {
    SignalInsteadFound("MAJOR or MINOR keyword expected after USER keyword, instead found '");
  }
  NextToken();
  ExpectKeyword("VERSION", major ? "VERSION keyword expected after MAJOR keyword, instead found '"
                                 : "VERSION keyword expected after MINOR keyword, instead found '");
  const auto version = static_cast<uint16_t>(
      ReadInteger("Integer value expected after VERSION keyword, instead found '", UINT16_MAX));
  if (major) {
    UserMajorVersion = version;
    UserMajorVersionGiven = true;
  } else {
    UserMinorVersion = version;
    UserMinorVersionGiven = true;
  }
}

void TDataQuery::ParseLastAutoInc() {
  if (!Parser().TokenIs("LAST")) return;
  NextToken();
  // Only the two keywords are checked here; ParseNextAutoIncValue reads the value after them.
  ExpectKeyword("AUTOINC", "AUTOINC keyword expected after LAST keyword, instead found '");
  ParseNextAutoIncValue();
}

void TDataQuery::ParseNoBackup() {
  if (!Parser().TokenIs("NOBACKUP")) return;
  NextToken();
  NoBackup = true;
}

// Statements -------------------------------------------------------------------------------

void TDataQuery::ParseCreateTable() {
  engine::TExpressionParser& parser = Parser();
  // CREATE has already been consumed when this method starts, and TABLE is the current token.
  NextToken();  // TABLE
  ParseIfNotExists();
  ParseDdlTableName("Table name expected after CREATE TABLE keywords, instead found '");
  ExpectCharacter('(', "Left parentheses expected before list of table columns, instead found '");
  // The test runs before each definition, so after a comma the next word decides between another
  // column and the clauses that follow the columns.
  while (!TokenIsOneOf(kColumnListEnds) && !parser.TokenKindIs(')')) {
    // The list holds pointers, so this reference stays valid when the list grows.
    TCreateField& field = *ColumnDefinitions.emplace_back(std::make_unique<TCreateField>(*this));
    ParseColumnDefinition(field, true);
    // The column's options are tried before the table's. In A INTEGER DESCRIPTION 'x' the text
    // belongs to column A, while in A INTEGER, DESCRIPTION 'x' the comma ends the column and the
    // text describes the table.
    ParseColumnOptions(field, false);
    // A missing comma also ends the columns, so the key clause or a table option can follow the
    // last column directly.
    if (!parser.TokenKindIs(',')) break;
    NextToken();
  }
  if (AtPrimaryKeyClause()) {
    ParsePrimaryKeyClause(*IndexDefinitions.emplace_back(std::make_unique<TCreateIndex>(*this)));
  }
  ParseCreateTableOptions();
  // The table options stand inside the parentheses, which is why the closing one is expected only
  // now.
  ExpectCharacter(')', "Right parentheses expected after CREATE TABLE statement, instead found '");
  ParseEndOfStatement();
}

// Tells REDEFINE A B from REDEFINE A MIN 1. B is taken as a new name, while MIN is an option word
// and is left for ParseColumnOptions. A comma or semicolon means that the item ends without a new
// name. Nothing is consumed.
bool TDataQuery::StartsNewColumnName() const {
  const engine::TExpressionParser& parser = Parser();
  return !parser.GetTokenText().empty() && !TokenIsOneOf(kColumnOptionWords) &&
         !parser.TokenKindIs(';') && !parser.TokenKindIs(',');
}

// ParseAlterTable calls this only on ADD, REDEFINE or DROP. DROP is dealt with first and returns,
// so below it a word that is not ADD must be REDEFINE. Each item adds one entry, either to
// IndexDefinitions for the primary key or to ColumnDefinitions, with one of Add, Redefine and Drop
// set on it.
void TDataQuery::ParseAlterItem() {
  engine::TExpressionParser& parser = Parser();
  if (parser.TokenIs("DROP")) {
    NextToken();
    if (parser.TokenIs("CONSTRAINT") || parser.TokenIs("PRIMARY")) {
      if (parser.TokenIs("CONSTRAINT")) {
        NextToken();
        NextToken();  // the constraint's name, not kept
      }
      // Dropping the key needs no column list, so the entry carries only the Drop mark.
      IndexDefinitions.emplace_back(std::make_unique<TCreateIndex>(*this))->Drop = true;
      ExpectKeyword("PRIMARY", "PRIMARY keyword expected, instead found '");
      ExpectKeyword("KEY", "KEY keyword expected after PRIMARY keyword, instead found '");
      return;
    }
    if (parser.TokenIs("COLUMN")) NextToken();
    TCreateField& field = *ColumnDefinitions.emplace_back(std::make_unique<TCreateField>(*this));
    field.Drop = true;
    ParseColumnDefinition(field, false);
    return;
  }
  const bool add = parser.TokenIs("ADD");
  NextToken();
  // The key clause is tested before a column is assumed, or words such as PRIMARY and UNIQUE would
  // be read as column names.
  if (AtPrimaryKeyClause()) {
    TCreateIndex& index = *IndexDefinitions.emplace_back(std::make_unique<TCreateIndex>(*this));
    index.Add = add;
    index.Redefine = !add;
    ParsePrimaryKeyClause(index);
    return;
  }
  if (parser.TokenIs("COLUMN")) NextToken();
  TCreateField& field = *ColumnDefinitions.emplace_back(std::make_unique<TCreateField>(*this));
  field.Add = add;
  field.Redefine = !add;
  ParseColumnDefinition(field, add);
  // REDEFINE old new [type]: the second definition gives the new name and type.
  if (!add && StartsNewColumnName()) ParseColumnDefinition(field, false);
  // Passing true admits AT, which CREATE TABLE does not read.
  ParseColumnOptions(field, true);
}

void TDataQuery::ParseAlterTable() {
  engine::TExpressionParser& parser = Parser();
  NextToken();  // TABLE
  ParseDdlTableName("Table name expected after ALTER TABLE keywords, instead found '");
  // The loop may run zero times: ALTER TABLE T DESCRIPTION 'x' goes straight to the table options.
  // Items need a comma between them, but no comma is needed before the options.
  while (parser.TokenIs("ADD") || parser.TokenIs("REDEFINE") || parser.TokenIs("DROP")) {
    ParseAlterItem();
    if (!parser.TokenKindIs(',')) break;
    NextToken();
  }
  ParseAlterTableOptions();
  ParseEndOfStatement();
}

void TDataQuery::ParseDropTable() {
  NextToken();  // TABLE
  ParseIfExists();
  ParseDdlTableName("Table name expected after DROP TABLE keywords, instead found '");
  ParseEndOfStatement();
}

void TDataQuery::ParseCreateIndex() {
  TCreateIndex& index = *IndexDefinitions.emplace_back(std::make_unique<TCreateIndex>(*this));
  // Unlike the other statements here, this one skips no word first: the current token may already
  // be UNIQUE, DESC or NOCASE, and INDEX is checked after them.
  ParseIndexOptions(index);
  ExpectKeyword("INDEX", "INDEX keyword expected, instead found '");
  ParseIfNotExists();
  RequireSymbol("Index name expected after INDEX keyword, instead found '");
  index.IndexName = ReadTokenText();
  ExpectKeyword("ON", "ON keyword expected after index name, instead found '");
  ParseDdlTableName("Table name expected after ON keyword, instead found '");
  ParseIndexColumns(index, kLeftParenthesisMissing, kRightParenthesisMissing);
  ParseCompression(index);
  ParseEndOfStatement();
}

// Accepts a table and index name with an optional word and backslash in front. For
// Sales\Orders.ByDate the first name holds only Sales. The backslash then leads to a second name,
// and the result is TargetTable Sales\Orders with IndexName ByDate.
void TDataQuery::ParseDropIndex() {
  constexpr std::string_view kMissing =
      "Table name expected after DROP INDEX keywords, instead found '";
  engine::TExpressionParser& parser = Parser();
  NextToken();  // INDEX
  ParseIfExists();
  RequireSymbol(kMissing);
  if (parser.TokenIs("MEMORY")) {
    TargetInMemory = true;
    NextToken();
  }
  RequireSymbol(kMissing);
  const engine::TExpTokenPtr first = ParseIndexName();
  // These values are final only when no backslash follows; otherwise both are replaced below.
  TargetTable = first->TableName;
  IndexName = first->ColumnName;
  if (!parser.TokenKindIs('\\')) {
    ParseEndOfStatement();
    return;
  }
  NextToken();
  RequireSymbol(kMissing);
  const engine::TExpTokenPtr second = ParseIndexName();
  // A word without a dot is held as the column name, so that is used when the table name is empty.
  const std::string& firstWord = first->TableName.empty() ? first->ColumnName : first->TableName;
  TargetTable = firstWord + "\\" + second->TableName;
  IndexName = second->ColumnName;
  ParseEndOfStatement();
}

}  // namespace tuvaro::sql
