#pragma once

#include <array>
#include <string_view>

// The named character references of HTML as browsers read them (the HTML Living Standard's table,
// the names that end in ';'), sorted by name in byte order. Data only.
namespace tuvaro::core {

struct THTML5CharacterReference {
  std::string_view text;   // with '&' and ';'
  std::string_view value;  // UTF-8; one or two characters
};

extern const std::array<THTML5CharacterReference, 2125> HTML5CharacterReferences;

}  // namespace tuvaro::core
