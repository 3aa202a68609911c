#pragma once

// Type checking of parsed expression trees: resolves every column through the owner's resolver,
// gives every node its engine type, subtype, value size and decimals, rejects operand types an
// operator does not accept, and makes the few rewrites of the language (a string that names a
// column becomes that column; a bare boolean operand becomes a comparison with TRUE).

#include <cstdint>
#include <string_view>

#include "engine/expressions/column_resolver.h"
#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// How one clause is checked. The views must outlive the check.
struct TTypeCheckSettings {
  uint16_t ErrorCode = 0;  // 10051 for filters, 11949 for SQL
  std::string_view DatabaseName;
  std::string_view TableName;
  std::string_view ContextName;      // ends every message: "filter expression", "HAVING clause" ...
  bool AllowStringColumns = false;   // a string constant that names a column is that column
  bool ConvertBareBooleans = false;  // a boolean operand of NOT, AND, OR or the root means "= True"
  TColumnResolver* Resolver = nullptr;  // none: columns are taken as they are
};

// Checks the subtree at `node`, whose parent is `parent` (nullptr at the root), in place; the root
// node stays the same object even when it is rewritten. Raises EVDBEngineError with the settings'
// code, names and a message ending with the context name at the first failing check; the tree
// keeps the types set so far.
void CheckExpressionTypes(const TTypeCheckSettings& settings, TExpToken* parent, TExpToken& node);

// Completes a data type read by TExpressionParser::ParseDataType in `node` (CAST's node, or the
// SQL engine's column definition): value size, BCD scale and BLOB subtype from the size arguments
// in slots 1 and 2, with slot 0 as the value being cast, when present. Raises like
// CheckExpressionTypes.
void CheckCastArguments(uint16_t errorCode, std::string_view databaseName,
                        std::string_view tableName, TExpToken& node, std::string_view contextName);

}  // namespace tuvaro::engine
