#include "core/options/proxy_password.h"

#include "core/text/base64.h"
#include "core/text/text_utilities.h"

namespace tuvaro::core {
namespace {

// Each mask makes '~' out of a byte that never occurs in UTF-8 text (0xC0, 0xF5, 0xFB), so the
// scrambled form of a password holds no '~' of its own: every "~~~" the reader finds is an
// escaped ';'.
constexpr unsigned char kMasks[3] = {0xBE, 0x8B, 0x85};

constexpr std::string_view kBase64Prefix = "Base64:";
constexpr std::string_view kEscapedSemicolon = "~~~";
// The reader ignores the first field; this one names the writer.
constexpr std::string_view kFirstField = "TUVARO";

}  // namespace

std::string ScramblePassword(std::string_view text) {
  std::string scrambled(text);
  for (size_t i = 0; i < scrambled.size(); ++i) {
    scrambled[i] = static_cast<char>(static_cast<unsigned char>(scrambled[i]) ^ kMasks[i % 3]);
  }
  return scrambled;
}

std::string EncodeProxyPassword(std::string_view password) {
  const std::string escaped = ReplaceText(ScramblePassword(password), ";", kEscapedSemicolon, true);
  // The trailing NUL is the one the reader drops, so a scrambled text that itself ends in NUL
  // keeps it.
  std::string decoded = std::string(kFirstField) + ";" + escaped;
  decoded += '\0';
  return std::string(kBase64Prefix) + EncodeBase64(decoded);
}

std::string DecodeProxyPassword(std::string_view stored) {
  std::string scrambled(stored);
  if (stored.starts_with(kBase64Prefix)) {
    scrambled = GetNthField(DecodeBase64(stored.substr(kBase64Prefix.size())), ";", 2);
    if (scrambled.ends_with('\0')) scrambled.pop_back();
  }
  return ScramblePassword(ReplaceText(scrambled, kEscapedSemicolon, ";", true));
}

}  // namespace tuvaro::core
