#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tuvaro::engine {

// Raises the error of an expression (lexer, grammar or type checker) as EVDBEngineError with the
// caller's code (10051 for filters, 11949 for SQL), the database and table names as contexts and
// `message`, which already ends with the context name, as the message context.
[[noreturn]] void SignalExpressionError(uint16_t errorCode, std::string_view databaseName,
                                        std::string_view tableName, std::string message);

}  // namespace tuvaro::engine
