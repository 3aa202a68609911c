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

// Check Database Integrity: the check of the current project's partner table, which holds the
// table while it runs.
class TIntegrityCheckCommand : public QObject {
  Q_OBJECT

 public:
  TIntegrityCheckCommand(TPartnerList& partners, TSession& session, QWidget* window);

  void MenuToolsCheckDatabaseIntegrityClick();

  QAction* const MenuToolsCheckDatabaseIntegrity;

 signals:
  // The check starts (true) or has ended (false); the window counts as busy meanwhile.
  void RunningChanged(bool running);

 private:
  TPartnerList& partners_;
  TSession& session_;
  QWidget* window_;
};

}  // namespace tuvaro::ui
