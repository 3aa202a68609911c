#pragma once

#include <QMainWindow>

namespace tuvaro::ui {

// The program's main window. Created once by the program entry on the GUI thread and owned
// by it (one at a time: it registers itself as core::MainForm); everything the user does starts
// here.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Registers itself as core::MainForm before anything else of its creation runs.
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;
};

}  // namespace tuvaro::ui
