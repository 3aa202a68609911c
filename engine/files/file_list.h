#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base/critical_section.h"
#include "engine/files/abstract_file.h"

namespace tuvaro::engine {

// Receives the percentage done of a long operation.
using TProgressCallback = std::function<void(int percent)>;

// The process-wide registry of open files. Every opener of the same file shares one
// TAbstractFile, which the list owns: a disk file from its first open until its last handle
// closes, a memory file from its creation until it is deleted or the engine stops.
//
// A request names a disk file by any path: the list matches its canonical absolute path with
// exact case (leading and trailing blanks removed). A memory file is matched by its trimmed name
// with exact case. Every operation holds the list's lock for its whole run and may take a file's
// lock inside it, never the reverse. Results: a handle number (1 or more), 0 for success, or a
// negative engine error code (-11010 no such file or handle, -11013 the file is in use elsewhere,
// -9217/-9218 read or write failures of a copy, or a mapped OS error).
class TFileList {
 public:
  TFileList() = default;
  TFileList(const TFileList&) = delete;
  TFileList& operator=(const TFileList&) = delete;

  // Creates the file empty (an existing disk file is replaced) and opens it exclusively.
  int32_t CreateFile(std::string_view name, bool inMemory, bool temporary, TAbstractFile*& file);
  // Opens an existing file. An exclusive request needs the file alone, and a file opened
  // exclusively admits no one else.
  int32_t OpenFile(std::string_view name, bool inMemory, bool temporary, bool exclusive,
                   bool& readOnly, bool& readOnlyAttribute, TAbstractFile*& file);
  int32_t CloseFile(TAbstractFile* file, bool inMemory, int32_t handle);
  // Both refuse a file that has open handles. A rename never replaces an existing file.
  int32_t RenameFile(std::string_view name, bool inMemory, std::string_view newName);
  int32_t DeleteFile(std::string_view name, bool inMemory);
  // A registered file, or for disk files an existing file that is not a folder.
  bool FileExists(std::string_view name, bool inMemory);

  // Copies the whole source (an open file and handle) into a new destination file. With
  // `compress` each chunk of up to 65536 bytes becomes one complete zlib stream written directly
  // after the previous one, with nothing between them. `progress`,
  // when set, hears each percentage that advanced by at least `step` since the last report.
  int32_t CopyToFile(TAbstractFile* source, int32_t sourceHandle, bool destinationInMemory,
                     std::string_view destinationName, bool compress,
                     const TProgressCallback& progress, int step);
  // Copies a whole file (opened exclusively by name) over an open destination from its start and
  // cuts the destination at the end of the copied bytes.
  int32_t CopyFromFile(TAbstractFile* destination, int32_t destinationHandle, bool sourceInMemory,
                       std::string_view sourceName, bool compress,
                       const TProgressCallback& progress, int step);

  // Registered file objects (open disk files and all memory files).
  std::size_t Count();

 private:
  TAbstractFile* Find(const std::string& key, bool inMemory);
  TAbstractFile* Add(std::unique_ptr<TAbstractFile> file);
  void Remove(TAbstractFile* file);
  bool Contains(const TAbstractFile* file) const;

  TCriticalSection lock_;
  std::vector<std::unique_ptr<TAbstractFile>> files_;
};

// The registry's key of a name: the trimmed name of a memory file; for a disk file its absolute
// path with symbolic links and "." and ".." resolved as far as the path exists.
std::string RegistryFileName(std::string_view name, bool inMemory);

// The process's registry, created by StartEngineLibrary; nullptr while the engine is stopped.
TFileList* EngineFileList();
// Create and free the registry (freeing every file object in it). Used by engine start and stop.
void CreateEngineFileList();
void FreeEngineFileList();

// TFileList::FileExists of the process's registry; false while the engine is stopped.
bool EngineFileExists(std::string_view name, bool inMemory);

// A name in `directory` that no file has: the first five digits of the thread's identifier, a
// counter from 0 and `extension` ("/tmp/x/12345" "0" ".DAT").
std::string MakeUniqueFileName(std::string_view directory, std::string_view extension,
                               bool inMemory);

}  // namespace tuvaro::engine
