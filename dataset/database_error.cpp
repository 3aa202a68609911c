/*
 * Turns message text into EDatabaseError exceptions, as it stands or with one argument put in;
 * neither function returns to its caller.
 */
#include "dataset/database_error.h"

namespace tuvaro::dataset {

void DatabaseError(std::string_view message) { throw EDatabaseError(std::string(message)); }

void DatabaseErrorFmt(std::string_view format, std::string_view argument) {
  std::string message(format);
  const std::size_t marker = message.find("%s");
  if (marker != std::string::npos) message.replace(marker, 2, argument);
  throw EDatabaseError(message);
}

}  // namespace tuvaro::dataset
