#pragma once

#include <cstdint>

// Conversions between colour values and red-green-blue and hue-lightness-saturation triples, used
// to derive lighter and darker shades of a configured colour. Plain functions without state; any
// thread may use them.
namespace tuvaro::core {

// A plain colour: red + 256 * green + 65536 * blue, each component 0..255. Negative values are
// system colour codes.
using TColor = std::int32_t;

struct TRGBRec {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const TRGBRec&) const = default;
};

// Hue, lightness and saturation on a scale of about 0..255. The hue can be negative (see
// RGBToHSL).
struct THLSRec {
  int hue = 0;
  int lightness = 0;
  int saturation = 0;
  bool operator==(const THLSRec&) const = default;
};

// R + G * 256 + B * 65536.
TColor RGBToColor(int red, int green, int blue);
TColor RGBRecToColor(const TRGBRec& rgb);

// The components of a plain colour. A negative value (a system colour code) gives red = the value
// itself and green = blue = 0.
TRGBRec ColorToRGB(TColor colour);

// Components are divided by 256 and the hue is scaled by 42.6, so the result is not the exact
// inverse of HSLToRGB: callers convert, change one value and convert back, accepting a small
// drift. The hue is not moved into a positive range.
THLSRec RGBToHSL(const TRGBRec& rgb);

// Values are divided by 255. With saturation 0 every component is the lightness, unscaled.
TRGBRec HSLToRGB(const THLSRec& hls);

}  // namespace tuvaro::core
