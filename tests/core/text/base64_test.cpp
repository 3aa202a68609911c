/*
 * Checks Base64 against known texts, odd input and a round trip over all 256 byte values.
 */
#include "core/text/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace tuvaro::core {
namespace {

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  const std::pair<const char*, const char*> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : vectors) {
    EXPECT_EQ(EncodeBase64(plain), encoded);
    EXPECT_EQ(DecodeBase64(encoded), plain);
  }
}

TEST(Base64Test, DecodingSkipsLineBreaksAndStopsAtPadding) {
  EXPECT_EQ(DecodeBase64("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(DecodeBase64("Zg==Zm9v"), "f");
  // Four characters carry three bytes; the fifth, 'Y', carries only six bits, less than a byte,
  // and is dropped.
  EXPECT_EQ(DecodeBase64("Zm9vY"), "foo");
}

TEST(Base64Test, RoundTripsEveryByteValue) {
  std::string bytes;
  // Starts with a zero byte, so a codec that stops at '\0' would fail.
  for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
  EXPECT_EQ(DecodeBase64(EncodeBase64(bytes)), bytes);
}

}  // namespace
}  // namespace tuvaro::core
