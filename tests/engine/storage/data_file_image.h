#pragma once

// Data files built byte by byte for the data file tests: the table side a data file needs, the
// partner table's fields and a golden file image of them.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/base/field_types.h"
#include "engine/base/little_endian.h"
#include "engine/storage/data_file.h"
#include "engine/tables/data_session.h"
#include "test_table_owner.h"

namespace tuvaro::engine::testing::data_file_image {

using namespace data_file_format;
using Bytes = std::vector<uint8_t>;

// The table side of a data file, with a session of its own whose settings a test may change.
struct TOwnSession {
  TDataSession Settings{false};
};
class TTestTable : public TOwnSession, public TTestTableOwner {
 public:
  TTestTable() : TTestTableOwner(Settings) {}
};

inline TFieldDescriptor Field(uint16_t number, const std::string& name, uint8_t type, uint8_t size,
                              uint16_t offset, uint8_t subType = 0) {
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

// An auto-increment ID, a string(30) and an integer: records of 9 + 32 + 5 = 46 bytes.
inline std::vector<TFieldDescriptor> PartnerFields() {
  return {Field(1, "ID", kTypeInteger, 0, 5, kSubTypeAutoInc), Field(2, "Name", kTypeString, 30, 9),
          Field(3, "Count", kTypeInteger, 0, 41)};
}
constexpr uint16_t kPartnerRecordSize = 46;
constexpr int64_t kPartnerRecordsStart = 127 + 768 * 3;

inline Bytes ReadFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& name, const Bytes& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A data file image written byte by byte from the format's tables: header, descriptors and
// `records` slots whose status byte is 0 and whose Name is "r<n>".
inline Bytes GoldenImage(const std::vector<TFieldDescriptor>& fields, uint16_t recordSize,
                         uint32_t records) {
  Bytes image(kHeaderSize + kDescriptorSize * fields.size() + recordSize * records, 0);
  uint8_t* header = image.data();
  StoreUInt32(header + 0, 7);
  StoreUInt32(header + 4, 512);
  header[8] = 5;
  StoreUInt32(header + 13, records + 1);
  StoreUInt32(header + 17, records);
  StoreUInt16(header + 21, recordSize);
  StoreUInt16(header + 23, static_cast<uint16_t>(fields.size()));
  StoreUInt32(header + 116, 32100);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    uint8_t* descriptor = image.data() + kHeaderSize + kDescriptorSize * i;
    const TFieldDescriptor& field = fields[i];
    StoreUInt16(descriptor + 0, field.Number);
    descriptor[2] = static_cast<uint8_t>(field.Name.size());
    std::memcpy(descriptor + 3, field.Name.data(), field.Name.size());
    descriptor[84] = field.Type;
    descriptor[85] = field.SubType;
    descriptor[86] = field.DeclaredSize;
    descriptor[88] = field.DataSize;
    StoreUInt16(descriptor + 90, field.Offset);
  }
  for (uint32_t n = 1; n <= records; ++n) {
    uint8_t* slot =
        image.data() + kHeaderSize + kDescriptorSize * fields.size() + (n - 1) * recordSize;
    StoreUInt32(slot + 1, n);
    StoreUInt32(slot + 5, n);
    slot[9] = 1;
    const std::string name = "r" + std::to_string(n);
    std::memcpy(slot + 10, name.data(), name.size());
  }
  return image;
}

}  // namespace tuvaro::engine::testing::data_file_image
