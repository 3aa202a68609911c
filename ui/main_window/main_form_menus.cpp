#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <filesystem>

#include "core/base/constants.h"
#include "core/base/message_box.h"
#include "core/options/options.h"
#include "core/project/folder_utilities.h"
#include "core/qt/edit_utilities.h"
#include "core/qt/help.h"
#include "core/qt/qt_text.h"
#include "core/qt/shell_utilities.h"
#include "core/text/text_utilities.h"
#include "ui/main_window/main_form.h"
#include "ui/support/hot_key.h"
#include "ui/support/web_links.h"

namespace tuvaro::ui {
namespace {

constexpr std::string_view kHotKeyProgramMissingMessage =
    "The application \"%0\" could not be found.";

// The record editors that share the copy-and-paste popup menu.
constexpr const char* kCopyPasteEditors[] = {"URLEdit",
                                             "RelevanceSpinEdit",
                                             "NotesMemo",
                                             "LinkTextEdit",
                                             "URLToLinkPartnerEdit",
                                             "DescriptionMemo",
                                             "PictureURLEdit",
                                             "RecipientNameComboBox",
                                             "RecipientEmailComboBox",
                                             "HistorydxDBBlobEdit",
                                             "SubjectEdit",
                                             "MessageRichEdit",
                                             "ReciprocalLinkEdit"};

struct TWebLinkButton {
  const char* Name;
  const char* PathAndQuery;
};
constexpr TWebLinkButton kWebLinkButtons[] = {
    {"SupportBitBtn", "/support.htm?tuvaroHelpPanel"},
    {"SubscribeBitBtn", "/subscribe.htm?tuvaroHelpPanel"},
    {"ZFXBitBtn", "/zfx/index.htm?tuvaroHelpPanel"},
    {"SuggestBitBtn", "/suggest.htm?tuvaroHelpPanel"},
    {"LinkPagesTemplateServiceBitBtn", "/tuvaro/template-service.htm"},
    {"ShowLinkDirectoryExamplesBitBtn", "/link-page-samples.htm?tuvaro"},
};

struct THelpTopicButton {
  const char* Name;
  const char* Topic;
};
constexpr THelpTopicButton kHelpTopicButtons[] = {
    {"HowToImproveTheQualityBitBtn", "HowdoIimprovethequalityo"},
    {"HowToEditTheTemplatesBitBtn", "Whatarelinkpagetemplates"},
    {"HowToCreateOwnLinkPageTemplatesBitBtn", "Howtoeditthelinkdirectorytempl"},
};

}  // namespace

QMenu* TMainForm::AddMenu(QMenu* parent, const char* name, const char* caption) {
  QMenu* menu = parent != nullptr ? parent->addMenu(caption) : menuBar()->addMenu(caption);
  menu->setObjectName(name);
  return menu;
}

void TMainForm::AddMenuItems(QMenu* menu, std::initializer_list<TMenuItemSpec> items) {
  for (const TMenuItemSpec& item : items) {
    if (item.Name == nullptr) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(QString::fromUtf8(item.Caption));
    action->setObjectName(item.Name);
    if (item.ShortCut != nullptr) action->setShortcut(QKeySequence(item.ShortCut));
    if (item.Handler != nullptr) {
      connect(action, &QAction::triggered, this,
              [this, handler = item.Handler] { (this->*handler)(); });
    }
  }
}

void TMainForm::CreateMenus() {
  menuBar()->setObjectName("MainMenu1");
  AddMenuItems(AddMenu(nullptr, "MenuFile", "&File"),
               {{"MenuFileExit", "E&xit", "Ctrl+Q", &TMainForm::MenuFileExitClick}});
  AddMenuItems(AddMenu(nullptr, "MenuEdit", "&Edit"),
               {{"MenuEditUndo", "&Undo", "Ctrl+Z", &TMainForm::EditUndoClick},
                {nullptr, nullptr, nullptr, nullptr},
                {"MenuEditCut", "Cu&t", "Ctrl+X", &TMainForm::EditCutClick},
                {"MenuEditCopy", "&Copy", "Ctrl+C", &TMainForm::EditCopyClick},
                {"MenuEditPaste", "&Paste", "Ctrl+V", &TMainForm::EditPasteClick},
                {"MenuEditSelectAll", "Select &All", "Ctrl+A", &TMainForm::MenuEditSelectAllClick},
                {nullptr, nullptr, nullptr, nullptr},
                {"MenuEditOptions", "&Options...", nullptr, nullptr}});
  AddMenuItems(
      AddMenu(nullptr, "MenuProject", "&Project"),
      {{"MenuProjectAddNewProject", "&Add New Project...", nullptr, &TMainForm::MAddNewProject},
       {"MenuProjectDuplicateCurrentProject", "&Duplicate Current Project...", nullptr,
        &TMainForm::MDuplicateProject},
       {"MenuProjectEditCurrentProject", "&Edit Current Project...", "Ctrl+R",
        &TMainForm::MEditProject},
       {"MenuProjectRemoveCurrentProject", "&Remove Current Project", nullptr,
        &TMainForm::MRemoveProject}});
  QMenu* list = AddMenu(nullptr, "MenuList", "&List");
  AddMenuItems(
      list, {{"MenuListFindSitesByCompetitors", "Find Sites By &Competitors...", "Ctrl+L", nullptr},
             {"MenuListFindMoreLinkPartners", "&Find More Link Partners...", nullptr, nullptr},
             {"MenuListAddNewWebSite", "&Add New Web Site...", "Ctrl+N", nullptr},
             {"MenuListSearchLinkPartners", "&Search Link Partners...", "Ctrl+F", nullptr},
             {nullptr, nullptr, nullptr, nullptr},
             {"MenuListChangeWebPages", "C&hange Selected Web Pages...", nullptr, nullptr},
             {"MenuListRemoveSelectedWebPages", "&Remove Selected Web Pages...", nullptr, nullptr},
             {"MenuListRemoveASetOfWebPages", "Re&move A Set Of Web Pages...", nullptr, nullptr},
             {"MenuListRemoveAllWebPagesFromTheList", "Remo&ve All Web Pages From The List...",
              nullptr, nullptr},
             {nullptr, nullptr, nullptr, nullptr}});
  QMenu* exportList = AddMenu(list, "MenuListExportList", "E&xport List");
  AddMenuItems(exportList, {{"MenuExportAsHTML", "Export As &HTML...", nullptr, nullptr},
                            {"MenuExportAsMicrosoftExcelFile",
                             "Export As &Microsoft® Excel® Sheet...", nullptr, nullptr},
                            {"MenuExportAsText", "Export As &Text...", nullptr, nullptr},
                            {"MenuExportAsXML", "Export As &XML...", nullptr, nullptr}});
  ComponentActionIn(exportList, "MenuExportAsXML")->setVisible(false);
  QMenu* panel = AddMenu(nullptr, "MenuPanel", "P&anel");
  AddMenuItems(panel, {{"MenuPanel1", "&Preview", "Ctrl+F1", nullptr},
                       {"MenuPanel2", "&Edit Site", "F2", nullptr},
                       {"MenuPanel3", "Edit &Link", "F3", nullptr},
                       {"MenuPanel4", "&Send Email Message", "F4", nullptr},
                       {"MenuPanel5", "Edit &Reciprocal Link", "F5", nullptr},
                       {"MenuPanel6", "&Create Link Pages", "F6", nullptr},
                       {"MenuPanel7", "Chec&k Links", "F7", nullptr},
                       {"MenuPanel8", "Se&ttings", "F8", nullptr},
                       {"MenuPanel9", "&Help", "F9", nullptr}});
  for (QAction* action : panel->actions()) {
    connect(action, &QAction::triggered, this, [this, action] { MenuPanel1Click(action); });
  }
  AddMenuItems(
      AddMenu(nullptr, "MenuTools", "&Tools"),
      {{"MenuToolsEditCategories", "&Edit Categories...", "Ctrl+T", &TMainForm::ShowEditCategories},
       {"MenuToolsProjectStatistics", "&Project Statistics...", "Ctrl+S", nullptr},
       {"MenuToolsGetWebSiteInformation", "&Get Web Site Information...", "Ctrl+W", nullptr},
       {"MenuToolsCheckDatabaseIntegrity", "&Check Database Integrity...", nullptr, nullptr},
       {nullptr, nullptr, nullptr, nullptr},
       {"MenuToolsImportExistingLinksPage", "&Import Existing Links Page...", nullptr, nullptr},
       {"MenuToolsImportZeusDirectory", "Import &Zeus Directory...", nullptr, nullptr},
       {"MenuToolsExportManager", "E&xport Manager...", nullptr, nullptr}});
  AddMenuItems(AddMenu(nullptr, "MenuWindows", "&Windows"),
               {{"MenuWindowsStack", "&Stack", nullptr, &TMainForm::MenuWindowsStackClick},
                {nullptr, nullptr, nullptr, nullptr}});
  AddMenuItems(
      AddMenu(nullptr, "MenuHelp", "&?"),
      {{"MenuHelpHelpTopics", "&Help Topics", "F1", &TMainForm::MenuHelpHelpTopicsClick},
       {"MenuHelpBeginnersGuide", "Beginner's Guide...", nullptr, &TMainForm::ShowBeginnersGuide},
       {nullptr, nullptr, nullptr, nullptr},
       {"MenuHelpVisitOnlineSupport", "&Visit Online Support...", nullptr,
        &TMainForm::MenuHelpVisitOnlineSupportClick},
       {"MenuHelpCheckOnlineForLatestVersion", "&Check Online For Latest Version...", nullptr,
        nullptr},
       {"MenuHelpSuggestNewFeatureOnline", "&Suggest New Feature Online...", nullptr,
        &TMainForm::MenuHelpSuggestNewFeatureOnlineClick},
       {"MenuHelpSubscribeToOurNewsletter", "&Free Search Engine Facts Newsletter...", nullptr,
        &TMainForm::MenuHelpSubscribeToOurNewsletterClick},
       {"MenuHelpLinkToUs", "&Link To Us (And Earn Money)...", nullptr,
        &TMainForm::MenuHelpLinkToUsClick},
       {nullptr, nullptr, nullptr, nullptr},
       {"MenuHelpAbout", "&About TUVARO...", nullptr, &TMainForm::MShowAbout}});
}

QAction* TMainForm::ComponentActionIn(QMenu* menu, const char* name) {
  return menu->findChild<QAction*>(name);
}

void TMainForm::CreatePopupMenus() {
  mainPopupMenu_ = new QMenu(this);
  mainPopupMenu_->setObjectName("MainPopupMenu");
  AddMenuItems(
      mainPopupMenu_,
      {{"PopupMenuEditProject", "&Edit Project...", "Ctrl+R", &TMainForm::MEditProject},
       {nullptr, nullptr, nullptr, nullptr},
       {"PopupMenuFindSitesByCompetitors", "&Find Sites By Competitors...", "Ctrl+L", nullptr},
       {"PopupMenuFindMoreLinkPartners", "Find &More Link Partners...", nullptr, nullptr},
       {"PopupMenuAddNewWebSite", "&Add New Web Site...", "Ctrl+N", nullptr},
       {"PopupMenuSearchLinkPartners", "&Search Link Partners...", "Ctrl+F", nullptr},
       {nullptr, nullptr, nullptr, nullptr},
       {"PopupMenuCreateLinkPages", "&Create Link Pages...", "F6",
        &TMainForm::PopupMenuCreateLinkPagesClick},
       {"PopupMenuCheckLinks", "Check &Links...", "F7", &TMainForm::PopupMenuCheckLinksClick},
       {"PopupMenuSettings", "Se&ttings...", "F8", &TMainForm::PopupMenuSettingsClick}});

  auto* listPopup = new QMenu(this);
  listPopup->setObjectName("ListPopupMenu");
  AddMenuItems(
      listPopup,
      {{"ListPopupMenuShowWebSiteInPreviewBrowser", "Show Web Site In &Preview Browser", nullptr,
        nullptr},
       {"ListPopupMenuOpenWebSiteInNewBrowserWindow", "&Open Web Site In New Browser Window",
        nullptr, nullptr},
       {"ListPopupMenuGetInformation", "&Get Information...", nullptr,
        &TMainForm::PreviewAlexaBitBtnClick},
       {nullptr, nullptr, nullptr, nullptr},
       {"ListPopupMenuEditSelectedWebSite", "&Edit Selected Web Site...", "F3", nullptr},
       {"ListPopupMenuSendEmailMessage", "&Send Email Message...", "F4", nullptr},
       {"ListPopupMenuEditReciprocalLink", "Edit Reciprocal &Link...", "F5", nullptr},
       {nullptr, nullptr, nullptr, nullptr},
       {"ListPopupMenuRemoveSelectedWebSites", "&Remove Selected Web Sites...", nullptr, nullptr},
       {nullptr, nullptr, nullptr, nullptr},
       {"ListPopupMenuURL", "URL:", nullptr, nullptr},
       {"ListPopupMenuLinkText", "Link Text:", nullptr, nullptr},
       {"ListPopupMenuStatus", "Status:", nullptr, nullptr},
       {"ListPopupMenuCategory", "Category:", nullptr, nullptr},
       {"ListPopupMenuSubCategory", "Sub Category:", nullptr, nullptr}});
  listGrid_->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(listGrid_, &QWidget::customContextMenuRequested, this, [this, listPopup](QPoint at) {
    listPopup->popup(listGrid_->viewport()->mapToGlobal(at));
  });

  auto* copyPaste = new QMenu(this);
  copyPaste->setObjectName("CopyPastePopupMenu");
  AddMenuItems(
      copyPaste,
      {{"CopyPastePopupMenuCut", "Cu&t", "Ctrl+X", &TMainForm::EditCutClick},
       {"CopyPastePopupMenuCopy", "&Copy", "Ctrl+C", &TMainForm::EditCopyClick},
       {"CopyPastePopupMenuPaste", "&Paste", "Ctrl+V", &TMainForm::EditPasteClick},
       {nullptr, nullptr, nullptr, nullptr},
       {"CopyPastePopupMenuSelectAll", "Select &All", "Ctrl+A", &TMainForm::EditSelectAllClick}});
  for (const char* name : kCopyPasteEditors) {
    auto* editor = pageControl1_->findChild<QWidget*>(name);
    editor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(editor, &QWidget::customContextMenuRequested, this, [editor, copyPaste](QPoint at) {
      editor->setFocus();
      copyPaste->popup(editor->mapToGlobal(at));
    });
  }
}

void TMainForm::ConnectHelpButtons() {
  for (const TWebLinkButton& button : kWebLinkButtons) {
    connect(ComponentAs<QPushButton>(button.Name), &QPushButton::clicked, this,
            [this, path = button.PathAndQuery] { OpenWebLink(path); });
  }
  for (const THelpTopicButton& button : kHelpTopicButtons) {
    connect(ComponentAs<QPushButton>(button.Name), &QPushButton::clicked, this,
            [topic = button.Topic] { core::ShowHelpTopic(topic); });
  }
  connect(ComponentAs<QPushButton>("BeginnersGuideBitBtn"), &QPushButton::clicked, this,
          [this] { ShowBeginnersGuide(); });
  // The form sees every key of its controls first, and the mouse presses of its logo and panels.
  qApp->installEventFilter(this);
}

// --- Commands

void TMainForm::MenuPanel1Click(QObject* sender) {
  auto* item = qobject_cast<QAction*>(sender);
  if (item == nullptr || item->objectName().isEmpty()) return;
  // The item's name ends in the number of its page.
  const int number = item->objectName().back().digitValue();
  if (number >= 1) SelectTab(static_cast<TMainFormPage>(kPreviewPage + number - 1));
}

void TMainForm::SelectTab(TMainFormPage page) { pageControl1_->setCurrentIndex(page); }

void TMainForm::PopupMenuCreateLinkPagesClick() { SelectTab(kCreateLinkPagesPage); }
void TMainForm::PopupMenuCheckLinksClick() { SelectTab(kCheckLinksPage); }
void TMainForm::PopupMenuSettingsClick() { SelectTab(kSettingsPage); }

void TMainForm::EditUndoClick() { core::EditUndo(); }
void TMainForm::EditCutClick() { core::EditCut(); }
void TMainForm::EditCopyClick() { core::EditCopy(); }
void TMainForm::EditPasteClick() { core::EditPaste(); }
void TMainForm::EditSelectAllClick() { core::EditSelectAll(); }

void TMainForm::MenuEditSelectAllClick() {
  if (listGrid_->hasFocus()) {
    listGrid_->selectAll();
  } else {
    core::EditSelectAll();
  }
}

void TMainForm::MenuHelpHelpTopicsClick() { core::ShowHelpContents(); }
void TMainForm::MenuHelpVisitOnlineSupportClick() { OpenWebLink("/support.htm?tuvaro"); }
void TMainForm::MenuHelpSuggestNewFeatureOnlineClick() { OpenWebLink("/suggest.htm?tuvaro"); }
void TMainForm::MenuHelpSubscribeToOurNewsletterClick() {
  OpenWebLink("/subscribe.htm?tuvaroMenu");
}
void TMainForm::MenuHelpLinkToUsClick() { OpenWebLink("/affiliates.htm?tuvaroMenu"); }

void TMainForm::OpenWebLink(std::string_view pathAndQuery) {
  core::OpenURL(std::string(core::kMakerSiteURL) + std::string(pathAndQuery), core::WebBrowserPath);
}

void TMainForm::ShowBeginnersGuide() {
  const std::string reader = core::GetAssociatedProgram(".pdf");
  const std::string guide = core::GetAppFolder() + "Beginner's Guide.pdf";
  if (!reader.empty() && std::filesystem::exists(reader) && std::filesystem::exists(guide)) {
    core::ShellOpenWith(reader, guide);
  } else {
    core::ShowHelpTopic("Step_by_StepGuide");
  }
}

// --- Mouse and keys

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    // A key ignored by its control travels on to the parents; the form handles it once, when
    // it reaches the control that has the focus (or the form itself).
    QWidget* target = QApplication::focusWidget();
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget != nullptr && widget->window() == this && watched == (target ? target : this)) {
      auto* key = static_cast<QKeyEvent*>(event);
      if (type == QEvent::KeyPress) FormKeyDown(key);
      if (type == QEvent::KeyRelease && !key->isAutoRepeat()) FormKeyUp(key);
      if (type == QEvent::KeyPress && watched == widget && widget == previewEdit_)
        return PreviewEditKeyPress(key);
      if (type == QEvent::KeyPress && widget == projectsComboBox_) {
        // Any key re-applies the selection, after the box has taken the key.
        QMetaObject::invokeMethod(
            this, [this] { ProjectsComboBoxClick(); }, Qt::QueuedConnection);
      }
    }
    return false;
  }
  if (type == QEvent::MouseButtonPress) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && watched == Component("ProjectImage")) {
      OpenWebLink("/?tuvaromainwindow");
      return true;
    }
    if (mouse->button() == Qt::LeftButton && watched == previewPaintBox_) {
      OpenWebLink("/?tuvarobrowser");
      return true;
    }
    if ((watched == this || watched == panel1_ || watched == panel2_) &&
        mouse->button() == Qt::RightButton) {
      mainPopupMenu_->popup(mouse->globalPosition().toPoint());
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::FormKeyUp(QKeyEvent* event) {
  const int key = event->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) {
    if (listGrid_->hasFocus()) MRemoveSelectedWebSites();
  } else if (key == Qt::Key_F1 && (event->modifiers() & Qt::ShiftModifier)) {
    SelectTab(kPreviewPage);
  } else if (key >= Qt::Key_F2 && key <= Qt::Key_F9) {
    SelectTab(static_cast<TMainFormPage>(kEditSitePage + key - Qt::Key_F2));
  } else if (key == Qt::Key_F10) {
    if (pageControl1_->currentIndex() == kSendEmailPage) {
      MSendEmailMessage();
    } else {
      SelectTab(kSendEmailPage);
    }
  }
}

void TMainForm::FormKeyDown(QKeyEvent* event) {
  if (core::AnotherAppPath.empty() ||
      !IsProgramHotKey(core::AnotherAppHotKey, core::AnotherAppModifiers,
                       event->keyCombination())) {
    return;
  }
  if (std::filesystem::is_regular_file(core::AnotherAppPath)) {
    // Started by its path with no arguments, never through a shell.
    QProcess::startDetached(core::ToQString(core::AnotherAppPath), {});
  } else {
    core::ShowMessageBox(
        this, core::ReplaceText(kHotKeyProgramMissingMessage, "%0", core::AnotherAppPath, false),
        'i');
  }
}

}  // namespace tuvaro::ui
