#pragma once

// Checks that a window's texts show as the user should see them.

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "ui/main_window/shell_widgets.h"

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
    } else if (const auto* rows = qobject_cast<const TTabRowsBar*>(widget)) {
      for (int tab = 0; tab < rows->count(); ++tab) {
        if (!rows->rect().contains(rows->ShownTabRect(tab)))
          cut.push_back("tab " + rows->tabText(tab).toStdString());
      }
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
    return widget->isVisible() && (qobject_cast<const QLabel*>(widget) != nullptr ||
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

// The Alt letters that more than one of `window`'s shown controls or menus answer to, each with
// the texts that share it ("A: P&anel, &Add Site"). Only shown controls count: a hidden one (on
// another tab page) takes no Alt key.
inline std::vector<std::string> ShownMnemonicClashes(const QWidget& window) {
  std::map<QString, std::vector<QString>> owners;
  const auto add = [&owners](const QString& text) {
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty()) owners[key.toString()].push_back(text);
  };
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisible() || widget->window() != &window) continue;
    if (const auto* bar = qobject_cast<const QMenuBar*>(widget)) {
      for (const QAction* menu : bar->actions())
        if (menu->isVisible()) add(menu->text());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      add(button->text());
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (label->buddy() != nullptr) add(label->text());
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      add(group->title());
    } else if (const auto* tabs = qobject_cast<const QTabBar*>(widget)) {
      for (int tab = 0; tab < tabs->count(); ++tab) add(tabs->tabText(tab));
    }
  }
  std::vector<std::string> clashes;
  for (const auto& [key, texts] : owners) {
    if (texts.size() < 2) continue;
    std::string line = key.toStdString() + ":";
    for (const QString& text : texts) line += " " + text.toStdString() + ",";
    line.pop_back();
    clashes.push_back(line);
  }
  return clashes;
}

// The captions of `window`'s controls whose Alt letter lies in the name of a key, a word of
// letters and digits both ("Send Message (F1&0)"): no letter a user would look for.
inline std::vector<std::string> MnemonicsInAKeyName(const QWidget& window) {
  std::vector<std::string> texts;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    QString caption;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
      caption = button->text();
    } else if (const auto* label = qobject_cast<const QLabel*>(widget)) {
      if (label->buddy() != nullptr) caption = label->text();
    } else if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
      caption = group->title();
    }
    static const QRegularExpression mnemonic("(?:^|[^&])(&)[^& ]");
    const QRegularExpressionMatch match = mnemonic.match(caption);
    if (!match.hasMatch()) continue;
    const qsizetype mark = match.capturedStart(1);
    QString word = caption.mid(mark + 1).section(QRegularExpression("\\W"), 0, 0);
    for (qsizetype i = mark - 1; i >= 0 && caption[i].isLetterOrNumber(); --i)
      word.prepend(caption[i]);
    const bool digits = word.contains(QRegularExpression("\\d"));
    const bool letters = word.contains(QRegularExpression("[^\\W\\d_]"));
    if (digits && letters) texts.push_back(caption.toStdString());
  }
  return texts;
}

// ShownMnemonicClashes of `window` with each page of each of its tab widgets shown in turn.
inline std::vector<std::string> MnemonicClashesOnEveryPage(QWidget& window) {
  std::vector<std::string> clashes = ShownMnemonicClashes(window);
  for (QTabWidget* pages : window.findChildren<QTabWidget*>()) {
    const int shown = pages->currentIndex();
    for (int page = 0; page < pages->count(); ++page) {
      pages->setCurrentIndex(page);
      QApplication::processEvents();
      for (std::string& clash : ShownMnemonicClashes(window))
        clashes.push_back(pages->tabText(page).trimmed().toStdString() + ": " + clash);
    }
    pages->setCurrentIndex(shown);
  }
  return clashes;
}

}  // namespace tuvaro::ui
