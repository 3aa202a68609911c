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

#include "core/qt/qt_text.h"
#include "core/web/url_rules.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/partners/partner_list.h"

namespace tuvaro::ui {
namespace {

bool OwnEnabled(const QObject* object) {
  if (const auto* widget = qobject_cast<const QWidget*>(object)) {
    return !widget->testAttribute(Qt::WA_Disabled);
  }
  if (const auto* action = qobject_cast<const QAction*>(object)) return action->isEnabled();
  return true;
}

// Writes the enabled state of a control, menu (its entry in the menu bar) or menu item, only
// when it changes: the routine runs very often and every write repaints.
void SetEnabled(QObject* object, bool enabled) {
  if (auto* menu = qobject_cast<QMenu*>(object)) object = menu->menuAction();
  if (object == nullptr || OwnEnabled(object) == enabled) return;
  if (auto* widget = qobject_cast<QWidget*>(object)) widget->setEnabled(enabled);
  if (auto* action = qobject_cast<QAction*>(object)) action->setEnabled(enabled);
}

void SetEnabled(std::initializer_list<QObject*> objects, bool enabled) {
  for (QObject* object : objects) SetEnabled(object, enabled);
}

bool IsEnabledEditWithURL(const QLineEdit* edit) {
  return edit != nullptr && !edit->testAttribute(Qt::WA_Disabled) &&
         core::IsValidURL(edit->text().toStdString());
}

}  // namespace

void TMainForm::SetPageControlsEnabled(TMainFormPage page, bool enabled, bool tagZeroOnly) {
  for (QObject* child : pageControl1_->widget(page)->children()) {
    if (!child->isWidgetType()) continue;
    if (tagZeroOnly && child->property("tag").toInt() != 0) continue;
    SetEnabled(child, enabled);
  }
}

void TMainForm::MUpdateControls() {
  try {
    const bool project = CurrentProject != nullptr;
    const bool idle = !SearchRunning && !LinkCheckRunning;
    const bool ready = project && idle;
    const int count = partners_->MGetWebSiteCount();
    const bool focused = listGrid_->currentIndex().isValid();
    const int selected = SelectedGridRowCount();
    const int position = listGrid_->currentIndex().row();
    const int rows = listGrid_->model()->rowCount();
    const bool loading = previewBrowser_ != nullptr && previewLoading_;
    const bool hasPartners = idle && count > 0;

    const TListPanelControls& list = listPanel_;
    const TMainFormActions& items = actions_;
    SetEnabled({list.AddNewWebSiteBitBtn,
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
                previewEdit_,
                topBar_.ProjectsLabel,
                projectsComboBox_,
                topBar_.RemoveProjectBitBtn},
               ready);
    const Qt::ScrollBarPolicy scrollBars = ready ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (listGrid_->verticalScrollBarPolicy() != scrollBars) {
      listGrid_->setHorizontalScrollBarPolicy(scrollBars);
      listGrid_->setVerticalScrollBarPolicy(scrollBars);
    }
    for (TMainFormPage page :
         {kEditSitePage, kEditLinkPage, kSendEmailPage, kEditReciprocalLinkPage})
      SetPageControlsEnabled(page, hasPartners && focused, true);
    for (TMainFormPage page : {kCreateLinkPagesPage, kCheckLinksPage})
      SetPageControlsEnabled(page, hasPartners, true);
    for (TMainFormPage page : {kSettingsPage, kHelpPage}) SetPageControlsEnabled(page, idle, false);
    const bool brokenLinks = checkLinks_.BrokenLinksListView->topLevelItemCount() > 0;
    SetEnabled(checkLinks_.BrokenLinksLabel, brokenLinks || LinkCheckRunning);
    SetEnabled(checkLinks_.BrokenLinksListView, brokenLinks || LinkCheckRunning);
    SetEnabled(checkLinks_.ClearListOfBrokenLinksBitBtn, brokenLinks);
    SetEnabled(items.MenuEditUndo, focusWidget() != nullptr && focusWidget() != listGrid_);
    SetEnabled({items.ListPopupMenuCategory, items.ListPopupMenuGetInformation,
                items.ListPopupMenuEditReciprocalLink, items.ListPopupMenuEditSelectedWebSite,
                items.ListPopupMenuLinkText, items.ListPopupMenuOpenWebSiteInNewBrowserWindow,
                items.ListPopupMenuRemoveSelectedWebSites, items.ListPopupMenuSendEmailMessage,
                items.ListPopupMenuShowWebSiteInPreviewBrowser, items.ListPopupMenuStatus,
                items.ListPopupMenuSubCategory, items.ListPopupMenuURL,
                previewButtons_.PreviewAlexaBitBtn, list.RemoveWebSiteBitBtn},
               hasPartners && selected == 1 && focused);
    SetEnabled({items.MenuListRemoveASetOfWebPages, items.MenuListRemoveAllWebPagesFromTheList,
                items.MenuListRemoveSelectedWebPages},
               hasPartners && focused);
    SetEnabled(
        {items.MenuListSearchLinkPartners, items.PopupMenuSearchLinkPartners, list.SearchBitBtn},
        hasPartners);
    UpdateStackMenuItem();
    SetEnabled(list.NextRecordBitBtn, hasPartners && focused && position < rows - 1);
    const bool previewURL = idle && core::IsValidURL(previewEdit_->text().toStdString());
    SetEnabled({previewButtons_.PreviewAddWebSiteToListBitBtn, previewButtons_.PreviewFindBitBtn,
                previewButtons_.PreviewGoBitBtn, previewButtons_.PreviewNewWindowBitBtn},
               previewURL);
    SetEnabled(previewButtons_.PreviewStopBitBtn, idle && !Closing && loading);
    const bool animate = !Closing && loading;
    if (animate != previewTimer_->isActive())
      animate ? previewTimer_->start() : previewTimer_->stop();
    SetEnabled(list.PrevRecordBitBtn, hasPartners && focused && position > 0);
    // Buttons enabled by the URL in the edit beside them, when that edit is enabled.
    const bool reciprocalLink = IsEnabledEditWithURL(reciprocalLink_.ReciprocalLinkEdit);
    SetEnabled(reciprocalLink_.ReciprocalLinkBitBtn, reciprocalLink);
    const bool url = IsEnabledEditWithURL(editSite_.URLEdit);
    SetEnabled(editSite_.URLBitBtn, url);
    SetEnabled(editSite_.ViewPageBitBtn, url);
    SetEnabled(editLink_.TestPictureURLBitBtn, IsEnabledEditWithURL(editLink_.PictureURLEdit));
    SetEnabled(editLink_.TestURLToLinkPartnerBitBtn,
               IsEnabledEditWithURL(editLink_.URLToLinkPartnerEdit));
  } catch (const std::exception&) {
    // The rules not reached keep their previous state until the next call.
  }
}

}  // namespace tuvaro::ui
