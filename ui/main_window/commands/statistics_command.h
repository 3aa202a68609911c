#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
class TPartnerList;

// Project Statistics: the statistics window over the current project's partners.
class TStatisticsCommand : public QObject {
  Q_OBJECT

 public:
  TStatisticsCommand(TPartnerList& partners, TSession& session, QWidget* window);

  void MenuToolsProjectStatisticsClick();

  QAction* const MenuToolsProjectStatistics;

 private:
  TPartnerList& partners_;
  TSession& session_;
  QWidget* window_;
};

}  // namespace tuvaro::ui
