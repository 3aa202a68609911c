// Writes a search-source file as the program reads it: the template lines of a plain text (lines
// that begin with "#" and empty lines are the text's own comments and stay out), after a first
// line with the product title, joined by CR LF and scrambled with the program's own scrambler.
//
//   scramble_search_sources <plain text> <scrambled file>

#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "core/base/constants.h"
#include "core/project/text_scrambler.h"
#include "core/text/ascii_text.h"
#include "platform/file_io.h"

namespace {

std::string TemplateLinesOf(std::istream& plainText) {
  std::string result = std::string(tuvaro::core::kProductTitle) + "\r\n";
  std::string line;
  while (std::getline(plainText, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string_view trimmed = tuvaro::core::TrimBlanks(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    result += std::string(trimmed) + "\r\n";
  }
  return result;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " <plain text> <scrambled file>\n";
    return 2;
  }
  std::ifstream plainText(argv[1], std::ios::binary);
  if (!plainText) {
    std::cerr << argv[0] << ": cannot read " << argv[1] << "\n";
    return 1;
  }
  try {
    tuvaro::platform::SaveWholeFile(argv[2],
                                    tuvaro::core::ScrambleText(TemplateLinesOf(plainText)));
  } catch (const std::exception& error) {
    std::cerr << argv[0] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
