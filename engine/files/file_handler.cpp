/*
 * Carries a table's file calls to the shared file object and the process's registry, and turns
 * their failure results into signalled engine errors. Open and CreateFile obtain the object and a
 * handle number, and Close gives them back. ReadAt, WriteAt and WriteVectorAt hold the shared
 * file's lock across a seek and the transfer after it. While a capture is set, WriteAt,
 * WriteVectorAt and Flush go to it instead of the file. Changes that do reach stored bytes tell
 * the guard first.
 */
#include "engine/files/file_handler.h"

#include <algorithm>

#include "engine/base/engine_error.h"
#include "engine/files/os_file.h"

namespace tuvaro::engine {

TFileHandler::~TFileHandler() {
  // Drops the result of CloseFile, since an exception leaving a destructor would end the process.
  // After Close, handle_ is 0 and nothing is closed twice.
  if (file_ == nullptr || handle_ < 1) return;
  if (TFileList* list = EngineFileList()) list->CloseFile(file_, inMemory_, handle_);
}

void TFileHandler::Open() {
  if (isOpen_) return;
  if (!Registry().FileExists(fileName_, inMemory_)) {
    // No system call failed here, so the error must not carry an OS error left by an earlier
    // operation.
    SetLastOSError(0);
    SignalFileError(VDB_OSENOENT);
  }
  // Checked throws before handle_ and isOpen_ are set, so a failed open leaves the handler closed.
  handle_ = Checked(Registry().OpenFile(fileName_, inMemory_, temporary_, exclusive_, readOnly_,
                                        readOnlyAttribute_, file_));
  isOpen_ = true;
}

void TFileHandler::Close() {
  // The guard must run while the handle is still open, because it may have to make held writes
  // durable through it.
  Guard();
  TAbstractFile* file = file_;
  const int32_t handle = handle_;
  // The fields are cleared before the registry is called, so the handler counts as closed even
  // when Checked signals a failure.
  file_ = nullptr;
  handle_ = 0;
  isOpen_ = false;
  // After engine stop the registry and its file objects are gone; nothing is left to close.
  TFileList* list = EngineFileList();
  if (handle >= 1 && file != nullptr && list != nullptr) {
    Checked(list->CloseFile(file, inMemory_, handle));
  }
}

void TFileHandler::CreateFile() {
  handle_ = Checked(Registry().CreateFile(fileName_, inMemory_, temporary_, file_));
  // Clears what an earlier read-only Open may have left behind.
  readOnly_ = false;
  readOnlyAttribute_ = false;
  isOpen_ = true;
}

void TFileHandler::DeleteFile() {
  Guard();
  Checked(Registry().DeleteFile(fileName_, inMemory_));
}

void TFileHandler::RenameFile(std::string_view newName) {
  Guard();
  Checked(Registry().RenameFile(fileName_, inMemory_, newName));
  // Reached only when the rename succeeded; after a failure the handler keeps the old name.
  fileName_ = newName;
}

void TFileHandler::CopyToFile(std::string_view destinationName, bool compress,
                              const TProgressCallback& progress, int step) {
  if (!isOpen_ || file_ == nullptr) return;
  // The copy reads the stored bytes: writes held for this file must be in them.
  Guard();
  Checked(
      Registry().CopyToFile(file_, handle_, inMemory_, destinationName, compress, progress, step));
}

void TFileHandler::CopyFromFile(std::string_view sourceName, bool compress,
                                const TProgressCallback& progress, int step) {
  if (!isOpen_ || file_ == nullptr) return;
  Guard();
  Checked(Registry().CopyFromFile(file_, handle_, inMemory_, sourceName, compress, progress, step));
}

int64_t TFileHandler::Read(void* buffer, int64_t count, bool allowShort) {
  if (file_ == nullptr) {
    SetLastOSError(0);
    SignalFileError(VDB_READERR);
  }
  const int64_t n = file_->Read(handle_, buffer, count);
  // With 100 bytes asked for and 40 left in the file, `allowShort` returns 40; without it the read
  // is an error.
  if (n < 0 || (n < count && !allowShort)) SignalFileError(VDB_READERR);
  return n;
}

void TFileHandler::Write(const void* buffer, int64_t count) {
  Guard();
  if (file_ == nullptr) {
    SetLastOSError(0);
    SignalFileError(VDB_WRITEERR);
  }
  if (file_->Write(handle_, buffer, count) != count) SignalFileError(VDB_WRITEERR);
}

void TFileHandler::Flush() {
  // Held writes are not in the file yet, so flushing it now would miss them.
  if (capture_ != nullptr) return capture_->CaptureFlush(*this);
  if (file_ != nullptr && !file_->Flush()) SignalFileError(VDB_WRITEERR);
}

bool TFileHandler::Exists() const { return Registry().FileExists(fileName_, inMemory_); }

int64_t TFileHandler::Seek(TSeekOrigin origin, int64_t offset) {
  if (file_ == nullptr) return 0;
  const int64_t position = file_->Seek(handle_, origin, offset);
  if (position < 0) {
    SetLastOSError(EINVAL);
    SignalFileError(VDB_OSUNKNOWN);
  }
  return position;
}

int64_t TFileHandler::GetSize() {
  if (file_ == nullptr) return 0;
  TScopedLock guard(*this);
  const int64_t position = Seek(kSeekFromCurrent, 0);
  const int64_t size = file_->GetSize();
  // Puts the position back before the size is checked, so a failure keeps it too.
  file_->Seek(handle_, kSeekFromStart, position);
  if (size < 0) SignalFileError(VDB_READERR);
  // With 4096 bytes stored and a held write ending at 5000, the size is 5000.
  return capture_ == nullptr ? size : std::max(size, capture_->CapturedEnd(*this));
}

bool TFileHandler::LockRange(bool lock, int64_t offset, int64_t length) {
  if (file_ == nullptr) return false;
  return lock ? file_->LockRange(offset, length) : file_->UnlockRange(offset, length);
}

void TFileHandler::Lock() {
  if (file_ != nullptr) file_->CriticalSection().lock();
}

void TFileHandler::Unlock() {
  if (file_ != nullptr) file_->CriticalSection().unlock();
}

void TFileHandler::SignalFileError(uint16_t code) const {
  RestoreLastOSError();
  SignalEngineError(code, {.Table = fileName_});
}

TFileList& TFileHandler::Registry() const {
  TFileList* list = EngineFileList();
  if (list == nullptr) {
    SetLastOSError(0);
    SignalFileError(VDB_NOTINITIALIZED);
  }
  return *list;
}

int32_t TFileHandler::Checked(int32_t result) const {
  // A result of -11010 signals error 11010, while handle numbers and 0 pass through.
  if (result < 0) SignalFileError(static_cast<uint16_t>(-result));
  return result;
}

int64_t TFileHandler::ReadAt(int64_t offset, void* buffer, int64_t count, bool allowShort) {
  TScopedLock guard(*this);
  Seek(kSeekFromStart, offset);
  if (capture_ == nullptr) return Read(buffer, count, allowShort);
  const int64_t got =
      capture_->OverlayRead(*this, offset, buffer, count, Read(buffer, count, true));
  if (got < count && !allowShort) SignalFileError(VDB_READERR);
  return got;
}

void TFileHandler::WriteVectorAt(int64_t offset, const iovec* parts, int count) {
  int64_t total = 0;
  for (int i = 0; i < count; ++i) total += static_cast<int64_t>(parts[i].iov_len);
  if (capture_ != nullptr) {
    // Each part asks again: a capture may let the writes through to the file after the first.
    for (int i = 0; i < count; ++i) {
      const auto size = static_cast<int64_t>(parts[i].iov_len);
      WriteAt(offset, parts[i].iov_base, size);
      offset += size;
    }
    return;
  }
  Guard();
  TScopedLock guard(*this);
  Seek(kSeekFromStart, offset);
  // Locking and seeking do nothing without a file, so its absence is caught here.
  if (file_ == nullptr) {
    SetLastOSError(0);
    SignalFileError(VDB_WRITEERR);
  }
  if (file_->WriteVector(handle_, parts, count) != total) SignalFileError(VDB_WRITEERR);
}

bool TFileHandler::Overwrite(int64_t offset, const void* data, int64_t count) {
  // Under a capture the refusal sends the caller to WriteAt, which hands the bytes to the capture.
  if (capture_ != nullptr || file_ == nullptr) return false;
  Guard();
  return file_->Overwrite(offset, data, count);
}

void TFileHandler::WriteAt(int64_t offset, const void* buffer, int64_t count) {
  if (capture_ != nullptr) return capture_->CaptureWrite(*this, offset, buffer, count);
  TScopedLock guard(*this);
  Seek(kSeekFromStart, offset);
  Write(buffer, count);
}

bool NobodyHasFileOpen(const std::string& name) {
  TFileHandler probe;
  probe.SetFileName(name);
  probe.SetExclusive(true);
  try {
    probe.Open();
  } catch (const EVDBEngineError&) {
    // Any failure to open counts, so a missing file or a stopped engine also gives false.
    return false;
  }
  probe.Close();
  return true;
}

}  // namespace tuvaro::engine
