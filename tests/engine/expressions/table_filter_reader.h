#pragma once

// Reads texts as a table's filter over the expression tests' table: parsed and typed as a cursor
// reads its filter text, string columns and bare booleans as a filter has them.

#include <gtest/gtest.h>

#include <string_view>
#include <utility>

#include "engine/base/engine_error.h"
#include "engine/expressions/column_resolver.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/type_checker.h"
#include "expression_test_table.h"

namespace tuvaro::engine::testing {

class TTableFilterReader {
 public:
  // Over the expression tests' table, or over `fields`.
  explicit TTableFilterReader(TFieldList fields = EvaluationFields())
      : fields_(std::move(fields)), resolver_(fields_) {
    parser_.ErrorCode = VDB_INVALIDFILTER;
    parser_.TableName = "Partners";
    parser_.ContextName = "filter expression";
  }

  // `text` parsed and typed as a table filter is.
  TExpTokenPtr Filter(std::string_view text) {
    TExpTokenPtr tree = Parse(text);
    CheckExpressionTypes(Settings(), nullptr, *tree);
    return tree;
  }
  // `text` parsed as a table filter is, whole, and not yet typed.
  TExpTokenPtr Parse(std::string_view text) {
    parser_.SetText(text);
    parser_.NextToken();
    TExpTokenPtr tree = parser_.ParseExpression(kFilterParseOptions);
    EXPECT_EQ(parser_.TokenKind(), kTokenEnd) << text;
    return tree;
  }
  // The type check of a table filter.
  TTypeCheckSettings Settings() {
    TTypeCheckSettings settings;
    settings.ErrorCode = VDB_INVALIDFILTER;
    settings.TableName = "Partners";
    settings.ContextName = "filter expression";
    settings.AllowStringColumns = true;
    settings.ConvertBareBooleans = true;
    settings.Resolver = &resolver_;
    return settings;
  }

 private:
  TFieldList fields_;
  TFilterColumnResolver resolver_;
  TExpressionParser parser_;
};

}  // namespace tuvaro::engine::testing
