#include "engine/base/value_rounding.h"

#include <cmath>
#include <limits>

namespace tuvaro::engine {

double RoundFloatToDecimals(uint8_t decimals, double value) {
  if (value == 0) return 0;
  const long double half = value > 0 ? 0.5L : -0.5L;
  if (decimals == 0) return static_cast<double>(std::trunc(value + half));
  long double step = 1;
  for (uint8_t i = 0; i < decimals; ++i) step *= 0.1L;
  return static_cast<double>(step * std::trunc(value / step + half));
}

TCurrency RoundCurrencyToDecimals(uint8_t decimals, TCurrency value) {
  if (value == 0 || decimals >= 4) return value;
  int64_t step = kCurrencyScale;  // scaled units of 0.1 ^ decimals
  for (uint8_t i = 0; i < decimals; ++i) step /= 10;
  const __int128 half = value > 0 ? step / 2 : -(step / 2);
  const __int128 rounded = (static_cast<__int128>(value) + half) / step * step;
  if (rounded > std::numeric_limits<TCurrency>::max()) return rounded - step;
  if (rounded < std::numeric_limits<TCurrency>::min()) return rounded + step;
  return static_cast<TCurrency>(rounded);
}

}  // namespace tuvaro::engine
