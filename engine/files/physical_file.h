#pragma once

#include <cstdint>
#include <string>

#include "engine/files/abstract_file.h"

namespace tuvaro::engine {

// A disk file, opened once by the process (one descriptor) however many handles share it; each
// handle keeps its own position. Owned by the TFileList from the first open until the last handle
// closes.
//
// Other processes are kept out by open-file-description locks: the opener read-locks a sentinel
// byte (kShareSentinelOffset) for a shared open and write-locks it for an exclusive one, so the
// two kinds refuse each other; a descriptor opened read-only can only read-lock, which is enough
// because nothing can change such a file through it. Byte-range locks are checked against this
// process's lock list first and then taken as OFD locks (read locks on a read-only descriptor), so
// processes exclude each other and a killed process's locks are gone with it.
class TPhysicalFile final : public TAbstractFile {
 public:
  using TAbstractFile::TAbstractFile;
  ~TPhysicalFile() override;

  bool InMemory() const override { return false; }
  int OsDescriptor() const override { return osHandle_; }
  int64_t GetSize() override;
  int32_t CreateHandle() override;
  int32_t OpenHandle() override;
  // Closing the last handle closes the descriptor; a temporary file is then deleted.
  int32_t CloseHandle(int32_t handle) override;
  // Both refuse (-11013) while another process has the file open. Rename never replaces an
  // existing file.
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  int64_t Read(int32_t handle, void* buffer, int64_t count) override;
  int64_t Write(int32_t handle, const void* buffer, int64_t count) override;
  int64_t WriteVector(int32_t handle, const iovec* parts, int count) override;
  bool Flush() override;
  bool PrepareOverwrites(int64_t end) override;
  bool Overwrite(int64_t offset, const void* data, int64_t count) override;
  const uint8_t* MappedBytes(int64_t offset, int64_t count) override;
  bool MappingIntact() override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;

 private:
  // Opens the descriptor (read and write, falling back to read-only) and takes the share lock.
  int32_t OpenDescriptor();
  // Takes the share lock on the open descriptor, or closes it and fails with -11013.
  int32_t TakeShareLock();
  void CloseDescriptor();
  // A page of the mapping could not be had since it was made.
  bool MappingFaulted() const;
  void DropMapping();
  // -11013 when another process holds the file open, else 0 (also when it does not exist).
  int32_t CheckNotOpenElsewhere();

  int osHandle_ = -1;
  // The shared mapping overwrites go through, longer than the file so that it serves while the
  // file grows; its slot in the bus-error handler's list.
  uint8_t* mapping_ = nullptr;
  int64_t mappedLength_ = 0;
  int mappingSlot_ = -1;
  bool writable_ = false;
  // Set when the first handle opened the file as temporary; creating a file as temporary does
  // not mark it.
  bool deleteOnClose_ = false;
};

}  // namespace tuvaro::engine
