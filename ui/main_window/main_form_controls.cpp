#include <QAction>
#include <QLineEdit>
#include <QMenu>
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

using TNames = std::initializer_list<const char*>;

constexpr TNames kReadyControls{"AddNewWebSiteBitBtn",
                                "AddProjectBitBtn",
                                "DuplicateProjectBitBtn",
                                "EditProjectBitBtn",
                                "FindMoreLinkPartnersBitBtn",
                                "FindSitesByCompetitorsBitBtn",
                                "ListComboBox",
                                "ListGrid",
                                "MenuEditOptions",
                                "MenuListAddNewWebSite",
                                "MenuListFindMoreLinkPartners",
                                "MenuListFindSitesByCompetitors",
                                "MenuPanel",
                                "MenuProjectAddNewProject",
                                "MenuProjectDuplicateCurrentProject",
                                "MenuProjectEditCurrentProject",
                                "MenuProjectRemoveCurrentProject",
                                "MenuTools",
                                "MenuToolsCheckDatabaseIntegrity",
                                "MenuToolsImportExistingLinksPage",
                                "MenuToolsImportZeusDirectory",
                                "PopupMenuAddNewWebSite",
                                "PopupMenuEditProject",
                                "PopupMenuFindMoreLinkPartners",
                                "PopupMenuFindSitesByCompetitors",
                                "PreviewEdit",
                                "ProjectsLabel",
                                "ProjectsComboBox",
                                "RemoveProjectBitBtn"};

constexpr TNames kSingleSelectionControls{"ListPopupMenuCategory",
                                          "ListPopupMenuGetInformation",
                                          "ListPopupMenuEditReciprocalLink",
                                          "ListPopupMenuEditSelectedWebSite",
                                          "ListPopupMenuLinkText",
                                          "ListPopupMenuOpenWebSiteInNewBrowserWindow",
                                          "ListPopupMenuRemoveSelectedWebSites",
                                          "ListPopupMenuSendEmailMessage",
                                          "ListPopupMenuShowWebSiteInPreviewBrowser",
                                          "ListPopupMenuStatus",
                                          "ListPopupMenuSubCategory",
                                          "ListPopupMenuURL",
                                          "PreviewAlexaBitBtn",
                                          "RemoveWebSiteBitBtn"};

constexpr TNames kRemoveMenuItems{"MenuListRemoveASetOfWebPages",
                                  "MenuListRemoveAllWebPagesFromTheList",
                                  "MenuListRemoveSelectedWebPages"};

constexpr TNames kSearchControls{"MenuListSearchLinkPartners", "PopupMenuSearchLinkPartners",
                                 "SearchBitBtn"};

constexpr TNames kPreviewURLButtons{"PreviewAddWebSiteToListBitBtn", "PreviewFindBitBtn",
                                    "PreviewGoBitBtn", "PreviewNewWindowBitBtn"};

// Buttons enabled by the URL in the edit beside them, when that edit is enabled.
struct TURLButtons {
  const char* Edit;
  TNames Buttons;
};
constexpr TURLButtons kURLButtonRules[] = {
    {"ReciprocalLinkEdit", {"ReciprocalLinkBitBtn"}},
    {"URLEdit", {"URLBitBtn", "ViewPageBitBtn"}},
    {"PictureURLEdit", {"TestPictureURLBitBtn"}},
    {"URLToLinkPartnerEdit", {"TestURLToLinkPartnerBitBtn"}},
};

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

bool IsEnabledEditWithURL(const QLineEdit* edit) {
  return edit != nullptr && !edit->testAttribute(Qt::WA_Disabled) &&
         core::IsValidURL(edit->text().toStdString());
}

}  // namespace

void TMainForm::SetEnabledOf(const QString& name, bool enabled) {
  SetEnabled(Component(name), enabled);
}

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

    for (const char* name : kReadyControls) SetEnabledOf(name, ready);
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
    const bool brokenLinks =
        ComponentAs<QTreeWidget>("BrokenLinksListView")->topLevelItemCount() > 0;
    SetEnabledOf("BrokenLinksLabel", brokenLinks || LinkCheckRunning);
    SetEnabledOf("BrokenLinksListView", brokenLinks || LinkCheckRunning);
    SetEnabledOf("ClearListOfBrokenLinksBitBtn", brokenLinks);
    SetEnabledOf("MenuEditUndo", focusWidget() != nullptr && focusWidget() != listGrid_);
    for (const char* name : kSingleSelectionControls) {
      SetEnabledOf(name, hasPartners && selected == 1 && focused);
    }
    for (const char* name : kRemoveMenuItems) SetEnabledOf(name, hasPartners && focused);
    for (const char* name : kSearchControls) SetEnabledOf(name, hasPartners);
    UpdateStackMenuItem();
    SetEnabledOf("NextRecordBitBtn", hasPartners && focused && position < rows - 1);
    const bool previewURL = idle && core::IsValidURL(previewEdit_->text().toStdString());
    for (const char* name : kPreviewURLButtons) SetEnabledOf(name, previewURL);
    SetEnabledOf("PreviewStopBitBtn", idle && !Closing && loading);
    const bool animate = !Closing && loading;
    if (animate != previewTimer_->isActive())
      animate ? previewTimer_->start() : previewTimer_->stop();
    SetEnabledOf("PrevRecordBitBtn", hasPartners && focused && position > 0);
    for (const TURLButtons& rule : kURLButtonRules) {
      const bool valid = IsEnabledEditWithURL(ComponentAs<QLineEdit>(rule.Edit));
      for (const char* button : rule.Buttons) SetEnabledOf(button, valid);
    }
  } catch (const std::exception&) {
    // The rules not reached keep their previous state until the next call.
  }
}

}  // namespace tuvaro::ui
