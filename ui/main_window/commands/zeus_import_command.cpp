#include "ui/main_window/commands/zeus_import_command.h"

#include <QAction>
#include <QWidget>
#include <memory>
#include <new>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "dataset/vdb_table.h"
#include "ui/dialogs/import_export/import_zeus_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/commands/grid_focus.h"
#include "ui/partners/partner_list.h"
#include "ui/partners/search_results.h"

namespace tuvaro::ui {
namespace {

constexpr int kZeusRelevance = 100;
constexpr std::string_view kNotEnoughMemoryForZeusImportMessage =
    "There is not enough memory to import your Zeus directory.";

}  // namespace

TZeusImportCommand::TZeusImportCommand(TPartnerList& partners, core::TProject* const& project,
                                       TGridFocus& grid, QWidget* window)
    : QObject(window),
      MenuToolsImportZeusDirectory(
          MakeCommandAction(this, "MenuToolsImportZeusDirectory", "Import &Zeus Directory...")),
      partners_(partners),
      project_(project),
      grid_(grid),
      window_(window) {
  connect(MenuToolsImportZeusDirectory, &QAction::triggered, this,
          [this] { MenuToolsImportZeusDirectoryClick(); });
}

void TZeusImportCommand::MenuToolsImportZeusDirectoryClick() {
  if (project_ == nullptr) return;
  const std::string selectedURL = grid_.MGetSelectedURL();
  std::unique_ptr<TImportZeusForm> dialog;
  try {
    dialog = std::make_unique<TImportZeusForm>(window_);
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(window_, kNotEnoughMemoryForZeusImportMessage, '!');
    return;
  }
  TZeusImportTarget target{
      [this] { partners_.CloseListTableForChanges(); }, [this] { partners_.OpenListTable(); },
      [this](const TZeusEntry& entry, const std::string& category) {
        return partners_.AddWebSiteToList(*project_, entry.URL, entry.Title, category, "",
                                          entry.Title, entry.Description, kZeusRelevance, "",
                                          entry.BannerURL, kPartnerFromZeusDirectory);
      },
      [this] { emit ListChanged(); }};
  if (!dialog->Setup(std::move(target), project_)) {
    core::ShowMessageBox(window_, kNotEnoughMemoryForZeusImportMessage, '!');
    return;
  }
  dialog->exec();
  dialog.reset();
  emit Finished();
  grid_.MLocateURL(selectedURL);
}

}  // namespace tuvaro::ui
