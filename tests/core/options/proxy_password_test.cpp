#include "core/options/proxy_password.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text/base64.h"

namespace tuvaro::core {
namespace {

TEST(ProxyPasswordTest, ScramblingTwiceGivesTheTextBack) {
  const std::string text = "secret;password~~~";
  EXPECT_NE(ScramblePassword(text), text);
  EXPECT_EQ(ScramblePassword(ScramblePassword(text)), text);
}

TEST(ProxyPasswordTest, EveryByteValueRoundTrips) {
  std::string all;
  for (int value = 0; value < 256; ++value) {
    const std::string single(1, static_cast<char>(value));
    EXPECT_EQ(DecodeProxyPassword(EncodeProxyPassword(single)), single) << value;
    // The same byte behind one and two others meets every scrambling mask.
    for (const std::string& text : {"a" + single, "ab" + single + ";"}) {
      EXPECT_EQ(DecodeProxyPassword(EncodeProxyPassword(text)), text) << value;
    }
    all += single;
  }
  EXPECT_EQ(DecodeProxyPassword(EncodeProxyPassword(all)), all);
}

TEST(ProxyPasswordTest, TextPasswordsRoundTrip) {
  for (const std::string password : {"", ";", ";;;", "~", "~~~", "p~;a;~s", "Grüße ~;€ 🙂"}) {
    const std::string stored = EncodeProxyPassword(password);
    EXPECT_TRUE(stored.starts_with("Base64:")) << stored;
    EXPECT_EQ(DecodeProxyPassword(stored), password) << password;
  }
}

TEST(ProxyPasswordTest, ReadsTheStoredFormsOfOtherWriters) {
  // Another writer may put anything into the first field and may leave out the trailing NUL.
  const std::string scrambled = ScramblePassword("pw");
  EXPECT_EQ(DecodeProxyPassword("Base64:" + EncodeBase64("anything;" + scrambled)), "pw");
  // A value without the prefix is a scrambled password stored directly.
  EXPECT_EQ(DecodeProxyPassword(scrambled), "pw");
  // A ';' of the scrambled text is stored as "~~~".
  EXPECT_EQ(DecodeProxyPassword("x~~~y"), ScramblePassword("x;y"));
}

}  // namespace
}  // namespace tuvaro::core
