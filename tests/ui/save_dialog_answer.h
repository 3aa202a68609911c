#pragma once

// Answers a command's save dialog as a user would: by typing the whole path into its file name.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFileDialog>
#include <QLineEdit>
#include <string>

#include "ui/modal_answer.h"

namespace tuvaro::ui {

// Types `path` into the open dialog and accepts it. Typed, not selected: selectFile reaches the
// dialog's folder model later, and under load the dialog was accepted before it had the name.
inline void TypeIntoSaveDialogAndAccept(QFileDialog* dialog, const std::string& path) {
  auto* fileName = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(fileName, nullptr);
  fileName->setText(QString::fromStdString(path));
  // A file the dialog picked from the offered name would win over the typed one.
  for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
    if (view->selectionModel() != nullptr) view->selectionModel()->clearSelection();
  }
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept, reached as a QDialog's
}

// Answers the next save dialog with `path` (its filter index from 1, 0 keeps the chosen one), or
// cancels it when `path` is empty. A folder that does not exist stays part of the answer.
inline void AnswerSaveDialog(const std::string& path, int filterIndex = 0) {
  AnswerModal<QFileDialog>([path, filterIndex](QFileDialog* dialog) {
    if (path.empty()) {
      static_cast<QDialog*>(dialog)->reject();
      return;
    }
    if (filterIndex > 0) dialog->selectNameFilter(dialog->nameFilters().at(filterIndex - 1));
    TypeIntoSaveDialogAndAccept(dialog, path);
  });
}

}  // namespace tuvaro::ui
