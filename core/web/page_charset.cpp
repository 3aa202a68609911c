#include "core/web/page_charset.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucsdet.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "core/text/ascii_text.h"
#include "core/web/charset_decoders.h"
#include "core/web/charset_prescan.h"
#include "core/web/encoding_labels.h"
#include "platform/ascii_case.h"
#include "platform/text_encoding.h"

namespace tuvaro::core {
namespace {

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

std::string_view EncodingOfName(std::string_view name) {
  return EncodingOfLabel(platform::AsciiLowerCase(TrimBlanks(name)));
}

bool IsUtf16(std::string_view encoding) { return encoding.starts_with("UTF-16"); }

struct TCloseDetector {
  void operator()(UCharsetDetector* detector) const { ucsdet_close(detector); }
};

// The charset ICU's detector names for `body` when it is sure of it (IsSureGuess) and browsers
// know it; empty otherwise. UTF-16 and UTF-32 are only taken from a byte order mark, and a
// charset browsers read as one replacement character (ISO-2022-KR, ISO-2022-CN) only from a
// label: a guess never throws a page away.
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
  const bool onlyNamed = IsUtf16(encoding) || encoding == "replacement" ||
                         std::string_view(name).starts_with("UTF-32");
  return onlyNamed ? std::string_view() : encoding;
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

using TConverter = std::unique_ptr<UConverter, TCloseConverter>;

// ICU's converter that reads `encoding` as browsers do, writing U+FFFD for what it cannot map;
// null when ICU lacks it.
TConverter ConverterFor(std::string_view encoding) {
  UErrorCode status = U_ZERO_ERROR;
  TConverter converter(ucnv_open(std::string(ConverterOfEncoding(encoding)).c_str(), &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setToUCallBack(converter.get(), SubstituteReplacementCharacter, nullptr, nullptr, nullptr,
                      &status);
  return converter;
}

icu::UnicodeString DecodedText(std::string_view bytes, UConverter& converter) {
  UErrorCode status = U_ZERO_ERROR;
  return icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()), &converter, status);
}

// `bytes` read in `encoding`, by ICU's converter or by one of the program's own for what ICU
// lacks; bytes the charset does not map become U+FFFD. Nullopt when neither can read it.
std::optional<icu::UnicodeString> DecodedInEncoding(std::string_view bytes,
                                                    std::string_view encoding) {
  if (std::optional<icu::UnicodeString> text = DecodeWithoutConverter(bytes, encoding)) return text;
  const TConverter converter = ConverterFor(encoding);
  if (converter == nullptr) return std::nullopt;
  return DecodedText(bytes, *converter);
}

// `bytes` in `encoding` as UTF-8; an encoding nothing can read reads the bytes as Windows-1252.
std::string DecodeWithConverter(std::string_view bytes, std::string_view encoding) {
  const std::optional<icu::UnicodeString> text = DecodedInEncoding(bytes, encoding);
  if (!text) return platform::Windows1252ToUtf8(bytes);
  std::string utf8;
  utf8.reserve(bytes.size() + bytes.size() / 2);
  text->toUTF8String(utf8);
  return utf8;
}

// --- Reading a page that names no charset
//
// ICU's detector is sure of a multi-byte charset or of a long page, but not of a short page in one
// of the common single-byte charsets, nor of KOI8-R against windows-1251. A browser's detector
// weighs how the text reads; so does this one: each single-byte candidate reads the page, and the
// reading whose non-ASCII letters form the words a writer would write wins. Words read in the
// wrong charset break in ways real words do not: symbols inside words (ISO-8859-2's "ł" read as
// windows-1252 "³"), two scripts in one word, an upper-case letter after a lower-case one
// (KOI8-R and windows-1251 swap the cases), or Latin words made of accented letters only
// (windows-1251 read as windows-1252: "Ôîòîñòóäèÿ").

// The candidates: every single-byte encoding browsers know, the fallback first and the others by
// how many pages use them, since an earlier one keeps its place on a tie (charsets that share the
// letters of a text read it alike). ISO-8859-8-I reads as ISO-8859-8, and x-user-defined reads
// no letters.
constexpr std::string_view kSingleByteCandidates[] = {
    kWindows1252,   "ISO-8859-2",     "windows-1250", "windows-1251", "KOI8-R",      "windows-1254",
    "windows-1253", "ISO-8859-7",     "windows-1257", "ISO-8859-13",  "ISO-8859-15", "windows-1256",
    "ISO-8859-6",   "windows-1255",   "ISO-8859-8",   "windows-874",  "IBM866",      "ISO-8859-5",
    "KOI8-U",       "x-mac-cyrillic", "ISO-8859-4",   "ISO-8859-10",  "ISO-8859-3",  "ISO-8859-14",
    "ISO-8859-16",  "windows-1258",   "macintosh"};
// The text the readings are compared on: enough words for any page, at a bounded cost.
constexpr std::size_t kWeighedBytes = 64 * 1024;

// The accented letters of the languages written in the Latin candidates. A reading's accented
// Latin letters are weighed by the one language that has most of them: Czech in ISO-8859-2 read
// as windows-1252 gives letters ("ø", "ì", "ò", "ù") that no one language writes together.
constexpr std::u16string_view kLatinAlphabets[] = {
    u"äöüß",               // German
    u"àâæçéèêëîïôœùûüÿ",   // French
    u"áéíóúñü",            // Spanish
    u"áâãàçéêíóôõú",       // Portuguese
    u"àèéìíòóù",           // Italian
    u"åæøäöé",             // Danish, Norwegian, Swedish
    u"éèëïöü",             // Dutch
    u"ąćęłńóśźż",          // Polish
    u"áčďéěíňóřšťúůýž",    // Czech
    u"áäčďéíĺľňóôŕšťúýž",  // Slovak
    u"áéíóöőúüű",          // Hungarian
    u"čćđšž",              // Croatian, Slovene
    u"ăâîșşțţ",            // Romanian
    u"âçğıîöşüû",          // Turkish
    u"áæéíðóöúýþ",         // Icelandic
    u"ąčęėįšūųž",          // Lithuanian
    u"āčēģīķļņšūž",        // Latvian
    u"äõöšüž",             // Estonian
    u"àçèéíïòóúü",         // Catalan
    u"àċèġħìòùż",          // Maltese
    u"ĉĝĥĵŝŭ",             // Esperanto
    u"âêîôûŵŷ",            // Welsh
    u"çë",                 // Albanian
};

// Latin words hold at most this many accented letters in a row ("Łódź", "gęślą", the Turkish
// "düğün"), and never only accented letters but for one-letter words ("à"); windows-1251 read as
// windows-1252 gives nothing else ("Ôîòîñòóäèÿ", "íà").
constexpr int kMostAccentedInARow = 3;

// Combining marks (Thai vowels and tones, Hebrew points) belong to the word they stand in.
bool IsCombiningMark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

bool IsWordCharacter(UChar32 c) {
  return c < 0x80 ? platform::IsAsciiLetter(static_cast<char>(c)) : !u_isUWhiteSpace(c);
}

// The non-ASCII letters in the words of a reading, the Latin ones in lower case.
struct TPlausibleLetters {
  int NonLatin = 0;
  std::map<UChar32, int> Latin;

