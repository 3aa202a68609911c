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

// Windows-1252 bytes as UTF-8; the five unassigned bytes become their C1 control characters.
std::string Windows1252ToUtf8(std::string_view bytes);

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

// Whether a code point changes the layout of the text around it out of sight: the bidirectional
// embedding, override and isolate controls (U+202A to U+202E, U+2066 to U+2069), which can make
// an address or a title read backwards, and the line and paragraph separators U+2028 and U+2029.
bool IsHiddenLayoutControl(std::uint32_t codePoint);

// `text` without the characters IsHiddenLayoutControl names; invalid bytes stay as they are.
std::string WithoutHiddenLayoutControls(std::string_view text);

// Whether a code point is an invisible format character (Unicode's category Cf: the bidirectional
// marks and controls, zero-width characters, U+FEFF, the Arabic letter mark, tag characters),
// which changes or hides the text around it without showing itself.
bool IsInvisibleFormatCharacter(std::uint32_t codePoint);

// `text` without invisible format characters and hidden layout controls; invalid bytes stay as
// they are. For a short name that must read as it was written (a recipient's display name), where
// even the marks that real right-to-left titles need could hide or reorder part of it.
std::string WithoutInvisibleCharacters(std::string_view text);

// What a stranger's program said (a mail server's reply) as a message to the user may quote it:
// clean UTF-8 (CleanUtf8Text) without terminal escape sequences (each dropped whole, not only its
// ESC), without other control characters but tabs and line breaks, and without invisible
// characters (WithoutInvisibleCharacters).
std::string ForeignTextForDisplay(std::string_view text);

}  // namespace tuvaro::platform
