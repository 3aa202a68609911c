#pragma once

#include <string>
#include <string_view>

// Standard Base64 (RFC 2045 alphabet, '=' padding) on raw bytes. Any thread.
namespace tuvaro::core {

// The encoding of `bytes`, on one line.
std::string EncodeBase64(std::string_view bytes);

// The bytes of `text`. As MIME readers do, characters outside the alphabet (line breaks, blanks)
// are skipped and decoding ends at the first '='; a dangling last character is dropped.
std::string DecodeBase64(std::string_view text);

}  // namespace tuvaro::core
