#pragma once

#include <string_view>

// The names by which pages declare their charsets, read as browsers read them. Pure; any thread.
namespace tuvaro::core {

struct TEncodingLabel {
  std::string_view label;
  std::string_view encoding;
};

// The encoding a charset label names ("latin1", "iso-8859-1" and "us-ascii" name windows-1252,
// "gb2312" names GBK, "utf-16" names UTF-16LE), or empty for a label browsers do not know.
// `label` must be trimmed and in lower case.
std::string_view EncodingOfLabel(std::string_view label);

// The name of the ICU converter that reads `encoding` (a result of EncodingOfLabel) as browsers
// do: a few encodings are read as their wider successors (GBK as GB18030, Shift_JIS as
// Windows-31J, EUC-KR as Windows-949).
std::string_view ConverterOfEncoding(std::string_view encoding);

}  // namespace tuvaro::core
