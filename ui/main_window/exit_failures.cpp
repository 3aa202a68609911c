/*
 * Runs the saving steps of the exit, turns what they throw or report into lines of text and joins
 * the distinct lines into one message.
 */
#include "ui/main_window/exit_failures.h"

#include <algorithm>
#include <exception>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project_file.h"
#include "core/text/text_utilities.h"

namespace tuvaro::ui {

void TExitFailures::Run(const std::function<void()>& step, std::string_view line) {
  try {
    // Only exceptions derived from std::exception stop here; others pass on to the caller.
    step();
  } catch (const std::exception& error) {
    Add(core::ReplaceText(line, "%0", error.what(), false));
  }
}

void TExitFailures::Add(std::string line) {
  if (std::find(lines_.begin(), lines_.end(), line) == lines_.end())
    lines_.push_back(std::move(line));
}

std::string TExitFailures::Message() const {
  if (lines_.empty()) return {};
  std::string list;
  for (const std::string& line : lines_) list += (list.empty() ? "" : "\n") + line;
  return core::ReplaceText(core::kNotSavedAtExitMessage, "%0", list, false);
}

void TExitFailures::Tell(QWidget* owner) const {
  if (!lines_.empty()) core::ShowMessageBox(owner, Message(), '!');
}

void SaveProjectsAndOptionsAtExit(TExitFailures& failures) {
  failures.Run([] { core::SaveProjects(); }, core::kProjectsNotSaved);
  std::string failure;
  // The options report through a result and a text, so a false result with an empty text adds no
  // line.
  if (!core::SaveOptions(&failure) && !failure.empty())
    failures.Add(core::ReplaceText(core::kOptionsNotSaved, "%0", failure, false));
}

}  // namespace tuvaro::ui
