// Commands on several partners at once: the batch change of the selected rows, their removal,
// the removal of a set or of all rows by SQL, and the search of the list.

#include "ui/main_window/commands/batch_commands.h"

#include <QAction>
#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/qt/qt_text.h"
#include "core/qt/window_utilities.h"
#include "core/web/url_rules.h"
#include "partners/change_commands.h"
#include "partners/web_site_removal.h"
#include "platform/message_box.h"
#include "ui/dialogs/search/search_link_partners_form.h"
#include "ui/dialogs/web_sites/change_web_sites_form.h"
#include "ui/dialogs/web_sites/remove_web_sites_form.h"
#include "ui/main_window/commands/command_action.h"
#include "ui/main_window/pages/grid_panel.h"
#include "ui/main_window/session.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/new_window.h"
#include "ui/support/wait_cursor.h"
#include "ui/support/worker_release.h"

namespace tuvaro::ui {
namespace {

// The bar moves, and Cancel is looked at, every this many rows.
constexpr int kRowsPerStep = 3;
// Rows shown above the row focused again after a batch.
constexpr int kRowsAboveFocus = 8;

constexpr std::string_view kMissingEqualsMessage = "Missing \"=\" in command: ";
constexpr std::string_view kSelectFirstMessage = "You must select a web site in the list first.";
constexpr std::string_view kRemoveOneQuestion =
    "Do you really want to remove the selected web site?";
constexpr std::string_view kRemoveManyQuestion =
    "Do you really want to remove the selected web sites?";
constexpr std::string_view kNoMemoryForRemoveMessage =
    "There is not enough memory to show the Remove Web Sites window.";
constexpr std::string_view kRemoveAllQuestion =
    "Do you want to remove all web sites from the list?";
constexpr std::string_view kRemoveAllSecondQuestion =
    "You're about to remove all web sites from the list. You cannot undo this operation so you may "
    "want to make a backup of the database files before you proceed.\r\n\r\nDo you still want to "
    "remove all web sites from the list?";
constexpr std::string_view kNoMemoryForSearchMessage =
    "There is not enough memory to open the search window.";
constexpr std::string_view kBatchNotFinishedMessage =
    "Not every selected web site could be changed. The web sites changed before the failure keep "
    "their change; the others are as they were.";

// Only the Yes button counts as consent; any other result makes the callers below give up the
// removal.
bool AskedYes(QWidget* owner, std::string_view question) {
  return core::ShowMessageBox(owner, question, '?') == platform::kButtonYes;
}

}  // namespace

TBatchCommands::TBatchCommands(TPartnerList& partners, TSession& session, TGridPanel& grid,
                               QWidget* window)
    : QObject(window),
      MenuListChangeWebPages(
          MakeCommandAction(this, "MenuListChangeWebPages", "C&hange Selected Web Pages...")),
      MenuListRemoveSelectedWebPages(MakeCommandAction(this, "MenuListRemoveSelectedWebPages",
                                                       "&Remove Selected Web Pages...")),
      MenuListRemoveASetOfWebPages(
          MakeCommandAction(this, "MenuListRemoveASetOfWebPages", "Re&move A Set Of Web Pages...")),
      MenuListRemoveAllWebPagesFromTheList(MakeCommandAction(
          this, "MenuListRemoveAllWebPagesFromTheList", "Remo&ve All Web Pages From The List...")),
      MenuListSearchLinkPartners(MakeCommandAction(this, "MenuListSearchLinkPartners",
                                                   "&Search Link Partners...", "Ctrl+F")),
      PopupMenuSearchLinkPartners(MakeCommandAction(this, "PopupMenuSearchLinkPartners",
                                                    "&Search Link Partners...", "Ctrl+F")),
      partners_(partners),
      session_(session),
      window_(window),
      grid_(grid) {
  // The lambda drops the checked flag that triggered carries, so handlers without parameters can
  // be connected through one kind of member pointer.
  const auto onItem = [this](QAction* item, void (TBatchCommands::*handler)()) {
    connect(item, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  onItem(MenuListRemoveSelectedWebPages, &TBatchCommands::MRemoveSelectedWebSites);
  onItem(MenuListChangeWebPages, &TBatchCommands::MenuListChangeWebPagesClick);
  onItem(MenuListRemoveASetOfWebPages, &TBatchCommands::MenuListRemoveASetOfWebPagesClick);
  onItem(MenuListRemoveAllWebPagesFromTheList,
         &TBatchCommands::MenuListRemoveAllWebPagesFromTheListClick);
  onItem(MenuListSearchLinkPartners, &TBatchCommands::MShowSearchLinkPartners);
  onItem(PopupMenuSearchLinkPartners, &TBatchCommands::MShowSearchLinkPartners);
}

// --- The batch change

std::vector<std::string> TBatchCommands::SelectedPartnerURLs() const {
  // URLs are collected instead of row numbers, because a URL still names the same partner after
  // other rows have been removed, while the row numbers below a removed row shift.
  std::vector<std::string> urls;
  for (const int row : grid_.SelectedGridRows())
    urls.push_back(core::WithHTTPScheme(partners_.ListGridModel()->KeyOf(row)));
  return urls;
}

// Works on the table's focused partner, which must already be the one `url` names; `url` itself is
// used only to record a removal. The commands run in the order given, so a later one compares
// against what an earlier one wrote.
void TBatchCommands::ApplyChangeCommands(const std::vector<std::string>& commands,
                                         const std::string& url) {
  using TVerb = partners::TChangeCommand::TVerb;
  partners::TPartnerTable& table = partners_.Table();
  for (const std::string& command : commands) {
    const partners::TChangeCommand change = partners::ParseChangeCommand(command);
    // Tested before the missing equals sign, so an ignored command brings up no message.
    if (change.Verb == TVerb::Ignored) continue;
    if (change.Verb == TVerb::Delete) {
      table.DeleteFocusedPartner();
      // Added after the delete has returned, so a delete that throws leaves the list without this
      // URL.
      session_.CurrentProject()->UE.Add(url);
      // The row is gone: a later command would reach its neighbour.
      return;
    }
    // A command without its equals sign is told to the user and skipped; the commands after it
    // still apply to this row.
    if (change.MissingEquals) {
      core::ShowMessageBox(window_, std::string(kMissingEqualsMessage) + command, 'i');
      continue;
    }
    if (change.Verb == TVerb::SetBool) {
      // The stored value is compared first, so a field that already holds the wanted value is not
      // set again. Verbs other than SetBool that get this far are treated as text in the same way.
      if (table.FocusedBoolean(change.FieldName) != change.Value)
        table.SetFocusedBoolean(change.FieldName, change.Value);
    } else if (table.FocusedText(change.FieldName) != change.Text) {
      table.SetFocusedText(change.FieldName, change.Text);
    }
  }
}

// Notes the focus, the selected URLs and the split commands before anything changes, then lets
// ChangePartners go through the URLs with three callbacks: one shows the URL, one applies the
// commands, one moves the bar and answers whether to stop. After that the progress window goes, a
// failure is told, the table is closed and perhaps reopened, and the focus is put back. Finished
// follows a cancelled or failed batch too.
void TBatchCommands::MChangeSelectedWebSites(const std::string& caption,
                                             const std::string& commands) {
  core::Assert(session_.CurrentProject() != nullptr, "MChangeSelectedWebSites: no current project");
  if (commands.empty()) return;
  const bool hasFocusedRow = grid_.HasFocusedRow();
  // Without a focused row this is -1, which RestoreFocusAfterBatch takes as nothing to restore.
  const int focused = hasFocusedRow ? grid_.FocusedGridRow() : -1;
  const int focusedColumn = hasFocusedRow ? grid_.FocusedGridColumn() : 0;
  const std::vector<std::string> urls = SelectedPartnerURLs();
  const std::vector<std::string> commandList = partners::SplitChangeCommands(commands);
  TClosingProgress progress;
  try {
    // The table has not been touched at this point, so running out of memory can simply end the
    // command, without Finished.
    progress.reset(new TMyProgressForm(window_));
  } catch (const std::bad_alloc&) {
    return;
  }
  // Has to be read before OpenListTable, or the state on entry would be lost; the end of the batch
  // reopens the table only if this is true.
  const bool tableWasOpen = partners_.Table().Active();
  partners_.OpenListTable();
  progress->setWindowTitle(core::ToQString(caption));
  progress->show();
  progress->Reset();
  progress->ProgressBar1->setMaximum(static_cast<int>(urls.size()));
  std::string failure;
  try {
    partners_.Table().ChangePartners(
        urls, [&](std::size_t i) { progress->SetStatus(urls[i]); },
        [&](const std::string& url) { ApplyChangeCommands(commandList, url); },
        [&](std::size_t i) {
          // Indexes 0, 3, 6 and so on get past this line. For 1, 2, 4 and 5 the answer is false,
          // which lets the batch go on without a look at the window.
          if (i % kRowsPerStep != 0) return false;
          progress->StepBy(kRowsPerStep, true);
          // The batch runs on the GUI thread, so the window repaints and a click on Cancel arrives
          // only when events are processed here, before Canceled is read.
          core::ProcessMessagesAndSleep(0);
          return progress->Canceled();
        });
  } catch (const std::exception& error) {
    // A failure ends the batch; the rows done so far keep their change, the row being written
    // keeps its stored values. It is told once the progress window is gone.
    failure = error.what();
  }
  progress.reset();
  if (!failure.empty()) {
    core::ShowMessageBox(window_, std::string(kBatchNotFinishedMessage) + "\n\n" + failure, '!');
  }
  try {
    // Reached after success, cancel and a caught failure alike. A table that was closed on entry
    // stays closed.
    partners_.Table().Close();
    if (tableWasOpen) {
      partners_.Table().Open();
      partners_.Table().FlushToDisk();
    }
  } catch (const std::exception&) {
    // The grid shows what the table holds once it is opened again.
  }
  RestoreFocusAfterBatch(focused, focusedColumn);
  emit Finished();
}

// Focuses by row number, not by partner: after a removal the focus lands on whatever row now has
// the old number, or on the last row if the list has become shorter. From position 20 with 15 rows
// left, the row becomes 14 and the top row 14 - 8 = 6. A position below 8, such as 5, is made the
// top row itself. For an empty list, a position of -1 and row 0 no focus call is made.
void TBatchCommands::RestoreFocusAfterBatch(int position, int column) {
  const int rows = partners_.ListGridModel()->rowCount();
  if (rows == 0 || position < 0) return;
  position = std::min(position, rows - 1);
  if (position == 0) return;
  const int top = position < kRowsAboveFocus ? position : position - kRowsAboveFocus;
  grid_.FocusGridCell(position, column, top);
}

void TBatchCommands::MenuListChangeWebPagesClick() {
  if (session_.CurrentProject() == nullptr) return;
  std::string commands;
  try {
    // The dialog lives only inside the try block, so it is gone before the batch shows its
    // progress window. The commands are copied out while it still exists; an empty text makes the
    // batch return at once.
    TChangeWebSitesForm dialog(window_);
    dialog.Setup(session_.CurrentProject());
    dialog.exec();
    commands = dialog.GetChangeCommands();
  } catch (const std::bad_alloc&) {
    return;
  }
  MChangeSelectedWebSites("Changing Web Sites", commands);
}

// --- Removal

void TBatchCommands::MRemoveSelectedWebSites() {
  if (session_.CurrentProject() == nullptr) return;
  // The test is for a focused row; the count of selected rows below only chooses between the
  // singular and plural wording.
  if (!grid_.HasFocusedRow()) {
    core::ShowMessageBox(window_, kSelectFirstMessage, 'i');
    return;
  }
  const bool one = grid_.SelectedGridRowCount() == 1;
  // With the option off, the question is skipped and the removal starts at once.
  if (core::AskBeforeRemovingWebSite &&
      !AskedYes(window_, one ? kRemoveOneQuestion : kRemoveManyQuestion)) {
    return;
  }
  // A removal is a batch change with the delete command as its text, so it shares the progress
  // window, Cancel and the restored focus. The batch emits Finished, so it is not emitted again
  // here.
  MChangeSelectedWebSites(one ? "Removing Selected Web Site" : "Removing Selected Web Sites",
                          std::string(partners::kDeleteCommand));
}

void TBatchCommands::MenuListRemoveASetOfWebPagesClick() {
  if (session_.CurrentProject() == nullptr) return;
  auto dialog = NewWindowOrTell<TRemoveWebSitesForm>(window_, kNoMemoryForRemoveMessage);
  if (!dialog) return;
  dialog->exec();
  // The condition is copied before the dialog is destroyed. An empty one means that there is
  // nothing to remove, and the command ends without Finished.
  const std::optional<partners::TWebSiteRemoval> removal = dialog->GetCondition();
  dialog.reset();
  if (!removal) return;
  partners_.MDeleteWebSites(*session_.CurrentProject(), *removal);
  emit Finished();
}

void TBatchCommands::MenuListRemoveAllWebPagesFromTheListClick() {
  if (session_.CurrentProject() == nullptr) return;
  // The second question is asked only after a Yes to the first, and both need a Yes.
  if (!AskedYes(window_, kRemoveAllQuestion) || !AskedYes(window_, kRemoveAllSecondQuestion))
    return;
  // Takes the same path as the removal of a set, with a condition that covers every row; the
  // selection in the grid plays no part.
  partners_.MDeleteWebSites(*session_.CurrentProject(), partners::TWebSiteRemoval::Everything());
  emit Finished();
}

// --- Search

void TBatchCommands::MShowSearchLinkPartners() {
  if (session_.CurrentProject() == nullptr) return;
  std::string text;
  try {
    TSearchLinkPartnersForm dialog(window_);
    // Starts the dialog on the project's last search term, so a search can be repeated or refined.
    dialog.SetSearchText(session_.CurrentProject()->LastSearchTerm);
    dialog.exec();
    text = dialog.GetSearchText();
  } catch (const std::bad_alloc&) {
    core::ShowMessageBox(window_, kNoMemoryForSearchMessage, '!');
    return;
  }
  // An empty text leaves the last term and row as they were and requests no results.
  if (text.empty()) return;
  session_.CurrentProject()->LastSearchTerm = text;
  // Put back before row 0, so that a row remembered for the earlier search is not carried over to
  // this one. Term and row are both set before the signal, so its receivers find the new search in
  // the project.
  session_.CurrentProject()->LastSearchRow = -1;
  emit SearchResultsRequested();
}

}  // namespace tuvaro::ui
