#pragma once

#include <QPushButton>
#include <QString>
#include <QWidget>
#include <string>
#include <string_view>

#include "core/qt/qt_text.h"
#include "core/text/ascii_text.h"

// The small widget makers and text conversions several ui windows build their controls with.
namespace tuvaro::ui {

// A new control of `parent` with its object name and, for controls that show a text, `caption`.
template <class T>
T* Named(QWidget* parent, const char* name, const char* caption = nullptr) {
  auto* control = new T(parent);
  control->setObjectName(name);
  if constexpr (requires { control->setText(QString()); }) {
    if (caption != nullptr) control->setText(caption);
  }
  return control;
}

inline QPushButton* NewButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = new QPushButton(QString::fromUtf8(caption), parent);
  button->setObjectName(QString::fromUtf8(name));
  return button;
}

// A button that Enter in the dialog does not press on its own.
inline QPushButton* NewDialogButton(QWidget* parent, const char* name, const char* caption) {
  auto* button = NewButton(parent, name, caption);
  button->setAutoDefault(false);
  return button;
}

inline QString Text(std::string_view text) { return core::ToQString(text); }
inline std::string Text(const QString& text) { return text.toStdString(); }
inline std::string Trimmed(const QString& text) {
  return std::string(core::TrimBlanks(Text(text)));
}

}  // namespace tuvaro::ui
