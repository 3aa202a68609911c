#include "core/qt/help.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/qt/main_form_registry.h"
#include "core/qt/window_utilities.h"

namespace tuvaro::core {

std::string HelpFile;

namespace {

THelpRouter* AvailableHelpRouter() {
  if (GetMainForm() == nullptr || MainFormHelpRouter == nullptr) return nullptr;
  return MainFormHelpRouter->HtmlHelpAvailable() ? MainFormHelpRouter : nullptr;
}

void OpenHelpFile() {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(HelpFile)));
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
    OpenHelpFile();
  }
}

void CloseHelp() {
  if (MainFormHelpRouter != nullptr) MainFormHelpRouter->CloseHelp();
}

}  // namespace tuvaro::core
