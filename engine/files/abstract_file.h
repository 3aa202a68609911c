#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/base/critical_section.h"

namespace tuvaro::engine {

// Origins of TAbstractFile::Seek.
enum TSeekOrigin : uint8_t {
  kSeekFromStart = 0,
  kSeekFromCurrent = 1,
  kSeekFromEnd = 2,  // the new position is the size plus the offset, for disk and memory files
};

// One distinct file of the process, shared by every TFileHandler that opens it; each opener gets
// its own handle number and position. The process-wide TFileList owns the objects. Every
// operation runs under the object's own critical section, which table files also take
// (TFileHandler::Lock) to keep a seek and the read or write after it together.
//
// Operations report failures as negative engine error codes (-11010, -11013, ...) or, for Read
// and Write, as -1; the OS error behind a failure is kept as the thread's last OS error.
class TAbstractFile {
 public:
  // `fileName` is the registry's key: the canonical path of a disk file, the trimmed name of a
  // memory file.
  explicit TAbstractFile(std::string fileName);
  virtual ~TAbstractFile() = default;
  TAbstractFile(const TAbstractFile&) = delete;
  TAbstractFile& operator=(const TAbstractFile&) = delete;

  virtual bool InMemory() const = 0;
  // The operating system's descriptor of a disk file while it is open; -1 otherwise.
  virtual int OsDescriptor() const { return -1; }

  // The size in bytes.
  virtual int64_t GetSize() = 0;
  // (Re)creates the file empty and adds the first handle; returns the handle number or -code.
  virtual int32_t CreateHandle() = 0;
  // Adds a handle to an existing file; returns the handle number or -code.
  virtual int32_t OpenHandle();
  // Removes the handle: 0, or -11010 when it is not open.
  virtual int32_t CloseHandle(int32_t handle);
  // Renames or deletes the file, which has no handles: 0 or -code.
  virtual int32_t Rename(const std::string& newName) = 0;
  virtual int32_t Delete() = 0;
  // Read or write at the handle's position and advance it: the byte count, or -1. Writing 0
  // bytes cuts the file at the position.
  virtual int64_t Read(int32_t handle, void* buffer, int64_t count) = 0;
  virtual int64_t Write(int32_t handle, const void* buffer, int64_t count) = 0;
  // Writes `count` buffers (each of at least one byte) back to back at the handle's position, as
  // one Write of their bytes would; the byte count, or -1.
  virtual int64_t WriteVector(int32_t handle, const iovec* parts, int count);
  virtual bool Flush() { return true; }
  // Asks the system to start writing the file through and returns without waiting; Flush still
  // waits for every byte. Nothing for a file the system does not hold.
  virtual void StartFlush() {}
  // Overwriting in place, for a commit that overwrites many scattered pieces of a file: a copy
  // each into a mapping of the file rather than a system call each. PrepareOverwrites tells
  // whether the bytes below `end` may be overwritten so (a disk file held alone by this process,
  // at least `end` bytes long with no hole below it). Overwrite copies `count` bytes to `offset`
  // below that end; false, with nothing or a part written, when it could not (the file cut short
  // by another program, a page that could not be read in), and the caller writes them again
  // with Write, which reports what went wrong.
  virtual bool PrepareOverwrites(int64_t /*end*/) { return false; }
  virtual bool Overwrite(int64_t /*offset*/, const void* /*data*/, int64_t /*count*/) {
    return false;
  }
  // The stored bytes at `offset` below the end PrepareOverwrites allowed, read in place through
  // its mapping; nullptr without one. They are sound only while MappingIntact holds after they
  // were read (a page that could not be read in reads as zeros).
  virtual const uint8_t* MappedBytes(int64_t /*offset*/, int64_t /*count*/) { return nullptr; }
  virtual bool MappingIntact() { return false; }
  // The new position, or -1 (an unknown handle, or a position below 0).
  int64_t Seek(int32_t handle, TSeekOrigin origin, int64_t offset);

  // Byte-range locks of this process: a range that overlaps any held range is refused, even for
  // the same opener; an unlock must name a held range exactly (offset and length).
  virtual bool LockRange(int64_t offset, int64_t length);
  virtual bool UnlockRange(int64_t offset, int64_t length);
  // Whether any lock of this process, or of another one, overlaps the range: one look, nothing
  // taken. True when it cannot be told.
  virtual bool RangeLocked(int64_t offset, int64_t length);

  TCriticalSection& CriticalSection() { return criticalSection_; }
  const std::string& FileName() const { return fileName_; }
  int HandleCount() const { return static_cast<int>(handles_.size()); }
  bool Exclusive() const { return exclusive_; }
  bool ReadOnly() const { return readOnly_; }
  bool ReadOnlyAttribute() const { return readOnlyAttribute_; }
  bool Temporary() const { return temporary_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  void SetTemporary(bool temporary) { temporary_ = temporary; }

 protected:
  struct THandleRecord {
    int32_t Handle;
    int64_t Position;
  };
  struct TLockRecord {
    int64_t Start;
    int64_t End;
    int64_t Length;
  };

  // The handle's record, or nullptr.
  THandleRecord* FindHandle(int32_t handle);
  int32_t AddHandle();
  void ClearHandles() { handles_.clear(); }
  void SetFileName(std::string fileName) { fileName_ = std::move(fileName); }
  // Records the range in the lock list when it overlaps none; false otherwise.
  bool AddLockRecord(int64_t offset, int64_t length);
  // Removes the exactly matching record; false when there is none.
  bool RemoveLockRecord(int64_t offset, int64_t length);
  // Some record of the lock list overlaps the range.
  bool OverlapsLockRecord(int64_t offset, int64_t length) const;

  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool temporary_ = false;

 private:
  TCriticalSection criticalSection_;
  std::string fileName_;
  std::vector<THandleRecord> handles_;
  std::vector<TLockRecord> locks_;
  int32_t lastHandle_ = 0;
};

}  // namespace tuvaro::engine
