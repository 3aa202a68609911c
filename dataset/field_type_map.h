#pragma once

#include <cstdint>
#include <optional>

#include "dataset/field_type.h"

namespace tuvaro::dataset {

// An engine field type with its subtype.
struct TEngineType {
  uint8_t Type = 0;
  uint8_t SubType = 0;
};

// The engine type that stores a dataset field type: what table creation, the locate expression
// trees and query parameters use. Type 0 for the field types the engine cannot store.
TEngineType EngineTypeOf(TFieldType type);

// The dataset field type that shows an engine type; none for types the datasets do not show.
std::optional<TFieldType> FieldTypeOfEngine(uint8_t type, uint8_t subType);

}  // namespace tuvaro::dataset
