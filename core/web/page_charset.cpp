#include "core/web/page_charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>

#include <memory>
#include <utility>

#include "core/text/ascii_case.h"
#include "core/text/ascii_text.h"
#include "core/web/encoding_labels.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

constexpr std::string_view kCharsetParameter = "charset=";
constexpr std::string_view kUtf8 = "UTF-8";
constexpr std::string_view kWindows1252 = "windows-1252";
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16BigEndianMark = "\xFE\xFF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";

// When the detector (confidence 0 to 100) is sure: its first guess reaches kSureConfidence, or
// reaches kClearConfidence with at least twice the confidence of the next. ICU rates a clear
// Russian or Polish page about 35 with nothing else near, but a KOI8-R page 46 as Hebrew with
// KOI8-R at 35 right behind; a page of Latin text mostly reaches 50 as ISO-8859-1.
constexpr int32_t kSureConfidence = 50;
constexpr int32_t kClearConfidence = 30;

bool IsSureGuess(int32_t confidence, int32_t nextConfidence) {
  return confidence >= kSureConfidence ||
         (confidence >= kClearConfidence && confidence >= 2 * nextConfidence);
}

bool IsCharsetNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

// The name after the first "charset=" of `text` (an optional quote before it); empty when none.
std::string CharsetAfterParameter(std::string_view text) {
  const std::string lower = AsciiLowerCase(text);
  const std::size_t at = lower.find(kCharsetParameter);
  if (at == std::string::npos) return {};
  std::size_t from = at + kCharsetParameter.size();
  if (from < text.size() && (text[from] == '"' || text[from] == '\'')) ++from;
  std::size_t to = from;
  while (to < text.size() && IsCharsetNameCharacter(text[to])) ++to;
  return std::string(text.substr(from, to - from));
}

std::string_view EncodingOfName(std::string_view name) {
  return EncodingOfLabel(AsciiLowerCase(TrimBlanks(name)));
}

bool IsUtf16(std::string_view encoding) { return encoding.starts_with("UTF-16"); }

// The encoding a page's own META names: a page that can name its charset in ASCII is no UTF-16
// page, so browsers read a META "utf-16" as UTF-8.
std::string_view EncodingNamedByPage(std::string_view body) {
  const std::string_view encoding =
      EncodingOfName(CharsetAfterParameter(body.substr(0, kCharsetSniffBytes)));
  return IsUtf16(encoding) ? kUtf8 : encoding;
}

struct TCloseDetector {
  void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

// The charset ICU's detector names for `body` when it is sure of it (IsSureGuess) and browsers
// know it; empty otherwise. UTF-16 and UTF-32 are only taken from a byte order mark.
std::string_view DetectedEncoding(std::string_view body) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UCharsetDetector, TCloseDetector> detector(ucsdet_open(&status));
  if (U_FAILURE(status)) return {};
  ucsdet_enableInputFilter(detector.get(), true);  // the markup says nothing of the charset
  ucsdet_setText(detector.get(), body.data(), static_cast<int32_t>(body.size()), &status);
  int32_t count = 0;
  const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
  if (U_FAILURE(status) || count == 0) return {};
  const char* name = ucsdet_getName(matches[0], &status);
  const int32_t confidence = ucsdet_getConfidence(matches[0], &status);
  const int32_t nextConfidence = count > 1 ? ucsdet_getConfidence(matches[1], &status) : 0;
  if (U_FAILURE(status) || name == nullptr || !IsSureGuess(confidence, nextConfidence)) return {};
  const std::string_view encoding = EncodingOfName(name);
  return IsUtf16(encoding) || std::string_view(name).starts_with("UTF-32") ? std::string_view()
                                                                           : encoding;
}

// The encoding of a page that names none: UTF-8 when its bytes are valid UTF-8, else what the
// detector names with high confidence, else Windows-1252.
std::string_view GuessedEncoding(std::string_view body) {
  if (platform::IsValidUtf8(body)) return kUtf8;
  const std::string_view detected = DetectedEncoding(body);
  return detected.empty() ? kWindows1252 : detected;
}

struct TCloseConverter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

// Writes U+FFFD for bytes a charset has no character for or that break its rules, as browsers
// show them (ICU's own substitute for some charsets is a control character, which would vanish).
void SubstituteReplacementCharacter(const void*, UConverterToUnicodeArgs* arguments, const char*,
                                    int32_t, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  static constexpr UChar kReplacement = 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(arguments, &kReplacement, 1, 0, status);
}

// `bytes` in `encoding` as UTF-8; bytes the charset does not map become U+FFFD. A converter ICU
// lacks reads the bytes as Windows-1252.
std::string DecodeWithConverter(std::string_view bytes, std::string_view encoding) {
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<UConverter, TCloseConverter> converter(
      ucnv_open(std::string(ConverterOfEncoding(encoding)).c_str(), &status));
  if (U_FAILURE(status)) return platform::Windows1252ToUtf8(bytes);
  ucnv_setToUCallBack(converter.get(), SubstituteReplacementCharacter, nullptr, nullptr, nullptr,
                      &status);
  const icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), converter.get(),
                                status);
  std::string utf8;
  utf8.reserve(bytes.size() + bytes.size() / 2);
  text.toUTF8String(utf8);
  return utf8;
}

std::string Decode(std::string_view bytes, std::string_view encoding) {
  if (encoding == kUtf8) return std::string(bytes);
  if (encoding == kWindows1252) return platform::Windows1252ToUtf8(bytes);
  return DecodeWithConverter(bytes, encoding);
}

// The page as UTF-8 in the charset that decides: a byte order mark, then the header's charset,
// then the page's own, else the guess.
std::string DecodePage(std::string_view body, std::string_view contentType) {
  static constexpr std::pair<std::string_view, std::string_view> kByteOrderMarks[] = {
      {kUtf8ByteOrderMark, kUtf8},
      {kUtf16BigEndianMark, "UTF-16BE"},
      {kUtf16LittleEndianMark, "UTF-16LE"}};
  for (const auto& [mark, encoding] : kByteOrderMarks) {
    if (body.starts_with(mark)) return Decode(body.substr(mark.size()), encoding);
  }
  std::string_view encoding = EncodingOfName(CharsetAfterParameter(contentType));
  if (encoding.empty()) encoding = EncodingNamedByPage(body);
  if (encoding.empty()) encoding = GuessedEncoding(body);
  return Decode(body, encoding);
}

}  // namespace

std::string PageTextAsUtf8(std::string_view body, std::string_view contentType) {
  return platform::CleanUtf8Text(DecodePage(body, contentType));
}

}  // namespace tuvaro::core
