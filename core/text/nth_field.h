#pragma once

#include <string>
#include <string_view>

// The sequential field reader: reads the delimited fields of one text one after another without
// rescanning from the start. Its state belongs to the calling thread (each thread has its own
// reader), so readers on different threads never disturb each other; on one thread, one reading
// must end before the next begins.
namespace tuvaro::core {

// Starts a new reading of `text` (discarding the previous one) and returns its number of fields,
// as GetFieldCount. The delimiter is matched without regard to case.
int InitNthField(std::string_view text, std::string_view delimiter);

// The next field of the current reading; the empty text once every field has been returned.
std::string GetNextField();

}  // namespace tuvaro::core
