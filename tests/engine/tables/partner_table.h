#pragma once

// A small partner table for the directory and table tests: its definition, and records and BLOBs
// written through the table's files the way a cursor's insert writes them.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/tables/data_table.h"

namespace tuvaro::engine::testing {

inline TFieldDescriptor PartnerField(uint16_t number, const std::string& name, uint8_t type,
                                     uint8_t size, uint16_t offset, uint8_t subType = 0) {
  TFieldDescriptor field;
  field.Number = number;
  field.Name = name;
  field.Type = type;
  field.SubType = subType;
  field.DeclaredSize = size;
  field.DataSize = FieldDataSize(type, size);
  field.Offset = offset;
  return field;
}

// ID (auto-increment), Name string(30), Count integer and, with `withMemo`, a Notes memo: an
// internal primary index and a secondary index "ByName" on Name.
inline TTableDefinition PartnerTableDefinition(bool withMemo = true) {
  TTableDefinition definition;
  definition.Fields = {PartnerField(1, "ID", kTypeInteger, 0, 5, kSubTypeAutoInc),
                       PartnerField(2, "Name", kTypeString, 30, 9),
                       PartnerField(3, "Count", kTypeInteger, 0, 41)};
  if (withMemo)
    definition.Fields.push_back(PartnerField(4, "Notes", kTypeBlob, 0, 46, kSubTypeMemo));
  TIndexDescriptor byName;
  byName.SetName("ByName");
  byName.SetKeySize(32 + 4);
  byName.SetFieldCount(1);
  byName.SetFieldNumber(0, 2);
  definition.Indexes = {TIndexDescriptor{}, byName};
  return definition;
}

// Appends a record whose Name is `name` and counts it in the index header; returns its number.
inline uint32_t AppendPartner(TDataTable& table, const std::string& name) {
  TDataFile& data = table.DataFile();
  TRecord* record = nullptr;
  EXPECT_TRUE(data.AllocRecordSlot(nullptr, record));
  record->Clear(true);
  std::vector<uint8_t> image(data.GetRecordSize(), 0);
  image[9] = 1;
  std::memcpy(&image[10], name.data(), name.size());
  record->SetFieldData(image.data());
  const uint32_t number = record->RecordNumber();
  data.ReleaseRecord(record);
  table.IndexFile().IncRecordCount();
  return number;
}

// The Name of physical record `n`.
inline std::string PartnerName(TDataTable& table, uint32_t n) {
  TRecord* record = nullptr;
  EXPECT_TRUE(table.DataFile().GetRecord(nullptr, n, kNoReadAhead, record));
  std::string name(reinterpret_cast<const char*>(record->GetBuffer() + 10));
  table.DataFile().ReleaseRecord(record);
  return name;
}

// Stores `text` in a new BLOB block; returns the block number.
inline uint32_t AppendNote(TDataTable& table, const std::string& text) {
  TBlock* block = nullptr;
  EXPECT_TRUE(table.AllocBlobBlock(nullptr, block));
  block->SetBlobId(1);
  block->SetTotalSize(static_cast<uint32_t>(text.size()));
  block->WriteData(0, static_cast<uint16_t>(text.size()),
                   reinterpret_cast<const uint8_t*>(text.data()));
  const uint32_t number = block->BlockNumber();
  table.ReleaseBlobBlock(block);
  return number;
}

}  // namespace tuvaro::engine::testing
