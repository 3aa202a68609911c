/*
 * Hands an expression's error and its contexts to SignalEngineError, which must not return, since
 * the function here is declared noreturn.
 */
#include "engine/expressions/expression_error.h"

#include <utility>

#include "engine/base/engine_error.h"

namespace tuvaro::engine {

void SignalExpressionError(uint16_t errorCode, std::string_view databaseName,
                           std::string_view tableName, std::string message) {
  TEngineErrorTexts texts;
  texts.Database = databaseName;
  texts.Table = tableName;
  texts.Message = std::move(message);
  SignalEngineError(errorCode, std::move(texts));
}

}  // namespace tuvaro::engine
