#pragma once

#include <string>

namespace tuvaro::engine {

// The process's private folder for temporary tables, index files and sort runs: made by
// platform::MakePrivateTempFolder on first use, so no other user can see or plant files in it.
// Returns the path with a trailing '/', or "" when it cannot be made. Thread-safe.
std::string EnginePrivateFolder();

// Removes the folder and what it holds, if it was made; the next EnginePrivateFolder makes a new
// one. Called at engine stop.
void RemoveEnginePrivateFolder();

}  // namespace tuvaro::engine
