#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/qt/main_form_registry.h"

// The main window's help router (HelpRouter1): the help is a set of HTML pages in the "Help"
// folder of the program folder, one page per topic ("<topic>.htm") and "index.htm" for the
// contents, shown in the user's web browser. GUI thread only.
namespace tuvaro::ui {

class THelpRouter1 : public core::THelpRouter {
 public:
  // `helpFolder` ends with '/'.
  explicit THelpRouter1(std::string helpFolder) : helpFolder_(std::move(helpFolder)) {}

  // True when the contents page exists.
  bool HtmlHelpAvailable() const override;
  void ShowContents() override;
  // The topic's page; the contents when the topic has no page of its own.
  void ShowTopic(std::string_view topic) override;
  // The pages show in the user's browser, which stays open.
  void CloseHelp() override {}

  // The page ShowTopic opens for `topic`. Topics are names, never paths: one with anything but
  // letters, digits and '_' gives the contents page.
  std::string PageOf(std::string_view topic) const;

 private:
  std::string helpFolder_;
};

}  // namespace tuvaro::ui
