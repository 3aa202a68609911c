#pragma once

#include <QObject>
#include <string>

class QAction;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
// Get Web Site Information: asks for a site's URL, analyses the site and shows what was found.
class TWebSiteInformationCommand : public QObject {
  Q_OBJECT

 public:
  TWebSiteInformationCommand(TSession& session, QWidget* window);

  void MenuToolsGetWebSiteInformationClick();

  QAction* const MenuToolsGetWebSiteInformation;

 private:
  void ShowSiteInformation(const std::string& url);

  TSession& session_;
  QWidget* window_;
};

}  // namespace tuvaro::ui
