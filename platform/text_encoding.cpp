/*
 * Validates, decodes, encodes and filters UTF-8 text, and converts Windows-1252 bytes to it. The
 * loops rest on Utf8SequenceLength, which checks the sequence at an offset: they advance by its
 * result, the filters treat 0 as one invalid byte, and Utf8CodePoint relies on a length obtained
 * that way. TextFromFileBytes settles on one encoding for a whole text. Text for display takes
 * three passes whose order matters: escape sequences, then invalid bytes and control characters,
 * then invisible characters. Nothing is kept between calls.
 */
#include "platform/text_encoding.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace tuvaro::platform {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Code points of the Windows-1252 bytes 0x80 to 0x9F; the five unassigned bytes keep their C1
// control code points, as Windows converts them.
constexpr std::array<std::uint16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Goes through unsigned char because plain char may be signed, and a byte such as 0xC2 would then
// widen to a huge value and fail every range test. Past the end it gives 0, so callers can look
// ahead without checking the length.
unsigned ByteAt(std::string_view text, std::size_t offset) {
  return offset < text.size() ? static_cast<unsigned char>(text[offset]) : 0u;
}

bool InRange(unsigned byte, unsigned low, unsigned high) { return byte >= low && byte <= high; }

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// Control characters other than tab and line breaks, and the two noncharacters XML refuses.
bool IsDroppedCodePoint(std::uint32_t codePoint) {
  // Tested first, since these three also lie below 0x20 and the next test would drop them.
  if (codePoint == '\t' || codePoint == '\r' || codePoint == '\n') return false;
  return codePoint < 0x20 || InRange(codePoint, 0x7F, 0x9F) || codePoint == 0xFFFE ||
         codePoint == 0xFFFF;
}

constexpr char kEscape = '\x1B';
constexpr std::string_view kControlSequenceIntroducer = "\xC2\x9B";  // U+009B, ESC [ in one

// The length of the terminal escape sequence that starts at `offset` with ESC or U+009B (ECMA-48):
// a control sequence up to its final byte, a string (OSC, DCS, PM, APC, SOS) up to BEL or ESC \,
// or ESC with its intermediate bytes and final byte; up to the end of the text when it never ends.
std::size_t EscapeSequenceLength(std::string_view text, std::size_t offset) {
  std::size_t at = offset;
  // U+009B means ESC [ by itself, so without an ESC the kind stays '[' and the control sequence
  // branch handles both spellings.
  unsigned kind = '[';
  if (text[at] == kEscape) {
    kind = ByteAt(text, at + 1);
    // At the end of the text ByteAt gives 0, which also lands here. Only the ESC is dropped; the
    // byte after it is left for the caller to judge.
    if (!InRange(kind, 0x20, 0x7E)) return 1;  // a lone ESC
    at += 2;
  } else {
    at += kControlSequenceIntroducer.size();
  }
  const auto endsString = [&] {
    return text[at] == '\a' || (text[at] == kEscape && ByteAt(text, at + 1) == '\\');
  };
  // For ESC [ 3 1 m at offset 0, `at` starts at 2, passes the two digits and stops at 4 on the m;
  // the shared return then gives 5.
  if (kind == '[') {  // parameter and intermediate bytes, then the final byte
    while (InRange(ByteAt(text, at), 0x20, 0x3F)) ++at;
  } else if (std::string_view("]PX^_").find(static_cast<char>(kind)) != std::string_view::npos) {
    while (at < text.size() && !endsString()) ++at;
    if (ByteAt(text, at) == static_cast<unsigned char>(kEscape)) ++at;
  } else if (InRange(kind, 0x20, 0x2F)) {  // more intermediate bytes, then the final byte
    while (InRange(ByteAt(text, at), 0x20, 0x2F)) ++at;
  } else {
    return at - offset;  // ESC and its final byte
  }
  // Counts the final byte. In a sequence that never ends, `at` is already text.size(), and the
  // minimum keeps the length inside the text.
  return std::min(at + 1, text.size()) - offset;
}

std::string WithoutEscapeSequences(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    // Raw bytes can be compared without decoding: neither ESC nor 0xC2 is ever a continuation
    // byte, so a match cannot start inside a valid character.
    if (text[offset] == kEscape || text.substr(offset).starts_with(kControlSequenceIntroducer)) {
      offset += EscapeSequenceLength(text, offset);
    } else {
      kept += text[offset++];
    }
  }
  return kept;
}

// `text` without the valid UTF-8 sequences whose code points `dropped` names; invalid bytes stay.
template <class Predicate>
std::string WithoutCodePoints(std::string_view text, Predicate dropped) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    // An invalid byte has length 0, raised to 1 so that the loop moves on. Length 1 also bypasses
    // `dropped`, so ASCII is kept whatever the predicate says; a predicate that names ASCII
    // characters would have no effect on them.
    const std::size_t length = std::max<std::size_t>(Utf8SequenceLength(text, offset), 1);
    if (length == 1 || !dropped(Utf8CodePoint(text, offset, length)))
      kept.append(text, offset, length);
    offset += length;
  }
  return kept;
}

