/*
 * Maps the engine's languages and sort orders between their names, their numeric identifiers and
 * the ICU locales that collate them. One fixed list holds the languages, and the other functions
 * work from a row's position in it: an identifier is turned into a position, which decides whether
 * the phone-book order applies and which locale is used. A locale identifier packs a language and
 * a sort order into one number, and it is checked by building its ICU locale and opening a
 * collator for it.
 */
#include "engine/base/engine_languages.h"

#include <unicode/ucol.h>

#include <algorithm>
#include <array>
#include <memory>

#include "platform/ascii_case.h"

namespace tuvaro::engine {
namespace {

// German languages, which alone have the phone-book order, occupy these list positions.
constexpr int kFirstGermanPosition = 48;
// Inclusive, so the range covers five rows, German (Standard) to German (Liechtenstein). Both
// bounds must move along when a row is inserted or removed above them.
constexpr int kLastGermanPosition = 52;
constexpr std::string_view kDefaultOrderName = "Default Order";
constexpr std::string_view kPhoneBookOrderName = "German Phone Book Order";

// The order of the rows carries meaning. ANSI Standard has to stay at position 0, which
// IcuLocaleOf treats as having no locale, and the German rows have to stay together. Positions are
// kept in an int8_t, so the list can grow to 128 rows at most.
const std::vector<TEngineLanguage> kLanguages = {
    {"ANSI Standard", 0x0000, ""},
    {"Afrikaans", 0x0436, "af_ZA"},
    {"Albanian", 0x041C, "sq_AL"},
    {"Arabic (Saudi Arabia)", 0x0401, "ar_SA"},
    {"Arabic (Iraq)", 0x0801, "ar_IQ"},
    {"Arabic (Egypt)", 0x0C01, "ar_EG"},
    {"Arabic (Libya)", 0x1001, "ar_LY"},
    {"Arabic (Algeria)", 0x1401, "ar_DZ"},
    {"Arabic (Morocco)", 0x1801, "ar_MA"},
    {"Arabic (Tunisia)", 0x1C01, "ar_TN"},
    {"Arabic (Oman)", 0x2001, "ar_OM"},
    {"Arabic (Yemen)", 0x2401, "ar_YE"},
    {"Arabic (Syria)", 0x2801, "ar_SY"},
    {"Arabic (Jordan)", 0x2C01, "ar_JO"},
    {"Arabic (Lebanon)", 0x3001, "ar_LB"},
    {"Arabic (Kuwait)", 0x3401, "ar_KW"},
    {"Arabic (U.A.E)", 0x3801, "ar_AE"},
    {"Arabic (Bahrain)", 0x3C01, "ar_BH"},
    {"Arabic (Qatar)", 0x4001, "ar_QA"},
    {"Basque", 0x042D, "eu_ES"},
    {"Belarusian", 0x0423, "be_BY"},
    {"Bulgarian", 0x0402, "bg_BG"},
    {"Catalan", 0x0403, "ca_ES"},
    {"Croatian", 0x041A, "hr_HR"},
    {"Czech", 0x0405, "cs_CZ"},
    {"Danish", 0x0406, "da_DK"},
    {"Dutch (Standard)", 0x0413, "nl_NL"},
    {"Dutch (Belgian)", 0x0813, "nl_BE"},
    {"English (USA)", 0x0409, "en_US"},
    {"English (UK)", 0x0809, "en_GB"},
    {"English (Australian)", 0x0C09, "en_AU"},
    {"English (Canadian)", 0x1009, "en_CA"},
    {"English (New Zealand)", 0x1409, "en_NZ"},
    {"English (Irish)", 0x1809, "en_IE"},
    {"English (South Africa)", 0x1C09, "en_ZA"},
    {"English (Jamaica)", 0x2009, "en_JM"},
    {"English (Caribbean)", 0x2409, "en_029"},
    {"English (Belize)", 0x2809, "en_BZ"},
    {"English (Trinidad)", 0x2C09, "en_TT"},
    {"Estonian", 0x0425, "et_EE"},
    {"Faeroese", 0x0438, "fo_FO"},
    {"Farsi", 0x0429, "fa_IR"},
    {"Finnish", 0x040B, "fi_FI"},
    {"French (Standard)", 0x040C, "fr_FR"},
    {"French (Belgian)", 0x080C, "fr_BE"},
    {"French (Canadian)", 0x0C0C, "fr_CA"},
    {"French (Swiss)", 0x100C, "fr_CH"},
    {"French (Luxembourg)", 0x140C, "fr_LU"},
    {"German (Standard)", 0x0407, "de_DE"},
    {"German (Swiss)", 0x0807, "de_CH"},
    {"German (Austrian)", 0x0C07, "de_AT"},
    {"German (Luxembourg)", 0x1007, "de_LU"},
    {"German (Liechtenstein)", 0x1407, "de_LI"},
    {"Greek", 0x0408, "el_GR"},
    {"Hebrew", 0x040D, "he_IL"},
    {"Hungarian", 0x040E, "hu_HU"},
    {"Icelandic", 0x040F, "is_IS"},
    {"Indonesian", 0x0421, "id_ID"},
    {"Italian (Standard)", 0x0410, "it_IT"},
    {"Italian (Swiss)", 0x0810, "it_CH"},
    {"Latvian", 0x0426, "lv_LV"},
    {"Lithuanian", 0x0427, "lt_LT"},
    {"Norwegian (Bokmal)", 0x0414, "nb_NO"},
    {"Norwegian (Nynorsk)", 0x0814, "nn_NO"},
    {"Polish", 0x0415, "pl_PL"},
    {"Portuguese (Standard)", 0x0816, "pt_PT"},
    {"Portuguese (Brazilian)", 0x0416, "pt_BR"},
    {"Romanian", 0x0418, "ro_RO"},
    {"Russian", 0x0419, "ru_RU"},
    {"Serbian (Latin)", 0x081A, "sr_Latn_RS"},
    {"Serbian (Cyrillic)", 0x0C1A, "sr_Cyrl_RS"},
    {"Slovak", 0x041B, "sk_SK"},
    {"Slovenian", 0x0424, "sl_SI"},
    // Windows' Castilian sort is the traditional one, with "ch" and "ll" as letters of their own.
    {"Spanish (Castilian)", 0x040A, "es_ES@collation=traditional"},
    {"Spanish (Mexican)", 0x080A, "es_MX"},
    {"Spanish (Modern)", 0x0C0A, "es_ES"},
    {"Spanish (Guatemala)", 0x100A, "es_GT"},
    {"Spanish (Costa Rica)", 0x140A, "es_CR"},
    {"Spanish (Panama)", 0x180A, "es_PA"},
    {"Spanish (Dominican Republic)", 0x1C0A, "es_DO"},
    {"Spanish (Venezuela)", 0x200A, "es_VE"},
    {"Spanish (Colombia)", 0x240A, "es_CO"},
    {"Spanish (Peru)", 0x280A, "es_PE"},
    {"Spanish (Argentina)", 0x2C0A, "es_AR"},
    {"Spanish (Ecuador)", 0x300A, "es_EC"},
    {"Spanish (Chile)", 0x340A, "es_CL"},
    {"Spanish (Uruguay)", 0x380A, "es_UY"},
    {"Spanish (Paraguay)", 0x3C0A, "es_PY"},
    {"Spanish (Bolivia)", 0x400A, "es_BO"},
    {"Spanish (El Salvador)", 0x440A, "es_SV"},
    {"Spanish (Honduras)", 0x480A, "es_HN"},
    {"Spanish (Nicaragua)", 0x4C0A, "es_NI"},
    {"Spanish (Puerto Rico)", 0x500A, "es_PR"},
    {"Swedish (Standard)", 0x041D, "sv_SE"},
    {"Swedish (Finland)", 0x081D, "sv_FI"},
    {"Thai", 0x041E, "th_TH"},
    {"Turkish", 0x041F, "tr_TR"},
    {"Ukranian", 0x0422, "uk_UA"},
    {"Vietnamese", 0x042A, "vi_VN"},
};

// Position -1, the answer for an unknown language, lies below the range and so counts as not
// German.
bool IsGermanPosition(int position) {
  return position >= kFirstGermanPosition && position <= kLastGermanPosition;
}

}  // namespace

const std::vector<TEngineLanguage>& EngineLanguageList() { return kLanguages; }

// Answers the row's position, or -1 for an identifier that is not in the list. The table is filled
// on the first call and only read afterwards, so that call must come after kLanguages has been
// constructed.
int LanguagePosition(uint16_t languageId) {
  // Every comparison of a table's text looks its language up: one table over all identifiers.
  static const auto* positions = [] {
    // One entry for each value of a uint16_t, so the lookup needs no range check. Being static, it
    // outlives the lambda that returns its address.
    static std::array<int8_t, 65536> table;
    table.fill(-1);
    for (std::size_t i = 0; i < kLanguages.size(); ++i) {
      table[kLanguages[i].Id] = static_cast<int8_t>(i);
    }
    return &table;
  }();
  return (*positions)[languageId];
}

// Tells apart what LanguageIdOf cannot: that function answers 0 both for ANSI Standard and for a
// name it does not find.
bool LanguageExists(std::string_view name) {
  return std::any_of(kLanguages.begin(), kLanguages.end(), [name](const TEngineLanguage& l) {
    return platform::EqualsNoCase(l.Name, name);
  });
}

uint16_t LanguageIdOf(std::string_view name) {
  for (const TEngineLanguage& language : kLanguages) {
    if (platform::EqualsNoCase(language.Name, name)) return language.Id;
  }
  return 0;
}

// The default order comes first and is given for any identifier, even an unknown one. For 0x0407,
// at position 48, the phone-book order follows; for 0x040C, at position 43, the list ends after
// one name.
std::vector<std::string> SortOrderNames(uint16_t languageId) {
  std::vector<std::string> names{std::string(kDefaultOrderName)};
  if (IsGermanPosition(LanguagePosition(languageId))) {
    names.emplace_back(kPhoneBookOrderName);
  }
  return names;
}

bool SortOrderExists(uint16_t languageId, std::string_view sortName) {
  const std::vector<std::string> names = SortOrderNames(languageId);
  return std::any_of(names.begin(), names.end(), [sortName](const std::string& n) {
    return platform::EqualsNoCase(n, sortName);
  });
}

// A name that does not fit the language gives kSortDefault, not an error: the phone-book name with
// a French identifier does so too. SortOrderExists is the way to find out whether the name is
// valid.
uint16_t SortIdOf(uint16_t languageId, std::string_view sortName) {
  return IsGermanPosition(LanguagePosition(languageId)) &&
                 platform::EqualsNoCase(sortName, kPhoneBookOrderName)
             ? kSortGermanPhoneBook
             : kSortDefault;
}

// An empty result means that there is no ICU locale for the pair: the language is unknown, it is
// ANSI Standard, or the sort order does not belong to it.
std::string IcuLocaleOf(uint16_t language, uint16_t sort) {
  const int position = LanguagePosition(language);
  // Covers -1 as well as 0, which also keeps a negative position from being used as an index
  // below.
  if (position <= 0) return {};
  if (sort == kSortDefault) return kLanguages[position].Locale;
  if (sort == kSortGermanPhoneBook && IsGermanPosition(position)) {
    // ICU selects a collation by this keyword: Austrian, 0x0C07, becomes
    // "de_AT@collation=phonebook".
    return std::string(kLanguages[position].Locale) + "@collation=phonebook";
  }
  return {};
}

bool IsValidLocaleId(uint32_t localeId) {
  if (localeId == 0) return true;  // byte order needs no locale
  const std::string locale =
      IcuLocaleOf(static_cast<uint16_t>(localeId & 0xFFFF), static_cast<uint16_t>(localeId >> 16));
  if (locale.empty()) return false;
  // ICU functions return at once when the status they are given already holds an error, so it must
  // start as success.
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open(locale.c_str(), &status);
  // Runs after a failed open as well, when the pointer is null and there is nothing to release.
  ucol_close(collator);
  // ICU's warnings count as success, so a locale for which it falls back to a parent's or the
  // root's rules is accepted.
  return U_SUCCESS(status);
}

}  // namespace tuvaro::engine
