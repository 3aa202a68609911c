#pragma once

// Checks that a window's label texts show as the user should see them.

#include <QLabel>
#include <QRegularExpression>
#include <QWidget>
#include <string>
#include <vector>

namespace tuvaro::ui {

// Labels whose "&" would show as itself: a mnemonic needs a buddy to move the focus to.
inline std::vector<std::string> MnemonicLabelsWithoutBuddy(const QWidget& window) {
  static const QRegularExpression mnemonic("(^|[^&])&[^& ]");
  std::vector<std::string> texts;
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    if (label->buddy() == nullptr && label->textFormat() != Qt::RichText &&
        mnemonic.match(label->text()).hasMatch())
      texts.push_back(label->text().toStdString());
  }
  return texts;
}

}  // namespace tuvaro::ui
