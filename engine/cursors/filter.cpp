#include "engine/cursors/filter.h"

#include <utility>

namespace tuvaro::engine {

TFilter::TFilter(TFilterCallback callback, TExpTokenPtr tree, const TFilterOptions& options)
    : callback_(std::move(callback)),
      tree_(std::move(tree)),
      options_(options),
      bitmap_(NewRecordsBitmap()) {}

TFilter::~TFilter() { ReleaseRecordsBitmap(bitmap_); }

void TFilter::SetExpression(TExpTokenPtr tree) { tree_ = std::move(tree); }

}  // namespace tuvaro::engine
