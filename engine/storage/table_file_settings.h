#pragma once

#include <cstdint>
#include <string>

namespace tuvaro::engine {

// The session settings a table file obeys: its cache budgets, when it writes through, when it looks
// for other processes' changes, and where its temporary files go. The session (TDataSession)
// implements it; files reach it through their owner (TTableFileOwner::Session).
class TTableFileSettings {
 public:
  virtual ~TTableFileSettings() = default;

  // Where temporary tables and index files go, with a trailing '/'.
  virtual const std::string& GetPrivateDirectory() const = 0;
  // Ask the system to write table files through after buffers are written.
  virtual bool ForceBufferFlush() const = 0;
  // Look for other processes' changes before every access instead of on cache misses.
  virtual bool StrictChangeDetection() const = 0;
  // Buffer budgets of each table's record and BLOB block caches (the index cache takes its pages
  // from DataBufferSize).
  virtual uint32_t DataBufferSize() const = 0;
  virtual uint32_t DataBufferCount() const = 0;
  virtual uint32_t BlobBufferSize() const = 0;
  virtual uint32_t BlobBufferCount() const = 0;
};

}  // namespace tuvaro::engine
