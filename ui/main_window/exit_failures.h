#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// What the exit could not do. The exit always ends the program: a step that fails (a damaged
// table, a full disk, a folder made read-only) must neither keep the window open nor hide what
// the later steps could still save, and each failure is told once, together, after the last step.
// Main thread only.
namespace tuvaro::ui {

class TExitFailures {
 public:
  // Runs `step`; a std::exception it raises is noted as `line` with "%0" filled by its text.
  void Run(const std::function<void()>& step, std::string_view line = "%0");
  // Notes `line` unless the same line was noted before.
  void Add(std::string line);
  // The one message naming every noted line (kNotSavedAtExitMessage); empty without any.
  std::string Message() const;
  // Message() in a message box over `owner`; none without any line.
  void Tell(QWidget* owner) const;

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// Saves the projects and the options at exit, noting in `failures` what could not be saved and
// why (kProjectsNotSaved, kOptionsNotSaved).
void SaveProjectsAndOptionsAtExit(TExitFailures& failures);

}  // namespace tuvaro::ui
