/*
 * Builds a filter around its tree or callback, with a pooled bitmap, and gives a callback's named
 * fields the column-node form Reads() returns.
 */
#include "engine/cursors/filter.h"

#include <utility>

namespace tuvaro::engine {
namespace {

// Numbers {3, 7} give column 3 as argument 0 and column 7 as argument 1; duplicates stay.
TExpTokenPtr ColumnsNamed(const std::vector<uint16_t>& numbers) {
  TExpTokenPtr root = NewExpToken();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    TExpTokenPtr column = NewExpToken();
    column->Class = kClassColumn;
    column->FieldNumber = numbers[i];
    root->SetArgument(i, std::move(column));
  }
  return root;
}

}  // namespace

TFilter::TFilter(TFilterCallback callback, TExpTokenPtr tree, const TFilterOptions& options)
    : callback_(std::move(callback)),
      tree_(std::move(tree)),
      options_(options),
      bitmap_(NewRecordsBitmap()) {
  // Otherwise readColumns_ stays null, and Reads() returns nullptr for a callback filter.
  if (!tree_ && options_.ReadsStoredImage && !options_.ReadFields.empty()) {
    readColumns_ = ColumnsNamed(options_.ReadFields);
  }
}

TFilter::~TFilter() { ReleaseRecordsBitmap(bitmap_); }

// Leaves readColumns_ alone: Reads() prefers the tree whenever one is set.
void TFilter::SetExpression(TExpTokenPtr tree) { tree_ = std::move(tree); }

}  // namespace tuvaro::engine
