#pragma once

#include <QObject>

class QAction;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
class TGridFocus;
class TPartnerList;

// Import Zeus Directory: the entries of a Zeus link directory become partners of the current
// project, their categories joining the project's.
class TZeusImportCommand : public QObject {
  Q_OBJECT

 public:
  TZeusImportCommand(TPartnerList& partners, TSession& session, TGridFocus& grid, QWidget* window);

  void MenuToolsImportZeusDirectoryClick();

  QAction* const MenuToolsImportZeusDirectory;

 signals:
  // Partners were added: the category lists and the grid follow.
  void ListChanged();
  void Finished();

 private:
  TPartnerList& partners_;
  TSession& session_;
  TGridFocus& grid_;
  QWidget* window_;
};

}  // namespace tuvaro::ui
