#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/files/abstract_file.h"
#include "engine/files/file_list.h"

namespace tuvaro::engine {

class TFileHandler;

// Takes the writes of table files while a commit gathers them, so that they reach the files only
// once they are safe in the commit's side file. Reads and sizes of a file whose writes it holds
// answer as if the writes had been made. Used on the table's session thread.
class TWriteCapture {
 public:
  virtual ~TWriteCapture() = default;
  // Keeps `count` bytes for `offset` of `file`; a count of 0 keeps a cut of the file there.
  virtual void CaptureWrite(const TFileHandler& file, int64_t offset, const void* data,
                            int64_t count) = 0;
  // Keeps room for `count` (> 0) bytes for `offset` of `file` and returns it, for the caller to
  // fill before its next call here.
  virtual uint8_t* ReserveWrite(const TFileHandler& file, int64_t offset, int64_t count) = 0;
  // The file asked to be written through; done after the gathered writes reach it.
  virtual void CaptureFlush(const TFileHandler& file) = 0;
  // Lays the kept bytes of `file` over `buffer`, which holds the `got` bytes the file gave for
  // `count` bytes at `offset`; returns how many bytes of the buffer are now valid.
  virtual int64_t OverlayRead(const TFileHandler& file, int64_t offset, void* buffer, int64_t count,
                              int64_t got) const = 0;
  // The end of the last byte kept for `file`, 0 when none.
  virtual int64_t CapturedEnd(const TFileHandler& file) const = 0;
};

// Told before a file's stored bytes change outside a capture (a write, a cut, a copy over it, a
// rename or delete) and before it closes, so that a commit whose writes the file holds but the
// disk may not can make them durable first. Used on the table's session thread.
class TWriteGuard {
 public:
  virtual ~TWriteGuard() = default;
  virtual void BeforeDirectChange(TFileHandler& file) = 0;
};

// One table file as its table sees it: a name, a kind (disk or memory) and, while open, a handle
// on the shared TAbstractFile of the process's TFileList. Base of the data, index and BLOB files.
// Owned by its table; used by one thread at a time (its session's). Every failure is signalled as
// EVDBEngineError with the file name as the error's table text.
//
// The position belongs to the handle, but a seek and the read or write after it must still be
// bracketed by Lock and Unlock (or a TFileHandler::TScopedLock), so that other openers of the
// same file in the process do not interleave with them.
class TFileHandler {
 public:
  TFileHandler() = default;
  virtual ~TFileHandler();
  TFileHandler(const TFileHandler&) = delete;
  TFileHandler& operator=(const TFileHandler&) = delete;

  // Opens the existing file (nothing when already open): 11010 when it does not exist, 11013
  // when it is in use in a way the request excludes. A disk file that cannot be written is opened
  // read-only (ReadOnly set; writes then fail with 9218).
  virtual void Open();
  // Gives the handle back (after engine stop there is nothing left to close).
  virtual void Close();
  // Creates the file empty and opens it exclusively; an existing disk file is replaced, unless
  // another opener holds it (11013).
  virtual void CreateFile();
  // By name; refused (11013) while the file is open anywhere. RenameFile never replaces an
  // existing file and sets FileName on success.
  virtual void DeleteFile();
  virtual void RenameFile(std::string_view newName);
  // Copies this open file into a new file, or a file over this open one (see TFileList). Nothing
  // happens unless the handler is open.
  virtual void CopyToFile(std::string_view destinationName, bool compress,
                          const TProgressCallback& progress, int step);
  virtual void CopyFromFile(std::string_view sourceName, bool compress,
                            const TProgressCallback& progress, int step);
  // Reads at the handle's position and returns the bytes read; fewer than `count` without
  // `allowShort`, or no open file, signals 9217.
  virtual int64_t Read(void* buffer, int64_t count, bool allowShort);
  // Writes all `count` bytes at the position, else 9218. A count of 0 cuts the file there.
  virtual void Write(const void* buffer, int64_t count);
  // Read and Write at `offset`, seeking and transferring under the shared file's lock so that no
  // other handle of the file moves the position in between. WriteAt with a count of 0 cuts the
  // file at `offset`.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count, bool allowShort);
  void WriteAt(int64_t offset, const void* buffer, int64_t count);
  // Writes the `count` buffers back to back from `offset` with one call where the system allows,
  // else 9218. Each buffer holds at least one byte.
  void WriteVectorAt(int64_t offset, const iovec* parts, int count);
  // Overwriting many scattered pieces of the file below `end`, each with a copy into a mapping of
  // it rather than a system call (TAbstractFile::PrepareOverwrites); never while a capture takes
  // the writes. Overwrite false: nothing or a part written, and the caller writes the bytes with
  // WriteAt.
  bool PrepareOverwrites(int64_t end) {
    return capture_ == nullptr && file_ != nullptr && file_->PrepareOverwrites(end);
  }
  bool Overwrite(int64_t offset, const void* data, int64_t count);
  // The stored bytes at `offset` in place, through the mapping PrepareOverwrites made; nullptr
  // without one or while a capture takes the writes. Sound only while MappingIntact holds after
  // they were read.
  const uint8_t* MappedBytes(int64_t offset, int64_t count) {
    return capture_ == nullptr && file_ != nullptr ? file_->MappedBytes(offset, count) : nullptr;
  }
  bool MappingIntact() { return file_ != nullptr && file_->MappingIntact(); }
  // While a capture takes the writes: room for `count` (> 0) bytes at `offset`, which count as
  // written once filled (before the next write), so that a caller may build them in place.
  // Otherwise nullptr, and the caller writes with WriteAt.
  uint8_t* CapturedWriteAt(int64_t offset, int64_t count) {
    return capture_ != nullptr ? capture_->ReserveWrite(*this, offset, count) : nullptr;
  }
  // Asks the system to write the file through; 9218 when that fails. Nothing without a file.
  virtual void Flush();
  // Asks the system to start writing the file through, without waiting for it: files flushed
  // together reach the disk side by side when each one's Flush follows all of these. Nothing
  // while a capture takes the writes.
  void StartFlush() {
    if (capture_ == nullptr && file_ != nullptr) file_->StartFlush();
  }
  // While set, WriteAt and Flush go to `capture` instead of the file, and ReadAt and GetSize see
  // what it holds; nullptr writes to the file again.
  void SetWriteCapture(TWriteCapture* capture) { capture_ = capture; }
  // While set, `guard` hears of every change that bypasses a capture, and of the close.
  void SetWriteGuard(TWriteGuard* guard) { guard_ = guard; }
  // Writes are being held back by a capture: the file itself does not show them yet.
  bool CapturingWrites() const { return capture_ != nullptr; }
  // The operating system's descriptor while a disk file is open; -1 otherwise.
  int OsDescriptor() const { return file_ != nullptr ? file_->OsDescriptor() : -1; }

