#pragma once

#include <memory>
#include <new>
#include <string_view>

#include "core/base/message_box.h"

class QWidget;

namespace tuvaro::ui {

// Makes one of the program's windows over `owner`. When memory runs out it shows
// `noMemoryMessage` as a warning and gives nullptr, so the command ends without changing anything.
template <class T>
std::unique_ptr<T> NewWindowOrTell(QWidget* owner, std::string_view noMemoryMessage) {
  try {
    return std::make_unique<T>(owner);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(owner, noMemoryMessage, '!');
    return nullptr;
  }
}

}  // namespace tuvaro::ui
