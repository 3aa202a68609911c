/*
 * Gathers pointers to the main window's top bar widgets, menus and menu items in two plain
 * structs, so that other code can reach them by name. Each pointer is null until the window fills
 * it in, so the structs must not be used before that. They own nothing: copying one copies the
 * pointers, and destroying one deletes no widget.
 */
#pragma once

// Declarations are enough for pointers; code that calls a widget or action includes its Qt header
// itself.
class QAction;
class QLabel;
class QMenu;
class QPushButton;

// The controls of the main window's shell (the top bar) and its menus and
// menu items, each named by its object name. Filled when the window builds them; the widgets and
// actions belong to the window.
namespace tuvaro::ui {

// The project selector above the list.
struct TTopBarControls {
  // Raw pointers, which do not turn null when the widget is deleted, so they are valid only while
  // the window's widgets live.
  QLabel* ProjectImage = nullptr;
  QLabel* ProjectsLabel = nullptr;
  // The four project commands also exist as the MenuProject actions below, so a change in when
  // they are available concerns both structs.
  QPushButton* AddProjectBitBtn = nullptr;
  QPushButton* DuplicateProjectBitBtn = nullptr;
  QPushButton* EditProjectBitBtn = nullptr;
  QPushButton* RemoveProjectBitBtn = nullptr;
};

// The menus whose state the control-state pass sets, and every menu item of the main menu and the
// three popup menus.
struct TMainFormActions {
  // Whole menus, unlike the actions below: MenuPanel is a QMenu, while MenuPanel1 to MenuPanel9
  // are QActions.
  QMenu* MenuPanel = nullptr;
  QMenu* MenuTools = nullptr;
  QMenu* MenuWindows = nullptr;
  QAction* MenuFileExit = nullptr;
  // Cut, copy, paste and select all have separate actions under CopyPastePopupMenu; undo and the
  // options have none there.
  QAction* MenuEditUndo = nullptr;
  QAction* MenuEditCut = nullptr;
  QAction* MenuEditCopy = nullptr;
  QAction* MenuEditPaste = nullptr;
  QAction* MenuEditSelectAll = nullptr;
  QAction* MenuEditOptions = nullptr;
  QAction* MenuProjectAddNewProject = nullptr;
  QAction* MenuProjectDuplicateCurrentProject = nullptr;
  QAction* MenuProjectEditCurrentProject = nullptr;
  QAction* MenuProjectRemoveCurrentProject = nullptr;
  QAction* MenuListFindSitesByCompetitors = nullptr;
  QAction* MenuListFindMoreLinkPartners = nullptr;
  QAction* MenuListAddNewWebSite = nullptr;
  QAction* MenuListSearchLinkPartners = nullptr;
  QAction* MenuListChangeWebPages = nullptr;
  QAction* MenuListRemoveSelectedWebPages = nullptr;
  QAction* MenuListRemoveASetOfWebPages = nullptr;
  QAction* MenuListRemoveAllWebPagesFromTheList = nullptr;
  QAction* MenuExportAsHTML = nullptr;
  QAction* MenuExportAsMicrosoftExcelFile = nullptr;
  QAction* MenuExportAsText = nullptr;
  QAction* MenuExportAsXML = nullptr;
  // Nine separate members rather than an array, so code that treats them alike has to list them.
  QAction* MenuPanel1 = nullptr;
  QAction* MenuPanel2 = nullptr;
  QAction* MenuPanel3 = nullptr;
  QAction* MenuPanel4 = nullptr;
  QAction* MenuPanel5 = nullptr;
  QAction* MenuPanel6 = nullptr;
  QAction* MenuPanel7 = nullptr;
  QAction* MenuPanel8 = nullptr;
  QAction* MenuPanel9 = nullptr;
  QAction* MenuToolsEditCategories = nullptr;
  QAction* MenuToolsProjectStatistics = nullptr;
  QAction* MenuToolsGetWebSiteInformation = nullptr;
  QAction* MenuToolsCheckDatabaseIntegrity = nullptr;
  QAction* MenuToolsImportExistingLinksPage = nullptr;
  QAction* MenuToolsImportZeusDirectory = nullptr;
  QAction* MenuToolsExportManager = nullptr;
  QAction* MenuWindowsStack = nullptr;
  QAction* MenuHelpHelpTopics = nullptr;
  QAction* MenuHelpBeginnersGuide = nullptr;
  QAction* MenuHelpVisitOnlineSupport = nullptr;
  QAction* MenuHelpCheckOnlineForLatestVersion = nullptr;
  QAction* MenuHelpSuggestNewFeatureOnline = nullptr;
  QAction* MenuHelpSubscribeToOurNewsletter = nullptr;
  QAction* MenuHelpLinkToUs = nullptr;
  QAction* MenuHelpAbout = nullptr;
  // Actions of their own even where a main menu item bears the same name: PopupMenuAddNewWebSite
  // and MenuListAddNewWebSite are two objects, and disabling one leaves the other enabled.
  QAction* PopupMenuEditProject = nullptr;
  QAction* PopupMenuFindSitesByCompetitors = nullptr;
  QAction* PopupMenuFindMoreLinkPartners = nullptr;
  QAction* PopupMenuAddNewWebSite = nullptr;
  QAction* PopupMenuSearchLinkPartners = nullptr;
  QAction* PopupMenuCreateLinkPages = nullptr;
  QAction* PopupMenuCheckLinks = nullptr;
  QAction* PopupMenuSettings = nullptr;
  // Another separate set: a command offered here and in a different menu has to be updated in
  // both.
  QAction* ListPopupMenuShowWebSiteInPreviewBrowser = nullptr;
  QAction* ListPopupMenuOpenWebSiteInNewBrowserWindow = nullptr;
  QAction* ListPopupMenuGetInformation = nullptr;
  QAction* ListPopupMenuEditSelectedWebSite = nullptr;
  QAction* ListPopupMenuSendEmailMessage = nullptr;
  QAction* ListPopupMenuEditReciprocalLink = nullptr;
  QAction* ListPopupMenuRemoveSelectedWebSites = nullptr;
  QAction* ListPopupMenuURL = nullptr;
  QAction* ListPopupMenuLinkText = nullptr;
  QAction* ListPopupMenuStatus = nullptr;
  QAction* ListPopupMenuCategory = nullptr;
  QAction* ListPopupMenuSubCategory = nullptr;
  // Counterparts of MenuEditCut, MenuEditCopy, MenuEditPaste and MenuEditSelectAll, again as
  // distinct objects.
  QAction* CopyPastePopupMenuCut = nullptr;
  QAction* CopyPastePopupMenuCopy = nullptr;
  QAction* CopyPastePopupMenuPaste = nullptr;
  QAction* CopyPastePopupMenuSelectAll = nullptr;
};

}  // namespace tuvaro::ui
