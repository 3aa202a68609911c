#pragma once

// The pages of one index's cache by page number.

#include "engine/storage/index_page.h"
#include "engine/storage/numbered_table.h"

namespace tuvaro::engine {

using TPageTable = TNumberedTable<TPage>;

}  // namespace tuvaro::engine
