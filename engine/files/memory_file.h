#pragma once

#include <cstdint>
#include <string>

#include "engine/base/heap_block.h"
#include "engine/files/abstract_file.h"

namespace tuvaro::engine {

// A file of the in-memory database: its bytes live in the process until the file is deleted or
// the engine stops, and outlive the handles that open it. Owned by the TFileList.
class TMemoryFile final : public TAbstractFile {
 public:
  using TAbstractFile::TAbstractFile;

  bool InMemory() const override { return true; }
  int64_t GetSize() override;
  int32_t CreateHandle() override;
  int32_t Rename(const std::string& newName) override;
  int32_t Delete() override;
  int64_t Read(int32_t handle, void* buffer, int64_t count) override;
  int64_t Write(int32_t handle, const void* buffer, int64_t count) override;

 private:
  // The block grows in these steps and shrinks only to empty.
  static constexpr uint32_t kGrowthStep = 4096;

  // Grows the block to `position` (beyond the size) and zeroes the bytes from the size to it.
  void ZeroFillTo(int64_t position);

  THeapBlock data_;
  int64_t size_ = 0;
};

}  // namespace tuvaro::engine
