/*
 * Adjusts how combo boxes select and size their items, and shortens texts to a width in pixels.
 * Widths are measured with the font of the main form or of the form passed in, not with the combo
 * box's own. For shortening, the text is split into code points and handed with a measuring object
 * to one of two loops, which drop one code point at a time and measure again until the rest fits.
 */
#include "ui/support/combo_box_utilities.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QWidget>
#include <algorithm>

#include "core/base/assertion.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr int kDropDownMargin = 8;
constexpr char kEllipsis[] = "...";

int WidestItemWidth(const QComboBox* comboBox, const QFontMetrics& metrics) {
  int widest = 0;
  for (int i = 0; i < comboBox->count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(comboBox->itemText(i)));
  }
  return widest;
}

// Tells whether a text is wider than the allowed width.
class TMeasuredText {
 public:
  // Keeps a reference to the metrics, so they must outlive this object; ShortenTextToWidth holds
  // both as locals, metrics first.
  TMeasuredText(const QFontMetrics& metrics, int maxWidth) : metrics_(metrics), max_(maxWidth) {}
  // A text of exactly the allowed width still fits.
  bool TooWide(const QString& text) const { return metrics_.horizontalAdvance(text) > max_; }

 private:
  const QFontMetrics& metrics_;
  int max_;
};

// Cuts fall between code points, so a character never loses part of its bytes.
std::u32string ToCodePoints(std::string_view text) {
  const QList<uint> codes = core::ToQString(text).toUcs4();
  return std::u32string(codes.begin(), codes.end());
}

QString FromCodePoints(const std::u32string& codes) {
  return QString::fromUcs4(codes.data(), static_cast<qsizetype>(codes.size()));
}

std::string ShortenInTheMiddle(const TMeasuredText& measure, const std::u32string& text) {
  // With an odd length the right half gets the extra character: "abcdefg" splits into "abc" and
  // "defg".
  std::u32string left = text.substr(0, text.size() / 2);
  std::u32string right = text.substr(text.size() / 2);
  QString candidate = FromCodePoints(left) + kEllipsis + FromCodePoints(right);
  // The ellipsis alone stays when even that is too wide, so the loop always ends.
  while (measure.TooWide(candidate) && !(left.empty() && right.empty())) {
    // Cuts next to the ellipsis, from the longer half, and from the left one when both are equal:
    // "abc...defg", "abc...efg", "ab...efg", "ab...fg".
    if (left.size() < right.size()) {
      right.erase(0, 1);
    } else {
      // The left half cannot be empty here: it is at least as long as the right one, and the loop
      // ends when both are empty.
      left.pop_back();
    }
    candidate = FromCodePoints(left) + kEllipsis + FromCodePoints(right);
  }
  return candidate.toStdString();
}

// Adds no ellipsis, and returns an empty text when not even the first character fits.
std::string ShortenAtTheEnd(const TMeasuredText& measure, std::u32string text) {
  while (!text.empty() && measure.TooWide(FromCodePoints(text))) text.pop_back();
  return FromCodePoints(text).toStdString();
}

}  // namespace

void SelectComboItem(QComboBox* comboBox, std::string_view text) {
  core::Assert(comboBox != nullptr, "SelectComboItem: no combo box");
  // Without an exact match in the same case, findText gives -1 and the box ends up with no
  // selection.
  comboBox->setCurrentIndex(
      comboBox->findText(core::ToQString(text), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void FitComboDropDownWidth(QComboBox* comboBox, int width) {
  core::Assert(comboBox != nullptr, "FitComboDropDownWidth: no combo box");
  const QWidget* mainForm = core::GetMainForm();
  // Without a main form the list keeps its width, even when the caller passed an explicit one.
  if (mainForm == nullptr) return;
  // A width of -1 asks for the widest item plus the margin: 120 pixels of text give 128, and an
  // empty box gives 8.
  if (width == -1) width = WidestItemWidth(comboBox, mainForm->fontMetrics()) + kDropDownMargin;
  comboBox->view()->setMinimumWidth(width);
}

void KeepComboBoxWidth(QComboBox* comboBox, int characters) {
  core::Assert(comboBox != nullptr, "KeepComboBoxWidth: no combo box");
  // The box's width now follows the given number of characters and not its items, so a long item
  // cannot stretch the form.
  comboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  comboBox->setMinimumContentsLength(characters);
  // The drop-down list still widens to its widest item, up to the screen's width; what is wider
  // is elided.
  comboBox->view()->setTextElideMode(Qt::ElideMiddle);
}

std::string ShortenTextToWidth(QWidget* form, std::string_view text, int maxWidth, int mode) {
  // Without a form there is no font to measure with, so the text comes back whole.
  if (form == nullptr) return std::string(text);
  const QFontMetrics metrics = form->fontMetrics();
  if (metrics.horizontalAdvance(core::ToQString(text)) < maxWidth) return std::string(text);
  const TMeasuredText measure(metrics, maxWidth);
  switch (mode) {
    case kShortenInTheMiddle:
      return ShortenInTheMiddle(measure, ToCodePoints(text));
    case kShortenAtTheEnd:
      return ShortenAtTheEnd(measure, ToCodePoints(text));
    // An unknown mode returns the text uncut, even though it may be too wide.
    default:
      return std::string(text);
  }
}

}  // namespace tuvaro::ui
