#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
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
#include "ui/main_window/pages/help_page.h"
#include "ui/main_window/pages/link_check_page.h"
#include "ui/main_window/pages/link_pages_page.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/main_window/pages/page_widgets.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/main_window/pages/settings_page.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {

void TMainForm::MUpdateControls() {
  try {
    const bool project = CurrentProject != nullptr;
    const bool idle = !search_->SearchRunning && !LinkCheckRunning;
    const bool ready = project && idle;
    const int count = partners_->MGetWebSiteCount();
    const bool focused = listGrid_->currentIndex().isValid();
    const int selected = SelectedGridRowCount();
    const int position = listGrid_->currentIndex().row();
    const int rows = listGrid_->model()->rowCount();
    const bool hasPartners = idle && count > 0;

    const TListPanelControls& list = listPanel_;
    const TMainFormActions& items = actions_;
    SetEnabledIfChanged({list.AddNewWebSiteBitBtn,
                         topBar_.AddProjectBitBtn,
                         topBar_.DuplicateProjectBitBtn,
                         topBar_.EditProjectBitBtn,
                         list.FindMoreLinkPartnersBitBtn,
                         list.FindSitesByCompetitorsBitBtn,
                         list.ListComboBox,
                         listGrid_,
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
    const Qt::ScrollBarPolicy scrollBars = ready ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (listGrid_->verticalScrollBarPolicy() != scrollBars) {
      listGrid_->setHorizontalScrollBarPolicy(scrollBars);
      listGrid_->setVerticalScrollBarPolicy(scrollBars);
    }
    const TControlState state{.Ready = ready,
                              .Idle = idle,
                              .Closing = Closing,
                              .LinkCheckRunning = LinkCheckRunning,
                              .HasPartners = hasPartners,
                              .Focused = focused,
                              .OneSelected = selected == 1};
    previewPage_->UpdateControls(state);
    mailPage_->UpdateControls(state);
    recordEditor_->UpdateControls(state);
    linkPagesPage_->UpdateControls(state);
    settingsPage_->UpdateControls(state);
    helpPage_->UpdateControls(state);
    linkCheckPage_->UpdateControls(state);
    SetEnabledIfChanged(items.MenuEditUndo, focusWidget() != nullptr && focusWidget() != listGrid_);
    SetEnabledIfChanged(
        {items.ListPopupMenuCategory, items.ListPopupMenuGetInformation,
         items.ListPopupMenuEditReciprocalLink, items.ListPopupMenuEditSelectedWebSite,
         items.ListPopupMenuLinkText, items.ListPopupMenuOpenWebSiteInNewBrowserWindow,
         items.ListPopupMenuRemoveSelectedWebSites, items.ListPopupMenuSendEmailMessage,
         items.ListPopupMenuShowWebSiteInPreviewBrowser, items.ListPopupMenuStatus,
         items.ListPopupMenuSubCategory, items.ListPopupMenuURL, list.RemoveWebSiteBitBtn},
        hasPartners && selected == 1 && focused);
    SetEnabledIfChanged(
        {items.MenuListRemoveASetOfWebPages, items.MenuListRemoveAllWebPagesFromTheList,
         items.MenuListRemoveSelectedWebPages},
        hasPartners && focused);
    SetEnabledIfChanged(
        {items.MenuListSearchLinkPartners, items.PopupMenuSearchLinkPartners, list.SearchBitBtn},
        hasPartners);
    UpdateStackMenuItem();
    SetEnabledIfChanged(list.NextRecordBitBtn, hasPartners && focused && position < rows - 1);
    SetEnabledIfChanged(list.PrevRecordBitBtn, hasPartners && focused && position > 0);
  } catch (const std::exception&) {
    // The rules not reached keep their previous state until the next call.
  }
}

}  // namespace tuvaro::ui
