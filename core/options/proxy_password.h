#pragma once

#include <string>
#include <string_view>

// The stored form of the proxy password in the options file, the only option kept unreadable.
// This is obfuscation, not encryption: the file that holds it is private to the user. Any thread.
namespace tuvaro::core {

// Each byte XOR one of three fixed masks, chosen by its position (1, 4, 7, ... the first mask;
// 2, 5, 8, ... the second; 3, 6, 9, ... the third). Applying it twice gives the text back.
std::string ScramblePassword(std::string_view text);

// The stored form: "Base64:" and the Base64 encoding of a text whose second ';'-separated field is
// the scrambled password with every ';' written as "~~~", followed by one NUL.
std::string EncodeProxyPassword(std::string_view password);

// The password of a stored value. A "Base64:" value is decoded (its second ';'-separated field,
// without one trailing NUL); any other value is taken as a scrambled password stored directly.
// Then every "~~~" reads as ';' and the text is unscrambled. Never raises.
std::string DecodeProxyPassword(std::string_view stored);

}  // namespace tuvaro::core
