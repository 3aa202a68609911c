#pragma once

// One input through the whole expression pipeline, for the seeded fuzz test of the suite and the
// libFuzzer entry (tools/fuzz_expressions.sh). The bytes are taken as an expression text (parsed,
// typed, prepared and evaluated over a few records, as a table filter and as an SQL condition)
// and as a stream of the argument-list form (read, evaluated, written again). Engine errors are
// expected outcomes; a crash, a sanitizer report or a broken promise is a fault.

#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/field_types.h"
#include "engine/expressions/argument_normalization.h"
#include "engine/expressions/column_resolver.h"
#include "engine/expressions/expression_evaluator.h"
#include "engine/expressions/expression_parser.h"
#include "engine/expressions/expression_preparation.h"
#include "engine/expressions/expression_stream.h"
#include "engine/expressions/expression_tree.h"
#include "engine/expressions/type_checker.h"
#include "expression_test_host.h"
#include "expression_test_table.h"

namespace tuvaro::engine::testing {

// Columns of the evaluation table; sub-selects bound to their first result column.
class TFuzzResolver final : public TColumnResolver {
 public:
  explicit TFuzzResolver(const TFieldList& fields) : columns_(fields) {}

  bool ResolveColumn(TExpToken& column) override { return columns_.ResolveColumn(column); }
  int SubSelectColumnCount(const TExpToken& subSelect) override {
    return subSelect.SubQuery == nullptr ? 0 : static_cast<int>(subSelect.SubQuery->Columns.size());
  }
  bool ResolveSubSelectColumn(TExpToken& subSelect) override {
    TExpToken& column = *subSelect.SubQuery->Columns.front();
    if (column.Class != kClassColumn || !columns_.ResolveColumn(column)) return false;
    subSelect.FieldNumber = column.FieldNumber;
    subSelect.EngineType = column.EngineType;
    subSelect.SubType = column.SubType;
    subSelect.SetValueSize(column.ValueSize());
    subSelect.Decimals = column.Decimals;
    return true;
  }
  // Any reference will do: the host answers for every source table.
  void AddFunctionSourceTable(TExpToken& function, std::string_view) override {
    function.SourceTable = reinterpret_cast<sql::TSourceTable*>(this);
  }

 private:
  TFilterColumnResolver columns_;
};

class TFuzzHost final : public TEvaluationHost {
 public:
  void GetColumnValue(const void* record, const TExpToken& column, TExpToken& value) override {
    ReadTestColumn(record, column, value);
  }
  bool TextSearch(const TExpToken&, std::string_view search, std::string_view text) override {
    return text.find(search) != std::string_view::npos;
  }
  uint32_t TextOccurs(const TExpToken&, std::string_view search, std::string_view text) override {
    return static_cast<uint32_t>(SubstringOccurrences(search, text));
  }
  uint32_t LastAutoIncValue(const TExpToken&) override { return 4000000000u; }
  bool SubSelectHasMatch(const TExpToken& condition) override {
    return condition.Left != nullptr && !condition.Left->IsNull;
  }
};

// Values at the edges: the smallest and largest numbers, a NaN, an empty but not NULL text, a
// long memo with characters of several bytes, dates far from today.
inline TTestRecord EdgeRecord() {
  std::string memo;
  for (int i = 0; i < 200; ++i) memo += "m\xC3\xBCller % _ * ";
  return {
      TextCell(""),
      TextCell("\xE2\x82\xAC\xC3\xA9*%_"),
      CellOf(std::numeric_limits<double>::quiet_NaN()),
      CellOf(std::numeric_limits<int32_t>::max()),
      CellOf(std::numeric_limits<int16_t>::min()),
      CellOf(std::numeric_limits<int64_t>::min()),
      BcdCell(std::numeric_limits<int64_t>::max(), 4),
      CellOf(uint16_t{7}),
      CellOf(uint16_t{0}),
      CellOf(std::numeric_limits<int32_t>::max()),
      CellOf(int32_t{-1}),
      CellOf(1e300),
      TextCell(memo),
      TCell{{0xFF, 0, 0xFF, 0, 0xFF}, false},
      CellOf(std::numeric_limits<int32_t>::min()),
      CellOf(-0.0),
      TextCell("%"),
      TextCell("\xC3"),
      CellOf(std::numeric_limits<int32_t>::min()),
      CellOf(uint16_t{0}),
  };
}

inline TTestRecord NullRecord() { return TTestRecord(EvaluationFields().Fields().size()); }

class TExpressionFuzzer {
 public:
  TExpressionFuzzer()
      : fields_(EvaluationFields()),
        filterResolver_(fields_),
        sqlResolver_(fields_),
        sqlParser_(&statement_),
        records_{SmithRecord(), EdgeRecord(), NullRecord()} {
    filterParser_.ErrorCode = VDB_INVALIDFILTER;
    filterParser_.TableName = "Partners";
    filterParser_.ContextName = "filter expression";
    sqlParser_.ErrorCode = VDB_SQLPARSE;
    sqlParser_.ContextName = "WHERE or JOIN clause";
  }

