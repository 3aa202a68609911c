#include "core/web/host_identity.h"

#include <unicode/uidna.h>
#include <unicode/uspoof.h>

#include <memory>
#include <optional>

#include "core/text/ascii_text.h"
#include "core/text/unicode_case.h"
#include "core/web/html_entities.h"
#include "core/web/url_resolution.h"
#include "platform/ascii_case.h"

namespace tuvaro::core {
namespace {

struct TCloseIdna {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// An ICU UTS #46 object is immutable once opened, so one serves every thread.
const UIDNA* Uts46() {
  static const std::unique_ptr<UIDNA, TCloseIdna> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
    return std::unique_ptr<UIDNA, TCloseIdna>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return idna.get();
}

using TIdnaConversion = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*,
                                    UErrorCode*);

// `name` through one of ICU's UTF-8 IDNA conversions; nothing when IDNA finds an error in it
// other than the `tolerated` ones.
std::optional<std::string> ConvertName(std::string_view name, TIdnaConversion convert,
                                       uint32_t tolerated = 0) {
  const UIDNA* idna = Uts46();
  if (idna == nullptr || name.empty()) return std::nullopt;
  std::string converted(name.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        convert(idna, name.data(), static_cast<int32_t>(name.size()), converted.data(),
                static_cast<int32_t>(converted.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      converted.assign(static_cast<size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~tolerated) != 0) return std::nullopt;
    converted.resize(static_cast<size_t>(length));
    return converted;
  }
  return std::nullopt;
}

struct TCloseSpoofChecker {
  void operator()(USpoofChecker* checker) const { uspoof_close(checker); }
};

// ICU's spoof checker as browsers set it for host names: one script per label, or Latin with the
// scripts East Asian writing mixes (highly restrictive), no invisible characters, digits of one
// system. Its checks are thread-safe once set, so one serves every thread.
const USpoofChecker* HostSpoofChecker() {
  static const std::unique_ptr<USpoofChecker, TCloseSpoofChecker> checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<USpoofChecker, TCloseSpoofChecker> opened(uspoof_open(&status));
    if (U_FAILURE(status)) return std::unique_ptr<USpoofChecker, TCloseSpoofChecker>();
    uspoof_setRestrictionLevel(opened.get(), USPOOF_HIGHLY_RESTRICTIVE);
    uspoof_setChecks(opened.get(),
                     USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE | USPOOF_MIXED_NUMBERS, &status);
    return U_SUCCESS(status) ? std::move(opened)
                             : std::unique_ptr<USpoofChecker, TCloseSpoofChecker>();
  }();
  return checker.get();
}

// The confusable skeleton of `label` (UTS #39): the same text for labels that look alike.
std::optional<std::string> SkeletonOf(const USpoofChecker* checker, std::string_view label) {
  std::string skeleton(label.size() * 3 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length =
        uspoof_getSkeletonUTF8(checker, 0, label.data(), static_cast<int32_t>(label.size()),
                               skeleton.data(), static_cast<int32_t>(skeleton.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      skeleton.assign(static_cast<size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    skeleton.resize(static_cast<size_t>(length));
    return skeleton;
  }
  return std::nullopt;
}

// Whether a label in its Unicode form may be shown so, as browsers decide: the spoof checker
// passes it (no mix of scripts such as Latin with Cyrillic), and it cannot pass for a label of
// ASCII letters (its skeleton is not ASCII: "аррӏе", all Cyrillic, reads as "apple").
bool IsSafeToShow(std::string_view label) {
  if (platform::IsAsciiText(label)) return true;
  const USpoofChecker* checker = HostSpoofChecker();
  if (checker == nullptr) return false;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t failed =
      uspoof_checkUTF8(checker, label.data(), static_cast<int32_t>(label.size()), nullptr, &status);
  if (U_FAILURE(status) || failed != 0) return false;
  const std::optional<std::string> skeleton = SkeletonOf(checker, label);
  return skeleton && !platform::IsAsciiText(*skeleton);
}

// The host as shown: each label of the Unicode form that is safe to show, each other label in its
// ASCII form. Both forms have the same labels in the same order.
std::string ShownLabels(std::string_view ascii, std::string_view unicode) {
  std::string shown;
  while (true) {
    const size_t asciiDot = std::min(ascii.find('.'), ascii.size());
    const size_t unicodeDot = std::min(unicode.find('.'), unicode.size());
    const std::string_view label = unicode.substr(0, unicodeDot);
    shown += IsSafeToShow(label) ? label : ascii.substr(0, asciiDot);
    if (asciiDot == ascii.size() || unicodeDot == unicode.size()) return shown;
    shown += '.';
    ascii.remove_prefix(asciiDot + 1);
    unicode.remove_prefix(unicodeDot + 1);
  }
}

std::string DecodedHost(std::string_view host) {
  return DecodePercentEscapes(DecodeHTMLEntities(host));
}

// The UTS #46 Unicode form of a decoded host; nothing when IDNA refuses it.
std::optional<std::string> MappedUnicode(std::string_view decoded) {
  const std::optional<std::string> ascii = ConvertName(decoded, uidna_nameToASCII_UTF8);
  if (!ascii) return std::nullopt;
  return ConvertName(*ascii, uidna_nameToUnicodeUTF8);
}

// Whether a host may read otherwise in the form a user reads: only one beyond ASCII, an
// ASCII-compatible label, an escape or a reference can; the list asks this for every row it
// paints.
bool MayShowOtherwise(std::string_view host) {
  return !platform::IsAsciiText(host) || host.find_first_of("%&") != std::string_view::npos ||
         ContainsNoCase(host, "xn--");
}

}  // namespace

std::string HostKey(std::string_view host) {
  const std::string decoded = DecodedHost(host);
  if (std::optional<std::string> ascii = ConvertName(decoded, uidna_nameToASCII_UTF8)) {
    return *std::move(ascii);
  }
  return FoldCase(decoded);
}

std::string NormalHost(std::string_view host) {
  // Most hosts are plain ASCII, for which the mapping only lower-cases: every harvested address
  // passes here.
  if (!MayShowOtherwise(host)) return platform::AsciiLowerCase(host);
  std::optional<std::string> unicode = MappedUnicode(DecodedHost(host));
  return unicode ? *std::move(unicode) : platform::AsciiLowerCase(host);
}

std::string HostForDisplay(std::string_view host) {
  const std::string decoded = DecodedHost(host);
  const std::optional<std::string> ascii = ConvertName(decoded, uidna_nameToASCII_UTF8);
  const std::optional<std::string> unicode =
      ascii ? ConvertName(*ascii, uidna_nameToUnicodeUTF8) : std::nullopt;
  if (!unicode) return std::string(host);
  // A plain ASCII host keeps the case it was written in.
  return platform::IsAsciiText(*unicode) ? decoded : ShownLabels(*ascii, *unicode);
}

std::string URLForDisplay(std::string_view url) {
  const std::optional<TURLParts> parts = SplitURL(url);
  if (!parts || !MayShowOtherwise(parts->host)) return std::string(url);
  const size_t hostStart = static_cast<size_t>(parts->host.data() - url.data());
  std::string shown(url.substr(0, hostStart));
  shown += HostForDisplay(parts->host);
  shown += url.substr(hostStart + parts->host.size());
  return shown;
}

std::string EmailAddressWithAsciiDomain(std::string_view address) {
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  const std::optional<std::string> domain =
      ConvertName(address.substr(at + 1), uidna_nameToASCII_UTF8);
  if (!domain) return std::string(address);
  return std::string(address.substr(0, at + 1)) + *domain;
}

std::optional<std::string> DomainToAscii(std::string_view domain) {
  // The URL Standard checks neither hyphens nor lengths: a browser goes to such hosts.
  constexpr uint32_t kUnchecked = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  return ConvertName(domain, uidna_nameToASCII_UTF8, kUnchecked);
}

}  // namespace tuvaro::core
