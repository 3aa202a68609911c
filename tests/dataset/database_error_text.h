#pragma once

#include <string>

#include "dataset/database_error.h"

namespace tuvaro::dataset::testing {

// The text of the EDatabaseError `action` raises; "(no error)" when it raises none.
template <class Action>
std::string DatabaseErrorOf(Action action) {
  try {
    action();
  } catch (const EDatabaseError& error) {
    return error.what();
  }
  return "(no error)";
}

}  // namespace tuvaro::dataset::testing
