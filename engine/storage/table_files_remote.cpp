// The table files of a remote session: no file is opened; headers, descriptors and counters are
// taken from the database server's replies, through the table that owns the file.

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "engine/base/engine_error.h"
#include "engine/base/little_endian.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"

namespace tuvaro::engine {

using namespace data_file_format;

namespace {

// Stores the double's 64 bits unchanged through the little-endian integer store, so the header
// bytes do not depend on the machine's byte order.
void StoreDouble(uint8_t* destination, double value) {
  StoreUInt64(destination, std::bit_cast<uint64_t>(value));
}

// A stored field whose value would lie outside the record, or a record size below the record's
// own header, would let every later record read reach past its image.
void RequireFieldsInsideRecord(const std::vector<TFieldDescriptor>& fields, uint16_t recordSize) {
  if (recordSize < kRecordFields) SignalEngineError(VDB_UNCOMPRESS);
  for (const TFieldDescriptor& field : fields) {
    // Each stored field takes one byte beyond its DataSize: at offset 30 with 4 data bytes it
    // needs a record of at least 35. Ending exactly at the record's end is accepted.
    if (field.IsStored() && field.Offset + 1u + field.DataSize > recordSize) {
      SignalEngineError(VDB_UNCOMPRESS);
    }
  }
}

}  // namespace

// Reads the reply strictly by position, so the order of the Get calls is the message layout and
// must not change. The image is built in a local array, and header_ and fields_ stay as they were
// until the field count and field bounds have passed.
void TDataFile::ReadHeaderFromReply() {
  TReplyParams& reply = table_.RemoteReply();
  std::array<uint8_t, kHeaderSize> header{};
  StoreUInt32(&header[kChangeCount], reply.GetUInt32());
  StoreUInt32(&header[kBlobBlockSize], reply.GetUInt32());
  header[kVersion] = reply.GetUInt8();
  StoreUInt32(&header[kFirstFreeRecord], reply.GetUInt32());
  StoreUInt32(&header[kNextRecordNumber], reply.GetUInt32());
  StoreUInt32(&header[kLastAutoInc], reply.GetUInt32());
  const uint16_t recordSize = reply.GetUInt16();
  StoreUInt16(&header[kRecordSize], recordSize);
  const uint16_t fieldCount = reply.GetUInt16();
  // Checked before the count sizes the vector and decides how many descriptors are read from the
  // reply.
  if (fieldCount > kMaxFieldCount) SignalEngineError(VDB_UNCOMPRESS);
  StoreUInt16(&header[kFieldCount], fieldCount);
  StoreUInt16(&header[kBlobFieldCount], reply.GetUInt16());
  StoreDouble(&header[kLastUpdate], reply.GetDouble() - kLastUpdateBias);
  const std::string description = reply.GetText();
  header[kEncrypted] = reply.GetUInt8();
  // Taken from the reply even for an unencrypted table, since the values after it are found by
  // position.
  const std::string password = reply.GetText();
  StoreUInt16(&header[kLanguageId], reply.GetUInt16());
  StoreUInt16(&header[kSortId], reply.GetUInt16());
  StoreUInt16(&header[kUserMajorVersion], reply.GetUInt16());
  StoreUInt16(&header[kUserMinorVersion], reply.GetUInt16());
  StoreUInt32(&header[kBlobChangeNumber], reply.GetUInt32());
  StoreUInt32(&header[kFixed32100], 32100);

  std::vector<TFieldDescriptor> fields(fieldCount);
  for (TFieldDescriptor& field : fields) {
    LoadFieldDescriptor(reply.GetFixedParam(kDescriptorSize), field);
  }
  RequireFieldsInsideRecord(fields, recordSize);

  // The image goes in before the texts, because assigning it later would wipe them; storedHeader_
  // is copied after them, so both images start out equal.
  header_ = header;
  StoreHeaderText(kDescription, kDescriptionCapacity, description);
  if (IsEncrypted()) StoreHeaderText(kPassword, kPasswordCapacity, password);
  storedHeader_ = header_;
  fields_ = std::move(fields);
  descriptorsChanged_ = false;
}

void TDataFile::ReadCountersFromReply() { ReadCountersFromBlock(table_.RemoteReply()); }

// Takes all six values before storing the first, so a read that throws leaves header_ with its old
// counters. Only these fields change; storedHeader_ and the descriptors are not touched.
void TDataFile::ReadCountersFromBlock(TReplyParams& block) {
  const uint32_t changeCount = block.GetUInt32();
  const uint32_t firstFree = block.GetUInt32();
  const uint32_t nextRecord = block.GetUInt32();
  const uint32_t lastAutoInc = block.GetUInt32();
  const uint32_t blobChangeNumber = block.GetUInt32();
  const double lastUpdate = block.GetDouble();
  StoreUInt32(&header_[kChangeCount], changeCount);
  StoreUInt32(&header_[kFirstFreeRecord], firstFree);
  StoreUInt32(&header_[kNextRecordNumber], nextRecord);
  StoreUInt32(&header_[kLastAutoInc], lastAutoInc);
  StoreUInt32(&header_[kBlobChangeNumber], blobChangeNumber);
  StoreDouble(&header_[kLastUpdate], lastUpdate - kLastUpdateBias);
}

void TIndexFile::ReadHeaderFromReply() {
  const uint8_t* image = table_.RemoteReply().GetFixedParam(kIndexPageSize);
  // Tested on the reply's image before the copy, so a refused page leaves header_ as it was.
  if (image[kIndexHeaderIndexCount] > kMaxSecondaryIndexes + 2) SignalEngineError(VDB_UNCOMPRESS);
  std::memcpy(header_.data(), image, kIndexPageSize);
  storedHeader_ = header_;
  // Cleared after the copy to storedHeader_, which therefore keeps the marker byte as the server
  // sent it.
  header_[kIndexHeaderChangedMarker] = 0;
}

void TIndexFile::ReadRecordCountFromReply() { ReadRecordCountFromBlock(table_.RemoteReply()); }

// Replaces the record count alone; the rest of header_ and storedHeader_ stay.
void TIndexFile::ReadRecordCountFromBlock(TReplyParams& block) {
  StoreUInt32(&header_[kIndexHeaderRecordCount], block.GetUInt32());
}

// Fills header_ straight from the reply, then clears the changed byte in the working copy only.
void TBlobFile::ReadHeaderFromReply() {
  table_.RemoteReply().GetBytes(header_.data(), blob_file_format::kHeaderSize);
  storedHeader_ = header_;
  header_[blob_file_format::kHeaderChanged] = 0;
}

}  // namespace tuvaro::engine