  int Score() const {
    int best = 0;
    for (const std::u16string_view alphabet : kLatinAlphabets) {
      int inAlphabet = 0;
      for (const auto& [letter, count] : Latin) {
        if (alphabet.find(static_cast<char16_t>(letter)) != std::u16string_view::npos)
          inAlphabet += count;
      }
      best = std::max(best, inAlphabet);
    }
    return NonLatin + best;
  }
};

// Adds the non-ASCII letters of the word [begin, end) of `text` unless it is not one a writer
// would write. Signs before or after the letters do not count, nor does a word in capitals: the
// Cyrillic charsets swap the cases of one another's letters, so that a lower-case text read in
// the wrong one comes out in capitals.
void AddPlausibleLetters(const icu::UnicodeString& text, int32_t begin, int32_t end,
                         TPlausibleLetters& letters) {
  while (begin < end && !u_isalpha(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
  while (end > begin && !u_isalpha(text.char32At(text.moveIndex32(end, -1))))
    end = text.moveIndex32(end, -1);
  UScriptCode wordScript = USCRIPT_COMMON;
  int ascii = 0;
  int nonAscii = 0;
  int nonAsciiInARow = 0;
  int mostNonAsciiInARow = 0;
  bool afterLower = false;
  bool anyLower = false;
  int cased = 0;
  for (int32_t at = begin; at < end; at = text.moveIndex32(at, 1)) {
    const UChar32 c = text.char32At(at);
    if (IsCombiningMark(c)) continue;
    if (!u_isalpha(c)) return;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(c, &status);
    if (script != USCRIPT_COMMON && script != USCRIPT_INHERITED) {
      if (wordScript != USCRIPT_COMMON && script != wordScript) return;
      wordScript = script;
    }
    const bool upper = u_isUUppercase(c);
    if (upper && afterLower) return;
    afterLower = u_isULowercase(c);
    anyLower = anyLower || afterLower;
    cased += upper || afterLower ? 1 : 0;
    ++(c < 0x80 ? ascii : nonAscii);
    nonAsciiInARow = c < 0x80 ? 0 : nonAsciiInARow + 1;
    mostNonAsciiInARow = std::max(mostNonAsciiInARow, nonAsciiInARow);
  }
  if (cased > 1 && !anyLower) return;
  if (wordScript == USCRIPT_LATIN &&
      (mostNonAsciiInARow > kMostAccentedInARow || (ascii == 0 && nonAscii > 1)))
    return;
  for (int32_t at = begin; at < end; at = text.moveIndex32(at, 1)) {
    const UChar32 c = text.char32At(at);
    if (c < 0x80 || IsCombiningMark(c)) continue;
    if (wordScript == USCRIPT_LATIN) {
      ++letters.Latin[u_tolower(c)];
    } else {
      ++letters.NonLatin;
    }
  }
}

// How well `text` reads: the plausible letters of its words outside the markup.
int PlausibleLetterScore(const icu::UnicodeString& text) {
  TPlausibleLetters letters;
  bool inTag = false;
  for (int32_t at = 0; at < text.length();) {
    const UChar32 c = text.char32At(at);
    if (inTag || !IsWordCharacter(c)) {
      if (c == '<' || c == '>') inTag = c == '<';
      at = text.moveIndex32(at, 1);
      continue;
    }
    int32_t end = at;
    while (end < text.length() && IsWordCharacter(text.char32At(end)))
      end = text.moveIndex32(end, 1);
    AddPlausibleLetters(text, at, end, letters);
    at = end;
  }
  return letters.Score();
}

int ReadingScore(std::string_view bytes, std::string_view encoding) {
  const std::optional<icu::UnicodeString> text = DecodedInEncoding(bytes, encoding);
  return text ? PlausibleLetterScore(*text) : 0;
}

bool IsSingleByte(std::string_view encoding) {
  if (IsSingleByteWithoutConverter(encoding)) return true;
  const TConverter converter = ConverterFor(encoding);
  return converter != nullptr && ucnv_getMaxCharSize(converter.get()) == 1;
}

// Of `preferred` and the candidates, the single-byte charset whose reading of `body` has clearly
// the most plausible letters: another than `preferred` must beat it by an eighth, so that a few
// odd words in a long page never move it out of its likely charset.
std::string_view BestReadingEncoding(std::string_view body, std::string_view preferred) {
  const std::string_view weighed = body.substr(0, kWeighedBytes);
  const int preferredScore = ReadingScore(weighed, preferred);
  std::string_view best = preferred;
  int bestScore = preferredScore + preferredScore / 8;
  for (const std::string_view candidate : kSingleByteCandidates) {
    if (candidate == preferred) continue;
    if (const int score = ReadingScore(weighed, candidate); score > bestScore) {
      best = candidate;
      bestScore = score;
    }
  }
  return best;
}

// The encoding of a page that names none: UTF-8 when its bytes are valid UTF-8; else a
// multi-byte charset the detector is sure of; else the single-byte charset that reads best,
// where the detector's sure guess, or else Windows-1252, is preferred.
std::string_view GuessedEncoding(std::string_view body) {
  if (platform::IsValidUtf8(body)) return kUtf8;
  const std::string_view detected = DetectedEncoding(body);
  if (!detected.empty() && !IsSingleByte(detected)) return detected;
  return BestReadingEncoding(body, detected.empty() ? kWindows1252 : detected);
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
  std::string_view encoding = EncodingOfContentType(contentType);
  if (encoding.empty()) encoding = EncodingNamedByMeta(body);
  if (encoding.empty()) encoding = GuessedEncoding(body);
  return Decode(body, encoding);
}

}  // namespace

std::string PageTextAsUtf8(std::string_view body, std::string_view contentType) {
  return platform::CleanUtf8Text(DecodePage(body, contentType));
}

}  // namespace tuvaro::core
