/*
 * Lets a BLOB field's content be read and written as a stream through the dataset's engine cursor.
 * The constructor opens the BLOB for the active record unless an earlier write in the same edit
 * left it open, and the destructor frees it or, after a write, leaves it open for the record. All
 * calls share one position and the opened_ flag; while the flag is false they transfer nothing.
 * The dataset and field must outlive the stream, as it keeps references to both.
 */
#include "dataset/vdb_blob_stream.h"

#include <algorithm>
#include <stdexcept>

#include "dataset/database_error.h"
#include "dataset/vdb_data_set.h"
#include "engine/base/engine_error.h"
#include "engine/cursors/blob_buffer.h"
#include "engine/cursors/data_cursor.h"
#include "platform/exception_log.h"

namespace tuvaro::dataset {
namespace {

TVDBDataSet& VDBDataSetOf(TField& field) {
  auto* dataSet = dynamic_cast<TVDBDataSet*>(&field.DataSet());
  if (dataSet == nullptr) throw std::logic_error("a BLOB stream needs an engine dataset");
  return *dataSet;
}

}  // namespace

TVDBBlobStream::TVDBBlobStream(TField& field, TBlobStreamMode mode)
    : field_(field), dataSet_(VDBDataSetOf(field)) {
  record_ = dataSet_.ActiveRecordBuffer();
  // With no active record the stream stays unopened: it reads as empty and writes return 0.
  if (record_ == nullptr) return;
  const TDataSetState state = dataSet_.State();
  const bool write = mode != TBlobStreamMode::bmRead;
  // An earlier write in this edit left the record's BLOB open already.
  if (state == TDataSetState::dsOldValue || !field_.Modified()) {
    // Writing needs a field that is not read-only and a record in edit or insert state; reading
    // has neither condition.
    if (write) {
      if (field_.ReadOnly()) DatabaseErrorFmt(messages::kFieldReadOnly, field_.DisplayName());
      if (state != TDataSetState::dsEdit && state != TDataSetState::dsInsert) {
        DatabaseError(messages::kNotEditing);
      }
    }
    if (dataSet_.Cursor() == nullptr) return;
    uint32_t size = 0;
    const uint16_t code = dataSet_.OpenActiveBlob(field_.FieldNo(), record_, write, size, !write);
    // Fetched again after the open, so that later calls work on the buffer that is active now.
    record_ = dataSet_.ActiveRecordBuffer();
    // If this raises, the constructor has not finished and the destructor will not run, so nothing
    // is freed that was not opened.
    CheckError(code);
  }
  opened_ = true;
  // Has to follow opened_ = true, or Truncate would return at once. It also sets modified_, so
  // opening for writing counts as a change even if no byte is written.
  if (mode == TBlobStreamMode::bmWrite) Truncate();
}

TVDBBlobStream::~TVDBBlobStream() {
  if (!opened_) return;
  try {
    // Comes before the test below: a modified field keeps its BLOB open, and the next stream in
    // this edit relies on that.
    if (modified_) field_.SetModified(true);
    engine::TDataCursor* cursor = dataSet_.Cursor();
    if (cursor != nullptr &&
        (dataSet_.State() == TDataSetState::dsOldValue || !field_.Modified())) {
      cursor->FreeBlob(FieldNumber(), Record(), false);
    }
    if (modified_) dataSet_.DataEvent(TDataEvent::deFieldChange, &field_);
  } catch (const std::exception& error) {
    platform::LogCaughtException(error);
  }
}

// Needs an open cursor whenever the code is not VDB_NONE.
void TVDBBlobStream::CheckError(uint16_t code) const {
  if (code != engine::VDB_NONE) dataSet_.Cursor()->CheckErrorWithParam(code, field_.FieldName());
}

std::size_t TVDBBlobStream::Read(void* buffer, std::size_t count) {
  engine::TDataCursor* cursor = dataSet_.Cursor();
  if (!opened_ || cursor == nullptr || position_ < 0 || position_ > engine::kMaxBlobSize) {
    return 0;
  }
  uint32_t read = 0;
  const uint32_t wanted = static_cast<uint32_t>(std::min<std::size_t>(count, engine::kMaxBlobSize));
  const uint16_t code = engine::EngineErrorCodeOfCall([&] {
    return cursor->GetBlob(FieldNumber(), Record(), static_cast<uint32_t>(position_),
                           static_cast<uint8_t*>(buffer), wanted, read, false);
  });
  // A position past the end is no error for a stream; it reads 0 bytes.
  if (code == engine::VDB_INVALIDBLOBOFFSET) return 0;
  // Reaching the end is normal as well: `read` then holds the shorter count, and the position
  // moves by that much.
  if (code != engine::VDB_NONE && code != engine::VDB_ENDOFBLOB) CheckError(code);
  position_ += read;
  return read;
}

std::size_t TVDBBlobStream::Write(const void* buffer, std::size_t count) {
  engine::TDataCursor* cursor = dataSet_.Cursor();
  if (!opened_) return 0;
  if (cursor != nullptr) {
    // The test on count comes before the subtraction, which therefore cannot wrap below zero.
    // Subtracting also avoids a sum that could overflow: with count 10 below the maximum,
    // positions up to 10 pass.
    if (position_ < 0 || count > engine::kMaxBlobSize ||
        position_ > static_cast<int64_t>(engine::kMaxBlobSize - count)) {
      CheckError(engine::VDB_INVALIDBLOBLEN);
    }
    CheckError(engine::EngineErrorCodeOfCall([&] {
      return cursor->PutBlob(FieldNumber(), Record(), static_cast<uint32_t>(position_),
                             static_cast<const uint8_t*>(buffer), static_cast<uint32_t>(count),
                             false);
    }));
  }
  position_ += static_cast<int64_t>(count);
  modified_ = true;
  return count;
}

int64_t TVDBBlobStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case TSeekOrigin::soBeginning:
      // Positions are not checked here; one out of range makes Read return 0, and Write raises if
      // there is a cursor.
      position_ = offset;
      break;
    case TSeekOrigin::soCurrent:
      position_ += offset;
      break;
    case TSeekOrigin::soEnd:
      // Offsets from the end are normally negative: -4 in a BLOB of 10 bytes gives position 6.
      position_ = Size() + offset;
      break;
  }
  return position_;
}

void TVDBBlobStream::Truncate() {
  engine::TDataCursor* cursor = dataSet_.Cursor();
  if (!opened_ || cursor == nullptr) return;
  // Clamped before the cast, since a negative position would otherwise turn into a huge unsigned
  // one; it cuts at 0 instead.
  const uint32_t at =
      static_cast<uint32_t>(std::clamp<int64_t>(position_, 0, engine::kMaxBlobSize));
  CheckError(cursor->TruncateBlob(FieldNumber(), Record(), at, false));
  modified_ = true;
}

int64_t TVDBBlobStream::Size() {
  engine::TDataCursor* cursor = dataSet_.Cursor();
  if (!opened_ || cursor == nullptr) return 0;
  uint32_t size = 0;
  CheckError(cursor->GetBlobSize(FieldNumber(), Record(), size, false));
  return size;
}

}  // namespace tuvaro::dataset
