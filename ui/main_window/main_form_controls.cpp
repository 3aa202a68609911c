/*
 * Decides from the form's current state which commands can be used and what the link count text
 * says. MUpdateControls reads project, running work, rows, focus and selection, applies them to
 * the form's own items and hands the same reading to the pages. The other functions react to
 * events: the end of a search, a changed list, another focused partner. They bring the grid or the
 * pages up to date first and refresh the controls after that. A closing program is ended once its
 * search has been wrapped up.
 */
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <exception>
#include <initializer_list>
#include <utility>

#include "core/qt/qt_text.h"
#include "core/web/url_rules.h"
#include "ui/main_window/commands/partner_search_session.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/main_window/pages/grid_panel.h"
#include "ui/main_window/pages/help_page.h"
#include "ui/main_window/pages/link_check_page.h"
#include "ui/main_window/pages/link_pages_page.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/main_window/pages/settings_page.h"
#include "ui/main_window/session.h"
#include "ui/partners/link_count_text.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"
#include "ui/support/shared_texts.h"

namespace tuvaro::ui {
namespace {

constexpr int kLinkCountPanel = 1;

}  // namespace

void TMainForm::MUpdateControls() {
  try {
    const bool project = CurrentProject() != nullptr;
    const bool idle = !session_->SearchRunning() && !session_->LinkCheckRunning();
    // False without a project and also during a search or link check, which then turns off the
    // whole first group below, the Panel and Tools menus included.
    const bool ready = project && idle;
    const int count = partners_->MGetWebSiteCount();
    const bool focused = gridPanel_->HasFocusedRow();
    const int selected = gridPanel_->SelectedGridRowCount();
    // Rows and idleness are enough here; the project is not tested. With 12 rows and a search
    // running this is false, so the row commands below go off.
    const bool hasPartners = idle && count > 0;

    const TMainFormActions& items = actions_;
    SetEnabledIfChanged({topBar_.AddProjectBitBtn,
                         topBar_.DuplicateProjectBitBtn,
                         topBar_.EditProjectBitBtn,
                         items.MenuEditOptions,
                         items.MenuListAddNewWebSite,
                         items.MenuListFindMoreLinkPartners,
                         items.MenuListFindSitesByCompetitors,
                         items.MenuPanel,
                         items.MenuProjectAddNewProject,
                         items.MenuProjectDuplicateCurrentProject,
                         items.MenuProjectEditCurrentProject,
                         items.MenuProjectRemoveCurrentProject,
                         items.MenuTools,
                         items.MenuToolsCheckDatabaseIntegrity,
                         items.MenuToolsImportExistingLinksPage,
                         items.MenuToolsImportZeusDirectory,
                         items.PopupMenuAddNewWebSite,
                         items.PopupMenuEditProject,
                         items.PopupMenuFindMoreLinkPartners,
                         items.PopupMenuFindSitesByCompetitors,
                         topBar_.ProjectsLabel,
                         projectsComboBox_,
                         topBar_.RemoveProjectBitBtn},
                        ready);
    // Idle merges both kinds of run, so LinkCheckRunning is passed as well to tell a link check
    // from a search. OneSelected means exactly one: 0 or 3 selected rows give false.
    const TControlState state{.Ready = ready,
                              .Idle = idle,
                              .Closing = session_->Closing(),
                              .LinkCheckRunning = session_->LinkCheckRunning(),
                              .HasPartners = hasPartners,
                              .Focused = focused,
                              .OneSelected = selected == 1};
    gridPanel_->UpdateControls(state);
    previewPage_->UpdateControls(state);
    mailPage_->UpdateControls(state);
    recordEditor_->UpdateControls(state);
    linkPagesPage_->UpdateControls(state);
    settingsPage_->UpdateControls(state);
    helpPage_->UpdateControls(state);
    linkCheckPage_->UpdateControls(state);
    // Undo works on edit fields, so it is off while the form's focus child is the partner grid or
    // there is none. A project or a run makes no difference to it.
    SetEnabledIfChanged(items.MenuEditUndo,
                        focusWidget() != nullptr && !gridPanel_->IsPartnerGrid(focusWidget()));
    // These items act on a single partner: with two rows selected all of them are off, removal
    // included.
    SetEnabledIfChanged(
        {items.ListPopupMenuCategory, items.ListPopupMenuGetInformation,
         items.ListPopupMenuEditReciprocalLink, items.ListPopupMenuEditSelectedWebSite,
         items.ListPopupMenuLinkText, items.ListPopupMenuOpenWebSiteInNewBrowserWindow,
         items.ListPopupMenuRemoveSelectedWebSites, items.ListPopupMenuSendEmailMessage,
         items.ListPopupMenuShowWebSiteInPreviewBrowser, items.ListPopupMenuStatus,
         items.ListPopupMenuSubCategory, items.ListPopupMenuURL},
        hasPartners && selected == 1 && focused);
    // Removal from the List menu needs a focused row but no exact selection count, so it stays
    // available for several selected rows.
    SetEnabledIfChanged(
        {items.MenuListRemoveASetOfWebPages, items.MenuListRemoveAllWebPagesFromTheList,
         items.MenuListRemoveSelectedWebPages},
        hasPartners && focused);
    SetEnabledIfChanged({items.MenuListSearchLinkPartners, items.PopupMenuSearchLinkPartners},
                        hasPartners);
    UpdateStackMenuItem();
  } catch (const std::exception&) {
    // The rules not reached keep their previous state until the next call.
  }
}

void TMainForm::MUpdateLinkCountText() {
  // Tested before the hold below, so a run blanks the panel even while the count is held.
  if (session_->SearchRunning() || session_->LinkCheckRunning())
    return MSetStatusText(kLinkCountPanel, kEmptyStatusText);
  // A held count leaves the panel's present text as it is.
  if (linkCountHeld_) return;
  // An empty list whose table could not be opened has lost nothing, nor collected nothing yet.
  if (partners_->OpenFailed() && !partners_->Table().Active())
    return MSetStatusText(kLinkCountPanel, kListNotOpenedStatusText);
  try {
    const int shown = partners_->ListGridModel()->rowCount();
    // Without an active table there are no records to count, so the domains known to the search
    // serve as the total.
    const int total = partners_->Table().Active() ? partners_->Table().RecordCount()
                                                  : search_->KnownDomains.Count();
    MSetStatusText(kLinkCountPanel, LinkCountText(shown, total));
  } catch (const std::exception&) {
    // A blank panel is better than a count that no longer matches the list.
    MSetStatusText(kLinkCountPanel, kEmptyStatusText);
  }
}

// The session must already report the search as over when this is called; otherwise the count text
// is blanked and the controls stay disabled.
void TMainForm::EndSearchRun() {
  gridPanel_->SortGridByRelevance();
  MUpdateLinkCountText();
  MUpdateControls();
  // Comes last, so the sorting and updates above are done before the program is ended.
  if (session_->Closing()) EndProgram(0);
}

void TMainForm::RefreshList() {
  gridPanel_->RepaintRows();
  MUpdateLinkCountText();
  MUpdateControls();
}

// The pages take over the newly focused partner before the controls are judged. The link count is
// left out, since moving the focus adds or removes no rows.
void TMainForm::ListGridChangeNodeEx() {
  mailPage_->FollowFocusedPartner();
  recordEditor_->FollowFocusedPartner();
  MUpdateControls();
}

}  // namespace tuvaro::ui