  bool Exists() const;
  // The new position; 0 without a file. Origin kSeekFromEnd adds the offset to the size.
  int64_t Seek(TSeekOrigin origin, int64_t offset);
  // The size in bytes (0 without a file); the position is kept.
  int64_t GetSize();
  // One attempt at a byte-range lock (`lock`) or unlock; false when refused or without a file.
  // Callers retry.
  bool LockRange(bool lock, int64_t offset, int64_t length);
  // Whether any session holds a lock that overlaps the range (TAbstractFile::RangeLocked); true
  // without a file.
  bool RangeLocked(int64_t offset, int64_t length) {
    return file_ == nullptr || file_->RangeLocked(offset, length);
  }
  // Enter and leave the shared file's critical section; nothing without a file.
  void Lock();
  void Unlock();

  class TScopedLock {
   public:
    explicit TScopedLock(TFileHandler& handler) : handler_(handler) { handler_.Lock(); }
    ~TScopedLock() { handler_.Unlock(); }
    TScopedLock(const TScopedLock&) = delete;
    TScopedLock& operator=(const TScopedLock&) = delete;

   private:
    TFileHandler& handler_;
  };

  bool InMemory() const { return inMemory_; }
  void SetInMemory(bool inMemory) { inMemory_ = inMemory; }
  const std::string& FileName() const { return fileName_; }
  void SetFileName(std::string_view fileName) { fileName_ = fileName; }
  bool Exclusive() const { return exclusive_; }
  void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
  bool Temporary() const { return temporary_; }
  void SetTemporary(bool temporary) { temporary_ = temporary; }
  bool ReadOnly() const { return readOnly_; }
  bool ReadOnlyAttribute() const { return readOnlyAttribute_; }
  bool IsOpen() const { return isOpen_; }
  int32_t Handle() const { return handle_; }
  TAbstractFile* File() const { return file_; }

 protected:
  // Signals `code` with this file's name and the thread's last OS error.
  [[noreturn]] void SignalFileError(uint16_t code) const;

 private:
  // The process's registry; 10758 while the engine is stopped.
  TFileList& Registry() const;
  // Signals the code of a negative registry result; returns a non-negative one.
  int32_t Checked(int32_t result) const;
  void Guard() {
    if (guard_ != nullptr) guard_->BeforeDirectChange(*this);
  }

  bool inMemory_ = false;
  TAbstractFile* file_ = nullptr;
  std::string fileName_;
  int32_t handle_ = 0;
  bool exclusive_ = false;
  bool readOnly_ = false;
  bool readOnlyAttribute_ = false;
  bool isOpen_ = false;
  bool temporary_ = false;
  TWriteCapture* capture_ = nullptr;
  TWriteGuard* guard_ = nullptr;
};

// Whether no process (this one included) has the disk file `name` open: an exclusive open of it
// succeeds.
bool NobodyHasFileOpen(const std::string& name);

}  // namespace tuvaro::engine
