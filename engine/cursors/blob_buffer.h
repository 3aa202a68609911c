#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/storage/blob_file_format.h"

namespace tuvaro::engine {

class TBlobFile;
class TTableFileCursor;

using blob_file_format::kMaxBlobSize;

enum TBlobOpenMode : uint8_t {
  kBlobOpenRead = 1,
  kBlobOpenReadWrite = 2,
};

// Where a stored BLOB's block chain starts (0: no chain) and the identifier its blocks carry.
struct TStoredBlobChain {
  uint32_t FirstBlock = 0;
  uint32_t BlobId = 0;
};

// The chains that saving BLOBs replaced. Saving writes a BLOB into new blocks and leaves its old
// chain allocated, so that a change cut short before its record is written still finds the
// record's BLOBs whole; the chains are freed once the record that pointed at them is written.
using TReplacedBlobChains = std::vector<TStoredBlobChain>;

// One BLOB field of one record held open by a cursor: the BLOB's bytes in memory, read and
// written by offset, and stored into a new block chain when its record is posted. Owned by the
// cursor that opened it (its list of open BLOBs) and used on that cursor's thread.
class TBlobBuffer {
 public:
  // `handle` (positive) identifies the buffer; the record image's field holds it negated.
  // `fieldOffset` is the field's null-flag byte in the record images it is opened on.
  TBlobBuffer(int32_t handle, uint16_t fieldNumber, uint16_t fieldOffset, TStoredBlobChain stored,
              uint32_t recordNumber, TBlobOpenMode mode, bool engineOpened);

  int32_t Handle() const { return handle_; }
  uint16_t FieldNumber() const { return fieldNumber_; }
  uint16_t FieldOffset() const { return fieldOffset_; }
  uint32_t RecordNumber() const { return recordNumber_; }
  TBlobOpenMode OpenMode() const { return mode_; }
  bool EngineOpened() const { return engineOpened_; }
  void SetEngineOpened(bool engineOpened) { engineOpened_ = engineOpened; }
  bool Modified() const { return modified_; }
  void SetModified() { modified_ = true; }

  // The server's handle of the BLOB in a remote session.
  uint32_t RemoteHandle() const { return remoteHandle_; }
  void SetRemoteHandle(uint32_t handle) { remoteHandle_ = handle; }
  // The record image's field holds this BLOB's handle (the image it was opened on, or a copy).
  bool IsHeldBy(const uint8_t* record) const;
  // Takes the BLOB's bytes as a server sent them; not modified afterwards.
  void TakeBytes(std::string_view bytes);
  // The server stored the BLOB with its record.
  void MarkSaved() { modified_ = false; }

  // The chain as stored now: the one loaded, or after a save the one written.
  const TStoredBlobChain& Stored() const { return stored_; }
  // The identifier the next save gives the BLOB's blocks.
  uint32_t BlobId() const { return blobId_; }
  void SetBlobId(uint32_t id) { blobId_ = id; }

  uint16_t UseCount() const { return useCount_; }
  void IncUseCount() { ++useCount_; }
  // Never below 0.
  void DecUseCount() {
    if (useCount_ > 0) --useCount_;
  }

  uint32_t Size() const { return static_cast<uint32_t>(data_.size()); }
  // Grown bytes are zeros; marks the BLOB modified when the size changes. At most kMaxBlobSize.
  void SetSize(uint32_t size);
  uint8_t* GetData() { return data_.data(); }
  const uint8_t* GetData() const { return data_.data(); }
  // The bytes as they were when opened (or last saved); empty unless SaveOriginal was called.
  const std::vector<uint8_t>& GetOriginalData() const { return original_; }
  // Keeps a copy of the bytes as they are now, and again after every save: the full-text index
  // removes the words of a BLOB as it was stored.
  void SaveOriginal();

  // Reads the stored chain into memory. Starts again when the first block's read finds that
  // another session changed the table. 8963 for a broken chain (a link outside the file, a
  // loop, a size the file's blocks cannot hold), 8708 for a block of another identifier (the
  // record changed), 8711 for a chain that ends before the size. Not modified afterwards. The
  // first read takes up to `firstReadBlocks` blocks from the first block on.
  void Load(TBlobFile& file, TTableFileCursor& cursor, uint32_t firstReadBlocks);
  // Saving in two steps, so that BLOBs saved together change nothing unless all are written:
  // WriteNewChain writes the bytes into new blocks under BlobId (none for an empty BLOB; 9479
  // when the file is full), TakeNewChain makes them the stored chain, adds the chain they replace
  // to `replaced` and leaves the BLOB not modified.
  void WriteNewChain(TBlobFile& file);
  void TakeNewChain(TReplacedBlobChains& replaced);

 private:
  bool TryLoad(TBlobFile& file, TTableFileCursor& cursor, uint32_t firstReadBlocks);

  int32_t handle_;
  uint16_t fieldNumber_;
  uint16_t fieldOffset_;
  TStoredBlobChain stored_;
  uint32_t newFirstBlock_ = 0;
  uint32_t blobId_;
  uint32_t recordNumber_;
  TBlobOpenMode mode_;
  bool engineOpened_;
  bool modified_ = false;
  bool keepsOriginal_ = false;
  uint16_t useCount_ = 1;
  uint32_t remoteHandle_ = 0;
  std::vector<uint8_t> data_;
  std::vector<uint8_t> original_;
};

}  // namespace tuvaro::engine
