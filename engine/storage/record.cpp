#include "engine/storage/record.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>

#include "engine/base/little_endian.h"
#include "engine/base/page_scrambler.h"
#include "engine/storage/data_file.h"
#include "engine/storage/data_file_format.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#define TUVARO_POISON(room, size) ASAN_POISON_MEMORY_REGION(room, size)
#define TUVARO_UNPOISON(room, size) ASAN_UNPOISON_MEMORY_REGION(room, size)
#else
#define TUVARO_POISON(room, size) ((void)(room), (void)(size))
#define TUVARO_UNPOISON(room, size) ((void)(room), (void)(size))
#endif

namespace tuvaro::engine {

using namespace data_file_format;

namespace {

// The room of records: blocks of kRoomsPerBlock records, and a stack of the rooms free in them.
// Rooms of dropped records are poisoned for the address sanitizer, so that a record used after
// it was dropped is still caught.
class TRecordRooms {
 public:
  void* Take() {
    std::lock_guard guard(lock_);
    if (free_.empty()) AddBlock();
    // A cache emptied at once gives its records back in the order of its hash table; taken in
    // that order, every room would be a miss of the processor's caches. Taken in the order of
    // their addresses, the rooms are read as the processor reads ahead. Sorting waits until at
    // least half the free rooms came back since the last sort, so that it costs a few steps a room.
    if (givenSinceSort_ >= kSortAfterGiven && givenSinceSort_ >= free_.size() / 2) {
      std::sort(free_.begin(), free_.end(), std::greater<>());
      givenSinceSort_ = 0;
    }
    void* room = free_.back();
    free_.pop_back();
    TUVARO_UNPOISON(room, sizeof(TRoom));
    return room;
  }

  void Give(void* room) {
    std::lock_guard guard(lock_);
    TUVARO_POISON(room, sizeof(TRoom));
    free_.push_back(room);
    ++givenSinceSort_;
  }

 private:
  static constexpr std::size_t kRoomsPerBlock = 512;
  // Rooms given back, at the least, before the free ones are put in order again.
  static constexpr std::size_t kSortAfterGiven = 4096;

  struct alignas(TRecord) TRoom {
    std::byte bytes[sizeof(TRecord)];
  };

  void AddBlock() {
    TRoom* block =
        blocks_.emplace_back(std::make_unique_for_overwrite<TRoom[]>(kRoomsPerBlock)).get();
    TUVARO_POISON(block, sizeof(TRoom) * kRoomsPerBlock);
    // The block's first room is taken first.
    for (std::size_t i = kRoomsPerBlock; i-- > 0;) free_.push_back(&block[i]);
  }

  std::mutex lock_;
  // The free rooms; the room taken next is at the back.
  std::vector<void*> free_;
  std::size_t givenSinceSort_ = 0;
  std::vector<std::unique_ptr<TRoom[]>> blocks_;
};

// Never destroyed: records may be dropped while statics are torn down.
TRecordRooms& RecordRooms() {
  static auto* rooms = new TRecordRooms;
  return *rooms;
}

}  // namespace

void* TRecord::operator new(std::size_t /*size*/) { return RecordRooms().Take(); }

void TRecord::operator delete(void* room) noexcept {
  if (room != nullptr) RecordRooms().Give(room);
}

void TRecord::Clear(bool assignNewId) {
  std::memset(image_, 0, imageCapacity_);
  StoreUInt32(&image_[kRecordLink], recordNumber_);
  if (assignNewId) StoreUInt32(&image_[kRecordId], owner_->NextAutoIncValue());
  SetModified(false);
}

void TRecord::ClearBeforeFieldData(bool assignNewId) {
  image_[kRecordStatus] = 0;
  StoreUInt32(&image_[kRecordLink], recordNumber_);
  StoreUInt32(&image_[kRecordId], assignNewId ? owner_->NextAutoIncValue() : 0);
  SetModified(false);
}

void TRecord::LoadFromBuffer(const uint8_t* image) {
  std::memcpy(image_, image, recordSize_);
  ReadyStoredImage(image_, recordSize_, recordNumber_, owner_->IsEncrypted());
  SetModified(false);
}

void TRecord::ReadyStoredImage(uint8_t* image, uint16_t size, uint32_t number, bool encrypted) {
  if (encrypted) UnscrambleBuffer(image, size, PageScramblerSeeds());
  if (image[kRecordStatus] == 0) StoreUInt32(&image[kRecordLink], number);
}

void TRecord::StoreToBuffer(uint8_t* image) {
  std::memcpy(image, image_, recordSize_);
  if (owner_->IsEncrypted()) ScrambleBuffer(image, recordSize_, PageScramblerSeeds());
  SetModified(false);
}

void TRecord::SetDeleted() {
  image_[kRecordStatus] = 1;
  SetModified(true);
}

uint32_t TRecord::GetNextFree() const { return IsDeleted() ? LoadUInt32(&image_[kRecordLink]) : 0; }

void TRecord::SetNextFree(uint32_t next) {
  StoreUInt32(&image_[kRecordLink], next);
  SetModified(true);
}

uint32_t TRecord::GetRecordID() const { return LoadUInt32(&image_[kRecordId]); }

void TRecord::SetRecordID(uint32_t id) {
  StoreUInt32(&image_[kRecordId], id);
  SetModified(true);
}

void TRecord::SetRecordNumber(uint32_t number) {
  recordNumber_ = number;
  if (!IsDeleted()) StoreUInt32(&image_[kRecordLink], number);
}

void TRecord::SetRecordSize(uint16_t size) {
  if (size == recordSize_) return;
  recordSize_ = size;
  const std::size_t needed = std::max<std::size_t>(kRecordFields, size);
  const std::size_t capacity = (needed + kBufferStep - 1) / kBufferStep * kBufferStep;
  if (capacity <= imageCapacity_) return;
  auto grown = std::make_unique<uint8_t[]>(capacity);
  std::memcpy(grown.get(), image_, imageCapacity_);
  grownImage_ = std::move(grown);
  image_ = grownImage_.get();
  imageCapacity_ = capacity;
}

void TRecord::Assign(const TRecord& other) {
  owner_ = other.owner_;
  SetModified(other.Modified());
  recordNumber_ = other.recordNumber_;
  std::memcpy(image_, other.image_, std::min(recordSize_, other.recordSize_));
}

bool TRecord::SameData(const uint8_t* image) const {
  return std::memcmp(image_, image, recordSize_) == 0;
}

void TRecord::SetFieldData(const uint8_t* image) {
  if (recordSize_ > kRecordFields) {
    std::memcpy(&image_[kRecordFields], image + kRecordFields, recordSize_ - kRecordFields);
  }
  SetModified(true);
}

}  // namespace tuvaro::engine
