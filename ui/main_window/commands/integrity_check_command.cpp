#include "ui/main_window/commands/integrity_check_command.h"

#include <exception>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "ui/dialogs/check_database_integrity_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/support/new_window.h"

namespace tuvaro::ui {

TIntegrityCheckCommand::TIntegrityCheckCommand(TPartnerList& partners, TSession& session,
                                               QWidget* window)
    : QObject(window),
      MenuToolsCheckDatabaseIntegrity(MakeCommandAction(this, "MenuToolsCheckDatabaseIntegrity",
                                                        "&Check Database Integrity...")),
      partners_(partners),
      session_(session),
      window_(window) {
  connect(MenuToolsCheckDatabaseIntegrity, &QAction::triggered, this,
          [this] { MenuToolsCheckDatabaseIntegrityClick(); });
}

void TIntegrityCheckCommand::MenuToolsCheckDatabaseIntegrityClick() {
  if (session_.CurrentProject() == nullptr) return;
  // Like every write of a pending edit, only while the window is shown.
  if (window_->isVisible()) partners_.PostPendingEdit();
  auto dialog = NewWindowOrTell<TCheckDatabaseIntegrityForm>(
      window_, "There is not enough memory to check the database integrity.");
  if (!dialog) return;
  emit RunningChanged(true);
  // The check opens the table exclusively, as ListTable does.
  const bool tableWasOpen = partners_.Table().Active();
  try {
    partners_.Table().Close();
    if (dialog->Setup(session_.CurrentProject()->DatabasePath)) dialog->exec();
  } catch (const std::exception&) {
    // The dialog reported what it could; the table is given back below either way.
  }
  dialog.reset();
  // A table whose damage kept it from opening is tried again: the repair has mended it, or the
  // open tells once more why not.
  if (tableWasOpen || partners_.OpenFoundDamage()) partners_.OpenListTable();
  emit RunningChanged(false);
}

}  // namespace tuvaro::ui
