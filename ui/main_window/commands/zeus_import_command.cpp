/*
 * Imports a Zeus directory into the current project's partner list through a modal dialog. The
 * dialog drives the import and calls back into this command to close and open the table, add each
 * entry, announce list changes and save the projects. When it closes, the command signals
 * Finished, returns to the site selected before and, for an accepted run, reports the totals.
 */
#include "ui/main_window/commands/zeus_import_command.h"

#include <QAction>
#include <QDialog>
#include <QWidget>
#include <memory>
#include <new>
#include <string>

#include "core/base/message_box.h"
#include "core/project/project.h"
#include "core/text/text_utilities.h"
#include "partners/search_results.h"
#include "ui/dialogs/import_export/import_zeus_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/commands/grid_focus.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_list.h"
#include "ui/support/new_window.h"
#include "ui/support/project_saving.h"

namespace tuvaro::ui {
namespace {

constexpr int kZeusRelevance = 100;
constexpr std::string_view kNotEnoughMemoryForZeusImportMessage =
    "There is not enough memory to import your Zeus directory.";
constexpr std::string_view kZeusImportSummary = "%0 partners and %1 categories were added.";

// The two placeholders are replaced one after the other: 12 partners and 3 categories give "12
// partners and 3 categories were added."
std::string ZeusImportSummary(const TImportZeusForm& dialog) {
  return core::ReplaceText(
      core::ReplaceText(kZeusImportSummary, "%0", std::to_string(dialog.AddedPartners()), false),
      "%1", std::to_string(dialog.AddedCategories()), false);
}

}  // namespace

TZeusImportCommand::TZeusImportCommand(TPartnerList& partners, TSession& session, TGridFocus& grid,
                                       QWidget* window)
    : QObject(window),
      MenuToolsImportZeusDirectory(
          MakeCommandAction(this, "MenuToolsImportZeusDirectory", "Import &Zeus Directory...")),
      partners_(partners),
      session_(session),
      grid_(grid),
      window_(window) {
  connect(MenuToolsImportZeusDirectory, &QAction::triggered, this,
          [this] { MenuToolsImportZeusDirectoryClick(); });
}

void TZeusImportCommand::MenuToolsImportZeusDirectoryClick() {
  if (session_.CurrentProject() == nullptr) return;
  // Remembered before the import, which closes and reopens the table and so can lose the grid's
  // position.
  const std::string selectedURL = grid_.MGetSelectedURL();
  auto dialog = NewWindowOrTell<TImportZeusForm>(window_, kNotEnoughMemoryForZeusImportMessage);
  if (!dialog) return;
  // The callbacks capture this command and run while the dialog is open, with the project fetched
  // anew for each entry. The entry's title fills two of the arguments, and the add result is
  // handed back to the dialog.
  TZeusImportTarget target{
      [this] { partners_.CloseListTableForChanges(); }, [this] { partners_.OpenListTable(); },
      [this](const TZeusEntry& entry, const std::string& category) {
        return partners_.AddWebSiteToList(*session_.CurrentProject(), entry.URL, entry.Title,
                                          category, "", entry.Title, entry.Description,
                                          kZeusRelevance, "", entry.BannerURL,
                                          partners::kPartnerFromZeusDirectory);
      },
      [this] { emit ListChanged(); }, [this] { return SaveProjectsTellingWhy(window_); }};
  // The target is moved into the dialog and must not be used afterwards. A failed Setup returns
  // before Finished is signalled, as nothing has been imported.
  if (!dialog->Setup(std::move(target), session_.CurrentProject())) {
    core::ShowMessageBox(window_, kNotEnoughMemoryForZeusImportMessage, '!');
    return;
  }
  const bool imported = dialog->exec() == QDialog::Accepted;
  // Must be built before the dialog is destroyed, because the totals are read from it. It is made
  // even for a run that was not accepted, where it goes unused.
  const std::string summary = ZeusImportSummary(*dialog);
  dialog.reset();
  // Receivers connected directly refresh the list before the old selection is looked up in it; the
  // summary comes last, over the updated grid.
  emit Finished();
  grid_.MLocateURL(selectedURL);
  // A run that was not recognized or was cancelled has told the user so already.
  if (imported) core::ShowMessageBox(window_, summary, 'i');
}

}  // namespace tuvaro::ui