// Accepts exactly the ASCII characters that IsDroppedCodePoint keeps, which lets CleanUtf8Text
// return such text unchanged. The two tests must change together.
bool IsPlainAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 ? byte < 0x7F : byte == '\t' || byte == '\r' || byte == '\n';
  });
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view text, std::size_t offset) {
  if (offset >= text.size()) return 0;
  const unsigned lead = ByteAt(text, offset);
  if (lead < 0x80) return 1;
  // ByteAt gives 0 past the end, which is never a continuation byte.
  const auto continuation = [&](std::size_t at, unsigned low = 0x80, unsigned high = 0xBF) {
    return InRange(ByteAt(text, offset + at), low, high);
  };
  // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so the two-byte leads start at 0xC2.
  if (InRange(lead, 0xC2, 0xDF)) return continuation(1) ? 2 : 0;
  if (InRange(lead, 0xE0, 0xEF)) {
    // The second byte decides the limits: after 0xE0 a value below 0xA0 would be overlong (under
    // U+0800), and after 0xED a value above 0x9F would be a surrogate.
    const unsigned low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = lead == 0xED ? 0x9F : 0xBF;
    return continuation(1, low, high) && continuation(2) ? 3 : 0;
  }
  if (InRange(lead, 0xF0, 0xF4)) {
    // Likewise, after 0xF0 a second byte below 0x90 would encode less than U+10000, and after 0xF4
    // one above 0x8F would pass U+10FFFF.
    const unsigned low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xF4 ? 0x8F : 0xBF;
    return continuation(1, low, high) && continuation(2) && continuation(3) ? 4 : 0;
  }
  return 0;
}

// Takes the lead byte's payload bits, then six bits from each continuation byte: E2 82 AC with
// length 3 goes 0x02, 0x82, 0x20AC. `length` indexes the mask table unchecked, so it must not
// exceed 4.
std::uint32_t Utf8CodePoint(std::string_view text, std::size_t offset, std::size_t length) {
  static constexpr unsigned kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::uint32_t codePoint = ByteAt(text, offset) & kLeadMask[length];
  for (std::size_t i = 1; i < length; ++i)
    codePoint = (codePoint << 6) | (ByteAt(text, offset + i) & 0x3F);
  return codePoint;
}

// Picks the shortest form by range, as UTF-8 requires: 0xE9 becomes C3 A9. The range limits in the
// header are the caller's duty; they are not checked here.
void AppendUtf8(std::string& out, std::uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

std::uint32_t Windows1252CodePoint(unsigned char byte) {
  return InRange(byte, 0x80, 0x9F) ? kWindows1252High[byte - 0x80] : byte;
}

std::optional<unsigned char> Windows1252Byte(std::uint32_t codePoint) {
  // Code points 0x80 to 0x9F are left to the table search: U+0081 is in the table and gives 0x81,
  // while U+0080 is not and gives nullopt.
  if (codePoint <= 0xFF && !InRange(codePoint, 0x80, 0x9F))
    return static_cast<unsigned char>(codePoint);
  for (unsigned byte = 0x80; byte <= 0x9F; ++byte) {
    if (kWindows1252High[byte - 0x80] == codePoint) return static_cast<unsigned char>(byte);
  }
  return std::nullopt;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t length = Utf8SequenceLength(text, offset);
    if (length == 0) return false;
    offset += length;
  }
  return true;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string text;
  // Bytes from 0x80 up grow to two or three bytes. The extra quarter is only an estimate; the
  // string still grows when it is too small.
  text.reserve(bytes.size() + bytes.size() / 4);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    AppendUtf8(text, Windows1252CodePoint(byte));
  }
  return text;
}

std::string TextFromFileBytes(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  // The choice covers the whole text: a single invalid byte makes every byte be read as
  // Windows-1252, including sequences that were valid UTF-8.
  return IsValidUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

std::string CleanUtf8Text(std::string_view bytes) {
  if (IsPlainAscii(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t offset = 0; offset < bytes.size();) {
    const std::size_t length = Utf8SequenceLength(bytes, offset);
    if (length == 0) {
      AppendUtf8(text, kReplacementCharacter);
      // Moves one byte only, so that a valid character after a cut sequence survives: E2 82
      // followed by A becomes two U+FFFD and then A.
      ++offset;
      continue;
    }
    if (!IsDroppedCodePoint(Utf8CodePoint(bytes, offset, length)))
      text.append(bytes, offset, length);
    offset += length;
  }
  return text;
}

bool IsHiddenLayoutControl(std::uint32_t codePoint) {
  return InRange(codePoint, 0x202A, 0x202E) || InRange(codePoint, 0x2066, 0x2069) ||
         codePoint == 0x2028 || codePoint == 0x2029;
}

std::string WithoutHiddenLayoutControls(std::string_view text) {
  return WithoutCodePoints(text, IsHiddenLayoutControl);
}

bool IsInvisibleFormatCharacter(std::uint32_t codePoint) {
  return u_charType(static_cast<UChar32>(codePoint)) == U_FORMAT_CHAR;
}

std::string WithoutInvisibleCharacters(std::string_view text) {
  return WithoutCodePoints(text, [](std::uint32_t codePoint) {
    // The second test is needed for U+2028 and U+2029, whose Unicode categories are Zl and Zp
    // rather than Cf.
    return IsInvisibleFormatCharacter(codePoint) || IsHiddenLayoutControl(codePoint);
  });
}

std::string ForeignTextForDisplay(std::string_view text) {
  // Escape sequences must go first: CleanUtf8Text drops the ESC itself, and the remainder, such as
  // [31m, would then stay as visible text.
  return WithoutInvisibleCharacters(CleanUtf8Text(WithoutEscapeSequences(text)));
}

}  // namespace tuvaro::platform
