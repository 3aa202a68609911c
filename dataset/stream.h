#pragma once

#include <cstddef>
#include <cstdint>

namespace tuvaro::dataset {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

// A readable and writable sequence of bytes with a position: what BLOB fields read and write
// through. The creator owns it.
class TStream {
 public:
  virtual ~TStream() = default;
  // Bytes read (fewer at the end, 0 past it).
  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  // Bytes written at the position, which advances by them.
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // The new position.
  virtual int64_t Seek(int64_t offset, TSeekOrigin origin) = 0;
  virtual int64_t Size() = 0;
  // Cuts the sequence at the position.
  virtual void Truncate() = 0;
};

enum class TBlobStreamMode { bmRead, bmWrite, bmReadWrite };

}  // namespace tuvaro::dataset
