#pragma once

#include <cstdint>
#include <vector>

#include "engine/storage/cache_entry.h"

namespace tuvaro::engine {

class TDataFile;

// One physical record of a data file held in memory: the slot image (status byte, record number
// or next-free link, record ID, fields) with its cache bookkeeping. Owned by its data file's cache
// or record pool; callers borrow it between TDataFile::GetRecord and ReleaseRecord. A record in
// use is never evicted, refreshed or written back.
class TRecord : public TCacheEntry<TRecord> {
 public:
  // Zeroes the image and stores the record number; with `assignNewId` also takes the file's next
  // auto-increment value as the record ID. Clears Modified.
  void Clear(bool assignNewId);
  // Takes a slot image as read from the file, unscrambled on an encrypted table; a record in use
  // gets its own number in bytes 1..4. Clears Modified.
  void LoadFromBuffer(const uint8_t* image);
  // Turns the image of slot `number` as read from the file into the image a record holds.
  static void ReadyStoredImage(uint8_t* image, uint16_t size, uint32_t number, bool encrypted);
  // Writes the image for the file, scrambled on an encrypted table. Clears Modified.
  void StoreToBuffer(uint8_t* image);

  bool IsDeleted() const { return buffer_[0] != 0; }
  void SetDeleted();
  // The next free slot of a deleted record; 0 for a record in use.
  uint32_t GetNextFree() const;
  void SetNextFree(uint32_t next);
  uint32_t GetRecordID() const;
  void SetRecordID(uint32_t id);
  uint32_t RecordNumber() const { return recordNumber_; }
  // Renumbers without marking the record modified; a record in use also gets the number in its
  // image.
  void SetRecordNumber(uint32_t number);
  uint16_t RecordSize() const { return recordSize_; }
  void SetRecordSize(uint16_t size);
  // Takes owner, modified flag, number and as many image bytes as both sizes allow.
  void Assign(const TRecord& other);
  // The image equals `image` over the record size.
  bool SameData(const uint8_t* image) const;
  // Copies the field bytes (9 .. size - 1) of `image` and marks the record modified.
  void SetFieldData(const uint8_t* image);
  uint8_t* GetBuffer() { return buffer_.data(); }
  const uint8_t* GetBuffer() const { return buffer_.data(); }

  TDataFile* Owner() const { return owner_; }
  void SetOwner(TDataFile* owner) { owner_ = owner; }

  // The key the physical sort builds for the record, and during its merge the run the record
  // came from.
  std::vector<uint8_t> SortKey;
  uint32_t SortRun = 0;

 private:
  // The image grows in these steps.
  static constexpr std::size_t kBufferStep = 64;

  TDataFile* owner_ = nullptr;
  uint32_t recordNumber_ = 0;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kBufferStep, 0);
  uint16_t recordSize_ = 0;
};

// Makes a pooled record ready for reuse.
struct TRecycleRecord {
  void operator()(TRecord& record) const {
    record.ResetUseCount();
    record.Clear(false);
  }
};

}  // namespace tuvaro::engine
