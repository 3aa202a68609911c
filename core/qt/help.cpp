/*
 * Shows help through the main form's router when that reports HTML help available, and otherwise
 * opens HelpFile in the browser.
 */
#include "core/qt/help.h"

#include "core/options/options.h"
#include "core/qt/main_form_registry.h"
#include "core/qt/shell_utilities.h"
#include "core/qt/window_utilities.h"

namespace tuvaro::core {

std::string HelpFile;

namespace {

// Null sends the callers to the fallback; the router is asked only once both it and the main form
// exist.
THelpRouter* AvailableHelpRouter() {
  if (GetMainForm() == nullptr || MainFormHelpRouter == nullptr) return nullptr;
  return MainFormHelpRouter->HtmlHelpAvailable() ? MainFormHelpRouter : nullptr;
}

// Through the browser like every page, so a browser that cannot start is told.
void OpenHelpFile() {
  if (!HelpFile.empty()) OpenURL(HelpFile, WebBrowserPath);
}

}  // namespace

void ShowHelpContents() {
  if (THelpRouter* router = AvailableHelpRouter(); router != nullptr) {
    router->ShowContents();
  } else {
    OpenHelpFile();
  }
}

void ShowHelpTopic(std::string_view topic) {
  if (THelpRouter* router = AvailableHelpRouter(); router != nullptr) {
    router->ShowTopic(topic);
  } else {
    // The fallback opens the file as a whole; the topic is not passed on.
    OpenHelpFile();
  }
}

// Reaches only the router's help, whether or not it is available, not a browser page.
void CloseHelp() {
  if (MainFormHelpRouter != nullptr) MainFormHelpRouter->CloseHelp();
}

}  // namespace tuvaro::core
