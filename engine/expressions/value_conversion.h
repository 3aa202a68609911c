#pragma once

// Conversion of values between engine types, in their stored forms (see field_types.h and
// value_layout.h): CAST, IF, IFNULL and COALESCE, storing INSERT and UPDATE values in columns of
// another type, and restructuring a column whose type changes. No routine here signals an error.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/expressions/exp_token.h"

namespace tuvaro::engine {

// Bytes of the work buffer of ConvertFieldValue; converted strings hold at most 250 characters.
inline constexpr std::size_t kConvertBufferSize = 251;

// The engine's boolean normaliser: 0 and 1 stay, every other value becomes 1.
inline uint16_t BooleanToWord(uint16_t value) { return value > 1 ? 1 : value; }

// Converts the source value in `buffer` to the target type, size and decimals, leaving the target
// value (targetSize bytes, the rest zero) in `buffer`. False, with zero bytes, for a pair of types
// it does not convert (anything to or from BLOB, types 13, 14, 16, 17, float, integer, largeint and
// BCD to boolean, boolean to float) or a text that does not parse. Equal types keep the value, but
// strings and byte values are cut to the smaller size (strings on a character boundary).
bool ConvertFieldValue(uint8_t sourceType, uint8_t sourceSize, uint8_t sourceDecimals,
                       uint8_t* buffer, uint8_t targetDecimals, uint8_t targetSize,
                       uint8_t targetType);

// Converts the source node's value into the target node's type, size and decimals. A NULL source
// makes the target NULL. A failed conversion leaves zero bytes (CAST of a text that is no number
// gives 0, not NULL). With a BLOB on either side the bytes are copied unchanged.
void ConvertTokenValue(TExpToken& target, const TExpToken& source);

// The numeric and date conversions of constant folding: writes `sourceValue` (of the source
// node's type) converted to the target node's type into `value`. False, leaving `value` as it
// was, for the pairs it does not convert.
bool ConvertConstantValue(const TExpToken& source, const uint8_t* sourceValue,
                          const TExpToken& target, uint8_t* value);

// True when the text can serve as a default, minimum or maximum of the type: any text for
// strings, bytes, varbytes, BLOBs and the raw types; an empty text always; CURRENT_DATE,
// CURRENT_TIME and CURRENT_TIMESTAMP where they fit; otherwise a valid text of the type.
bool IsValidValueText(std::string_view text, uint8_t type);

}  // namespace tuvaro::engine
