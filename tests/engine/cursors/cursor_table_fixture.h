#pragma once

// Tables made through TDataCursor::CreateTable for the navigation, editing and creation tests,
// cursors on them, and small record helpers that go through the cursor's own field values.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/cursors/data_cursor.h"
#include "engine/engine_fixture.h"
#include "engine/tables/data_directory.h"
#include "engine/tables/data_table.h"
#include "engine/tables/engine_library.h"

namespace tuvaro::engine::testing {

// A field as a caller of CreateTable defines it: number, name, type, size, subtype.
inline TFieldDescriptor DefinedField(uint16_t number, const std::string& name, uint8_t type,
                                     uint8_t size = 0, uint8_t subType = 0) {
  TFieldDescriptor field;
  field.Number = number;
  field.Name = name;
  field.Type = type;
  field.DeclaredSize = size;
  field.SubType = subType;
  return field;
}

inline TIndexDescriptor DefinedIndex(const std::string& name, std::vector<uint16_t> fields,
                                     bool unique = false, bool caseInsensitive = false,
                                     bool descending = false) {
  TIndexDescriptor index;
  index.SetName(name);
  index.SetUnique(unique);
  index.SetCaseInsensitive(caseInsensitive);
  index.SetDescending(descending);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    index.SetFieldNumber(static_cast<int>(i), fields[i]);
  }
  return index;
}

// ID (auto-increment), Name string(20), Count integer, Notes memo; the internal primary index and
// "ByName" on Name; "Sys Text" over Name and Notes.
inline TTableDefinition NotesDefinition() {
  TTableDefinition definition;
  definition.Fields = {DefinedField(1, "ID", kTypeInteger, 0, kSubTypeAutoInc),
                       DefinedField(2, "Name", kTypeString, 20),
                       DefinedField(3, "Count", kTypeInteger),
                       DefinedField(4, "Notes", kTypeBlob, 0, kSubTypeMemo)};
  definition.Indexes = {TIndexDescriptor{}, DefinedIndex("ByName", {2})};
  definition.TextIndex = DefinedIndex("", {2, 4});
  return definition;
}

class CursorTableTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    directory_ = GetEngine().OpenDirectory("Tables", folder_.Path(), false);
  }

  std::unique_ptr<TDataCursor> Cursor(const std::string& name, bool exclusive) {
    auto cursor = std::make_unique<TDataCursor>(*directory_);
    cursor->SetTableName(name);
    cursor->SetExclusive(exclusive);
    return cursor;
  }

  // Creates the table as the dataset components do and opens a cursor on it.
  std::unique_ptr<TDataCursor> CreateOpen(const std::string& name, TTableDefinition definition,
                                          bool exclusive) {
    auto creator = Cursor(name, true);
    creator->CreateTable(std::move(definition), true, nullptr, {}, {}, false);
    auto cursor = Cursor(name, exclusive);
    cursor->Open();
    return cursor;
  }

  // The three files of table `name`, in data, index, BLOB order (empty when missing).
  std::vector<std::string> TableFiles(const std::string& name) const {
    std::vector<std::string> files;
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      files.push_back(FileBytes(folder_.File(name + extension)));
    }
    return files;
  }

  TDataDirectory* directory_ = nullptr;
};

// Record images of a cursor's table, written through the cursor's field values.
class TRow {
 public:
  explicit TRow(TDataCursor& cursor) : cursor_(cursor), image_(cursor.GetRecordSize()) {
    cursor_.InitRecord(image_.data());
  }
  TRow& Text(uint16_t field, const std::string& text) {
    std::vector<uint8_t> value(cursor_.GetFieldDef(field).DataSize, 0);
    std::memcpy(value.data(), text.data(), std::min(text.size(), value.size()));
    cursor_.SetFieldValue(field, image_.data(), value.data(), false, false);
    return *this;
  }
  template <class T>
  TRow& Value(uint16_t field, T value) {
    cursor_.SetFieldValue(field, image_.data(), reinterpret_cast<const uint8_t*>(&value), false,
                          false);
    return *this;
  }
  TRow& Null(uint16_t field) {
    cursor_.SetFieldValue(field, image_.data(), nullptr, false, false);
    return *this;
  }
  uint8_t* data() { return image_.data(); }

 private:
  TDataCursor& cursor_;
  std::vector<uint8_t> image_;
};

// The text of string field `field` in `image`.
inline std::string TextOf(TDataCursor& cursor, const uint8_t* image, uint16_t field) {
  std::vector<uint8_t> value(cursor.GetFieldDef(field).DataSize + 1u, 0);
  bool isNull = false;
  cursor.GetFieldValue(field, image, isNull, value.data());
  return reinterpret_cast<const char*>(value.data());
}

inline int32_t IntegerOf(TDataCursor& cursor, const uint8_t* image, uint16_t field) {
  int32_t value = 0;
  bool isNull = false;
  cursor.GetFieldValue(field, image, isNull, reinterpret_cast<uint8_t*>(&value));
  return value;
}

// The names (field 2) of the records a walk from First to the end delivers.
inline std::vector<std::string> WalkNames(TDataCursor& cursor) {
  std::vector<std::string> names;
  std::vector<uint8_t> buffer(cursor.GetRecordSize());
  cursor.First();
  while (cursor.GetNextRecord(buffer.data()) == 0)
    names.push_back(TextOf(cursor, buffer.data(), 2));
  return names;
}

}  // namespace tuvaro::engine::testing
