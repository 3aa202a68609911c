#pragma once

#include <QMainWindow>

namespace tuvaro::ui {

// The program's main window. Created once by the program entry on the GUI thread and owned
// by it; everything the user does starts here.
class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
};

}  // namespace tuvaro::ui
