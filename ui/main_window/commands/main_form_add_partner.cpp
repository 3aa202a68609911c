// Adding a partner by hand: the Add Web Site dialog.

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "ui/dialogs/web_sites/add_web_site_form.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kNoMemoryToAddMessage =
    "There is not enough memory to add a new web site.";

}  // namespace

void TMainForm::ConnectAddPartner() {
  // The button and both menu items start with an empty address. The lambda takes no parameter, so
  // Qt drops the checked flag that clicked and triggered carry.
  const auto addNew = [this] { MAddNewWebSite(""); };
  connect(listPanel_.AddNewWebSiteBitBtn, &QPushButton::clicked, this, addNew);
  for (QAction* item : {actions_.MenuListAddNewWebSite, actions_.PopupMenuAddNewWebSite})
    connect(item, &QAction::triggered, this, addNew);
  // PreviewEdit is read at the click and not when connecting, so the dialog starts with what the
  // field holds at that moment.
  connect(previewPage_->PreviewAddWebSiteToListBitBtn, &QPushButton::clicked, this,
          [this] { MAddNewWebSite(previewPage_->PreviewEdit->text().toStdString()); });
}

// Runs the dialog modally; while exec() blocks, its signals keep the main window in step with what
// the user adds. startURL is only a view, so the caller's string must outlive the call, as the
// temporary in the preview handler does.
void TMainForm::MAddNewWebSite(std::string_view startURL) {
  std::unique_ptr<TAddWebSiteForm> dialog;
  try {
    dialog = std::make_unique<TAddWebSiteForm>(this);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(this, kNoMemoryToAddMessage, '!');
    return;
  }
  dialog->Setup(*partners_, CurrentProject, startURL);
  connect(dialog.get(), &TAddWebSiteForm::WebSiteAdded, this,
          [this](const QString& url) { SelectWebSiteByURL(url.toStdString()); });
  connect(dialog.get(), &TAddWebSiteForm::CategoriesChanged, this, [this] { ReadCategoryLists(); });
  dialog->exec();
  dialog.reset();
  MUpdateControls();
}

}  // namespace tuvaro::ui
