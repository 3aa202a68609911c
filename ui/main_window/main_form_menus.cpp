/*
 * Builds the menu bar and the popup menus and carries out the form's mouse and key commands.
 * Tables of items go through one builder, which stores each new action in the shared actions_
 * structure, where the code that connects, enables or disables it finds it again. The command
 * families must have filled their slots before the menus are created, and the row popup menu has
 * to exist before its items are connected. Keys and clicks arrive through the event filter, which
 * passes keys to FormKeyDown and FormKeyUp and swallows those that ran a command.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <functional>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/folder_utilities.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/text/text_utilities.h"
#include "partners/partner_record.h"
#include "ui/dialogs/about_form.h"
#include "ui/main_window/commands/batch_commands.h"
#include "ui/main_window/main_form.h"
#include "ui/main_window/my_windows_menu.h"
#include "ui/main_window/pages/grid_panel.h"
#include "ui/main_window/pages/help_page.h"
#include "ui/main_window/pages/mail_page.h"
#include "ui/main_window/pages/preview_page.h"
#include "ui/main_window/pages/record_editor.h"
#include "ui/support/edit_utilities.h"
#include "ui/support/hot_key.h"
#include "ui/support/web_links.h"

namespace tuvaro::ui {
namespace {

using A = TMainFormActions;

// %0 is replaced with the configured program path when the message is shown.
constexpr std::string_view kHotKeyProgramMissingMessage =
    "The application \"%0\" could not be found.";

// Makes the window's menus and their items. An item with a caption is made, named and placed
// here; an item without one belongs to a command family, which made, named and connected it, and
// is only placed.
class TMenuBuilder {
 public:
  // One row of a menu table. Items recognises a separator by its null Name, so a real item needs a
  // name even when a command family made it.
  struct TItem {
    QAction* TMainFormActions::*Slot;  // null: a separator
    const char* Name;
    const char* Caption;  // null: the item of a command family, made by it
    const char* ShortCut;
    std::function<void()> Handler;  // empty: connected by the part whose command it is
  };

  TMenuBuilder(QMainWindow* window, TMainFormActions& actions)
      : window_(window), actions_(actions) {}

  // A null parent puts the menu on the menu bar; any other parent gets it as a submenu. Menus
  // appear in the order of the calls, and Qt's parent object owns the new menu.
  QMenu* Menu(QMenu* parent, const char* name, const char* caption) {
    QMenu* menu =
        parent != nullptr ? parent->addMenu(caption) : window_->menuBar()->addMenu(caption);
    menu->setObjectName(name);
    return menu;
  }

  // Slot is used in two directions: an item with a caption writes its new action there, one
  // without a caption reads the action from there. The second kind must therefore be filled in
  // before this runs.
  void Items(QMenu* menu, std::initializer_list<TItem> items) {
    for (const TItem& item : items) {
      if (item.Name == nullptr) {
        menu->addSeparator();
        continue;
      }
      if (item.Caption == nullptr) {
        // The same action object is placed, not a copy, so enabling or disabling it through
        // actions_ shows in this menu too.
        menu->addAction(actions_.*item.Slot);
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(item.Caption));
      action->setObjectName(item.Name);
      // item.Slot is a pointer to a member of TMainFormActions. For &A::MenuFileExit this line
      // sets actions_.MenuFileExit.
      actions_.*item.Slot = action;
      if (item.ShortCut != nullptr) action->setShortcut(QKeySequence(item.ShortCut));
      // The test keeps an empty function from being connected, since calling one throws. With the
      // window as context, the connection ends when the window is destroyed.
      if (item.Handler) QObject::connect(action, &QAction::triggered, window_, item.Handler);
    }
  }

 private:
  QMainWindow* window_;
  // A reference to the form's own structure, so what Items stores outlives the short-lived
  // builder.
  TMainFormActions& actions_;
};

}  // namespace

// Needs the command families' actions in actions_ already, because the rows without a caption only
// place them. The handlers capture the form and not the builder, which is gone when this returns.
void TMainForm::CreateMenus() {
  TMenuBuilder build(this, actions_);
  menuBar()->setObjectName("MainMenu1");
  build.Items(
      build.Menu(nullptr, "MenuFile", "&File"),
      {{&A::MenuFileExit, "MenuFileExit", "E&xit", "Ctrl+Q", [this] { MenuFileExitClick(); }}});
  // Undo, Cut, Copy and Paste go straight to the edit helpers. Select All goes through the form,
  // because it must choose between the grid and an edit field. Options has a caption but no
  // handler, so it is made here and not connected here.
  build.Items(build.Menu(nullptr, "MenuEdit", "&Edit"),
              {{&A::MenuEditUndo, "MenuEditUndo", "&Undo", "Ctrl+Z", ui::EditUndo},
               {nullptr, nullptr, nullptr, nullptr, nullptr},
               {&A::MenuEditCut, "MenuEditCut", "Cu&t", "Ctrl+X", ui::EditCut},
               {&A::MenuEditCopy, "MenuEditCopy", "&Copy", "Ctrl+C", ui::EditCopy},
               {&A::MenuEditPaste, "MenuEditPaste", "&Paste", "Ctrl+V", ui::EditPaste},
               {&A::MenuEditSelectAll, "MenuEditSelectAll", "Select &All", "Ctrl+A",
                [this] { MenuEditSelectAllClick(); }},
               {nullptr, nullptr, nullptr, nullptr, nullptr},
               {&A::MenuEditOptions, "MenuEditOptions", "&Options...", nullptr, nullptr}});
  build.Items(build.Menu(nullptr, "MenuProject", "&Project"),
              {{&A::MenuProjectAddNewProject, "MenuProjectAddNewProject", "&Add New Project...",
                nullptr, [this] { MAddNewProject(); }},
               {&A::MenuProjectDuplicateCurrentProject, "MenuProjectDuplicateCurrentProject",
                "&Duplicate Current Project...", nullptr, [this] { MDuplicateProject(); }},
               {&A::MenuProjectEditCurrentProject, "MenuProjectEditCurrentProject",
                "&Edit Current Project...", "Ctrl+R", [this] { MEditProject(); }},
               {&A::MenuProjectRemoveCurrentProject, "MenuProjectRemoveCurrentProject",
                "&Remove Current Project", nullptr, [this] { MRemoveProject(); }}});
  // Kept in a variable because the export submenu is added after the items. It therefore lands at
  // the end, below the closing separator.
  QMenu* list = build.Menu(nullptr, "MenuList", "&List");
  build.Items(
      list,
      {{&A::MenuListFindSitesByCompetitors, "MenuListFindSitesByCompetitors", nullptr, nullptr,
        nullptr},
       {&A::MenuListFindMoreLinkPartners, "MenuListFindMoreLinkPartners", nullptr, nullptr,
        nullptr},
       {&A::MenuListAddNewWebSite, "MenuListAddNewWebSite", nullptr, nullptr, nullptr},
       {&A::MenuListSearchLinkPartners, "MenuListSearchLinkPartners", nullptr, nullptr, nullptr},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::MenuListChangeWebPages, "MenuListChangeWebPages", nullptr, nullptr, nullptr},
       {&A::MenuListRemoveSelectedWebPages, "MenuListRemoveSelectedWebPages", nullptr, nullptr,
        nullptr},
       {&A::MenuListRemoveASetOfWebPages, "MenuListRemoveASetOfWebPages", nullptr, nullptr,
        nullptr},
       {&A::MenuListRemoveAllWebPagesFromTheList, "MenuListRemoveAllWebPagesFromTheList", nullptr,
        nullptr, nullptr},
       {nullptr, nullptr, nullptr, nullptr, nullptr}});
  QMenu* exportList = build.Menu(list, "MenuListExportList", "E&xport List");
  build.Items(exportList, {{&A::MenuExportAsHTML, "MenuExportAsHTML", nullptr, nullptr, nullptr},
                           {&A::MenuExportAsMicrosoftExcelFile, "MenuExportAsMicrosoftExcelFile",
                            nullptr, nullptr, nullptr},
                           {&A::MenuExportAsText, "MenuExportAsText", nullptr, nullptr, nullptr},
                           {&A::MenuExportAsXML, "MenuExportAsXML", nullptr, nullptr, nullptr}});
  // Also stored in actions_, so that MUpdateControls can disable the menu as a whole.
  QMenu* panel = actions_.MenuPanel = build.Menu(nullptr, "MenuPanel", "P&anel");
  // The digit that ends each name selects the page, so names, captions and page order have to
  // change together. The rows carry no handlers because the loop below connects them all alike.
  build.Items(panel, {{&A::MenuPanel1, "MenuPanel1", "&Preview", "Ctrl+F1", nullptr},
                      {&A::MenuPanel2, "MenuPanel2", "&Edit Site", "F2", nullptr},
                      {&A::MenuPanel3, "MenuPanel3", "Edit &Link", "F3", nullptr},
                      {&A::MenuPanel4, "MenuPanel4", "&Send Email Message", "F4", nullptr},
                      {&A::MenuPanel5, "MenuPanel5", "Edit &Reciprocal Link", "F5", nullptr},
                      {&A::MenuPanel6, "MenuPanel6", "&Create Link Pages", "F6", nullptr},
                      {&A::MenuPanel7, "MenuPanel7", "Chec&k Links", "F7", nullptr},
                      {&A::MenuPanel8, "MenuPanel8", "Se&ttings", "F8", nullptr},
                      {&A::MenuPanel9, "MenuPanel9", "&Help", "F9", nullptr}});
  // The action is captured by value and passed on as the sender, which lets one handler serve all
  // the items. An item added to this menu after the loop would not be connected.
  for (QAction* action : panel->actions()) {
    connect(action, &QAction::triggered, this, [this, action] { MenuPanel1Click(action); });
  }
  // These items arrive ready made and are only placed. The Zeus import is connected to the form by
  // ConnectMenusOfBuiltParts.
  build.Items(
      actions_.MenuTools = build.Menu(nullptr, "MenuTools", "&Tools"),
      {{&A::MenuToolsEditCategories, "MenuToolsEditCategories", nullptr, nullptr, nullptr},
       {&A::MenuToolsProjectStatistics, "MenuToolsProjectStatistics", nullptr, nullptr, nullptr},
       {&A::MenuToolsGetWebSiteInformation, "MenuToolsGetWebSiteInformation", nullptr, nullptr,
        nullptr},
       {&A::MenuToolsCheckDatabaseIntegrity, "MenuToolsCheckDatabaseIntegrity", nullptr, nullptr,
        nullptr},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::MenuToolsImportExistingLinksPage, "MenuToolsImportExistingLinksPage", nullptr, nullptr,
        nullptr},
       {&A::MenuToolsImportZeusDirectory, "MenuToolsImportZeusDirectory", nullptr, nullptr,
        nullptr},
       {&A::MenuToolsExportManager, "MenuToolsExportManager", nullptr, nullptr, nullptr}});
  build.Items(actions_.MenuWindows = build.Menu(nullptr, "MenuWindows", "&Windows"),
              {{&A::MenuWindowsStack, "MenuWindowsStack", "&Stack", nullptr, StackWindows},
               {nullptr, nullptr, nullptr, nullptr, nullptr}});
  // The web items pass only a path and query; OpenMakerWebLink gets no full address from here. The
  // item for the latest version has no handler in this table.
  build.Items(
      build.Menu(nullptr, "MenuHelp", "&?"),
      {{&A::MenuHelpHelpTopics, "MenuHelpHelpTopics", "&Help Topics", "F1", core::ShowHelpContents},
       {&A::MenuHelpBeginnersGuide, "MenuHelpBeginnersGuide", "Beginner's Guide...", nullptr,
        THelpPage::ShowBeginnersGuide},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::MenuHelpVisitOnlineSupport, "MenuHelpVisitOnlineSupport", "&Visit Online Support...",
        nullptr, [] { OpenMakerWebLink("/support.htm?tuvaro"); }},
       {&A::MenuHelpCheckOnlineForLatestVersion, "MenuHelpCheckOnlineForLatestVersion",
        "&Check Online For Latest Version...", nullptr, nullptr},
       {&A::MenuHelpSuggestNewFeatureOnline, "MenuHelpSuggestNewFeatureOnline",
        "&Suggest New Feature Online...", nullptr, [] { OpenMakerWebLink("/suggest.htm?tuvaro"); }},
       {&A::MenuHelpSubscribeToOurNewsletter, "MenuHelpSubscribeToOurNewsletter",
        "&Free Search Engine Facts Newsletter...", nullptr,
        [] { OpenMakerWebLink("/subscribe.htm?tuvaroMenu"); }},
       {&A::MenuHelpLinkToUs, "MenuHelpLinkToUs", "&Link To Us (And Earn Money)...", nullptr,
        [] { OpenMakerWebLink("/affiliates.htm?tuvaroMenu"); }},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::MenuHelpAbout, "MenuHelpAbout", "&About TUVARO...", nullptr,
        [this] { TAboutForm::ShowAbout(this); }}});
}

// The grid panel, record editor and mail page must exist by now, since they are handed their menus
// here. The preview page is used only when its item is clicked. The form is the parent of all
// three menus and deletes them.
void TMainForm::CreatePopupMenus() {
  TMenuBuilder build(this, actions_);
  // Kept as a member because eventFilter opens it; the other two menus are handed to the pages.
  mainPopupMenu_ = new QMenu(this);
  mainPopupMenu_->setObjectName("MainPopupMenu");
  // These are separate actions from those in the menu bar, even where the command is the same.
  // That is why MUpdateControls lists both, as with MenuListAddNewWebSite and
  // PopupMenuAddNewWebSite.
  build.Items(
      mainPopupMenu_,
      {{&A::PopupMenuEditProject, "PopupMenuEditProject", "&Edit Project...", "Ctrl+R",
        [this] { MEditProject(); }},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::PopupMenuFindSitesByCompetitors, "PopupMenuFindSitesByCompetitors", nullptr, nullptr,
        nullptr},
       {&A::PopupMenuFindMoreLinkPartners, "PopupMenuFindMoreLinkPartners", nullptr, nullptr,
        nullptr},
       {&A::PopupMenuAddNewWebSite, "PopupMenuAddNewWebSite", nullptr, nullptr, nullptr},
       {&A::PopupMenuSearchLinkPartners, "PopupMenuSearchLinkPartners", nullptr, nullptr, nullptr},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::PopupMenuCreateLinkPages, "PopupMenuCreateLinkPages", "&Create Link Pages...", "F6",
        [this] { SelectTab(kCreateLinkPagesPage); }},
       {&A::PopupMenuCheckLinks, "PopupMenuCheckLinks", "Check &Links...", "F7",
        [this] { SelectTab(kCheckLinksPage); }},
       {&A::PopupMenuSettings, "PopupMenuSettings", "Se&ttings...", "F8",
        [this] { SelectTab(kSettingsPage); }}});

  auto* listPopup = new QMenu(this);
  listPopup->setObjectName("ListPopupMenu");
  // Only Get Information gets its handler here; ConnectListPopupMenu connects the others. A
  // handler added here for one of those would run in addition to the one connected there.
  build.Items(
      listPopup,
      {{&A::ListPopupMenuShowWebSiteInPreviewBrowser, "ListPopupMenuShowWebSiteInPreviewBrowser",
        "Show Web Site In &Preview Browser", nullptr, nullptr},
       {&A::ListPopupMenuOpenWebSiteInNewBrowserWindow,
        "ListPopupMenuOpenWebSiteInNewBrowserWindow", "&Open Web Site In New Browser Window",
        nullptr, nullptr},
       {&A::ListPopupMenuGetInformation, "ListPopupMenuGetInformation", "&Get Information...",
        nullptr, [this] { previewPage_->PreviewAlexaBitBtnClick(); }},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::ListPopupMenuEditSelectedWebSite, "ListPopupMenuEditSelectedWebSite",
        "&Edit Selected Web Site...", "F3", nullptr},
       {&A::ListPopupMenuSendEmailMessage, "ListPopupMenuSendEmailMessage",
        "&Send Email Message...", "F4", nullptr},
       {&A::ListPopupMenuEditReciprocalLink, "ListPopupMenuEditReciprocalLink",
        "Edit Reciprocal &Link...", "F5", nullptr},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::ListPopupMenuRemoveSelectedWebSites, "ListPopupMenuRemoveSelectedWebSites",
        "&Remove Selected Web Sites...", nullptr, nullptr},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::ListPopupMenuURL, "ListPopupMenuURL", "URL:", nullptr, nullptr},
       {&A::ListPopupMenuLinkText, "ListPopupMenuLinkText", "Link Text:", nullptr, nullptr},
       {&A::ListPopupMenuStatus, "ListPopupMenuStatus", "Status:", nullptr, nullptr},
       {&A::ListPopupMenuCategory, "ListPopupMenuCategory", "Category:", nullptr, nullptr},
       {&A::ListPopupMenuSubCategory, "ListPopupMenuSubCategory", "Sub Category:", nullptr,
        nullptr}});
  gridPanel_->SetRowPopupMenu(listPopup);

  auto* copyPaste = new QMenu(this);
  copyPaste->setObjectName("CopyPastePopupMenu");
  // Select All calls the edit helper directly, without the grid test of the Edit menu, because
  // this menu is attached to edit fields.
  build.Items(
      copyPaste,
      {{&A::CopyPastePopupMenuCut, "CopyPastePopupMenuCut", "Cu&t", "Ctrl+X", ui::EditCut},
       {&A::CopyPastePopupMenuCopy, "CopyPastePopupMenuCopy", "&Copy", "Ctrl+C", ui::EditCopy},
       {&A::CopyPastePopupMenuPaste, "CopyPastePopupMenuPaste", "&Paste", "Ctrl+V", ui::EditPaste},
       {nullptr, nullptr, nullptr, nullptr, nullptr},
       {&A::CopyPastePopupMenuSelectAll, "CopyPastePopupMenuSelectAll", "Select &All", "Ctrl+A",
        ui::EditSelectAll}});
  // The record editors share the copy-and-paste popup menu.
  recordEditor_->AttachCopyPasteMenu(copyPaste);
  // The mail page gets the same menu object as the record editor, so a change to its items shows
  // in both.
  mailPage_->AttachCopyPasteMenu(copyPaste);
}

// Run this after CreatePopupMenus, which fills the slots read here, and only once: a second call
// would connect each handler again, and one click on the remove item would then start the removal
// twice.
void TMainForm::ConnectListPopupMenu() {
  const TMainFormActions& a = actions_;
  gridPanel_->AttachPopupCaptions(a.ListPopupMenuURL, a.ListPopupMenuLinkText,
                                  a.ListPopupMenuStatus, a.ListPopupMenuCategory,
                                  a.ListPopupMenuSubCategory);
  const auto onItem = [this](QAction* item, std::function<void()> handler) {
    connect(item, &QAction::triggered, this, std::move(handler));
  };
  // The address is read at the click, not when connecting, so it belongs to the row selected at
  // that moment. It is empty when there is nothing to show, and the click then does nothing.
  const auto showInPreview = [this] {
    const std::string url = gridPanel_->MGetSelectedURL();
    if (!url.empty()) previewPage_->MShowInPreviewBrowser(url);
  };
  onItem(actions_.ListPopupMenuShowWebSiteInPreviewBrowser, showInPreview);
  onItem(actions_.ListPopupMenuURL, showInPreview);
  // The browser path is read at the click as well, so a changed setting applies without connecting
  // again.
  onItem(actions_.ListPopupMenuOpenWebSiteInNewBrowserWindow, [this] {
    const std::string url = gridPanel_->MGetSelectedURL();
    if (!url.empty()) core::OpenWebAddress(url, core::WebBrowserPath);
  });
  onItem(actions_.ListPopupMenuEditSelectedWebSite, [this] { ShowPopupPage(kEditLinkPage); });
  onItem(actions_.ListPopupMenuSendEmailMessage, [this] { ShowPopupPage(kSendEmailPage); });
  onItem(actions_.ListPopupMenuEditReciprocalLink,
         [this] { ShowPopupPage(kEditReciprocalLinkPage); });
  onItem(actions_.ListPopupMenuRemoveSelectedWebSites,
         [this] { batch_->MRemoveSelectedWebSites(); });
  // From here on the items show a value of the partner, and a click leads to the field where it is
  // edited. The status is on the site page; link text, category and sub category are on the link
  // page.
  onItem(actions_.ListPopupMenuLinkText,
         [this] { ShowPopupPage(kEditLinkPage, partners::kLinksPageLinkTextField); });
  onItem(actions_.ListPopupMenuStatus,
         [this] { ShowPopupPage(kEditSitePage, partners::kStatusField); });
  onItem(actions_.ListPopupMenuCategory,
         [this] { ShowPopupPage(kEditLinkPage, partners::kLinksPageCategoryField); });
  onItem(actions_.ListPopupMenuSubCategory,
         [this] { ShowPopupPage(kEditLinkPage, partners::kLinksPageSubCategoryField); });
}

// The tab is selected first, because a field on a hidden page cannot take the keyboard focus.
// Without a field only the page changes.
void TMainForm::ShowPopupPage(TMainFormPage page, std::string_view field) {
  SelectTab(page);
  if (!field.empty()) recordEditor_->FocusFieldEditor(field);
}

// --- Commands

void TMainForm::MenuPanel1Click(QObject* sender) {
  auto* item = qobject_cast<QAction*>(sender);
  // Also keeps back() from being called on an empty name, which is not allowed.
  if (item == nullptr || item->objectName().isEmpty()) return;
  // The item's name ends in the number of its page.
  const int number = item->objectName().back().digitValue();
  // "MenuPanel4" gives 4 and so kPreviewPage + 3. digitValue() returns -1 for a character that is
  // no digit, which the test rejects along with 0. Only the last character counts, so a name
  // ending in 10 would select nothing.
  if (number >= 1) SelectTab(static_cast<TMainFormPage>(kPreviewPage + number - 1));
}

// The page values serve directly as tab indexes, so the tabs must be in the order of
// TMainFormPage.
void TMainForm::SelectTab(TMainFormPage page) { pageControl1_->setCurrentIndex(page); }

void TMainForm::MenuEditSelectAllClick() {
  // With the focus in the grid, Select All means its rows; anywhere else it goes to the edit
  // helper.
  if (gridPanel_->GridHasFocus()) {
    gridPanel_->SelectAllRows();
  } else {
    ui::EditSelectAll();
  }
}

// --- Mouse and keys

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps the event from the watched object, false lets it through. Key events are
  // settled in the first block and do not reach the base class call at the end.
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    // A key ignored by its control travels on to the parents; the form handles it once, when
    // it reaches the control that has the focus (or the form itself).
    QWidget* target = QApplication::focusWidget();
    auto* widget = qobject_cast<QWidget*>(watched);
    // Dialogs are left out by the window test. If a line edit ignores a key, its parent is offered
    // the key next, but the parent is not the focus widget and so runs no command. Without any
    // focus widget the form itself is the target.
    if (widget != nullptr && widget->window() == this && watched == (target ? target : this)) {
      auto* key = static_cast<QKeyEvent*>(event);
      bool handled = false;
      if (type == QEvent::KeyPress) handled = FormKeyDown(key);
      // A key held down can produce repeated releases marked as auto-repeat. Skipping them makes a
      // long press on Delete start the removal once, at the real release.
      if (type == QEvent::KeyRelease && !key->isAutoRepeat()) handled = FormKeyUp(key);
      if (type == QEvent::KeyPress && widget == projectsComboBox_) {
        // A key that changed the selection applies it, after the box has taken the key. Other
        // keys (the Ctrl of a shortcut, Tab) leave the open project alone: applying it again
        // would reopen its table and empty the pages that show a run's results.
        QMetaObject::invokeMethod(
            this,
            [this] {
              if (SelectedProject() != CurrentProject()) ProjectsComboBoxClick();
            },
            Qt::QueuedConnection);
      }
      // The command may have moved the focus (a message box, a progress window disabling the
      // form) onto a parent the key travels to next, where it would act a second time.
      if (handled) {
        // Both steps are needed: Qt offers a key event to the parent widget unless it was consumed
        // and is also marked as accepted.
        key->accept();
        return true;
      }
    }
    // The control still gets keys that ran no command, so typing works as usual.
    return false;
  }
  if (type == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && watched == topBar_.ProjectImage) {
      OpenMakerWebLink("/?tuvaromainwindow");
      return true;
    }
    // Compares the exact object, so a right click on a child control does not match here and keeps
    // its own behaviour.
    if ((watched == this || watched == gridPanel_ || watched == panel2_) &&
        mouse->button() == Qt::RightButton) {
      // popup() returns at once and expects screen coordinates, hence the global position.
      mainPopupMenu_->popup(mouse->globalPosition().toPoint());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// Runs the commands bound to a key release and returns true if the key was one of them, which
// makes eventFilter swallow it.
bool TMainForm::FormKeyUp(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
    // Outside the grid these keys belong to the edit fields; without this test, deleting a
    // character would remove the selected web sites.
    if (!gridPanel_->GridHasFocus()) return false;
    batch_->MRemoveSelectedWebSites();
  } else if (key == Qt::Key_F1 && (event->modifiers() & Qt::ShiftModifier)) {
    SelectTab(kPreviewPage);
  } else if (key >= Qt::Key_F2 && key <= Qt::Key_F9) {
    // Relies on consecutive values in both enumerations: F2 gives kEditSitePage, F5 gives
    // kEditSitePage + 3 and F9 gives kEditSitePage + 7.
    SelectTab(static_cast<TMainFormPage>(kEditSitePage + key - Qt::Key_F2));
  } else if (key == Qt::Key_F10) {
    // The first F10 only opens the mail page; pressed again there, it sends the message.
    if (pageControl1_->currentIndex() == kSendEmailPage) {
      mailPage_->MSendEmailMessage();
    } else {
      SelectTab(kSendEmailPage);
    }
  } else {
    return false;
  }
  return true;
}

// Handles the user's hot key for another program, on the press and not on the release. An empty
// path means that none is set, and the key goes on to its control.
bool TMainForm::FormKeyDown(QKeyEvent* event) {
  if (core::AnotherAppPath.empty() ||
      !IsProgramHotKey(core::AnotherAppHotKey, core::AnotherAppModifiers,
                       event->keyCombination())) {
    return false;
  }
  // A missing file or a directory leads to the message instead. A started program runs detached
  // and keeps running after this one ends.
  if (std::filesystem::is_regular_file(core::AnotherAppPath)) {
    // Started by its path with no arguments, never through a shell.
    QProcess::startDetached(core::ToQString(core::AnotherAppPath), {});
  } else {
    core::ShowMessageBox(
        this, core::ReplaceText(kHotKeyProgramMissingMessage, "%0", core::AnotherAppPath, false),
        'i');
  }
  // The key counts as handled even if the program was not found, so it does not also act in the
  // focused control.
  return true;
}

}  // namespace tuvaro::ui
