#pragma once

// The engine's languages: a table's language identifier with its sort identifier selects the
// collation and case mapping of all its text. Language 0 ("ANSI Standard") is byte order; every
// other language is a Windows language identifier that the table maps to an ICU locale.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tuvaro::engine {

struct TEngineLanguage {
  const char* Name;    // as the SQL LANGUAGE clause and table creation accept it
  uint16_t Id;         // Windows language identifier: sublanguage x 1024 + primary language
  const char* Locale;  // ICU locale of the default sort order
};

inline constexpr uint16_t kSortDefault = 0;
inline constexpr uint16_t kSortGermanPhoneBook = 1;

// The 99 languages in list order; entry 0 is "ANSI Standard" with identifier 0. Immutable.
const std::vector<TEngineLanguage>& EngineLanguageList();

// Position of a language identifier in EngineLanguageList, or -1.
int LanguagePosition(uint16_t languageId);

// Name lookups ignore ASCII case. LanguageIdOf gives 0 for an unknown name.
bool LanguageExists(std::string_view name);
uint16_t LanguageIdOf(std::string_view name);

// "Default Order", plus "German Phone Book Order" for the five German languages.
std::vector<std::string> SortOrderNames(uint16_t languageId);
bool SortOrderExists(uint16_t languageId, std::string_view sortName);
// 1 for "German Phone Book Order" where the language has it, else 0.
uint16_t SortIdOf(uint16_t languageId, std::string_view sortName);

inline uint16_t MakeLanguageId(uint16_t primary, uint16_t sub) {
  return static_cast<uint16_t>(sub * 1024 + primary);
}
inline uint32_t MakeLocaleId(uint16_t language, uint16_t sort) {
  return static_cast<uint32_t>(sort) * 65536 + language;
}

// The ICU locale of a language and sort ("de_DE@collation=phonebook"); "" when the pair is not one
// of the engine's.
std::string IcuLocaleOf(uint16_t language, uint16_t sort);
// True for 0 (byte order) and for a locale of the engine's under which ICU can collate.
bool IsValidLocaleId(uint32_t localeId);

}  // namespace tuvaro::engine
