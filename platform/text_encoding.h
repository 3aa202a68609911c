#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text encodings at the file boundary: the program's text is UTF-8; older files may be
// Windows-1252.
namespace tuvaro::platform {

// Length (1 to 4) of the valid UTF-8 sequence that begins at `offset`, or 0 when the byte there
// does not begin one (a stray continuation byte, an overlong or surrogate form, a cut sequence).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t offset);

// True when the whole text is valid UTF-8.
bool IsValidUtf8(std::string_view text);

// The text of a file's bytes: a leading UTF-8 byte order mark is dropped; bytes that are not valid
// UTF-8 are taken as Windows-1252 and converted to UTF-8.
std::string TextFromFileBytes(std::string_view bytes);

}  // namespace tuvaro::platform
