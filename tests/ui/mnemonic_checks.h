#pragma once

// Checks that a window's texts show as the user should see them.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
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

// The width a drop-down list needs to show its current text whole, frame and arrow included.
inline int WholeTextWidth(const QComboBox& box) {
  QStyleOptionComboBox option;
  option.initFrom(&box);
  option.editable = box.isEditable();
  option.frame = box.hasFrame();
  option.currentText = box.currentText();
  const QSize text(box.fontMetrics().horizontalAdvance(box.currentText()), box.height());
  return box.style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, &box).width();
}

// The texts of `window`'s shown controls that show cut off: labels, buttons and drop-down lists
// narrower than their text, tabs pushed behind scroll buttons, list columns narrower than their
// header.
inline std::vector<std::string> CutOffShownTexts(const QWidget& window) {
  std::vector<std::string> cut;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible()) continue;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (!label->wordWrap() && !label->text().isEmpty() &&
          label->width() < label->sizeHint().width())
        cut.push_back("label " + label->text().toStdString());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      // A button allowed to shrink to its caption is cut off only below that width.
      const int whole =
          button->minimumWidth() > 0 ? button->minimumWidth() : button->sizeHint().width();
      if (!button->text().isEmpty() && button->width() < whole)
        cut.push_back("button " + button->text().toStdString());
    } else if (const auto* box = qobject_cast<const QComboBox*>(widget)) {
      if (!box->isEditable() && box->width() < WholeTextWidth(*box))
        cut.push_back("box " + box->currentText().toStdString());
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
      if (tabs->count() > 0 && tabs->tabRect(tabs->count() - 1).right() >= tabs->width())
        cut.push_back("tab " + tabs->tabText(tabs->count() - 1).toStdString());
    } else if (const auto* header = qobject_cast<const QHeaderView*>(widget)) {
      for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section) ||
            header->sectionSize(section) >= header->sectionSizeHint(section))
          continue;
        cut.push_back(
            "header " +
            header->model()->headerData(section, header->orientation()).toString().toStdString());
      }
    }
  }
  return cut;
}

// Pairs of `window`'s shown controls (labels, buttons, boxes) that sit one over the other, as a
// layout leaves them when its row needs more room than the window gives it.
inline std::vector<std::string> OverlappingControls(const QWidget& window) {
  const auto isControl = [](const QWidget* widget) {
    return widget->isVisible() &&
           (qobject_cast<const QLabel*>(widget) != nullptr ||
            qobject_cast<const QAbstractButton*>(widget) != nullptr ||
            qobject_cast<const QLineEdit*>(widget) != nullptr ||
            qobject_cast<const QComboBox*>(widget) != nullptr);
  };
  std::vector<std::string> pairs;
  const QList<QWidget*> widgets = window.findChildren<QWidget*>();
  for (const QWidget* first : widgets) {
    if (!isControl(first)) continue;
    for (const QWidget* second : widgets) {
      if (second <= first || second->parentWidget() != first->parentWidget() ||
          first->parentWidget()->layout() == nullptr || !isControl(second))
        continue;
      if (first->geometry().intersects(second->geometry()))
        pairs.push_back(first->objectName().toStdString() + " over " +
                        second->objectName().toStdString());
    }
  }
  return pairs;
}

// CutOffShownTexts of every page of every tab widget of `window`, each page shown in turn.
inline std::vector<std::string> CutOffTextsOnEveryPage(QWidget& window) {
  std::vector<std::string> cut = CutOffShownTexts(window);
  for (QTabWidget* pages : window.findChildren<QTabWidget*>()) {
    const int shown = pages->currentIndex();
    for (int page = 0; page < pages->count(); ++page) {
      pages->setCurrentIndex(page);
      QApplication::processEvents();
      for (std::string& text : CutOffShownTexts(*pages->widget(page)))
        cut.push_back(pages->tabText(page).trimmed().toStdString() + ": " + text);
    }
    pages->setCurrentIndex(shown);
  }
  return cut;
}

}  // namespace tuvaro::ui
