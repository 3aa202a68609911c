#pragma once

#include <cstdint>
#include <string_view>

namespace tuvaro::engine {

// Points of a shared table's writing at which a test may hold its process, so that the order in
// which two processes compare and write the stored headers can be fixed: a writer that has taken
// its transaction lock and is about to compare the stored headers with its own, and a writer
// whose commit is in the files while it still holds its locks. Without a hook a step costs one
// load of a pointer.
enum class TTableStep : uint8_t { HeadersToCompare, CommitWritten };
using TTableStepHook = void (*)(TTableStep step, std::string_view table);
void SetTableStepHook(TTableStepHook hook);

}  // namespace tuvaro::engine
