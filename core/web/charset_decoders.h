#pragma once

#include <unicode/unistr.h>

#include <optional>
#include <string_view>

// The encodings browsers read that ICU has no converter for. Pure functions; any thread.
namespace tuvaro::core {

// `bytes` read in `encoding` (a result of EncodingOfLabel) when it is one of these: ISO-8859-16,
// x-user-defined (bytes from 0x80 up as U+F780 and on) and "replacement" (which the labels of
// encodings that let a page hide markup name: its text is one U+FFFD); nullopt for any other.
std::optional<icu::UnicodeString> DecodeWithoutConverter(std::string_view bytes,
                                                         std::string_view encoding);

// Whether `encoding` is one that DecodeWithoutConverter reads a byte at a time.
bool IsSingleByteWithoutConverter(std::string_view encoding);

}  // namespace tuvaro::core
