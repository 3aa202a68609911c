#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/data_file_format.h"

namespace tuvaro::engine {

// The engine's description of one column, stored as a 768-byte descriptor after the data file
// header. Table creation fills it, cursors read values through it, index and sort code build
// keys from it, and the SQL engine and the dataset components fill and read it for their field
// definitions. A plain value; copies travel freely.
struct TFieldDescriptor {
  uint16_t Number = 0;  // 1-based; equals the descriptor's position in the file
  std::string Name;     // up to 30 bytes
  std::string Description;
  uint8_t Type = 0;  // engine field type 1..18 (field_types.h)
  uint8_t SubType = 0;
  uint8_t DeclaredSize = 0;
  uint8_t DeclaredDecimals = 0;
  uint8_t DataSize = 0;  // bytes of the value in a record
  uint8_t DataDecimals = 0;
  uint16_t Offset = 0;  // of the null-flag byte in the record; 5 for the auto-increment field
  bool Required = false;
  uint8_t CharCase = 0;  // 0 as typed, 1 lower case, 2 upper case
  std::string MinValue;
  std::string MaxValue;
  std::string DefaultValue;
  bool Calculated = false;
  uint32_t Expression = 0;  // calculated_expressions.h handle; this process only
  bool Auxiliary = false;
  bool Descending = false;
  std::string Origin;  // "table.field" of the column it comes from
  uint16_t SourceFieldNumber = 0;
  uint16_t Position = 0;  // filled in lookup copies
  std::string Database;

  // The auto-increment field: an integer of subtype 29, whose value is the record ID.
  bool IsAutoInc() const;
  // Takes room in the record: neither the auto-increment field nor calculated.
  bool IsStored() const;
  // A BLOB field of the memo subtype, whose value is text.
  bool IsMemo() const;
};

inline constexpr int kFieldDescriptorSize = data_file_format::kDescriptorSize;

// Where key building finds `field` in a record image: its null-flag byte and the value after it.
// The auto-increment field has no flag byte; its value is the record ID, always present.
struct TFieldImage {
  uint8_t Flag;
  const uint8_t* Value;
};
TFieldImage FieldImageOf(const TFieldDescriptor& field, const uint8_t* record);

// Reads a descriptor image. The texts the engine checks (name, minimum, maximum, default) keep
// their stored length even past their capacity, so that the open checks and the verification
// see that damage (every length byte stays inside the 768 bytes); the free texts (description,
// origin, database) are cut to their capacity.
void LoadFieldDescriptor(const uint8_t* image, TFieldDescriptor& field);
// Writes the 768-byte image; texts are cut to their capacity on a character boundary, reserved
// bytes are zero.
void StoreFieldDescriptor(const TFieldDescriptor& field, uint8_t* image);

// The descriptor whose number is `number`, or null.
const TFieldDescriptor* FieldNumbered(const std::vector<TFieldDescriptor>& fields, uint16_t number);

// A field name may begin with a letter, '_' or a byte 128..254.
bool IsValidFieldNameStart(char c);
// Field names match without regard to case, leading and trailing blanks ignored.
bool SameFieldName(std::string_view a, std::string_view b);
// A minimum, maximum or default text that fits its 50 bytes and is empty or a constant of `type`.
bool IsValidFieldValueText(std::string_view text, uint8_t type);

}  // namespace tuvaro::engine
