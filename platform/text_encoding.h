#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text encodings at the file boundary: the program's text is UTF-8; older files may be
// Windows-1252.
namespace tuvaro::platform {

// Length (1 to 4) of the valid UTF-8 sequence that begins at `offset`, or 0 when the byte there
// does not begin one (a stray continuation byte, an overlong or surrogate form, a cut sequence).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t offset);

// The code point of the valid UTF-8 sequence of `length` bytes (from Utf8SequenceLength) at
// `offset`.
std::uint32_t Utf8CodePoint(std::string_view text, std::size_t offset, std::size_t length);

// Appends the UTF-8 form of a code point (at most 0x10FFFF, not a surrogate).
void AppendUtf8(std::string& out, std::uint32_t codePoint);

// The code point of a Windows-1252 byte.
std::uint32_t Windows1252CodePoint(unsigned char byte);

// The Windows-1252 byte of a code point; nullopt when Windows-1252 has none.
std::optional<unsigned char> Windows1252Byte(std::uint32_t codePoint);

// True when the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// The text of a file's bytes: a leading UTF-8 byte order mark is dropped; bytes that are not valid
// UTF-8 are taken as Windows-1252 and converted to UTF-8.
std::string TextFromFileBytes(std::string_view bytes);

// `bytes` as text that every table, file and XML document can carry: each byte that does not
// begin a valid UTF-8 sequence becomes U+FFFD (as QString::fromUtf8 reads it), and the control
// characters (C0 but tab, CR and LF; DEL; C1) and the noncharacters U+FFFE and U+FFFF are dropped.
// Text from strangers' pages passes through here before it is stored or written out.
std::string CleanUtf8Text(std::string_view bytes);

// The bytes of a page in the charset it names, as clean UTF-8 text (CleanUtf8Text): UTF-8 as it
// stands; ISO-8859-1, US-ASCII and Windows-1252 (which browsers read all three as) as
// Windows-1252; no charset or another one as UTF-8 when the bytes are valid UTF-8, else as
// Windows-1252. `charset` is compared without regard to case.
std::string TextFromCharset(std::string_view bytes, std::string_view charset);

}  // namespace tuvaro::platform
