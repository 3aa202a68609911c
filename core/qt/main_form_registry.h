#pragma once

#include <string_view>

class QWidget;

// What the link-partner core knows of the main window: the window itself, its minimum size and
// its help router. The core finds the main window through these to parent message boxes and
// off-screen browsers, to place it and to show help; it reads and changes nothing else of it.
namespace tuvaro::core {

// The main window's minimum size; the main window applies it, and the default window size of the
// options is computed from it.
inline constexpr int kMainFormMinimumWidth = 786;
inline constexpr int kMainFormMinimumHeight = 492;

// The Qt class name of the main window, by which it is found before it has registered itself.
inline constexpr char kMainFormClassName[] = "tuvaro::ui::TMainForm";

// Shows the program's help; carried by the main window. GUI thread only.
class THelpRouter {
 public:
  virtual ~THelpRouter() = default;
  // True when the help file can be shown.
  virtual bool HtmlHelpAvailable() const = 0;
  virtual void ShowContents() = 0;
  virtual void ShowTopic(std::string_view topic) = 0;
  virtual void CloseHelp() = 0;
};

// The main window (class TMainForm), process-wide; not owned. The main window sets it first thing
// in its construction, before anything else of its creation runs, and clears it when destroyed.
// GUI thread only.
extern QWidget* MainForm;

// The main window's help router, or null while it has none; not owned. Set and cleared by the
// main window together with MainForm. GUI thread only.
extern THelpRouter* MainFormHelpRouter;

}  // namespace tuvaro::core
