/*
 * Keeps one process-wide default session and an initialized flag, both unlocked, which start and
 * stop set and clear around the file registry's lifetime.
 */
#include "engine/tables/engine_library.h"

#include <utility>

#include "engine/base/engine_error.h"
#include "engine/files/file_list.h"
#include "engine/files/private_folder.h"

namespace tuvaro::engine {
namespace {

bool initialized = false;
std::unique_ptr<TDataSession> defaultSession;

}  // namespace

void StartEngineLibrary() { CreateEngineFileList(); }

void StopEngineLibrary() {
  FreeEngineFileList();
  RemoveEnginePrivateFolder();
}

void InitializeEngine() {
  if (initialized) return;
  initialized = true;
  StartEngineLibrary();
  defaultSession = CreateDataSession(false);
}

void FinalizeEngine() {
  if (!initialized) return;
  // The session goes before the library stops, so its destructor still runs with the file registry
  // in place.
  defaultSession.reset();
  StopEngineLibrary();
  initialized = false;
}

bool EngineInitialized() { return initialized; }

TDataSession& GetEngine() {
  // SetEngine can leave a null session while the flag is true, so both are tested.
  if (!initialized || !defaultSession) SignalEngineError(VDB_NOTINITIALIZED);
  return *defaultSession;
}

std::unique_ptr<TDataSession> SetEngine(std::unique_ptr<TDataSession> session) {
  // A caller that ignores the result destroys the old session at once.
  return std::exchange(defaultSession, std::move(session));
}

std::unique_ptr<TDataSession> CreateDataSession(bool serverSide) {
  return std::make_unique<TDataSession>(serverSide);
}

}  // namespace tuvaro::engine
