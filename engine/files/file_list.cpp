/*
 * Keeps the process's single list of file objects, hands out handles on them and copies whole
 * files, optionally as zlib streams. A name first becomes a key, so that different spellings of
 * one path lead to the same object and its sharing rules. A disk object leaves the list with its
 * last handle, while a memory object stays, because it is the file itself. The public operations
 * run under the list's lock, which the copies hold from start to end while they open and close
 * their second file. The list exists only between CreateEngineFileList and FreeEngineFileList.
 */
#include "engine/files/file_list.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/base/compression.h"
#include "engine/base/engine_error.h"
#include "engine/base/path_names.h"
#include "engine/base/string_routines.h"
#include "engine/files/memory_file.h"
#include "engine/files/os_file.h"
#include "engine/files/physical_file.h"

namespace tuvaro::engine {
namespace {

// Also serves as the end test of the copy loops: a read that returns less than this is taken as
// the last one.
constexpr int64_t kCopyChunkSize = 65536;

// Read and replaced only under processFileListLock; null while the engine is stopped.
std::unique_ptr<TFileList> processFileList;
TCriticalSection processFileListLock;

// Results share one integer with handle numbers, so a code is returned negated: 11013 becomes
// -11013.
int32_t Failure(uint16_t code) { return -static_cast<int32_t>(code); }

std::unique_ptr<TAbstractFile> MakeFile(std::string key, bool inMemory) {
  if (inMemory) return std::make_unique<TMemoryFile>(std::move(key));
  return std::make_unique<TPhysicalFile>(std::move(key));
}

// Reports the percentage when it advanced by at least `step` since the last report.
class TProgressReporter {
 public:
  // Keeps a reference to the callback, which must therefore outlive the reporter.
  TProgressReporter(const TProgressCallback& callback, int step, int64_t total)
      : callback_(callback), step_(step), total_(total) {}

  void Advance(int64_t bytes) {
    // An empty source has a total of 0, which would divide by zero below; it reports nothing.
    if (!callback_ || total_ <= 0) return;
    done_ += bytes;
    const int percent = static_cast<int>(done_ * 100 / total_);
    // For ten equal chunks and a step of 25, the percentages 10 and 20 are passed over, 30 is
    // reported, and then 60 and 90, since each report moves the next threshold.
    if (last_ + step_ <= percent) {
      callback_(percent);
      last_ = percent;
    }
  }

 private:
  const TProgressCallback& callback_;
  const int step_;
  const int64_t total_;
  int64_t done_ = 0;
  int last_ = 0;
};

// Closes a handle the copy opened, however the copy ends.
class TCopyHandle {
 public:
  TCopyHandle(TFileList& list, TAbstractFile* file, int32_t handle)
      : list_(list), file_(file), handle_(handle) {}
  // Runs while the copy still holds the list's lock, which CloseFile enters again. For a disk file
  // this also destroys the object, so file_ must not be used afterwards.
  ~TCopyHandle() { list_.CloseFile(file_, file_->InMemory(), handle_); }
  TCopyHandle(const TCopyHandle&) = delete;
  TCopyHandle& operator=(const TCopyHandle&) = delete;

