#include "core/text/nth_field.h"

#include "core/text/text_utilities.h"

namespace tuvaro::core {
namespace {

struct NthFieldReader {
  std::string text;
  std::string delimiter;
  int delimiterLength = 0;
  // Position of the delimiter that ended the previous field; 0 before the first field, and
  // text length + 1 once the last field has been read.
  int previousDelimiter = 0;
  int fieldStart = 1;
};

thread_local NthFieldReader reader;

}  // namespace

int InitNthField(std::string_view text, std::string_view delimiter) {
  reader.text.assign(text);
  reader.delimiter.assign(delimiter);
  reader.delimiterLength = static_cast<int>(delimiter.size());
  reader.previousDelimiter = 0;
  reader.fieldStart = 1;
  return GetFieldCount(text, delimiter);
}

std::string GetNextField() {
  reader.fieldStart =
      reader.previousDelimiter == 0 ? 1 : reader.previousDelimiter + reader.delimiterLength;
  const int textLength = static_cast<int>(reader.text.size());
  if (reader.fieldStart > textLength + 1) return {};
  const int found = FindPosFrom(reader.fieldStart, reader.text, reader.delimiter, false);
  reader.previousDelimiter = found == 0 ? textLength + 1 : found;
  return MidStr(reader.text, reader.fieldStart, reader.previousDelimiter - reader.fieldStart);
}

}  // namespace tuvaro::core