  // "" when every promise held, else what broke.
  std::string Check(std::string_view bytes) {
    std::string broken = Guarded("filter", [&] { CheckText(bytes, true); });
    if (broken.empty()) broken = Guarded("SQL", [&] { CheckText(bytes, false); });
    if (broken.empty()) broken = Guarded("stream", [&] { CheckStream(bytes); });
    statement_.Parameters.clear();
    statement_.Queries.clear();
    return broken;
  }

 private:
  template <class Step>
  std::string Guarded(const char* what, Step step) {
    broken_.clear();
    try {
      step();
    } catch (const EVDBEngineError& error) {
      if (error.ErrorCode() != VDB_INVALIDFILTER && error.ErrorCode() != VDB_SQLPARSE) {
        return std::string(what) + ": engine error " + std::to_string(error.ErrorCode()) + " " +
               error.what();
      }
    } catch (const std::exception& error) {
      return std::string(what) + ": not an engine error: " + error.what();
    }
    return broken_.empty() ? std::string() : std::string(what) + ": " + broken_;
  }

  void Break(std::string what) {
    if (broken_.empty()) broken_ = std::move(what);
  }

  TTypeCheckSettings Settings(bool filter) {
    TTypeCheckSettings settings;
    settings.ErrorCode = filter ? VDB_INVALIDFILTER : VDB_SQLPARSE;
    settings.TableName = filter ? "Partners" : "";
    settings.ContextName = filter ? "filter expression" : "WHERE or JOIN clause";
    settings.AllowStringColumns = filter;
    settings.ConvertBareBooleans = filter;
    settings.Resolver = filter ? static_cast<TColumnResolver*>(&filterResolver_) : &sqlResolver_;
    return settings;
  }

  void CheckText(std::string_view text, bool filter) {
    TExpressionParser& parser = filter ? filterParser_ : sqlParser_;
    parser.SetText(text);
    parser.NextToken();
    TExpTokenPtr tree = parser.ParseExpression(filter ? kFilterParseOptions : 0x1F);
    CheckExpressionTypes(Settings(filter), nullptr, *tree);
    CheckStreamsOf(*tree);
    // Without partial compares and case rules the prepared tree means what the typed one does.
    const TExpTokenPtr exact = PrepareExpressionTree(*tree, Context(nullptr), {true, false});
    const TExpTokenPtr optioned = PrepareExpressionTree(*tree, Context(nullptr), {false, true});
    for (const TTestRecord& record : records_) {
      const std::string typed = PrintValue(*EvaluateExpression(*tree, Context(&record)));
      const std::string prepared = PrintValue(*EvaluateExpression(*exact, Context(&record)));
      if (typed != prepared) Break("typed " + typed + " but prepared " + prepared);
      EvaluateExpression(*optioned, Context(&record));
    }
  }

  void CheckStreamsOf(const TExpToken& tree) {
    std::vector<uint8_t> stream;
    SerializeExpressionTreeWithArgs(&tree, stream);
    TExpTokenPtr read;
    if (!DeserializeExpressionTree(stream, read)) Break("a written tree does not read back");
    TExpTokenPtr plain = CopyExpressionTree(tree);
    const TExpTokenPtr before = CopyExpressionTree(tree);
    if (NormalizeFunctionArguments(plain)) {
      SerializeExpressionTree(plain.get(), stream);
    } else if (!SameExpressionTrees(plain.get(), before.get())) {
      Break("a refused normalisation changed the tree");
    }
  }

  void CheckStream(std::string_view bytes) {
    TExpTokenPtr tree;
    const std::span<const uint8_t> stream(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size());
    if (!DeserializeExpressionTree(stream, tree) || tree == nullptr) return;
    std::vector<uint8_t> written;
    SerializeExpressionTreeWithArgs(tree.get(), written);
    TExpTokenPtr again;
    if (!DeserializeExpressionTree(written, again) ||
        !SameExpressionTrees(tree.get(), again.get())) {
      Break("a read tree does not read back the same");
    }
    CheckStreamsOf(*tree);
    // A tree from a stream was never typed: the evaluator must hold up all the same.
    for (const TTestRecord& record : records_) EvaluateExpression(*tree, Context(&record));
    const TExpTokenPtr prepared = PrepareExpressionTree(*tree, Context(nullptr), {});
    for (const TTestRecord& record : records_) EvaluateCondition(*prepared, Context(&record));
  }

  TEvaluationContext Context(const TTestRecord* record) { return {record, &host_, 0, 0}; }

  TFieldList fields_;
  TFilterColumnResolver filterResolver_;
  TFuzzResolver sqlResolver_;
  TTestStatement statement_;
  TExpressionParser filterParser_;
  TExpressionParser sqlParser_;
  TFuzzHost host_;
  std::vector<TTestRecord> records_;
  std::string broken_;
};

}  // namespace tuvaro::engine::testing
