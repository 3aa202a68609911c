/*
 * Converts stored numbers to floats and currency and writes whole and currency results back into
 * nodes. The node's EngineType selects the stored form, so a caller sets the type, and for
 * currency also Decimals, before storing.
 */
#include "engine/expressions/token_values.h"

#include "engine/base/field_types.h"

namespace tuvaro::engine {

double FloatValue(const TExpToken& token) {
  switch (token.EngineType) {
    case kTypeFloat:
    case kTypeTimestamp:
      return LoadValue<double>(token);
    case kTypeBCD:
      return static_cast<double>(CurrencyValue(token)) / kCurrencyScale;
    default:
      return static_cast<double>(WholeValue(token));
  }
}

TCurrency CurrencyValue(const TExpToken& token) {
  if (token.EngineType == kTypeBCD) return BCDToCurrency(LoadValue<TBcd>(token));
  return static_cast<TCurrency>(static_cast<uint64_t>(WholeValue(token)) *
                                static_cast<uint64_t>(kCurrencyScale));
}

void StoreWholeValue(TExpToken& token, int64_t value) {
  switch (token.EngineType) {
    case kTypeSmallInt:
    case kTypeWord:
    case kTypeBoolean:
      // Signed and unsigned share these low 16 bits: -1 is stored as 65535 and reads back as -1
      // from a smallint.
      StoreValue(token, static_cast<uint16_t>(value));
      return;
    case kTypeLargeInt:
      StoreValue(token, value);
      return;
    default:
      StoreValue(token, static_cast<uint32_t>(value));
      return;
  }
}

void StoreCurrencyValue(TExpToken& token, TCurrency value) {
  TBcd bcd;
  CurrencyToBCD(token.Decimals, bcd, value);
  StoreValue(token, bcd);
}

}  // namespace tuvaro::engine
