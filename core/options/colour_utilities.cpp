#include "core/options/colour_utilities.h"

#include <algorithm>
#include <cmath>

namespace tuvaro::core {
namespace {

// Nearest integer, halves to the even neighbour (the default floating-point rounding mode).
int RoundHalfEven(double value) { return static_cast<int>(std::nearbyint(value)); }

// One component of HSLToRGB from the two lightness bounds and the component's shifted hue.
double HueToComponent(double t1, double t2, double t3) {
  if (t3 < 0) t3 += 1;
  if (t3 > 1) t3 -= 1;
  if (6 * t3 < 1) return t1 + (t2 - t1) * 6 * t3;
  if (2 * t3 < 1) return t2;
  if (3 * t3 < 2) return t1 + (t2 - t1) * (2.0 / 3.0 - t3) * 6;
  return t1;
}

}  // namespace

TColor RGBToColor(int red, int green, int blue) { return red + green * 256 + blue * 65536; }

TColor RGBRecToColor(const TRGBRec& rgb) { return RGBToColor(rgb.red, rgb.green, rgb.blue); }

TRGBRec ColorToRGB(TColor colour) {
  if (colour < 0) return {colour, 0, 0};
  return {colour % 256, colour / 256 % 256, colour / 65536};
}

THLSRec RGBToHSL(const TRGBRec& rgb) {
  const double r = rgb.red / 256.0;
  const double g = rgb.green / 256.0;
  const double b = rgb.blue / 256.0;
  const double max = std::max({r, g, b});
  const double min = std::min({r, g, b});
  const double l = (max + min) / 2;
  double h = 0;
  double s = 0;
  if (max != min) {
    const double d = max - min;
    s = l < 0.5 ? d / (max + min) : d / (2 - max - min);
    // A later test that holds overrides an earlier one, as when two components share the maximum.
    if (r == max) h = (g - b) / d;
    if (g == max) h = 2 + (b - r) / d;
    if (b == max) h = 4 + (r - g) / d;
  }
  return {RoundHalfEven(h * 42.6), RoundHalfEven(l * 256), RoundHalfEven(s * 256)};
}

TRGBRec HSLToRGB(const THLSRec& hls) {
  if (hls.saturation == 0) return {hls.lightness, hls.lightness, hls.lightness};
  const double h = hls.hue / 255.0;
  const double l = hls.lightness / 255.0;
  const double s = hls.saturation / 255.0;
  const double t2 = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const double t1 = 2 * l - t2;
  return {RoundHalfEven(HueToComponent(t1, t2, h + 1.0 / 3.0) * 255),
          RoundHalfEven(HueToComponent(t1, t2, h) * 255),
          RoundHalfEven(HueToComponent(t1, t2, h - 1.0 / 3.0) * 255)};
}

}  // namespace tuvaro::core
