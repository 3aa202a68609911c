#pragma once

#include <string>
#include <string_view>

class QComboBox;
class QWidget;

// Helpers for combo boxes and for fitting text into a width. GUI thread only.
namespace tuvaro::ui {

// Selects the first item equal to `text` (exact, letter case included), or no item (index -1).
// The combo box must be given (EAssertionFailed).
void SelectComboItem(QComboBox* comboBox, std::string_view text);

// The same for the pick-list editors of the partner grid, which are combo boxes too.
inline void SelectListBoxItem(QComboBox* pickEdit, std::string_view text) {
  SelectComboItem(pickEdit, text);
}

// Gives the drop-down list `width` pixels; -1 means the widest item's text width, measured with
// the main window's font, plus 8. Nothing until the main window exists. The combo box must be
// given (EAssertionFailed).
void FitComboDropDownWidth(QComboBox* comboBox, int width);

// Keeps a combo box whose items come from data (category names from a stranger's directory among
// them) from growing with its longest item: it asks room for `characters` characters whatever it
// holds, and its drop-down list never grows wider than the screen. The combo box must be given
// (EAssertionFailed).
void KeepComboBoxWidth(QComboBox* comboBox, int characters);

// Modes of ShortenTextToWidth.
inline constexpr int kShortenInTheMiddle = 1;
inline constexpr int kShortenAtTheEnd = 2;

// `text` cut to fit `maxWidth` pixels of `form`'s font: kShortenInTheMiddle replaces its middle by
// "..." (down to "..." alone), kShortenAtTheEnd drops characters at its end (down to the empty
// text). Cuts fall between whole characters. Text narrower than `maxWidth`, a missing form or
// another mode give `text` unchanged.
std::string ShortenTextToWidth(QWidget* form, std::string_view text, int maxWidth, int mode);

}  // namespace tuvaro::ui
