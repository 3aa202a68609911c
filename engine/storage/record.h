#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/cache_entry.h"

namespace tuvaro::engine {

class TDataFile;

// One physical record of a data file held in memory: the slot image (status byte, record number
// or next-free link, record ID, fields) with its cache bookkeeping. Owned by its data file's cache
// or record pool; callers borrow it between TDataFile::GetRecord and ReleaseRecord. A record in
// use is never evicted, refreshed or written back.
//
// A result table is filled and emptied on every run of its query, so records are made and dropped
// by the hundred thousand: they come from blocks of many records shared by every thread, and a
// short image lives inside the record itself, so that neither takes a trip through the general
// allocator. A block's room is kept for the records made later; it is never given back.
class TRecord final : public TCacheEntry<TRecord> {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* room) noexcept;

  // Zeroes the image and stores the record number; with `assignNewId` also takes the file's next
  // auto-increment value as the record ID. Clears Modified.
  void Clear(bool assignNewId);
  // Clear for a record whose field bytes are written next (SetFieldData): only the status, the
  // number and the ID are stored.
  void ClearBeforeFieldData(bool assignNewId);
  // Takes a slot image as read from the file, unscrambled on an encrypted table; a record in use
  // gets its own number in bytes 1..4. Clears Modified.
  void LoadFromBuffer(const uint8_t* image);
  // Turns the image of slot `number` as read from the file into the image a record holds.
  static void ReadyStoredImage(uint8_t* image, uint16_t size, uint32_t number, bool encrypted);
  // Writes the image for the file, scrambled on an encrypted table. Clears Modified.
  void StoreToBuffer(uint8_t* image);

  bool IsDeleted() const { return image_[0] != 0; }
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
  uint8_t* GetBuffer() { return image_; }
  const uint8_t* GetBuffer() const { return image_; }

  TDataFile* Owner() const { return owner_; }
  void SetOwner(TDataFile* owner) { owner_ = owner; }

  // The key the physical sort builds for the record, and during its merge the run the record
  // came from.
  std::vector<uint8_t> SortKey;
  uint32_t SortRun = 0;

 private:
  // The image grows in these steps; the first step lies inside the record.
  static constexpr std::size_t kBufferStep = 64;

  TDataFile* owner_ = nullptr;
  uint32_t recordNumber_ = 0;
  uint16_t recordSize_ = 0;
  // The image: in inlineImage_ up to kBufferStep bytes, in grownImage_ beyond; zeroed as it grows.
  std::array<uint8_t, kBufferStep> inlineImage_{};
  std::unique_ptr<uint8_t[]> grownImage_;
  uint8_t* image_ = inlineImage_.data();
  std::size_t imageCapacity_ = kBufferStep;
};

// Makes a pooled record ready for reuse. Its image is left as it was: the data file readies every
// record it caches as the slot it stands for (TDataFile::InitCachedEntry).
struct TRecycleRecord {
  void operator()(TRecord& record) const {
    record.ResetUseCount();
    record.SetModified(false);
  }
};

}  // namespace tuvaro::engine
