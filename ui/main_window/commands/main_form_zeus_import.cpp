/*
 * Imports a Zeus directory into the partner list through a modal dialog. The dialog gets a set of
 * callbacks with which it closes and opens the list table, adds entries and refreshes the view, so
 * it needs no direct access to the main window's members. Afterwards the controls are updated and
 * the earlier selection is looked up again.
 */
#include <QTableView>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "dataset/vdb_table.h"
#include "ui/dialogs/import_export/import_zeus_form.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/partner_list.h"
#include "ui/partners/search_results.h"

namespace tuvaro::ui {
namespace {

constexpr int kZeusRelevance = 100;
constexpr std::string_view kNotEnoughMemoryForZeusImportMessage =
    "There is not enough memory to import your Zeus directory.";

}  // namespace

void TMainForm::MenuToolsImportZeusDirectoryClick() {
  if (CurrentProject == nullptr) return;
  // Read before the dialog runs, because the import closes and reopens the table behind the grid.
  const std::string selectedURL = MGetSelectedURL();
  std::unique_ptr<TImportZeusForm> dialog;
  try {
    dialog = std::make_unique<TImportZeusForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNotEnoughMemoryForZeusImportMessage, '!');
    return;
  }
  TZeusImportTarget target{
      [this] { partners_->CloseListTableForChanges(); }, [this] { partners_->OpenListTable(); },
      [this](const TZeusEntry& entry, const std::string& category) {
        return partners_->AddWebSiteToList(*CurrentProject, entry.URL, entry.Title, category, "",
                                           entry.Title, entry.Description, kZeusRelevance, "",
                                           entry.BannerURL, kPartnerFromZeusDirectory);
      },
      [this] {
        ReadCategoryLists();
        listGrid_->viewport()->update();
      }};
  if (!dialog->Setup(std::move(target), CurrentProject)) {
    core::ShowMessageBox(this, kNotEnoughMemoryForZeusImportMessage, '!');
    return;
  }
  dialog->exec();
  // The dialog is destroyed before the controls and the selection are restored.
  dialog.reset();
  MUpdateControls();
  MLocateURL(selectedURL);
}

}  // namespace tuvaro::ui
