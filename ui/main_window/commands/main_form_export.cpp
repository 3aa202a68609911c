/*
 * Takes partner data out of the program. The Export As commands write the texts of the grid model
 * to a file the user picks, with a kind number from 0 to 3 tying together menu item, dialog entry
 * and export format. The Export Manager command opens a dialog that is handed the main window and
 * the current project. MVisitAllPartners reads the project's table row by row through listQuery_
 * and passes the rows to callbacks; it closes the list table for that time and gives it back
 * afterwards, with the focused partner located again.
 */
#include <QAction>
#include <QCoreApplication>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "platform/file_io.h"
#include "ui/dialogs/import_export/export_manager_form.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/grid_export.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/search_results.h"
#include "ui/support/file_dialogs.h"

namespace tuvaro::ui {
namespace {

// Events are handled after rows 5, 10, 15 and so on, which keeps the windows alive and lets a
// click on a stop button take effect.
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

// Cuts at the last dot unless that dot belongs to a folder name: "/a.b/list.txt" gives
// "/a.b/list", while "/a.b/list" stays whole because its last dot (2) comes before its last slash
// (4).
std::string WithoutExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

}  // namespace

void TMainForm::ConnectExport() {
  connect(ComponentAs<QAction>("MenuToolsExportManager"), &QAction::triggered, this,
          [this] { MenuToolsExportManagerClick(); });
  // The order must match kGridExportDialogs and TGridExportKind, since the index is passed on as
  // the kind.
  const char* items[] = {"MenuExportAsHTML", "MenuExportAsMicrosoftExcelFile", "MenuExportAsText",
                         "MenuExportAsXML"};
  for (int kind = 0; kind < 4; ++kind) {
    connect(ComponentAs<QAction>(items[kind]), &QAction::triggered, this,
            [this, kind] { MExportList(kind); });
  }
}

// Calls started once with the row count, then visit and stopped for each row, so a stop takes
// effect after the current row. An empty table gets started alone. An exception from a callback
// also ends as kFailed with its text in failure; without a project the result is kFailed and
// failure stays empty.
TMainForm::TPartnerVisit TMainForm::MVisitAllPartners(
    const std::function<void(int rowCount)>& started,
    const std::function<void(const dataset::TDataSet&)>& visit,
    const std::function<bool()>& stopped, std::string& failure) {
  failure.clear();
  if (CurrentProject == nullptr) return TPartnerVisit::kFailed;
  // Read before the table closes, so that the same partner can be located after reopening.
  const std::string focusedURL = FocusedPartnerURL();
  // The table is held exclusively: the query can read it only while the table is closed.
  const bool wasOpen = listTable_->Active();
  listTable_->Close();
  TPartnerVisit result = TPartnerVisit::kComplete;
  try {
    listQuery_->Close();
    listQuery_->SetSQL({"SELECT * FROM " + QuotedTableName(CurrentProject->DatabaseFileName)});
    listQuery_->Open();
    started(listQuery_->RecordCount());
    int rows = 0;
    for (listQuery_->First(); !listQuery_->Eof(); listQuery_->Next()) {
      visit(*listQuery_);
      if (++rows % kRowsBetweenEventHandling == 0) QCoreApplication::processEvents();
      if (stopped()) {
        result = TPartnerVisit::kStopped;
        break;
      }
    }
  } catch (const std::exception& error) {
    // A table that cannot be read (held by another copy, damaged) is named by the engine.
    failure = error.what();
    result = TPartnerVisit::kFailed;
  }
  try {
    listQuery_->Close();
  } catch (const std::exception&) {
    // Closing a query that failed to open leaves nothing to release.
  }
  // Comes after the query is closed, because the table is held exclusively. A table that was
  // closed at the start stays closed.
  if (wasOpen) OpenListTable();
  LocatePartner(focusedURL);
  return result;
}

void TMainForm::MenuToolsExportManagerClick() {
  if (CurrentProject == nullptr) return;
  std::unique_ptr<TExportManagerForm> form;
  try {
    form = std::make_unique<TExportManagerForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNotEnoughMemoryForExportManagerMessage, '!');
    return;
  }
  form->Setup(this, CurrentProject);
  form->exec();
}

void TMainForm::MExportList(int kind) {
  // Guards both the array index and the cast to TGridExportKind below.
  if (kind < 0 || kind > 3) return;
  const TGridExportDialog& dialog = kGridExportDialogs[kind];
  SaveDialog1.Filter = dialog.Filter;
  SaveDialog1.FilterIndex = 1;
  core::PrepareOpenDialog(&SaveDialog1, "");
  if (!ExecuteSaveDialog(this, SaveDialog1, "Export List", dialog.DefaultExtension)) return;
  const std::string chosen = SaveDialog1.FileName;
  try {
    SaveGridExport(GridTextsOf(*listGridModel_), static_cast<TGridExportKind>(kind), chosen);
  } catch (const platform::FileError& error) {
    core::ShowMessageBox(this, std::string(kExportFailedMessage) + error.what(), '!');
  }
  // The next export offers the same name with its own extension.
  SaveDialog1.FileName = WithoutExtension(chosen);
}

}  // namespace tuvaro::ui
