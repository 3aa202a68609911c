#include "ui/support/input_box.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QStyle>
#include <algorithm>

#include "core/qt/qt_text.h"
#include "platform/qt/title_bar.h"
#include "ui/support/dialog_placement.h"

namespace tuvaro::ui {
namespace {

// Wide enough for an address or a name to be read whole while it is typed.
constexpr int kInputBoxMinimumWidth = 360;
// The box's layout sets its minimum size from its content, so the width goes to the text line,
// less the margins the layout will put around it.
void WidenToShowTitle(QInputDialog& dialog) {
  auto* line = dialog.findChild<QLineEdit*>();
  if (line == nullptr) return;
  const QStyle* style = dialog.style();
  const int margins = style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &dialog) +
                      style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &dialog);
  const int width =
      std::max(kInputBoxMinimumWidth, platform::TitleBarWidth(&dialog, dialog.windowTitle()));
  line->setMinimumWidth(width - margins);
}

}  // namespace

bool InputQuery(QWidget* owner, std::string_view caption, std::string_view prompt,
                std::string& value) {
  QInputDialog dialog(owner);
  dialog.setWindowTitle(core::ToQString(caption));
  dialog.setLabelText(core::ToQString(prompt));
  dialog.setTextValue(core::ToQString(value));
  WidenToShowTitle(dialog);
  PlaceOnFirstShow(&dialog, owner);
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue().toStdString();
  return true;
}

}  // namespace tuvaro::ui
