#pragma once

#include <string>
#include <string_view>

namespace tuvaro::ui {

// What a command asks of the window's partner grid around a change of the list: the focused
// row's address before, and the way back to it after.
class TGridFocus {
 public:
  // "http://" + the focused row's shown URL, empty without one; posts pending edits first.
  virtual std::string MGetSelectedURL() = 0;
  virtual void MLocateURL(std::string_view url) = 0;

 protected:
  ~TGridFocus() = default;
};

}  // namespace tuvaro::ui
