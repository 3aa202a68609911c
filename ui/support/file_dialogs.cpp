/*
 * Runs Qt file dialogs from a core::TOpenDialog and writes the user's choice back into it. The
 * open and save functions set the mode, then share ExecuteFileDialog, which fills in filters,
 * folder and name and waits for the answer. Filters come as "description|pattern" pairs in one
 * string, numbered from 1; the Qt list must keep their order, because indexes are converted
 * between the two.
 */
#include "ui/support/file_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <filesystem>
#include <system_error>

#include "core/qt/qt_text.h"
#include "core/text/text_utilities.h"

namespace tuvaro::ui {
namespace {

bool ExecuteFileDialog(QFileDialog& fileDialog, core::TOpenDialog& dialog) {
  fileDialog.setOption(QFileDialog::DontUseNativeDialog);
  const QStringList filters = FileDialogNameFilters(dialog.Filter);
  fileDialog.setNameFilters(filters);
  // An index outside the list leaves the dialog's own choice of filter.
  if (dialog.FilterIndex >= 1 && dialog.FilterIndex <= filters.size()) {
    fileDialog.selectNameFilter(filters[dialog.FilterIndex - 1]);
  }
  const std::filesystem::path file(dialog.FileName);
  // The folder of a given file name takes precedence over InitialDir.
  fileDialog.setDirectory(
      DialogStartFolder(file.has_parent_path() ? file.parent_path().string() : dialog.InitialDir));
  // The name alone: the dialog shows it whole and places it in the folder it shows.
  if (file.has_filename()) fileDialog.selectFile(QString::fromStdString(file.filename().string()));
  // Cancelling returns before either field is written, so the caller's values stay.
  if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty()) return false;
  dialog.FileName = fileDialog.selectedFiles().front().toStdString();
  // indexOf gives -1 for a filter not in the list, which becomes 0 here.
  dialog.FilterIndex = static_cast<int>(filters.indexOf(fileDialog.selectedNameFilter())) + 1;
  return true;
}

}  // namespace

QString DialogStartFolder(const std::string& folder) {
  namespace fs = std::filesystem;
  fs::path candidate(folder);
  std::error_code error;
  // Climbs to the nearest existing folder: "/data/gone/sub" gives "/data" when only that exists. A
  // relative or empty path, or one that climbs to the root, ends in the home folder.
  while (candidate.is_absolute() && candidate != candidate.root_path()) {
    if (fs::is_directory(candidate, error)) return QString::fromStdString(candidate.string());
    candidate = candidate.parent_path();
  }
  return QDir::homePath();
}

QStringList FileDialogNameFilters(std::string_view filter) {
  QStringList filters;
  const int pieces = core::GetFieldCount(filter, "|");
  // Each step takes one pair; a last description without a pattern is dropped.
  for (int piece = 1; piece + 1 <= pieces; piece += 2) {
    std::string pattern = core::GetNthField(filter, "|", piece + 1);
    QString description = core::ToQString(core::GetNthField(filter, "|", piece));
    // A description that names its pattern already ("HTML document (*.htm)") shows it once.
    const QString named = " (" + core::ToQString(pattern) + ")";
    if (description.endsWith(named)) description.chop(named.size());
    // Done after the comparison above, which needs the pattern as written: "All files (*.*)|*.*"
    // becomes "All files (*)".
    if (pattern == "*.*") pattern = "*";
    filters << QString("%1 (%2)").arg(description, core::ToQString(pattern));
  }
  return filters;
}

bool ExecuteOpenDialog(QWidget* owner, core::TOpenDialog& dialog) {
  QFileDialog fileDialog(owner);
  fileDialog.setFileMode(QFileDialog::ExistingFile);
  fileDialog.setAcceptMode(QFileDialog::AcceptOpen);
  return ExecuteFileDialog(fileDialog, dialog);
}

bool ExecuteSaveDialog(QWidget* owner, core::TOpenDialog& dialog, std::string_view title,
                       std::string_view defaultExtension) {
  QFileDialog fileDialog(owner, core::ToQString(title));
  fileDialog.setObjectName("SaveDialog1");
  fileDialog.setFileMode(QFileDialog::AnyFile);
  fileDialog.setAcceptMode(QFileDialog::AcceptSave);
  // As the chosen filter names it, so that a name typed without extension is saved in the
  // format the user chose.
  const std::string filter = dialog.Filter;
  const auto suffixOfFilter = [filter,
                               defaultExtension = std::string(defaultExtension)](int index) {
    // Pattern n is field 2n: index 2 reads field 4. "*.htm" gives "htm"; "*.*" or a pattern not
    // starting with "*." gives the default extension.
    const std::string pattern = core::GetNthField(filter, "|", 2 * index);
    return pattern.rfind("*.", 0) == 0 && pattern != "*.*" ? pattern.substr(2) : defaultExtension;
  };
  fileDialog.setDefaultSuffix(core::ToQString(suffixOfFilter(dialog.FilterIndex)));
  QObject::connect(&fileDialog, &QFileDialog::filterSelected, &fileDialog,
                   [&fileDialog, suffixOfFilter](const QString& chosen) {
                     // The list position counts from 0, suffixOfFilter from 1.
                     const int index = static_cast<int>(fileDialog.nameFilters().indexOf(chosen));
                     fileDialog.setDefaultSuffix(core::ToQString(suffixOfFilter(index + 1)));
                   });
  return ExecuteFileDialog(fileDialog, dialog);
}

}  // namespace tuvaro::ui
