/*
 * Builds and caches, for each language and sort asked for, the order of the 256 single bytes.
 * GetLanguageCharMap looks the pair up under the list's lock and builds a missing map there;
 * entries are never removed.
 */
#include "engine/base/language_char_maps.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <string_view>
#include <utility>

#include "engine/base/critical_section.h"
#include "engine/base/locale_compare.h"

namespace tuvaro::engine {
namespace {

TCollationMap BuildCharMap(uint16_t language, uint16_t sort) {
  TCollationMap map;
  std::iota(map.begin(), map.end(), 0);
  if (language == 0) return map;
  std::sort(map.begin(), map.end(), [language, sort](uint8_t a, uint8_t b) {
    const char x = static_cast<char>(a);
    const char y = static_cast<char>(b);
    const int order =
        LocaleCompareChars(language, sort, std::string_view(&x, 1), std::string_view(&y, 1));
    // Breaking ties by byte value gives distinct bytes a fixed order, since std::sort may leave
    // equal elements in any order.
    return order != 0 ? order < 0 : a < b;
  });
  return map;
}

struct TLanguageCharMapsList {
  TCriticalSection Lock;
  std::map<std::pair<uint16_t, uint16_t>, TCollationMap> Maps;
};

TLanguageCharMapsList& CharMaps() {
  static TLanguageCharMapsList list;
  return list;
}

}  // namespace

TCollationMap GetLanguageCharMap(uint16_t language, uint16_t sort) {
  TLanguageCharMapsList& list = CharMaps();
  // Building under the lock makes a second caller wait, so each pair is built once; the map is
  // returned as a copy.
  TCriticalSectionGuard guard(list.Lock);
  const auto key = std::pair{language, sort};
  auto found = list.Maps.find(key);
  if (found == list.Maps.end()) found = list.Maps.emplace(key, BuildCharMap(language, sort)).first;
  return found->second;
}

std::size_t CachedLanguageCharMapCount() {
  TLanguageCharMapsList& list = CharMaps();
  TCriticalSectionGuard guard(list.Lock);
  return list.Maps.size();
}

}  // namespace tuvaro::engine
