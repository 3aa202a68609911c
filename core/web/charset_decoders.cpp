/*
 * Turns bytes into UTF-16 text with one table and plain arithmetic, without an ICU converter.
 * DecodeWithoutConverter picks a mapping by the encoding's exact, case-sensitive name and
 * DecodeByteByByte runs it over the input; nullopt means the name is not handled here.
 */
#include "core/web/charset_decoders.h"

#include <array>

namespace tuvaro::core {
namespace {

constexpr std::string_view kIso885916 = "ISO-8859-16";
constexpr std::string_view kUserDefined = "x-user-defined";
constexpr std::string_view kReplacement = "replacement";

constexpr char16_t kFirstUserDefined = 0xF780;
constexpr char16_t kReplacementUnit = 0xFFFD;

// ISO-8859-16 (Romanian and its neighbours) from 0xA0 up; below, the bytes are their own code
// points.
constexpr std::array<char16_t, 96> kIso885916Upper = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

// 0xA4 reads entry 4, U+20AC, and 0xFF reads entry 95, the last, so no byte indexes past the
// table.
char16_t Iso885916Character(unsigned char byte) {
  return byte < 0xA0 ? byte : kIso885916Upper[byte - 0xA0];
}

// 0x80 gives U+F780 and 0xFF gives U+F7FF.
char16_t UserDefinedCharacter(unsigned char byte) {
  return byte < 0x80 ? byte : static_cast<char16_t>(kFirstUserDefined + (byte - 0x80));
}

// Each mapping yields exactly one UTF-16 unit, so the text is as long as the input and byte k
// becomes unit k.
template <typename Map>
icu::UnicodeString DecodeByteByByte(std::string_view bytes, Map map) {
  icu::UnicodeString text;
  char16_t* units = text.getBuffer(static_cast<int32_t>(bytes.size()));
  // ICU could not provide the room; the text returned is empty.
  if (units == nullptr) return text;
  for (std::size_t k = 0; k < bytes.size(); ++k)
    units[k] = map(static_cast<unsigned char>(bytes[k]));
  // Closes the buffer and sets the length; the string is not usable before this.
  text.releaseBuffer(static_cast<int32_t>(bytes.size()));
  return text;
}

}  // namespace

std::optional<icu::UnicodeString> DecodeWithoutConverter(std::string_view bytes,
                                                         std::string_view encoding) {
  if (encoding == kIso885916) return DecodeByteByByte(bytes, Iso885916Character);
  if (encoding == kUserDefined) return DecodeByteByByte(bytes, UserDefinedCharacter);
  if (encoding == kReplacement) {
    return bytes.empty() ? icu::UnicodeString() : icu::UnicodeString(kReplacementUnit);
  }
  return std::nullopt;
}

// "replacement" is left out because its whole input becomes at most one unit, so bytes and units
// do not line up.
bool IsSingleByteWithoutConverter(std::string_view encoding) {
  return encoding == kIso885916 || encoding == kUserDefined;
}

}  // namespace tuvaro::core
