#include "core/qt/open_dialog.h"

#include "core/base/assertion.h"
#include "core/project/file_utilities.h"
#include "core/qt/shell_utilities.h"
#include "core/text/text_utilities.h"

namespace tuvaro::core {
namespace {

// The extension of the last path component without its dot; empty when it has none.
std::string_view ExtensionOf(std::string_view fileName) {
  const size_t nameStart = fileName.find_last_of('/') + 1;  // npos + 1 == 0
  const size_t dot = fileName.find_last_of('.');
  if (dot == std::string_view::npos || dot < nameStart) return {};
  return fileName.substr(dot + 1);
}

// The filter pair (from 1) whose description or pattern names `extension`; 0 when none does.
// Pieces alternate description and pattern, so piece p belongs to pair (p + 1) / 2; counting the
// pieces themselves would select the wrong pair as soon as a description omits the extension.
int FilterPairNaming(std::string_view filter, std::string_view extension) {
  const int pieces = GetFieldCount(filter, "|");
  for (int piece = 1; piece <= pieces; ++piece) {
    if (FindPos(GetNthField(filter, "|", piece), extension, false) > 0) return (piece + 1) / 2;
  }
  return 0;
}

}  // namespace

void PrepareOpenDialog(TOpenDialog* dialog, std::string_view defaultFolder) {
  Assert(dialog != nullptr, "PrepareOpenDialog: no dialog");
  if (!dialog->FileName.empty()) {
    const std::string_view extension = ExtensionOf(dialog->FileName);
    if (!extension.empty()) {
      if (const int pair = FilterPairNaming(dialog->Filter, extension); pair > 0) {
        dialog->FilterIndex = pair;
      }
      dialog->FileName.resize(dialog->FileName.size() - extension.size() - 1);
    }
    dialog->InitialDir = GetParentFolder(dialog->FileName);
  }
  if (dialog->InitialDir.empty()) {
    dialog->InitialDir = defaultFolder.empty() ? GetDesktopFolder() : std::string(defaultFolder);
  }
}

}  // namespace tuvaro::core
