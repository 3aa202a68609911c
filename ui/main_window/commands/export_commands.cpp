#include "ui/main_window/commands/export_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QWidget>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "partners/search_results.h"
#include "platform/file_io.h"
#include "ui/dialogs/import_export/export_manager_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/session.h"
#include "ui/partners/grid_export.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"
#include "ui/support/file_dialogs.h"
#include "ui/support/new_window.h"

namespace tuvaro::ui {
namespace {

constexpr int kRowsBetweenEventHandling = 5;

struct TGridExportDialog {
  const char* DefaultExtension;
  const char* Filter;
};

// By kind. The workbook is the Office Open XML format that takes the old binary sheet's place.
constexpr TGridExportDialog kGridExportDialogs[] = {
    {"htm", "HTML document (*.htm)|*.htm"},
    {"xlsx", "Microsoft® Excel® document (*.xlsx)|*.xlsx"},
    {"txt", "Text document (*.txt)|*.txt"},
    {"xml", "XML document (*.xml)|*.xml"},
};

std::string WithoutExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

TExportCommands::TExportCommands(TPartnerList& partners, TSession& session, QWidget* window)
    : QObject(window),
      MenuExportAsHTML(MakeCommandAction(this, "MenuExportAsHTML", "Export As &HTML...")),
      MenuExportAsMicrosoftExcelFile(MakeCommandAction(this, "MenuExportAsMicrosoftExcelFile",
                                                       "Export As &Microsoft® Excel® Sheet...")),
      MenuExportAsText(MakeCommandAction(this, "MenuExportAsText", "Export As &Text...")),
      MenuExportAsXML(MakeCommandAction(this, "MenuExportAsXML", "Export As &XML...")),
      MenuToolsExportManager(
          MakeCommandAction(this, "MenuToolsExportManager", "E&xport Manager...")),
      partners_(partners),
      session_(session),
      window_(window) {
  setObjectName("ExportCommands");
  connect(MenuToolsExportManager, &QAction::triggered, this,
          [this] { MenuToolsExportManagerClick(); });
  QAction* items[] = {MenuExportAsHTML, MenuExportAsMicrosoftExcelFile, MenuExportAsText,
                      MenuExportAsXML};
  for (int kind = 0; kind < 4; ++kind) {
    connect(items[kind], &QAction::triggered, this, [this, kind] { MExportList(kind); });
  }
}

void TExportCommands::MenuToolsExportManagerClick() {
  if (session_.CurrentProject() == nullptr) return;
  auto form = NewWindowOrTell<TExportManagerForm>(window_, kNotEnoughMemoryForExportManagerMessage);
  if (!form) return;
  form->Setup(partners_, session_.CurrentProject());
  form->exec();
  // The export file and the chosen fields reach the project file at once, not only at exit.
  emit ProjectSettingsChanged();
}

void TExportCommands::MExportList(int kind) {
  if (kind < 0 || kind > 3) return;
  const TGridExportDialog& dialog = kGridExportDialogs[kind];
  SaveDialog1.Filter = dialog.Filter;
  SaveDialog1.FilterIndex = 1;
  core::PrepareOpenDialog(&SaveDialog1, "");
  if (!ExecuteSaveDialog(window_, SaveDialog1, "Export List", dialog.DefaultExtension)) return;
  const std::string chosen = SaveDialog1.FileName;
  try {
    TGridTexts grid = GridTextsOf(*partners_.ListGridModel());
    if (session_.CurrentProject() != nullptr) grid.Title = session_.CurrentProject()->Name;
    SaveGridExport(grid, static_cast<TGridExportKind>(kind), chosen);
  } catch (const platform::FileError& error) {
    core::ShowMessageBox(window_, std::string(kExportFailedMessage) + error.what(), '!');
  }
  // The next export offers the same name with its own extension.
  SaveDialog1.FileName = WithoutExtension(chosen);
}

}  // namespace tuvaro::ui
