#pragma once

#include <cstddef>
#include <cstdint>

#include "dataset/dataset.h"
#include "dataset/stream.h"

namespace tuvaro::dataset {

class TVDBDataSet;

// Reads and writes one BLOB field of the record that was active in its dataset when the stream
// was made, through the BLOB the engine cursor opens for that record. A written BLOB stays open in
// the cursor until the record is posted (which stores it) or cancelled. Owned by its creator;
// must not outlive the edit it was made in.
class TVDBBlobStream : public TStream {
 public:
  // Raises "Field %s cannot be modified." for a read-only field and "Table is not in edit or
  // insert mode." outside edit and insert for a write mode, and the engine error (naming the
  // field) when the BLOB cannot be opened.
  TVDBBlobStream(TField& field, TBlobStreamMode mode);
  // Frees a BLOB that was only read; a written one stays open for the post.
  ~TVDBBlobStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  // No bounds are tested; reading beyond the end gives 0 bytes.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t Size() override;
  void Truncate() override;

 private:
  uint16_t FieldNumber() const { return static_cast<uint16_t>(field_.FieldNo()); }
  uint8_t* Record() const { return reinterpret_cast<uint8_t*>(record_); }
  void CheckError(uint16_t code) const;

  TField& field_;
  TVDBDataSet& dataSet_;
  TRecordBuffer record_ = nullptr;
  bool opened_ = false;
  bool modified_ = false;
  int64_t position_ = 0;
};

}  // namespace tuvaro::dataset
