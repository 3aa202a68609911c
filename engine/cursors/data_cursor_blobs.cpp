// The cursor's open BLOBs: opening a BLOB field into memory, reading and writing it by offset,
// and the record steps that store open BLOBs when their record is posted.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/tables/data_table.h"
#include "platform/exception_log.h"

namespace tuvaro::engine {

using data_file_format::kBlobFirstBlock;
using data_file_format::kBlobIdentifier;
using data_file_format::kRecordLink;

namespace {

constexpr std::size_t kMaxOpenBlobs = 128;

// Handles are unique in the process, so that a handle another cursor left in a record buffer is
// never taken for one of this cursor's.
int32_t NewBlobHandle() {
  static std::atomic<int32_t> last{0};
  int32_t current = last.load();
  int32_t next = 0;
  do {
    next = current == std::numeric_limits<int32_t>::max() ? 1 : current + 1;
  } while (!last.compare_exchange_weak(current, next));
  return next;
}

// The field's first 4 value bytes: a first block, or the negated handle of an open BLOB.
int32_t BlobFieldValue(const uint8_t* record, const TFieldDescriptor& field) {
  return static_cast<int32_t>(LoadUInt32(record + field.Offset + kBlobFirstBlock));
}

// The handle a negative field value stands for; 0 (no handle) for the one value no handle
// negates to.
int32_t HandleOf(int32_t value) {
  return value == std::numeric_limits<int32_t>::min() ? 0 : -value;
}

void StoreHandle(uint8_t* record, uint16_t fieldOffset, int32_t handle) {
  StoreUInt32(record + fieldOffset + kBlobFirstBlock, static_cast<uint32_t>(-handle));
}

TStoredBlobChain StoredChainOf(const TFieldDescriptor& field, const uint8_t* record) {
  return {LoadUInt32(record + field.Offset + kBlobFirstBlock),
          LoadUInt32(record + field.Offset + kBlobIdentifier)};
}

// A buffer for the record's BLOB field, holding the chain the field stores; its bytes not read.
std::unique_ptr<TBlobBuffer> BufferForField(const TFieldDescriptor& field, const uint8_t* record,
                                            TBlobOpenMode mode, bool engineOpened) {
  return std::make_unique<TBlobBuffer>(NewBlobHandle(), field.Number, field.Offset,
                                       StoredChainOf(field, record),
                                       LoadUInt32(record + kRecordLink), mode, engineOpened);
}

void StoreChain(uint8_t* record, uint16_t fieldOffset, const TStoredBlobChain& chain) {
  record[fieldOffset] = chain.FirstBlock != 0;
  StoreUInt32(record + fieldOffset + kBlobFirstBlock, chain.FirstBlock);
  StoreUInt32(record + fieldOffset + kBlobIdentifier, chain.BlobId);
}

// Runs a public BLOB operation: its answer, or the code of what it raised.
template <class Step>
uint16_t ErrorCodeOfStep(const Step& step) {
  try {
    return step();
  } catch (const std::exception& error) {
    return EngineErrorCodeOf(error);
  }
}

}  // namespace

// --- Lookups ---------------------------------------------------------------------------------

TBlobFile& TDataCursor::BlobFileOf() const {
  if (!table_->HasOpenBlobFile()) FailWithNames(VDB_MEMOCORRUPT);
  return table_->BlobFile();
}

const TFieldDescriptor* TDataCursor::BlobFieldDef(uint16_t field, bool tableLayout) const {
  if (!open_) return nullptr;
  const TFieldDescriptor* def = FieldDefOrNull(field, tableLayout);
  return def != nullptr && def->Type == kTypeBlob ? def : nullptr;
}

TBlobBuffer* TDataCursor::FindOpenBlob(int32_t handle) const {
  for (const auto& buffer : openBlobs_) {
    if (buffer->Handle() == handle) return buffer.get();
  }
  return nullptr;
}

bool TDataCursor::IsOpenBlob(int32_t handle) const { return FindOpenBlob(handle) != nullptr; }

TBlobBuffer* TDataCursor::BlobOfField(uint16_t field, const uint8_t* record, bool tableLayout,
                                      uint16_t& code) const {
  const TFieldDescriptor* def = BlobFieldDef(field, tableLayout);
  if (def == nullptr) {
    code = VDB_NOTABLOB;
    return nullptr;
  }
  const int32_t value = BlobFieldValue(record, *def);
  TBlobBuffer* buffer = value < 0 ? FindOpenBlob(HandleOf(value)) : nullptr;
  if (buffer == nullptr) code = VDB_INVALIDBLOBHANDLE;
  return buffer;
}

uint32_t TDataCursor::FirstBlobReadBlocks(const TBlobFile& file, uint32_t firstBlock,
                                          const uint8_t* record, bool tableLayout) const {
  // A record's BLOBs are written one after another when it is stored, so that their chains
  // follow each other in the file. The first read of one reaches the first block of the
  // farthest of the record's BLOBs within a long read after it, and half the usual read-ahead
  // past that for that BLOB's own blocks: the record's next BLOBs then open without a read of
  // their own, and little of other records' blocks is read along. Stored values only guide the
  // read's length; the file bounds it.
  const uint32_t longest = file.LongestReadBlocks();
  uint32_t farthest = firstBlock;
  const auto consider = [&](const TFieldDescriptor& field) {
    if (field.Type != kTypeBlob) return;
    const int32_t value = BlobFieldValue(record, field);
    const auto block = static_cast<uint32_t>(value);
    if (value > 0 && block > farthest && block - firstBlock < longest) farthest = block;
  };
  if (tableLayout) {
    for (uint16_t position = 1; position <= Data().GetFieldCount(); ++position) {
      consider(*Data().GetFieldDef(position));
    }
  } else {
    for (const TFieldDescriptor& field : fields_) consider(field);
  }
  return farthest - firstBlock + std::max<uint32_t>(1, file.BlocksPerRead() / 2);
}

void TDataCursor::RemoveOpenBlob(const TBlobBuffer* buffer) {
  std::erase_if(openBlobs_, [buffer](const auto& open) { return open.get() == buffer; });
}

uint32_t TDataCursor::GetBlobBlocksNeeded(uint32_t bytes) {
  return static_cast<uint32_t>(blob_file_format::BlocksForBytes(bytes, GetBlobBlockDataSize()));
}

void TDataCursor::ReadStoredBlob(const TFieldDescriptor& field, uint8_t* record,
                                 const std::function<uint8_t*(uint32_t size)>& sized) {
  if (HoldsStoredChain(field, record)) {
    const uint32_t firstBlock = StoredChainOf(field, record).FirstBlock;
    const uint32_t firstReadBlocks =
        firstBlock == 0 ? 1 : FirstBlobReadBlocks(BlobFileOf(), firstBlock, record, true);
    ReadStoredChain(field, record, firstReadBlocks, sized);
    return;
  }
  uint32_t size = 0;
  CheckError(OpenBlobInOperation(field.Number, record, kBlobOpenRead, true, true, size));
  uint32_t read = 0;
  uint16_t readCode = VDB_NONE;
  try {
    readCode = GetBlob(field.Number, record, 0, sized(size), size, read, true);
  } catch (...) {
    FreeBlob(field.Number, record, true);
    throw;
  }
  CheckError(FreeBlob(field.Number, record, true));
  CheckError(readCode);
}

bool TDataCursor::HoldsStoredChain(const TFieldDescriptor& field, const uint8_t* record) const {
  return !remote_ && BlobFieldValue(record, field) >= 0;
}

void TDataCursor::ReadStoredChain(const TFieldDescriptor& field, const uint8_t* record,
                                  uint32_t firstReadBlocks,
                                  const std::function<uint8_t*(uint32_t size)>& sized) {
  const TStoredBlobChain stored = StoredChainOf(field, record);
  if (stored.FirstBlock == 0) {
    sized(0);
    return;
  }
  // Raised as an open of the BLOB raises it: the code with the cursor's names.
  CheckError(ErrorCodeOfStep([&] {
    TStoredChainRead chain(BlobFileOf(), stored.FirstBlock, stored.BlobId);
    while (!chain.Start(this, firstReadBlocks)) {
    }
    chain.CopyTo(sized(chain.Size()));
    return VDB_NONE;
  }));
}

// --- Public operations -----------------------------------------------------------------------

uint16_t TDataCursor::OpenBlob(uint16_t field, uint8_t* record, TBlobOpenMode mode,
                               bool tableLayout, bool engineOpened, uint32_t& size, bool asCopy) {
  size = 0;
  return ErrorCodeOfStep([&] {
    const auto open = [&] {
      return OpenBlobInOperation(field, record, mode, tableLayout, engineOpened, size, asCopy);
    };
    return remote_ ? open() : InOperation(open);
  });
}

uint16_t TDataCursor::OpenBlobInOperation(uint16_t field, uint8_t* record, TBlobOpenMode mode,
                                          bool tableLayout, bool engineOpened, uint32_t& size,
                                          bool asCopy) {
  size = 0;
  return ErrorCodeOfStep([&]() -> uint16_t {
    const TFieldDescriptor* def = BlobFieldDef(field, tableLayout);
    if (def == nullptr) return VDB_NOTABLOB;
    const int32_t value = BlobFieldValue(record, *def);
    if (value < 0) {
      TBlobBuffer* open = FindOpenBlob(HandleOf(value));
      if (open == nullptr) return VDB_INVALIDBLOBOFFSET;
      if (mode == kBlobOpenReadWrite) open->SetEngineOpened(engineOpened);
      open->IncUseCount();
      size = open->Size();
      return VDB_NONE;
    }
    if (openBlobs_.size() >= kMaxOpenBlobs) return VDB_OPENBLOBLIMIT;
    OpenNewBlob(*def, record, mode, tableLayout, engineOpened, asCopy, size);
    return VDB_NONE;
  });
}

void TDataCursor::OpenNewBlob(const TFieldDescriptor& field, uint8_t* record, TBlobOpenMode mode,
                              bool tableLayout, bool engineOpened, bool asCopy, uint32_t& size) {
  auto buffer = BufferForField(field, record, mode, engineOpened);
  // The full-text index removes the words of the BLOB as it is stored.
  if (IsTextIndexedField(field.Number)) buffer->SaveOriginal();
  if (remote_) {
    size = OpenBlobOnServer(*buffer, record, asCopy);
  } else {
    const uint32_t firstBlock = buffer->Stored().FirstBlock;
    if (firstBlock != 0) {
      TBlobFile& file = BlobFileOf();
      buffer->Load(file, *this, FirstBlobReadBlocks(file, firstBlock, record, tableLayout));
    }
    size = buffer->Size();
  }
  StoreHandle(record, field.Offset, buffer->Handle());
  record[field.Offset] = size != 0;
  openBlobs_.push_back(std::move(buffer));
}

uint16_t TDataCursor::FreeBlob(uint16_t field, uint8_t* record, bool tableLayout) {
  return ErrorCodeOfStep([&]() -> uint16_t {
    uint16_t code = VDB_NONE;
    TBlobBuffer* buffer = BlobOfField(field, record, tableLayout, code);
    if (buffer == nullptr) return code;
    buffer->DecUseCount();
    if (buffer->UseCount() > 0) return VDB_NONE;
    // The identifier goes back with the block: a saved BLOB's chain carries a new one.
    const TStoredBlobChain stored = remote_ ? FreeBlobOnServer(*buffer) : buffer->Stored();
    StoreChain(record, BlobFieldDef(field, tableLayout)->Offset, stored);
    RemoveOpenBlob(buffer);
    return VDB_NONE;
  });
}

uint16_t TDataCursor::GetBlob(uint16_t field, const uint8_t* record, uint32_t offset,
                              uint8_t* destination, uint32_t count, uint32_t& read,
                              bool tableLayout) {
  read = 0;
  return ErrorCodeOfStep([&]() -> uint16_t {
    uint16_t code = VDB_NONE;
    const TBlobBuffer* buffer = BlobOfField(field, record, tableLayout, code);
    if (buffer == nullptr) return code;
    if (ServerKeepsBlobBytes()) return GetBlobRemote(*buffer, offset, destination, count, read);
    const uint32_t size = buffer->Size();
    const bool pastEnd = uint64_t{offset} + count > size;
    read = !pastEnd ? count : (offset < size ? size - offset : 0);
    if (read > 0) std::memcpy(destination, buffer->GetData() + offset, read);
    return pastEnd ? VDB_ENDOFBLOB : VDB_NONE;
  });
}

uint16_t TDataCursor::PutBlob(uint16_t field, uint8_t* record, uint32_t offset,
                              const uint8_t* source, uint32_t count, bool tableLayout) {
  return ErrorCodeOfStep([&]() -> uint16_t {
    uint16_t code = VDB_NONE;
    TBlobBuffer* buffer = BlobOfField(field, record, tableLayout, code);
    if (buffer == nullptr) return code;
    const uint64_t end = uint64_t{offset} + count;
    if (end > kMaxBlobSize) return VDB_INVALIDBLOBLEN;
    if (ServerKeepsBlobBytes()) return PutBlobRemote(*buffer, record, offset, source, count);
    if (end > buffer->Size()) buffer->SetSize(static_cast<uint32_t>(end));
    if (count > 0) std::memcpy(buffer->GetData() + offset, source, count);
    buffer->SetModified();
    record[BlobFieldDef(field, tableLayout)->Offset] = buffer->Size() != 0;
    return VDB_NONE;
  });
}

uint16_t TDataCursor::TruncateBlob(uint16_t field, uint8_t* record, uint32_t size,
                                   bool tableLayout) {
  return ErrorCodeOfStep([&]() -> uint16_t {
    uint16_t code = VDB_NONE;
    TBlobBuffer* buffer = BlobOfField(field, record, tableLayout, code);
    if (buffer == nullptr) return code;
    if (size > kMaxBlobSize) return VDB_INVALIDBLOBLEN;
    if (ServerKeepsBlobBytes()) return TruncateBlobRemote(*buffer, record, size);
    buffer->SetSize(size);
    record[BlobFieldDef(field, tableLayout)->Offset] = size != 0;
    return VDB_NONE;
  });
}

uint16_t TDataCursor::GetBlobSize(uint16_t field, const uint8_t* record, uint32_t& size,
                                  bool tableLayout) {
  size = 0;
  uint16_t code = VDB_NONE;
  const TBlobBuffer* buffer = BlobOfField(field, record, tableLayout, code);
  if (buffer != nullptr && ServerKeepsBlobBytes()) {
    return ErrorCodeOfStep([&] { return GetBlobSizeRemote(*buffer, size); });
  }
  if (buffer != nullptr) size = buffer->Size();
  return code;
}

void TDataCursor::FreeAllBlobs(bool all) {
  if (remote_) FreeAllBlobsOnServer(all);
  DropOpenBlobs(all);
}

void TDataCursor::DropOpenBlobs(bool all) {
  for (auto open = openBlobs_.end(); open != openBlobs_.begin();) {
    --open;
    if (all || (*open)->EngineOpened()) open = openBlobs_.erase(open);
  }
}

// --- Record steps ----------------------------------------------------------------------------

void TDataCursor::StampModifiedBlobs(uint8_t* record) {
  for (const auto& buffer : openBlobs_) {
    if (!buffer->Modified()) continue;
    const uint32_t id = Data().NextBlobChangeNumber();
    buffer->SetBlobId(id);
    if (buffer->IsHeldBy(record)) {
      StoreUInt32(record + buffer->FieldOffset() + kBlobIdentifier, id);
    }
  }
}

void TDataCursor::RequireOneRecord() const {
  const TBlobBuffer* first = nullptr;
  for (const auto& buffer : openBlobs_) {
    if (!buffer->Modified()) continue;
    if (first == nullptr) first = buffer.get();
    if (buffer->RecordNumber() != first->RecordNumber()) FailWithNames(VDB_MEMOCORRUPT);
  }
}

bool TDataCursor::SaveRecordBlobs(TReplacedBlobChains& replaced) {
  RequireOneRecord();
  const auto modified = [](const auto& buffer) { return buffer->Modified(); };
  if (std::none_of(openBlobs_.begin(), openBlobs_.end(), modified)) return false;
  TBlobFile& file = BlobFileOf();
  for (const auto& buffer : openBlobs_) {
    if (buffer->Modified()) buffer->WriteNewChain(file);
  }
  // The new blocks and the header that allocates them reach the file before the record that
  // will point at them; until then the stored record keeps its old, untouched chains. A table
  // that commits through its side file writes them with the record, all or nothing.
  if (ChangesWriteThrough() && !table_->CommitsThroughSideFile()) {
    table_->WriteBlobBuffers();
  }
  for (const auto& buffer : openBlobs_) {
    if (buffer->Modified()) buffer->TakeNewChain(replaced);
  }
  return true;
}

void TDataCursor::ReopenBlobs(uint8_t* record) {
  for (const auto& buffer : openBlobs_) {
    if (buffer->IsHeldBy(record)) StoreChain(record, buffer->FieldOffset(), buffer->Stored());
  }
}

void TDataCursor::FreeReplacedBlobs(TReplacedBlobChains& replaced) {
  if (replaced.empty()) return;
  FreeReplacedChains(replaced);
  if (!ChangesWriteThrough()) return;
  table_->WriteBlobBuffers();
  RememberCounters();
}

void TDataCursor::FreeReplacedChains(TReplacedBlobChains& replaced) {
  if (replaced.empty()) return;
  TBlobFile& file = BlobFileOf();
  for (TStoredBlobChain& chain : replaced) {
    try {
      file.DeleteBlobChain(nullptr, chain.FirstBlock, false, chain.BlobId);
    } catch (const EVDBEngineError& error) {
      platform::LogCaughtException(error);
    }
  }
  replaced.clear();
}

void TDataCursor::FreeRecordBlobs(uint8_t* record) {
  for (uint16_t position = 1; position <= fields_.size(); ++position) {
    const TFieldDescriptor* def = BlobFieldDef(position, false);
    if (def == nullptr) continue;
    const int32_t value = BlobFieldValue(record, *def);
    if (value >= 0 || !IsOpenBlob(HandleOf(value))) continue;
    const uint16_t code = FreeBlob(position, record, false);
    if (code != VDB_NONE) FailWithNames(code);
  }
}

void TDataCursor::EmptyRecordBlobs(uint8_t* record) {
  for (uint16_t position = 1; position <= Data().GetFieldCount(); ++position) {
    const TFieldDescriptor* def = BlobFieldDef(position, true);
    if (def == nullptr) continue;
    // Only the full-text index needs the bytes: it removes the words the BLOB held.
    const bool needsBytes =
        remote_ || BlobFieldValue(record, *def) < 0 || IsTextIndexedField(position);
    if (!needsBytes) {
      EmptyUnreadBlob(*def, record);
      continue;
    }
    uint32_t size = 0;
    uint16_t code = OpenBlobInOperation(position, record, kBlobOpenReadWrite, true, true, size);
    if (code == VDB_NONE) code = TruncateBlob(position, record, 0, true);
    if (code != VDB_NONE) FailWithNames(code);
  }
}

void TDataCursor::EmptyUnreadBlob(const TFieldDescriptor& field, uint8_t* record) {
  if (openBlobs_.size() >= kMaxOpenBlobs) FailWithNames(VDB_OPENBLOBLIMIT);
  auto buffer = BufferForField(field, record, kBlobOpenReadWrite, true);
  // Saving the empty buffer hands the stored chain to FreeReplacedBlobs, which checks each of
  // its blocks as it frees them.
  if (buffer->Stored().FirstBlock != 0) buffer->SetModified();
  StoreHandle(record, field.Offset, buffer->Handle());
  record[field.Offset] = 0;
  openBlobs_.push_back(std::move(buffer));
}

bool TDataCursor::ChangesWriteThrough() const {
  if (table_->InTransaction() || table_->ReadOnly()) return false;
  return !table_->Exclusive() || !(table_->Temporary() || table_->InMemory());
}

}  // namespace tuvaro::engine