 private:
  TFileList& list_;
  TAbstractFile* file_;
  int32_t handle_;
};

bool WriteAll(TAbstractFile& file, int32_t handle, const void* bytes, int64_t count) {
  // A short write counts as a failure just like -1.
  return file.Write(handle, bytes, count) == count;
}

std::string_view AsText(const void* bytes, int64_t count) {
  return {static_cast<const char*>(bytes), static_cast<std::size_t>(count)};
}

// Copies raw bytes chunk by chunk; 0 or a negative code.
int32_t CopyPlain(TAbstractFile& source, int32_t sourceHandle, TAbstractFile& destination,
                  int32_t destinationHandle, TProgressReporter& reporter) {
  std::vector<uint8_t> buffer(kCopyChunkSize);
  int64_t n = 0;
  do {
    n = source.Read(sourceHandle, buffer.data(), kCopyChunkSize);
    if (n < 0) return Failure(VDB_READERR);
    // A source of exactly 131072 bytes gives reads of 65536, 65536 and 0. The last must not reach
    // Write, where a count of 0 means a cut of the file.
    if (n > 0 && !WriteAll(destination, destinationHandle, buffer.data(), n)) {
      return Failure(VDB_WRITEERR);
    }
    reporter.Advance(n);
  } while (n == kCopyChunkSize);
  return 0;
}

// Stores each chunk as one complete zlib stream, directly after the previous one.
int32_t CopyCompressing(TAbstractFile& source, int32_t sourceHandle, TAbstractFile& destination,
                        int32_t destinationHandle, TProgressReporter& reporter) {
  std::vector<uint8_t> buffer(kCopyChunkSize);
  int64_t n = 0;
  do {
    n = source.Read(sourceHandle, buffer.data(), kCopyChunkSize);
    if (n < 0) return Failure(VDB_READERR);
    // No stream is stored for an empty read, so an empty source gives an empty destination.
    if (n > 0) {
      const std::vector<uint8_t> packed = CompressBuffer(AsText(buffer.data(), n));
      if (!WriteAll(destination, destinationHandle, packed.data(),
                    static_cast<int64_t>(packed.size()))) {
        return Failure(VDB_WRITEERR);
      }
    }
    // Counts bytes of the source before compression, matching the total taken from the source's
    // size.
    reporter.Advance(n);
  } while (n == kCopyChunkSize);
  return 0;
}

// Ends a zlib inflate stream however the restore ends.
struct TInflateEnd {
  z_stream& stream;
  // Created only after inflateInit succeeded, so there is always an initialised stream to end.
  ~TInflateEnd() { inflateEnd(&stream); }
};

// Restores the back-to-back zlib streams CopyCompressing stored, reading and writing in bounded
// pieces; a cut or damaged stream gives -15002.
int32_t CopyDecompressing(TAbstractFile& source, int32_t sourceHandle, TAbstractFile& destination,
                          int32_t destinationHandle, TProgressReporter& reporter) {
  // The zeroed fields make zlib use its default allocators and start with no input.
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Failure(VDB_UNCOMPRESS);
  TInflateEnd end{stream};
  std::vector<uint8_t> input(kCopyChunkSize);
  std::vector<uint8_t> output(kCopyChunkSize);
  // Survives from one read to the next, because a stored stream may straddle two input chunks. It
  // stays false for an empty source, which restores as an empty file.
  bool insideStream = false;
  int64_t n = 0;
  do {
    n = source.Read(sourceHandle, input.data(), kCopyChunkSize);
    if (n < 0) return Failure(VDB_READERR);
    stream.next_in = input.data();
    stream.avail_in = static_cast<uInt>(n);
    bool outputFull = false;
    // A full output buffer may leave more output inside zlib, even with no input left.
    while (stream.avail_in > 0 || outputFull) {
      stream.next_out = output.data();
      stream.avail_out = static_cast<uInt>(output.size());
      const int status = inflate(&stream, Z_NO_FLUSH);
      if (status == Z_BUF_ERROR) break;  // no output was pending after all
      if (status != Z_OK && status != Z_STREAM_END) return Failure(VDB_UNCOMPRESS);
      const int64_t produced = static_cast<int64_t>(output.size() - stream.avail_out);
      if (produced > 0 && !WriteAll(destination, destinationHandle, output.data(), produced)) {
        return Failure(VDB_WRITEERR);
      }
      insideStream = status != Z_STREAM_END;
      // Once a stream has ended nothing of it is pending, so only an unfinished one can ask for
      // another round without input.
      outputFull = insideStream && stream.avail_out == 0;
      // The reset leaves next_in and avail_in alone, so the rest of this chunk is read as the
      // start of the next stream.
      if (!insideStream && inflateReset(&stream) != Z_OK) return Failure(VDB_UNCOMPRESS);
    }
    reporter.Advance(n);
  } while (n == kCopyChunkSize);
  // Input that ran out before the end mark of its last stream was cut short. What was restored
  // until then has already been written.
  return insideStream ? Failure(VDB_UNCOMPRESS) : 0;
}

}  // namespace

// Gives the key under which the list holds a file. Without one common form, two spellings of a
// path would get two objects, each with its own handle count, and the exclusive check would miss
// the conflict. With no links involved, "/data/x/../a.dat" becomes "/data/a.dat".
std::string RegistryFileName(std::string_view name, bool inMemory) {
  const std::string trimmed(TrimChar(name, " "));
  if (inMemory || trimmed.empty()) return trimmed;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(trimmed, error);
  if (error) return trimmed;
  // The weak form is needed because the file may not exist yet, as in CreateFile; it resolves
  // links in the part of the path that does exist.
  const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal().string() : canonical.string();
}

int32_t TFileList::CreateFile(std::string_view name, bool inMemory, bool temporary,
                              TAbstractFile*& file) {
  TCriticalSectionGuard guard(lock_);
  const std::string key = RegistryFileName(name, inMemory);
  file = Find(key, inMemory);
  // An open file is refused even when its holders share it, because creating would empty it under
  // them.
  if (file != nullptr && file->HandleCount() > 0) {
    file = nullptr;
    return Failure(VDB_OSEACCES);
  }
  const bool added = file == nullptr;
  if (added) file = Add(MakeFile(key, inMemory));
  // Makes OpenFile refuse other openers until this handle is closed, whatever they ask for.
  file->SetExclusive(true);
  file->SetTemporary(temporary);
  const int32_t handle = file->CreateHandle();
  // Takes back only a disk object that this call added; one that was in the list before stays
  // there.
  if (handle < 0 && !inMemory && added) Remove(file);
  if (handle < 0) file = nullptr;
  return handle;
}

int32_t TFileList::OpenFile(std::string_view name, bool inMemory, bool temporary, bool exclusive,
                            bool& readOnly, bool& readOnlyAttribute, TAbstractFile*& file) {
  TCriticalSectionGuard guard(lock_);
  const std::string key = RegistryFileName(name, inMemory);
  file = Find(key, inMemory);
  bool added = false;
  if (file == nullptr) {
    // A memory file exists only as an object in the list, so there is nothing else to look for. A
    // disk file gets an object first, and OpenHandle finds out whether it can be opened.
    if (inMemory) return Failure(VDB_OSENOENT);
    file = Add(MakeFile(key, inMemory));
    added = true;
  }
  // The first opener sets the mode. Later ones get in only when neither the file nor their request
  // is exclusive, and their `temporary` is ignored.
  if (file->HandleCount() == 0) {
    file->SetExclusive(exclusive);
    file->SetTemporary(temporary);
  } else if (file->Exclusive() || exclusive) {
    file = nullptr;
    return Failure(VDB_OSEACCES);
  }
  const int32_t handle = file->OpenHandle();
  if (handle < 0) {
    // Without this a failed open would leave an object without handles, and FileExists would
    // answer true for it.
    if (added) Remove(file);
    file = nullptr;
    return handle;
  }
  readOnly = file->ReadOnly();
  readOnlyAttribute = file->ReadOnlyAttribute();
  return handle;
}

int32_t TFileList::CloseFile(TAbstractFile* file, bool inMemory, int32_t handle) {
  TCriticalSectionGuard guard(lock_);
  // Contains must come first: it compares addresses only, so a pointer to an object already
  // removed is refused before anything is read through it.
  if (!Contains(file) || file->InMemory() != inMemory || file->HandleCount() == 0) {
    return Failure(VDB_OSENOENT);
  }
  if (const int32_t failure = file->CloseHandle(handle); failure < 0) return failure;
  if (file->HandleCount() > 0) return 0;
  // The contents of a disk file outlive its object. Those of a memory file do not, so it stays in
  // the list for the next opener unless it is temporary.
  if (!inMemory) {
    Remove(file);
  } else if (file->Temporary()) {
    file->Delete();
    Remove(file);
  }
  return 0;
}

int32_t TFileList::RenameFile(std::string_view name, bool inMemory, std::string_view newName) {
  TCriticalSectionGuard guard(lock_);
  const std::string key = RegistryFileName(name, inMemory);
  const std::string newKey = RegistryFileName(newName, inMemory);
  TAbstractFile* file = Find(key, inMemory);
  if (file != nullptr && file->HandleCount() > 0) return Failure(VDB_OSEACCES);
  if (inMemory) {
    if (file == nullptr) return Failure(VDB_OSENOENT);
    // Two memory files of one name would hide each other, as a disk rename never replaces.
    if (newKey != key && Find(newKey, inMemory) != nullptr) return Failure(VDB_OSUNKNOWN);
    return file->Rename(newKey);
  }
  if (file != nullptr) return file->Rename(newKey);
  // A disk file without an object in the list gets a passing one, which never enters the list.
  TPhysicalFile transient(key);
  return transient.Rename(newKey);
}

int32_t TFileList::DeleteFile(std::string_view name, bool inMemory) {
  TCriticalSectionGuard guard(lock_);
  const std::string key = RegistryFileName(name, inMemory);
  TAbstractFile* file = Find(key, inMemory);
  if (file != nullptr && file->HandleCount() > 0) return Failure(VDB_OSEACCES);
  if (file != nullptr) {
    const int32_t result = file->Delete();
    // A file that could not be deleted keeps its object, so a memory file stays reachable by name.
    if (result == 0) Remove(file);
    return result;
  }
  if (inMemory) return Failure(VDB_OSENOENT);
  TPhysicalFile transient(key);
  return transient.Delete();
}

bool TFileList::FileExists(std::string_view name, bool inMemory) {
  TCriticalSectionGuard guard(lock_);
  const std::string key = RegistryFileName(name, inMemory);
  // A listed file counts as existing without a look at the disk.
  if (Find(key, inMemory) != nullptr) return true;
  return !inMemory && DiskFileExists(key);
}

int32_t TFileList::CopyToFile(TAbstractFile* source, int32_t sourceHandle, bool destinationInMemory,
                              std::string_view destinationName, bool compress,
                              const TProgressCallback& progress, int step) {
  // Both copies take the list's lock first and the open file's second; the opposite order in one
  // of them could deadlock. The progress callback runs under both, so it must not wait for a
  // thread that needs either.
  TCriticalSectionGuard guard(lock_);
  TCriticalSectionGuard sourceGuard(source->CriticalSection());
  TAbstractFile* destination = nullptr;
  const int32_t destinationHandle =
      CreateFile(destinationName, destinationInMemory, false, destination);
  if (destinationHandle < 0) return destinationHandle;
  TCopyHandle closer(*this, destination, destinationHandle);
  // The position at the end is the size. The source's earlier position is not restored afterwards.
  const int64_t total = source->Seek(sourceHandle, kSeekFromEnd, 0);
  if (total < 0 || source->Seek(sourceHandle, kSeekFromStart, 0) < 0) return Failure(VDB_READERR);
  TProgressReporter reporter(progress, step, total);
  return compress
             ? CopyCompressing(*source, sourceHandle, *destination, destinationHandle, reporter)
             : CopyPlain(*source, sourceHandle, *destination, destinationHandle, reporter);
}

int32_t TFileList::CopyFromFile(TAbstractFile* destination, int32_t destinationHandle,
                                bool sourceInMemory, std::string_view sourceName, bool compress,
                                const TProgressCallback& progress, int step) {
  TCriticalSectionGuard guard(lock_);
  TCriticalSectionGuard destinationGuard(destination->CriticalSection());
  TAbstractFile* source = nullptr;
  bool readOnly = false;
  bool readOnlyAttribute = false;
  const int32_t sourceHandle =
      OpenFile(sourceName, sourceInMemory, false, true, readOnly, readOnlyAttribute, source);
  if (sourceHandle < 0) return sourceHandle;
  TCopyHandle closer(*this, source, sourceHandle);
  const int64_t total = source->Seek(sourceHandle, kSeekFromEnd, 0);
  if (total < 0 || source->Seek(sourceHandle, kSeekFromStart, 0) < 0) return Failure(VDB_READERR);
  if (destination->Seek(destinationHandle, kSeekFromStart, 0) < 0) return Failure(VDB_WRITEERR);
  TProgressReporter reporter(progress, step, total);
  const int32_t result =
      compress ? CopyDecompressing(*source, sourceHandle, *destination, destinationHandle, reporter)
               : CopyPlain(*source, sourceHandle, *destination, destinationHandle, reporter);
  // A failed copy is not undone: the destination keeps the part already overwritten and, behind
  // it, its former bytes.
  if (result < 0) return result;
  // A restored file ends where its copy ends; bytes of a longer former file would otherwise be
  // taken for data.
  if (destination->Write(destinationHandle, nullptr, 0) < 0) return Failure(VDB_WRITEERR);
  return 0;
}

std::size_t TFileList::Count() {
  TCriticalSectionGuard guard(lock_);
  return files_.size();
}

TAbstractFile* TFileList::Find(const std::string& key, bool inMemory) {
  for (const auto& file : files_) {
    // The kind is part of the identity, so a disk file and a memory file may have the same name.
    if (file->InMemory() == inMemory && file->FileName() == key) return file.get();
  }
  return nullptr;
}

TAbstractFile* TFileList::Add(std::unique_ptr<TAbstractFile> file) {
  // The list holds owning pointers, so the returned address stays valid while the list grows.
  files_.push_back(std::move(file));
  return files_.back().get();
}

void TFileList::Remove(TAbstractFile* file) {
  // Destroys the object; callers must drop their pointer to it.
  std::erase_if(files_, [file](const auto& held) { return held.get() == file; });
}

bool TFileList::Contains(const TAbstractFile* file) const {
  return std::any_of(files_.begin(), files_.end(),
                     [file](const auto& held) { return held.get() == file; });
}

TFileList* EngineFileList() {
  TCriticalSectionGuard guard(processFileListLock);
  // The lock covers fetching the pointer, not the use of the list after it, so the list may be
  // freed only when no thread is still working with it.
  return processFileList.get();
}

void CreateEngineFileList() {
  TCriticalSectionGuard guard(processFileListLock);
  // A list from an earlier start is destroyed together with its file objects.
  processFileList = std::make_unique<TFileList>();
}

void FreeEngineFileList() {
  TCriticalSectionGuard guard(processFileListLock);
  // From here on TFileHandler::Close has nothing to give back, while operations that need the
  // registry signal an error.
  processFileList.reset();
}

bool EngineFileExists(std::string_view name, bool inMemory) {
  TFileList* list = EngineFileList();
  return list != nullptr && list->FileExists(name, inMemory);
}

std::string MakeUniqueFileName(std::string_view directory, std::string_view extension,
                               bool inMemory) {
  // Uses at most the first five digits of the thread's id, so thread 1234567 tries "123450" first,
  // then "123451", each followed by the extension.
  const std::string prefix =
      AddTrailingPathDelimiter(directory) + std::to_string(std::abs(gettid())).substr(0, 5);
  for (uint64_t counter = 0;; ++counter) {
    std::string name = prefix + std::to_string(counter) + std::string(extension);
    // The name is only found free, not reserved; it is taken once the caller creates the file.
    if (!EngineFileExists(name, inMemory)) return name;
  }
}

}  // namespace tuvaro::engine
