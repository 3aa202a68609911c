#pragma once

#include <QSize>
#include <functional>

#include "ui/main_window/exit_failures.h"

class QComboBox;
class QMainWindow;

namespace tuvaro::ui {

class TGridPanel;

// What File, Exit saves, which every way out of the program saves alike (closing the window, the
// session manager's request at logout, the display lost): the pending edit of the current record,
// the window's place, the projects and the options. A step that fails is noted and the later ones
// still run. Owned by the main window, whose parts it reads; GUI thread only.
class TExitSaves {
 public:
  // `dividerTop` reads where the divider above the tab pages lies, in the window.
  TExitSaves(QMainWindow& window, TGridPanel& grid, const QComboBox& projects,
             std::function<int()> dividerTop);

  // Start-up has placed the window: a size the user leaves as it is now is not stored over the
  // one stored before (which may have been fitted to a smaller screen).
  void KeepPlacedSize();
  // Saves, noting in `failures` what could not be saved and why.
  void Save(TExitFailures& failures);
  // Saves and returns what could not be saved, not told yet. The window stays open.
  TExitFailures Save();

 private:
  void SaveWindowOptions();

  QMainWindow& window_;
  TGridPanel& grid_;
  const QComboBox& projects_;
  const std::function<int()> dividerTop_;
  QSize placedSize_;
};

}  // namespace tuvaro::ui
