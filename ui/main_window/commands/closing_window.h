#pragma once

#include <memory>

namespace tuvaro::ui {

// Closing (not only freeing) a status window gives the other windows back.
template <class T>
struct TCloseWindow {
  void operator()(T* window) const {
    window->close();
    delete window;
  }
};
template <class T>
using TClosingWindow = std::unique_ptr<T, TCloseWindow<T>>;

}  // namespace tuvaro::ui
