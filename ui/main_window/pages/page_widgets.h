#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>
#include <cstddef>
#include <initializer_list>
#include <string>

class QLineEdit;
class QMenu;
class QPushButton;
class QObject;

// What the main window's parts share to build their controls and to answer the control-state
// pass.
namespace tuvaro::ui {

// A control of class T named `name`, a child of `parent`.
template <class T>
T* MakeControl(QWidget* parent, const char* name) {
  auto* control = new T(parent);
  control->setObjectName(QString::fromUtf8(name));
  return control;
}

// A control of class T with a caption (a label, button or check box).
template <class T>
T* MakeControl(QWidget* parent, const char* name, const char* caption) {
  T* control = MakeControl<T>(parent, name);
  control->setText(QString::fromUtf8(caption));
  return control;
}

// Lays out the controls of a tab page (all its direct children, made in this order) row by row;
// the last control of a row takes the rest of it.
void LayOutRows(QWidget* page, std::initializer_list<std::initializer_list<QWidget*>> rows);

// Each label's mnemonic leads to the editor at the same place.
template <std::size_t N>
void SetBuddies(QLabel* (&labels)[N], std::initializer_list<QWidget*> editors) {
  std::size_t index = 0;
  for (QWidget* editor : editors) labels[index++]->setBuddy(editor);
}

// The style gives every button with a caption at least 80 pixels; in a row of many buttons that
// must fit the window's smallest width, a button may shrink to its caption instead of being laid
// over its neighbours. The least width follows later changes of the button's font.
void LetShrinkToItsCaption(QPushButton& button);
// As LetShrinkToItsCaption, and never wider than its caption either (a button of one sign).
void FitToItsCaption(QPushButton& button);

// Each of `editors` pops up `menu` (the copy-and-paste menu) at a right click, with the focus.
void ShareCopyPasteMenu(QMenu* menu, std::initializer_list<QWidget*> editors);

// Gives every control of a tab page the tag 0: the controls that follow their page's state.
void TagPageControls(QWidget* page);

// The state the control-state pass works out once and hands to every part of the window.
struct TControlState {
  bool Ready = false;    // a project, and idle
  bool Idle = false;     // no search and no link check running
  bool Closing = false;  // the window is closing
  bool LinkCheckRunning = false;
  bool HasPartners = false;  // idle, and the current project holds partners
  bool Focused = false;      // the grid has a focused row
  bool OneSelected = false;  // exactly one row of the grid is selected
};

// Writes the enabled state of a control, menu (its entry in the menu bar) or menu item, only
// when it changes: the control-state pass runs very often and every write repaints.
void SetEnabledIfChanged(QObject* object, bool enabled);
void SetEnabledIfChanged(std::initializer_list<QObject*> objects, bool enabled);
// Sets the controls of a tab page (its direct child widgets); with `tagZeroOnly` only those with
// the tag 0.
void SetPageControlsEnabled(QWidget* page, bool enabled, bool tagZeroOnly);
// Whether the edit is enabled and holds a plausible URL (for the buttons that open it).
bool IsEnabledEditWithURL(const QLineEdit* edit);

}  // namespace tuvaro::ui
