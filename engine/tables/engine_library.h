#pragma once

#include <memory>

#include "engine/tables/data_session.h"

namespace tuvaro::engine {

// Start and stop of the engine's process-wide services and of the default session. Called on the
// main thread during start-up and shutdown only.
//
// The other process-wide services (error context, pools, collation cache, languages) set
// themselves up on first use; the engine start owns the file registry and the private folder.

// Creates the file registry. StopEngineLibrary frees it, with every file object it holds (memory
// files included), and removes the private folder.
void StartEngineLibrary();
void StopEngineLibrary();

// Starts the library and creates the default session, once; later calls do nothing.
void InitializeEngine();
// Frees the default session and stops the library, when initialized.
void FinalizeEngine();
bool EngineInitialized();

// The default session; signals 10758 (VDB_NOTINITIALIZED) before InitializeEngine.
TDataSession& GetEngine();
// Replaces the default session; the engine takes ownership of `session` and gives back the old
// one, which the caller may keep or free.
std::unique_ptr<TDataSession> SetEngine(std::unique_ptr<TDataSession> session);

// A further session, owned by the caller.
std::unique_ptr<TDataSession> CreateDataSession(bool serverSide);

}  // namespace tuvaro::engine
