// Adding a partner by hand: the Add Web Site dialog.

#include "ui/main_window/commands/add_partner_command.h"

#include <QAction>
#include <QWidget>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "ui/dialogs/web_sites/add_web_site_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/support/new_window.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNoMemoryToAddMessage =
    "There is not enough memory to add a new web site.";

}  // namespace

// The window is the owner of this object and also the parent of the dialogs it opens.
TAddPartnerCommand::TAddPartnerCommand(TPartnerList& partners, TSession& session, QWidget* window)
    : QObject(window),
      MenuListAddNewWebSite(
          MakeCommandAction(this, "MenuListAddNewWebSite", "&Add New Web Site...", "Ctrl+N")),
      PopupMenuAddNewWebSite(
          MakeCommandAction(this, "PopupMenuAddNewWebSite", "&Add New Web Site...", "Ctrl+N")),
      partners_(partners),
      session_(session),
      window_(window) {
  // Both items start the dialog on a new address; the lambda drops the checked flag that triggered
  // carries.
  for (QAction* item : {MenuListAddNewWebSite, PopupMenuAddNewWebSite})
    connect(item, &QAction::triggered, this, [this] { MAddNewWebSite(""); });
}

// Without a dialog the command ends here and Finished is not emitted.
void TAddPartnerCommand::MAddNewWebSite(std::string_view startURL) {
  auto dialog = NewWindowOrTell<TAddWebSiteForm>(window_, kNoMemoryToAddMessage);
  if (!dialog) return;
  dialog->Setup(partners_, session_.CurrentProject(), startURL);
  // Both signals are passed on while exec still runs, so receivers hear of an added site before
  // the dialog closes.
  connect(dialog.get(), &TAddWebSiteForm::WebSiteAdded, this,
          [this](const QString& url) { emit WebSiteAdded(url.toStdString()); });
  connect(dialog.get(), &TAddWebSiteForm::CategoriesChanged, this,
          &TAddPartnerCommand::CategoriesChanged);
  dialog->exec();
  // The dialog is destroyed first, so receivers of Finished no longer find it open. Finished comes
  // even when no site was added.
  dialog.reset();
  emit Finished();
}

}  // namespace tuvaro::ui
