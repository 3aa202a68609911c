#pragma once

// Tables for the cursor tests: a definition whose field offsets are laid out from the fields,
// record images with typed values, and records written through a cursor's data file and key
// upkeep the way record editing writes them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/cursors/data_cursor.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/index_page.h"
#include "engine/tables/data_table.h"
#include "engine/tables/partner_table.h"

namespace tuvaro::engine::testing {

// A definition of `fields` (Number and Offset filled here, the auto-increment field at 5) with
// an internal primary index and no secondary index.
inline TTableDefinition LaidOutDefinition(std::vector<TFieldDescriptor> fields,
                                          uint16_t language = 0) {
  TTableDefinition definition;
  definition.LanguageId = language;
  uint16_t offset = 9;
  uint16_t number = 1;
  for (TFieldDescriptor& field : fields) {
    field.Number = number++;
    field.DataSize = FieldDataSize(field.Type, field.DeclaredSize);
    if (field.IsAutoInc()) {
      field.Offset = 5;
    } else {
      field.Offset = offset;
      offset = static_cast<uint16_t>(offset + field.DataSize + 1);
    }
  }
  definition.Fields = std::move(fields);
  definition.Indexes = {TIndexDescriptor{}};
  return definition;
}

inline TFieldDescriptor Field(const std::string& name, uint8_t type, uint8_t size = 0,
                              uint8_t subType = 0) {
  return PartnerField(0, name, type, size, 0, subType);
}

// A record image for a cursor's table: values are stored with their null flag set.
class TRecordImage {
 public:
  explicit TRecordImage(const TDataCursor& cursor)
      : cursor_(cursor), bytes_(cursor.GetRecordSize(), 0) {}

  TRecordImage& Raw(uint16_t position, const void* value, std::size_t size) {
    const TFieldDescriptor& field = cursor_.GetFieldDef(position);
    bytes_[field.Offset] = 1;
    std::memcpy(&bytes_[field.Offset + 1u], value, std::min<std::size_t>(size, field.DataSize));
    return *this;
  }
  TRecordImage& Text(uint16_t position, const std::string& text) {
    return Raw(position, text.c_str(), text.size() + 1);
  }
  template <class T>
  TRecordImage& Value(uint16_t position, T value) {
    return Raw(position, &value, sizeof value);
  }
  TRecordImage& Null(uint16_t position) {
    const TFieldDescriptor& field = cursor_.GetFieldDef(position);
    std::memset(&bytes_[field.Offset], 0, field.DataSize + 1u);
    return *this;
  }
  uint8_t* data() { return bytes_.data(); }

 private:
  const TDataCursor& cursor_;
  std::vector<uint8_t> bytes_;
};

// Slots whose trees hold keys of every record: the primary (unless internal) and secondary
// indexes, then "Sys Deleted".
inline std::vector<uint8_t> MaintainedSlots(TDataCursor& cursor) {
  std::vector<uint8_t> slots;
  TIndexFile& index = cursor.Table().IndexFile();
  for (uint8_t slot = index.HasInternalPrimaryIndex() ? 1 : 0; slot <= index.GetIndexCount();
       ++slot) {
    slots.push_back(slot);
  }
  slots.push_back(kSysDeletedSlot);
  return slots;
}

// Writes `image` into a new record of the cursor's table and inserts its keys into every index;
// returns the record number. The cursor's active index is restored.
inline uint32_t InsertRecord(TDataCursor& cursor, TRecordImage& image) {
  TDataFile& data = cursor.Table().DataFile();
  TRecord* record = nullptr;
  EXPECT_TRUE(data.AllocRecordSlot(&cursor, record));
  record->Clear(true);
  record->SetFieldData(image.data());
  const uint32_t number = record->RecordNumber();
  const uint8_t active = cursor.GetActiveIndex();
  std::vector<uint8_t> key(kMaxKeySize);
  for (uint8_t slot : MaintainedSlots(cursor)) {
    cursor.SelectIndex(slot);
    cursor.BuildKey(record->GetBuffer(), key.data());
    cursor.InsertKey(key.data(), number);
  }
  cursor.SelectIndex(active);
  data.ReleaseRecord(record);
  cursor.Table().IndexFile().IncRecordCount();
  return number;
}

// Holds the table's write lock for a scope, as record editing does around a change.
class TTableWriteLock {
 public:
  // The write ranges cover the read slot of the check lock, which a cursor's reads may hold: it
  // goes first, as in TDataCursor::WriteLockTable.
  explicit TTableWriteLock(TDataTable& table) : table_(table) {
    table.CheckUnlock();
    table.WriteLock();
  }
  ~TTableWriteLock() { table_.WriteUnlock(); }
  TTableWriteLock(const TTableWriteLock&) = delete;
  TTableWriteLock& operator=(const TTableWriteLock&) = delete;

