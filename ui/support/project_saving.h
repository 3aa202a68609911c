#pragma once

class QWidget;

// Saving the project file where a failure must be told at once. Main thread only.
namespace tuvaro::ui {

// Saves every project (core::SaveProjects). False after telling the user why over `owner` when the
// file could not be written (a full disk, a folder made read-only); the previous file then stays.
bool SaveProjectsTellingWhy(QWidget* owner);

}  // namespace tuvaro::ui
