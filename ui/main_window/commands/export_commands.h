#pragma once

#include <QObject>

#include "core/qt/open_dialog.h"

class QAction;
class QWidget;

namespace tuvaro::core {
class TProject;
}

namespace tuvaro::ui {

class TSession;
class TPartnerList;

// The exports of the partner list: the grid's rows as HTML, workbook, text or XML ("Export
// List"), and the Export Manager over every partner.
class TExportCommands : public QObject {
  Q_OBJECT

 public:
  // `project` is the window's current project (null without one), read at each use; `window`
  // owns the dialogs and messages.
  TExportCommands(TPartnerList& partners, TSession& session, QWidget* window);

  void MenuToolsExportManagerClick();
  // Saves the grid's rows as HTML (kind 0), Excel workbook (1), text (2) or XML (3).
  void MExportList(int kind);

  QAction* const MenuExportAsHTML;
  QAction* const MenuExportAsMicrosoftExcelFile;
  QAction* const MenuExportAsText;
  QAction* const MenuExportAsXML;
  QAction* const MenuToolsExportManager;
  // The grid export's save dialog ("Export List") between exports.
  core::TOpenDialog SaveDialog1;

 signals:
  void ProjectSettingsChanged();

 private:
  TPartnerList& partners_;
  TSession& session_;
  QWidget* window_;
};

}  // namespace tuvaro::ui
