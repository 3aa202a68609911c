#include "ui/main_window/exit_saves.h"

#include <QComboBox>
#include <QMainWindow>
#include <utility>

#include "core/options/options.h"
#include "core/qt/window_utilities.h"
#include "ui/main_window/pages/grid_panel.h"

namespace tuvaro::ui {

TExitSaves::TExitSaves(QMainWindow& window, TGridPanel& grid, const QComboBox& projects,
                       std::function<int()> dividerTop)
    : window_(window), grid_(grid), projects_(projects), dividerTop_(std::move(dividerTop)) {}

void TExitSaves::KeepPlacedSize() { placedSize_ = window_.normalGeometry().size(); }

void TExitSaves::Save(TExitFailures& failures) {
  // A value typed into a grid cell without Enter goes into the record before it is posted: when
  // the display has gone no focus change will ever write it.
  failures.Run([this] { grid_.CommitGridEditor(); });
  failures.Run([this] { grid_.MPostChanges(); });
  failures.Run([this] { SaveWindowOptions(); });
  SaveProjectsAndOptionsAtExit(failures);
}

TExitFailures TExitSaves::Save() {
  TExitFailures failures;
  Save(failures);
  return failures;
}

void TExitSaves::SaveWindowOptions() {
  const Qt::WindowStates state = window_.windowState();
  if (!(state & (Qt::WindowMinimized | Qt::WindowMaximized))) {
    // A Wayland window cannot read where it is (it reads made-up values): the stored place stays.
    if (core::WindowPositionsReadable()) {
      core::MainWindowX = window_.x();
      core::MainWindowY = window_.y();
    }
  }
  // A maximized window keeps its normal size, which comes back when the user restores it after
  // the next start; a size the user made in this run is not lost by maximizing the window.
  const QSize normalSize =
      state & Qt::WindowMaximized ? window_.normalGeometry().size() : window_.size();
  if (!(state & Qt::WindowMinimized) && normalSize.isValid() && normalSize != placedSize_) {
    core::MainWindowW = normalSize.width();
    core::MainWindowH = normalSize.height();
  }
  core::MainWindowState = (state & Qt::WindowMinimized)   ? core::TWindowState::Minimized
                          : (state & Qt::WindowMaximized) ? core::TWindowState::Maximized
                                                          : core::TWindowState::Normal;
  core::LastSelectedProjectName = projects_.currentText().toStdString();
  core::MainWindowSplitterTop = dividerTop_();
}

}  // namespace tuvaro::ui
