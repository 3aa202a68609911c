#pragma once

#include <cstdint>

#include "engine/base/value_layout.h"

namespace tuvaro::engine {

// ROUND of a float to `decimals` places; halves round away from zero.
double RoundFloatToDecimals(uint8_t decimals, double value);

// ROUND of a currency value to `decimals` places (at most 4); halves round away from zero and
// the result is exact.
TCurrency RoundCurrencyToDecimals(uint8_t decimals, TCurrency value);

}  // namespace tuvaro::engine
