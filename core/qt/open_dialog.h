#pragma once

#include <string>
#include <string_view>

namespace tuvaro::core {

// What a file-open dialog is opened with: the filter text of description|pattern pairs
// ("Text files (*.txt)|*.txt|All files|*"), the chosen pair (from 1), the file name it shows and
// the folder it starts in. Dialogs fill a QFileDialog from it.
struct TOpenDialog {
  std::string Filter;
  int FilterIndex = 1;
  std::string FileName;
  std::string InitialDir;
};

// Readies `dialog` for reopening on its current file name: the filter pair whose text names the
// file's extension is chosen, the dialog starts in the file's folder and shows the name without
// its extension. Without a folder by then it starts in `defaultFolder`, or on the desktop when
// that is empty. Raises EAssertionFailed when `dialog` is null.
void PrepareOpenDialog(TOpenDialog* dialog, std::string_view defaultFolder);

}  // namespace tuvaro::core
