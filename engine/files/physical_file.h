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
  void StartFlush() override;
  bool PrepareOverwrites(int64_t end) override;
  bool Overwrite(int64_t offset, const void* data, int64_t count) override;
  const uint8_t* MappedBytes(int64_t offset, int64_t count) override;
  bool MappingIntact() override;
  bool LockRange(int64_t offset, int64_t length) override;
  bool UnlockRange(int64_t offset, int64_t length) override;
  bool RangeLocked(int64_t offset, int64_t length) override;

 private:
  // Opens the descriptor (read and write, falling back to read-only) and takes the share lock.
  int32_t OpenDescriptor();
  // Takes the share lock on the open descriptor, or closes it and fails with -11013.
  int32_t TakeShareLock();
  void CloseDescriptor();
  // Nobody but this process can change the file: it is open exclusively and writable.
  bool HeldAlone() const;
  // The file's size: asked of the system, unless the file is held alone and its size known.
  int64_t StoredSize();
  // Keep the known size and the hole-free start up to date after a write of `count` bytes at
  // `offset` (`whole` when all were written) and after a cut at `end`.
  void NoteWritten(int64_t offset, int64_t count, bool whole);
  void NoteCut(int64_t end);
  void ForgetSize();
  // The first `end` bytes have no hole (asked of the system unless known).
  bool SolidBelow(int64_t end);
  // A page of the mapping could not be had since it was made.
  bool MappingFaulted() const;
  void DropMapping();
  // Drops the mapping when a page of it could not be had; true when it did.
  bool DropFaultedMapping();
  // -11013 when another process holds the file open, else 0 (also when it does not exist).
  int32_t CheckNotOpenElsewhere();

  int osHandle_ = -1;
  // The shared mapping overwrites go through, longer than the file so that it serves while the
  // file grows; its slot in the bus-error handler's list.
  uint8_t* mapping_ = nullptr;
  int64_t mappedLength_ = 0;
  int mappingSlot_ = -1;
  bool writable_ = false;
  // While the file is held alone, its writes are the only change to its size and holes: the size
  // once asked (-1 until then) and the length of its start known to have no hole are kept, which
  // spares a commit's size and hole checks their system calls.
  int64_t knownSize_ = -1;
  int64_t solidEnd_ = 0;
  // Set when the first handle opened the file as temporary; creating a file as temporary does
  // not mark it.
  bool deleteOnClose_ = false;
};

}  // namespace tuvaro::engine
