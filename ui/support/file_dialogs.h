#pragma once

#include <QStringList>
#include <string>
#include <string_view>

#include "core/qt/open_dialog.h"

class QWidget;

// The program's file dialogs over core::TOpenDialog (filter, filter index, file name, folder).
// GUI thread only.
namespace tuvaro::ui {

// The folder a dialog opens in for `folder`: the folder itself, or the nearest folder above it
// that exists (a folder stored in a home or on a disk that is gone), else the home folder: also
// for nothing stored, the file system's root or a relative folder, which would depend on the
// working directory.
QString DialogStartFolder(const std::string& folder);

// The name filters of a "description|pattern|..." filter text; "*.*" stands for every file.
QStringList FileDialogNameFilters(std::string_view filter);

// Shows an open dialog for an existing file; false after Cancel, else `dialog.FileName` is the
// chosen file and `dialog.FilterIndex` the chosen filter (from 1).
bool ExecuteOpenDialog(QWidget* owner, core::TOpenDialog& dialog);

// Shows a save dialog (object name "SaveDialog1") titled `title`; a name typed without extension
// gets the extension of the chosen filter's pattern ("*.csv"), or `defaultExtension` when the
// pattern names none. False after Cancel, else `dialog.FileName` is the chosen file and
// `dialog.FilterIndex` the chosen filter (from 1).
bool ExecuteSaveDialog(QWidget* owner, core::TOpenDialog& dialog, std::string_view title,
                       std::string_view defaultExtension);

}  // namespace tuvaro::ui
