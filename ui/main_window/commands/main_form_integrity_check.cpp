#include <exception>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "dataset/vdb_table.h"
#include "ui/dialogs/check_database_integrity_form.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {

void TMainForm::MenuToolsCheckDatabaseIntegrityClick() {
  if (CurrentProject == nullptr) return;
  MPostChanges();
  std::unique_ptr<TCheckDatabaseIntegrityForm> dialog;
  try {
    dialog = std::make_unique<TCheckDatabaseIntegrityForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, "There is not enough memory to check the database integrity.", '!');
    return;
  }
  LinkCheckRunning = true;
  MUpdateLinkCountText();
  MUpdateControls();
  // The check opens the table exclusively, as ListTable does.
  const bool tableWasOpen = partners_->ListTable()->Active();
  try {
    partners_->ListTable()->Close();
    if (dialog->Setup(CurrentProject->DatabasePath)) dialog->exec();
  } catch (const std::exception&) {
    // The dialog reported what it could; the table is given back below either way.
  }
  dialog.reset();
  if (tableWasOpen) partners_->OpenListTable();
  LinkCheckRunning = false;
  MUpdateLinkCountText();
  MUpdateControls();
}

}  // namespace tuvaro::ui