 private:
  TDataTable& table_;
};

// Stores `image` the way record editing posts a record: into a new slot (n = 0, counted in the
// index header; no keys but the full-text index's) or over record n. The full-text words follow
// the change; the BLOBs are stamped, saved, reopened into the record and freed, the buffers
// written, then the chains the save replaced freed, under the table's write lock. `image` takes the
// stored record; returns the record number.
inline uint32_t PostWithBlobs(TDataCursor& cursor, uint8_t* image, uint32_t n = 0) {
  const TTableWriteLock lock(cursor.Table());
  TDataFile& data = cursor.Table().DataFile();
  TRecord* record = nullptr;
  if (n == 0) {
    EXPECT_TRUE(data.AllocRecordSlot(&cursor, record));
    record->Clear(true);
    record->SetFieldData(image);
    cursor.Table().IndexFile().IncRecordCount();
    cursor.AddRecordTextWords(record->GetBuffer());
  } else {
    EXPECT_TRUE(data.GetRecord(&cursor, n, kNoReadAhead, record));
    const std::vector<uint8_t> old(record->GetBuffer(),
                                   record->GetBuffer() + cursor.GetRecordSize());
    record->SetFieldData(image);
    cursor.UpdateRecordTextWords(old.data(), record->GetBuffer());
  }
  cursor.StampModifiedBlobs(record->GetBuffer());
  TReplacedBlobChains replaced;
  cursor.SaveRecordBlobs(replaced);
  cursor.ReopenBlobs(record->GetBuffer());
  cursor.FreeAllBlobs(false);
  std::memcpy(image, record->GetBuffer(), cursor.GetRecordSize());
  const uint32_t number = record->RecordNumber();
  data.ReleaseRecord(record);
  cursor.Table().WriteBuffers();
  cursor.FreeReplacedBlobs(replaced);
  return number;
}

// Deletes record n the way record editing does: its BLOBs emptied, its words removed, the
// emptied BLOBs saved, the slot freed, the buffers written and the old chains freed.
inline void DeleteWithBlobs(TDataCursor& cursor, uint32_t n) {
  const TTableWriteLock lock(cursor.Table());
  TDataFile& data = cursor.Table().DataFile();
  TRecord* record = nullptr;
  ASSERT_TRUE(data.GetRecord(&cursor, n, kNoReadAhead, record));
  cursor.EmptyRecordBlobs(record->GetBuffer());
  cursor.RemoveRecordTextWords(record->GetBuffer());
  cursor.StampModifiedBlobs(record->GetBuffer());
  TReplacedBlobChains replaced;
  cursor.SaveRecordBlobs(replaced);
  cursor.ReopenBlobs(record->GetBuffer());
  cursor.FreeAllBlobs(false);
  data.FreeRecordSlot(record);
  data.ReleaseRecord(record);
  cursor.Table().IndexFile().DecRecordCount();
  cursor.Table().WriteBuffers();
  cursor.FreeReplacedBlobs(replaced);
}

// The entries of index `slot` in key order: each key (the slot's key size) and its record number.
inline std::vector<std::pair<std::vector<uint8_t>, uint32_t>> IndexEntries(TDataCursor& cursor,
                                                                           uint8_t slot) {
  std::vector<std::pair<std::vector<uint8_t>, uint32_t>> entries;
  // The helpers above change the table behind the cursor's back; the cursor takes their change
  // counters, so that no page read of the walk asks to start again.
  cursor.CheckCounters();
  TIndexFile& index = cursor.Table().IndexFile();
  const uint8_t active = cursor.GetActiveIndex();
  cursor.SelectIndex(slot);
  const uint16_t keySize = index.GetIndexDef(slot).KeySize();
  uint32_t number = index.GetRootPage(slot);
  bool leaves = false;
  while (number != 0) {
    TPage* page = index.RequirePage(cursor, number);
    leaves = leaves || page->IsLeaf();
    if (leaves) {
      for (uint16_t i = 1; i <= page->EntryCount(); ++i) {
        entries.emplace_back(std::vector<uint8_t>(page->GetKey(i), page->GetKey(i) + keySize),
                             page->GetEntryLink(i));
      }
    }
    number = leaves ? page->NextPage() : page->GetEntryLink(1);
    index.ReleasePage(page);
  }
  cursor.SelectIndex(active);
  return entries;
}

// A copy of physical record n's image.
inline std::vector<uint8_t> StoredRecord(TDataCursor& cursor, uint32_t n) {
  TDataFile& data = cursor.Table().DataFile();
  TRecord* record = nullptr;
  EXPECT_TRUE(data.GetRecord(&cursor, n, kNoReadAhead, record));
  std::vector<uint8_t> image(record->GetBuffer(), record->GetBuffer() + cursor.GetRecordSize());
  data.ReleaseRecord(record);
  return image;
}

// Opens BLOB field `field` of `image` (cursor layout) and writes `bytes` over it as its new
// content; the BLOB stays open.
inline void WriteBlob(TDataCursor& cursor, uint8_t* image, uint16_t field,
                      const std::string& bytes) {
  uint32_t size = 0;
  ASSERT_EQ(cursor.OpenBlob(field, image, kBlobOpenReadWrite, false, false, size), 0);
  ASSERT_EQ(cursor.TruncateBlob(field, image, 0, false), 0);
  ASSERT_EQ(cursor.PutBlob(field, image, 0, reinterpret_cast<const uint8_t*>(bytes.data()),
                           static_cast<uint32_t>(bytes.size()), false),
            0);
}

// The content of BLOB field `field` of `image`, opened and freed again.
inline std::string ReadBlob(TDataCursor& cursor, uint8_t* image, uint16_t field) {
  uint32_t size = 0;
  EXPECT_EQ(cursor.OpenBlob(field, image, kBlobOpenRead, false, false, size), 0);
  std::string bytes(size, '\0');
  uint32_t read = 0;
  EXPECT_EQ(
      cursor.GetBlob(field, image, 0, reinterpret_cast<uint8_t*>(bytes.data()), size, read, false),
      0);
  EXPECT_EQ(cursor.FreeBlob(field, image, false), 0);
  return bytes;
}

// The live records' physical numbers.
inline std::vector<uint32_t> LiveRecords(TDataCursor& cursor) {
  std::vector<uint32_t> live;
  TDataFile& data = cursor.Table().DataFile();
  for (uint32_t n = 1; n <= data.GetPhysicalRecordCount(); ++n) {
    TRecord* record = nullptr;
    EXPECT_TRUE(data.GetRecord(&cursor, n, kNoReadAhead, record));
    if (!record->IsDeleted()) live.push_back(n);
    data.ReleaseRecord(record);
  }
  return live;
}

}  // namespace tuvaro::engine::testing
