#pragma once

// Tests reach a page's controls as a user's view of the window does: by their object names.

#include <gtest/gtest.h>

#include <QObject>

namespace tuvaro::ui {

// The child of `parent` named `name`; a missing one fails the test and gives null.
template <class T>
T* FindChild(const QObject& parent, const char* name) {
  auto* found = parent.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

}  // namespace tuvaro::ui
