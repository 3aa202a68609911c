#include "core/options/colour_utilities.h"

#include <gtest/gtest.h>

namespace tuvaro::core {
namespace {

TEST(ColourUtilitiesTest, ColourValuesAndComponentsConvertBothWays) {
  EXPECT_EQ(ColorToRGB(15461336), (TRGBRec{216, 235, 235}));
  EXPECT_EQ(RGBToColor(216, 235, 235), 15461336);
  EXPECT_EQ(RGBRecToColor({1, 2, 3}), 1 + 2 * 256 + 3 * 65536);
  EXPECT_EQ(ColorToRGB(0xFFFFFF), (TRGBRec{255, 255, 255}));
  // A system colour code is not taken apart.
  EXPECT_EQ(ColorToRGB(-16777201), (TRGBRec{-16777201, 0, 0}));
}

TEST(ColourUtilitiesTest, RgbToHslUsesItsOwnScales) {
  struct Case {
    TRGBRec rgb;
    THLSRec hls;
  };
  const Case cases[] = {
      {{100, 100, 100}, {0, 100, 0}},     // grey: no hue, no saturation
      {{255, 0, 0}, {0, 128, 256}},       // lightness 127.5 rounds to even, saturation reaches 256
      {{200, 50, 100}, {-14, 125, 154}},  // red largest, blue above green: negative hue
      {{216, 235, 235}, {128, 226, 80}},  // green and blue share the maximum: blue's rule wins
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RGBToHSL(c.rgb), c.hls) << c.rgb.red << "," << c.rgb.green << "," << c.rgb.blue;
  }
}

TEST(ColourUtilitiesTest, HslToRgbDriftsSlightlyFromTheInverse) {
  EXPECT_EQ(HSLToRGB({0, 100, 0}), (TRGBRec{100, 100, 100}));
  EXPECT_EQ(HSLToRGB({128, 226, 80}), (TRGBRec{217, 235, 235}));
  // The main window's lighter shade: raise the lightness and convert back.
  THLSRec lighter = RGBToHSL(ColorToRGB(15461336));
  lighter.lightness = 245;
  const TRGBRec shade = HSLToRGB(lighter);
  EXPECT_GT(shade.red, 216);
  EXPECT_LE(shade.green, 255);
}

}  // namespace
}  // namespace tuvaro::core
