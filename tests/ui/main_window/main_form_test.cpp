#include "ui/main_window/main_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/assertion.h"
#include "core/base/constants.h"
#include "core/options/hot_key_modifiers.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "core/project/project_file.h"
#include "core/qt/main_form_registry.h"
#include "core/qt/window_utilities.h"
#include "dataset/session_fixture.h"
#include "dataset/vdb_database.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "engine/storage/file_size_limit.h"
#include "partners/my_database_utilities.h"
#include "partners/partner_list_filters.h"
#include "platform/exception_log.h"
#include "platform/file_io.h"
#include "platform/user_data_folder.h"
#include "support/fake_web.h"
#include "support/message_box_recorder.h"
#include "support/password_proxy.h"
#include "support/qt_application.h"
#include "support/read_only_folder.h"
#include "support/recording_browser.h"
#include "support/temporary_folder.h"
#include "support/web_engine_sanitizer_options.h"
#include "support/worker_fixtures.h"
#include "ui/dialogs/projects/first_start_wizard_form.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/session.h"
#include "ui/main_window/shell_widgets.h"
#include "ui/mnemonic_checks.h"
#include "ui/modal_answer.h"
#include "ui/partners/partner_grid_layout.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/support/plain_text_labels.h"
#include "ui/support/web_links.h"

namespace tuvaro::ui {
namespace {

TEST_F(MainFormTest, RegistersItselfWithItsMinimumSize) {
  form_ = std::make_unique<TMainForm>();
  EXPECT_EQ(core::MainForm, form_.get());
  EXPECT_EQ(form_->minimumSize(), QSize(core::kMainFormMinimumWidth, 492));
  // Before it has registered itself, the main window is found by its class.
  core::MainForm = nullptr;
  EXPECT_EQ(core::GetMainForm(), form_.get());
  core::MainForm = form_.get();
  form_.reset();
  EXPECT_EQ(core::MainForm, nullptr);
  EXPECT_EQ(core::GetMainForm(), nullptr);
}

// --- Start-up, project selection and shutdown

TEST_F(MainFormTest, StartUpSelectsTheLastProjectInNameOrderAndOpensItsTable) {
  SeedProjects({"beta", "Gamma", "Alpha"});
  SeedPartners("Gamma", {"http://www.partner-a.test/", "http://www.partner-b.test/"});
  SeedOptions("LastSelectedProjectName=Gamma\r\n");
  WriteMainFormTestFile(DataFile("TUVAROERRORLOG.txt"), "old entries");

  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(Start());
  // The splash stays its 1500 ms and is gone when start-up ends.
  EXPECT_GE(clock.elapsed(), 1500);
  for (QWidget* window : QApplication::topLevelWidgets()) {
    EXPECT_FALSE(window->isVisible() && window->windowTitle().startsWith("About TUVARO"));
  }
  auto* projects = Find<QComboBox>("ProjectsComboBox");
  ASSERT_EQ(projects->count(), 3);
  // Without regard to case: a capital A before a small b.
  EXPECT_EQ(projects->itemText(0), "Alpha");
  EXPECT_EQ(projects->itemText(1), "beta");
  EXPECT_EQ(projects->itemText(2), "Gamma");
  EXPECT_EQ(projects->currentText(), "Gamma");
  ASSERT_NE(form_->CurrentProject(), nullptr);
  EXPECT_EQ(form_->CurrentProject()->Name, "Gamma");
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(form_->Partners().ListQuery()->DatabaseName(), "DB-GammaDAT");
  EXPECT_TRUE(form_->Partners().ListQuery()->RequestLive());
  EXPECT_EQ(Grid()->model()->rowCount(), 2);
  EXPECT_EQ(form_->windowTitle().toStdString(), MainFormCaption());
  EXPECT_TRUE(form_->windowTitle().startsWith("TUVARO - "));
  EXPECT_TRUE(form_->isVisible());
  EXPECT_TRUE(Find<QTimer>("CheckForUpdatesTimer")->isActive());
  EXPECT_TRUE(Find<QTimer>("HintTimer")->isActive());
  // The last run's log is kept beside the new one, so that a crash can still be reported.
  EXPECT_FALSE(std::filesystem::exists(DataFile("TUVAROERRORLOG.txt")));
  EXPECT_EQ(platform::ReadWholeFile(DataFile("TUVAROERRORLOG.previous.txt")), "old entries");

  // Choosing another project makes its table, which did not exist yet.
  projects->setCurrentIndex(0);
  form_->ProjectsComboBoxClick();
  EXPECT_EQ(form_->CurrentProject()->Name, "Alpha");
  EXPECT_TRUE(std::filesystem::exists(DataFile("DB-Alpha.DAT")));
  EXPECT_EQ(Grid()->model()->rowCount(), 0);
}

TEST_F(MainFormTest, StartUpWithoutAProjectLeftInTheWizardEndsTheProgramWithCodeZero) {
  AnswerWindow<TFirstStartWizardForm>(
      [](TFirstStartWizardForm* wizard) { wizard->ExitButton->click(); });
  EXPECT_FALSE(Start());
  EXPECT_TRUE(form_->ProgramEnded());
  EXPECT_EQ(form_->ExitCode(), 0);
  // The projects were saved (none), the options not.
  EXPECT_TRUE(std::filesystem::exists(DataFile("Profiles.txt")));
  EXPECT_FALSE(std::filesystem::exists(DataFile("Options.ini")));
  // The end asked for before any event loop ran leaves the next loop (a dialog's) alone.
  QEventLoop loop;
  QTimer::singleShot(10, &loop, [&loop] { loop.exit(7); });
  EXPECT_EQ(loop.exec(), 7);
}

// The window manager offers a close button even where the wizard shows none; closing it is Exit,
// on any page, so the start-up never waits for a wizard that is gone.
TEST_F(MainFormTest, TheWizardClosedByTheWindowManagerEndsTheProgramAsExitDoes) {
  for (const int page : {0, 1}) {
    SCOPED_TRACE(page);
    std::filesystem::remove(DataFile("Profiles.txt"));
    AnswerWindow<TFirstStartWizardForm>([page](TFirstStartWizardForm* wizard) {
      for (int next = 0; next < page; ++next) wizard->NextButton->click();
      QCloseEvent close;  // what the window manager's close button delivers
      QApplication::sendEvent(wizard, &close);
    });
    EXPECT_FALSE(Start());
    EXPECT_TRUE(form_->ProgramEnded());
    EXPECT_EQ(form_->ExitCode(), 0);
    EXPECT_TRUE(std::filesystem::exists(DataFile("Profiles.txt")));
    form_.reset();
  }
}

TEST_F(MainFormTest, ATableHeldElsewhereIsReportedWithTheEnginesMessage) {
  SeedProjects({"Alpha"});
  SeedPartners("Alpha", {"http://www.partner-a.test/"});
  dataset::TVDBDatabase database;
  dataset::TVDBTable holder;
  dataset::TVDBQuery query;
  ASSERT_TRUE(
      partners::ConnectProjectDatabase(&database, &holder, &query, DataFile("DB-Alpha.DAT")));
  holder.Open();

  ASSERT_TRUE(Start());
  ASSERT_FALSE(boxes_.Boxes().empty());
  EXPECT_NE(boxes_.Boxes().front().text, "");
  EXPECT_EQ(boxes_.Boxes().front().icon, platform::MessageBoxIcon::Exclamation);
  EXPECT_FALSE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(Grid()->model()->rowCount(), 0);
  holder.Close();
}

TEST_F(MainFormTest, ClosingWritesTheProjectsAndTheWindowOptions) {
  SeedProjects({"Alpha", "Beta"});
  ASSERT_TRUE(Start());
  Find<QComboBox>("ProjectsComboBox")->setCurrentIndex(1);
  form_->ProjectsComboBoxClick();
  std::filesystem::remove(DataFile("Profiles.txt"));

  EXPECT_TRUE(form_->close());
  EXPECT_TRUE(form_->Session().Closing());
  EXPECT_NE(ReadMainFormTestFile(DataFile("Profiles.txt")).find("Beta"), std::string::npos);
  const std::string options = ReadMainFormTestFile(DataFile("Options.ini"));
  EXPECT_NE(options.find("LastSelectedProjectName=Beta"), std::string::npos);
  EXPECT_NE(options.find("MainWindowSplitterTop="), std::string::npos);
}

// A window left maximized comes back maximized, over its normal place, and a size the user gave
// the normal window before maximizing it is kept for the next restore.
TEST_F(MainFormTest, AMaximizedWindowComesBackMaximizedAndKeepsItsNormalSize) {
  SeedProjects({"Alpha"});
  SeedOptions(
      "MainWindowX=40\r\nMainWindowY=30\r\nMainWindowW=900\r\nMainWindowH=600\r\n"
      "MainWindowState=Maximized\r\n");
  ASSERT_TRUE(Start());
  EXPECT_TRUE(form_->isMaximized());
  EXPECT_TRUE(form_->close());
  std::string options = ReadMainFormTestFile(DataFile("Options.ini"));
  EXPECT_NE(options.find("MainWindowState=Maximized"), std::string::npos) << options;
  EXPECT_NE(options.find("MainWindowW=900\r\n"), std::string::npos) << options;

  ASSERT_TRUE(Start());
  ASSERT_TRUE(form_->isMaximized());
  form_->showNormal();
  // Above the least height, which grows with a second row of page tabs in a narrow window.
  form_->resize(790, 560);
  form_->showMaximized();
  EXPECT_TRUE(form_->close());
  options = ReadMainFormTestFile(DataFile("Options.ini"));
  EXPECT_NE(options.find("MainWindowState=Maximized"), std::string::npos) << options;
  EXPECT_NE(options.find("MainWindowW=790\r\n"), std::string::npos) << options;
  EXPECT_NE(options.find("MainWindowH=560\r\n"), std::string::npos) << options;
}

TEST_F(MainFormTest, ClosingIsRefusedWhileASearchOrALinkCheckRuns) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  const struct {
    bool search;
    bool linkCheck;
    const char* message;
  } cases[] = {
      {true, false,
       "You must cancel finding new link partners first before you can quit the application."},
      {false, true, "You must stop checking links first before you can quit the application."},
      {true, true,
       "You must cancel finding new link partners first before you can quit the application."},
  };
  for (const auto& busy : cases) {
    form_->Session().SetSearchRunning(busy.search);
    form_->Session().SetLinkCheckRunning(busy.linkCheck);
    const std::size_t shown = boxes_.Boxes().size();
    // File, Exit after the refusal does nothing more either.
    form_->MenuFileExitClick();
    EXPECT_TRUE(form_->isVisible());
    ASSERT_EQ(boxes_.Boxes().size(), shown + 1);
    EXPECT_EQ(boxes_.Boxes().back().text, busy.message);
    EXPECT_EQ(boxes_.Boxes().back().icon, platform::MessageBoxIcon::Information);
    EXPECT_FALSE(form_->Session().Closing());
    EXPECT_FALSE(std::filesystem::exists(DataFile("Options.ini")));
  }
}

TEST_F(MainFormTest, AProjectFileThatCannotBeSavedIsReportedAndTheOptionsAreStillSaved) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  // A folder in the place of the project file: the save cannot replace it.
  std::filesystem::remove(DataFile("Profiles.txt"));
  std::filesystem::create_directory(DataFile("Profiles.txt"));

  EXPECT_TRUE(form_->close());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes().front().icon, platform::MessageBoxIcon::Exclamation);
  EXPECT_NE(ReadMainFormTestFile(DataFile("Options.ini")).find("LastSelectedProjectName=Alpha"),
            std::string::npos);
}

// A data folder that cannot be written is told once at start, before the user changes anything;
// the program still shows the projects.
TEST_F(MainFormTest, AReadOnlyDataFolderIsToldOnceAtStart) {
  SeedProjects({"Alpha"});
  SeedPartners("Alpha", {"http://www.a.test/"});
  // Seeded before, as the folder cannot take them afterwards.
  SeedOptions(kNoUpdateCheckLine);
  const testing::ReadOnlyFolder readOnly(folder_.Path());
  if (!readOnly.Held())
    GTEST_SKIP() << "no read-only mount could be made here (needs CAP_SYS_ADMIN)";
  std::vector<std::string> logged;
  platform::SetExceptionLogHook(
      [&logged](const std::exception& failure) { logged.push_back(failure.what()); });
  const bool started = Start();
  platform::SetExceptionLogHook({});
  ASSERT_TRUE(started);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  const std::string& text = boxes_.Boxes().front().text;
  // The failure is in the exception log as well.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), text), 1) << text;
  EXPECT_TRUE(text.starts_with("Your data folder \"" + folder_.Path())) << text;
  EXPECT_NE(text.find("\" cannot be written (Read-only file system)"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("changes you make will not be kept.")) << text;
  EXPECT_EQ(Grid()->model()->rowCount(), 1);
}

// A disk with no room at exit: the window still closes, and one message names what could not be
// saved (the projects and the options) with the reason, each once, after every save was tried.
TEST_F(MainFormTest, AFullDiskAtExitIsToldOnceNamingWhatWasNotSavedAndTheWindowCloses) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  const std::string projects = ReadMainFormTestFile(DataFile("Profiles.txt"));
  bool closed = false;
  {
    engine::testing::TFileSizeLimit noRoom(0);
    closed = form_->close();
  }
  EXPECT_TRUE(closed);
  EXPECT_FALSE(form_->isVisible());
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  const std::string& text = boxes_.Boxes().front().text;
  EXPECT_TRUE(
      text.starts_with("Some of your changes could not be saved and are lost:\n"
                       "Your projects: "))
      << text;
  EXPECT_EQ(text.find("Your projects: "), text.rfind("Your projects: ")) << text;
  EXPECT_NE(text.find("\nYour options: "), std::string::npos) << text;
  EXPECT_EQ(text.find("Your options: "), text.rfind("Your options: ")) << text;
  // The file of the last save stays whole.
  EXPECT_EQ(ReadMainFormTestFile(DataFile("Profiles.txt")), projects);
}

// A table whose index pages the engine finds corrupt at open (error 8965): Ctrl+Q, File > Exit
// and the window manager's close each end the program; the failure told at start is not told
// again, and the projects and options are saved.
TEST_F(MainFormTest, EveryWayOutEndsTheProgramOverATableDamagedAtOpen) {
  SeedProjects({"Big List"});
  SeedPartners("Big List", {"http://www.a.test/", "http://www.b.test/"});
  SeedOptions("LastSelectedProjectName=Big List\r\n");
  // Every index page after the file's header overwritten.
  const std::string index = DataFile("DB-Big-List.IDX");
  const auto size = static_cast<std::size_t>(std::filesystem::file_size(index));
  ASSERT_GT(size, 4096u);
  std::fstream(index, std::ios::binary | std::ios::in | std::ios::out).seekp(4096)
      << std::string(size - 4096, '\xFF');
  const std::pair<const char*, std::function<void(TMainForm&)>> ways[] = {
      {"Ctrl+Q",
       [](TMainForm& form) {
         QApplication::setActiveWindow(&form);
         QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
       }},
      {"File > Exit", [](TMainForm& form) { form.MenuFileExitClick(); }},
      {"the window's close", [](TMainForm& form) { form.close(); }},
  };
  for (const auto& [way, leave] : ways) {
    SCOPED_TRACE(way);
    std::filesystem::remove(DataFile("Options.ini"));
    const std::size_t before = boxes_.Boxes().size();
    ASSERT_TRUE(Start());
    form_->show();
    ASSERT_EQ(boxes_.Boxes().size(), before + 1);
    EXPECT_TRUE(boxes_.Boxes().back().text.starts_with("VDB Engine Error # 8965"))
        << boxes_.Boxes().back().text;
    leave(*form_);
    EXPECT_FALSE(form_->isVisible());
    EXPECT_TRUE(form_->Session().Closing());
    EXPECT_EQ(boxes_.Boxes().size(), before + 1) << boxes_.Boxes().back().text;
    EXPECT_NE(
        ReadMainFormTestFile(DataFile("Options.ini")).find("LastSelectedProjectName=Big List"),
        std::string::npos);
  }
}

// --- Partner grid

TEST_F(MainFormTest, TheGridHoldsEveryRowAndFollowsTheTableBothWays) {
  SeedProjects({"Alpha"});
  SeedPartners("Alpha", {"http://www.a.test/", "http://www.b.test/", "http://www.c.test/"});
  ASSERT_TRUE(Start());
  QTableView* grid = Grid();
  dataset::TVDBTable* table = form_->Partners().ListTable();
  ASSERT_EQ(grid->model()->rowCount(), 3);
  const int urlColumn = 1;
  EXPECT_EQ(grid->model()->index(0, urlColumn).data(Qt::EditRole).toString(), "http://www.a.test/");

  table->Last();
  EXPECT_EQ(grid->currentIndex().row(), 2);
  grid->setCurrentIndex(grid->model()->index(1, 0));
  EXPECT_EQ(table->FieldByName("URL").AsString(), "http://www.b.test/");

  // A changed record shows at once; a new one after its post.
  table->Edit();
  table->FieldByName("LinksPageLinkText").SetAsString("Partner B");
  table->Post();
  EXPECT_EQ(grid->model()->index(1, 2).data().toString(), "Partner B");
  table->Delete();
  EXPECT_EQ(grid->model()->rowCount(), 2);
  EXPECT_EQ(form_->Partners().ListGridModel()->RowOfKey("http://www.b.test/"), -1);
}

// --- Control state

struct TControlStateCase {
  const char* name;
  std::function<void(TMainForm&, QTableView&)> arrange;
  std::vector<std::pair<const char*, bool>> expected;
};

TEST_F(MainFormTest, ControlStatesFollowProjectBusyFlagsAndGridRows) {
  SeedProjects({"Alpha", "Empty"});
  SeedPartners("Alpha", {"http://www.a.test/", "http://www.b.test/", "http://www.c.test/"});
  SeedOptions("LastSelectedProjectName=Alpha\r\n");
  const auto focusRow = [](QTableView& grid, int row) {
    grid.setCurrentIndex(grid.model()->index(row, 0));
  };
  const std::vector<TControlStateCase> cases = {
      {"no project",
       [](TMainForm& form, QTableView&) { form.Session().SetCurrentProject(nullptr); },
       {{"AddProjectBitBtn", false},
        {"ProjectsComboBox", false},
        {"PreviewEdit", false},
        {"MenuTools", false},
        {"MenuPanel", false},
        {"PopupMenuEditProject", false},
        {"ListGrid", false},
        {"SetGeneralOptionsButton", true},
        {"HowToImproveTheQualityBitBtn", true}}},
      {"first row",
       [&](TMainForm&, QTableView& grid) { focusRow(grid, 0); },
       {{"AddProjectBitBtn", true},
        {"MenuTools", true},
        {"PrevRecordBitBtn", false},
        {"NextRecordBitBtn", true},
        {"URLEdit", true},
        {"NotesMemo", true},
        {"SendEmailMessageBitBtn", true},
        {"RemoveWebSiteBitBtn", true},
        {"ListPopupMenuStatus", true},
        {"SearchBitBtn", true},
        {"CreateLinkPagesBitBtn", true},
        {"MenuListRemoveSelectedWebPages", true}}},
      {"last row",
       [&](TMainForm&, QTableView& grid) { focusRow(grid, 2); },
       {{"PrevRecordBitBtn", true}, {"NextRecordBitBtn", false}}},
      {"two rows selected",
       [&](TMainForm&, QTableView& grid) {
         focusRow(grid, 0);
         grid.selectionModel()->select(grid.model()->index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
       },
       {{"RemoveWebSiteBitBtn", false},
        {"ListPopupMenuStatus", false},
        {"PreviewAlexaBitBtn", false},
        {"MenuListRemoveSelectedWebPages", true}}},
      {"search running",
       [&](TMainForm& form, QTableView& grid) {
         focusRow(grid, 1);
         form.Session().SetSearchRunning(true);
       },
       {{"AddProjectBitBtn", false},
        {"MenuTools", false},
        {"URLEdit", false},
        {"SearchBitBtn", false},
        {"SetGeneralOptionsButton", false},
        {"BrokenLinksListView", false},
        {"PrevRecordBitBtn", false}}},
      {"link check running, no broken link yet",
       [](TMainForm& form, QTableView&) { form.Session().SetLinkCheckRunning(true); },
       {{"BrokenLinksListView", true},
        {"BrokenLinksLabel", true},
        {"ClearListOfBrokenLinksBitBtn", false}}},
      {"empty partner list",
       [](TMainForm& form, QTableView&) {
         auto* projects = form.findChild<QComboBox*>("ProjectsComboBox");
         projects->setCurrentIndex(projects->findText("Empty"));
         form.ProjectsComboBoxClick();
       },
       {{"AddProjectBitBtn", true},
        {"URLEdit", false},
        {"CreateLinkPagesBitBtn", false},
        {"StartLinkCheckBitBtn", false},
        {"SearchBitBtn", false},
        {"SetGeneralOptionsButton", true},
        {"BeginnersGuideBitBtn", true}}},
  };
  for (const TControlStateCase& state : cases) {
    SCOPED_TRACE(state.name);
    ASSERT_TRUE(Start());
    state.arrange(*form_, *Grid());
    form_->MUpdateControls();
    for (const auto& [name, enabled] : state.expected) {
      EXPECT_EQ(OwnEnabledState(Find(name)), enabled) << name;
    }
    form_.reset();
    core::Projects().clear();
  }
}

TEST_F(MainFormTest, URLButtonsFollowTheirEditsAloneAndTheirEditsState) {
  SeedProjects({"Alpha"});
  SeedPartners("Alpha", {"http://www.a.test/"});
  ASSERT_TRUE(Start());
  Grid()->setCurrentIndex(Grid()->model()->index(0, 0));
  auto* urlEdit = Find<QLineEdit>("URLEdit");
  const struct {
    bool editEnabled;
    const char* text;
    bool buttonsEnabled;
  } cases[] = {
      {true, "http://www.partner-a.test/", true},
      {true, "no address", false},
      {false, "http://www.partner-a.test/", false},
  };
  for (const auto& edit : cases) {
    SCOPED_TRACE(edit.text);
    form_->Session().SetSearchRunning(!edit.editEnabled);
    urlEdit->setText(edit.text);
    form_->MUpdateControls();
    EXPECT_EQ(OwnEnabledState(urlEdit), edit.editEnabled);
    EXPECT_EQ(OwnEnabledState(Find("ViewPageBitBtn")), edit.buttonsEnabled);
    EXPECT_EQ(OwnEnabledState(Find("URLBitBtn")), edit.buttonsEnabled);
  }
}

TEST_F(MainFormTest, LabelsLeadToTheirControlsAndButtonsCarryTheirHints) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  // No label anywhere in the window shows a bare "&".
  EXPECT_EQ(MnemonicLabelsWithoutBuddy(*form_), std::vector<std::string>());
  const std::pair<const char*, const char*> buddies[] = {
      {"RecipientNameLabel", "RecipientNameComboBox"},
      {"RecipientEmailLabel", "RecipientEmailComboBox"},
      {"EmailHistoryLabel", "HistorydxDBBlobEdit"},
      {"SubjectLabel", "SubjectEdit"},
      {"MessageLabel", "MessageRichEdit"},
      {"InsertVariableLabel", "InsertVariablePickEdit"},
      {"ReplaceMessageWithTemplateLabel", "ReplaceMessageWithTemplatePickEdit"},
      {"StatusLabel", "StatusComboBox"},
      {"TemplatesLabel", "TemplateListView"},
      {"BrokenLinksLabel", "BrokenLinksListView"},
  };
  for (const auto& [label, control] : buddies) {
    SCOPED_TRACE(label);
    EXPECT_EQ(Find<QLabel>(label)->buddy(), Find<QWidget>(control));
  }
  // Its own words; the Alt letter is the one left free by the File menu and the page.
  EXPECT_EQ(Find<QPushButton>("SendEmailMessageBitBtn")->text().remove('&'), "Send Message (F10)");
  const std::pair<const char*, const char*> hints[] = {
      {"AddNewWebSiteBitBtn", "Add a new web site to the list"},
      {"RemoveWebSiteBitBtn", "Remove the selected web site from the list"},
      {"SearchBitBtn", "Search URL, link text and contact information of link partners"},
      {"FindSitesByCompetitorsBitBtn",
       "Find web sites that link to your competitors so that they can link to your site"},
      {"PrevRecordBitBtn", "Go to the previous web site"},
      {"NextRecordBitBtn", "Go to the next web site"},
  };
  for (const auto& [button, hint] : hints) {
    SCOPED_TRACE(button);
    EXPECT_EQ(Find<QPushButton>(button)->toolTip().toStdString(), hint);
  }
}

// --- Menus and keys

TEST_F(MainFormTest, MenuItemsCarryTheirCaptionsAndShortCuts) {
  form_ = std::make_unique<TMainForm>();
  const struct {
    const char* name;
    const char* caption;
    const char* shortCut;
  } items[] = {
      {"MenuFileExit", "E&xit", "Ctrl+Q"},
      {"MenuEditUndo", "&Undo", "Ctrl+Z"},
      {"MenuEditCut", "Cu&t", "Ctrl+X"},
      {"MenuEditCopy", "&Copy", "Ctrl+C"},
      {"MenuEditPaste", "&Paste", "Ctrl+V"},
      {"MenuEditSelectAll", "Select &All", "Ctrl+A"},
      {"MenuEditOptions", "&Options...", ""},
      {"MenuProjectAddNewProject", "&Add New Project...", ""},
      {"MenuProjectDuplicateCurrentProject", "&Duplicate Current Project...", ""},
      {"MenuProjectEditCurrentProject", "&Edit Current Project...", "Ctrl+R"},
      {"MenuProjectRemoveCurrentProject", "&Remove Current Project", ""},
      {"MenuListFindSitesByCompetitors", "Find Sites By &Competitors...", "Ctrl+L"},
      {"MenuListFindMoreLinkPartners", "&Find More Link Partners...", ""},
      {"MenuListAddNewWebSite", "&Add New Web Site...", "Ctrl+N"},
      {"MenuListSearchLinkPartners", "&Search Link Partners...", "Ctrl+F"},
      {"MenuListChangeWebPages", "C&hange Selected Web Pages...", ""},
      {"MenuListRemoveSelectedWebPages", "&Remove Selected Web Pages...", ""},
      {"MenuListRemoveASetOfWebPages", "Re&move A Set Of Web Pages...", ""},
      {"MenuListRemoveAllWebPagesFromTheList", "Remo&ve All Web Pages From The List...", ""},
      {"MenuExportAsHTML", "Export As &HTML...", ""},
      {"MenuExportAsMicrosoftExcelFile", "Export As &Microsoft® Excel® Sheet...", ""},
      {"MenuExportAsText", "Export As &Text...", ""},
      {"MenuExportAsXML", "Export As &XML...", ""},
      {"MenuPanel1", "&Preview", "Ctrl+F1"},
      {"MenuPanel2", "&Edit Site", "F2"},
      {"MenuPanel5", "Edit &Reciprocal Link", "F5"},
      {"MenuPanel9", "&Help", "F9"},
      {"MenuToolsEditCategories", "&Edit Categories...", "Ctrl+T"},
      {"MenuToolsProjectStatistics", "&Project Statistics...", "Ctrl+S"},
      {"MenuToolsGetWebSiteInformation", "&Get Web Site Information...", "Ctrl+W"},
      {"MenuToolsCheckDatabaseIntegrity", "&Check Database Integrity...", ""},
      {"MenuToolsImportExistingLinksPage", "&Import Existing Links Page...", ""},
      {"MenuToolsImportZeusDirectory", "Import &Zeus Directory...", ""},
      {"MenuToolsExportManager", "E&xport Manager...", ""},
      {"MenuWindowsStack", "&Stack", ""},
      {"MenuHelpHelpTopics", "&Help Topics", "F1"},
      {"MenuHelpBeginnersGuide", "Beginner's Guide...", ""},
      {"MenuHelpVisitOnlineSupport", "&Visit Online Support...", ""},
      {"MenuHelpCheckOnlineForLatestVersion", "&Check Online For Latest Version...", ""},
      {"MenuHelpSuggestNewFeatureOnline", "&Suggest New Feature Online...", ""},
      {"MenuHelpSubscribeToOurNewsletter", "&Free Search Engine Facts Newsletter...", ""},
      {"MenuHelpLinkToUs", "&Link To Us (And Earn Money)...", ""},
      {"MenuHelpAbout", "&About TUVARO...", ""},
      {"PopupMenuEditProject", "&Edit Project...", "Ctrl+R"},
      {"PopupMenuFindSitesByCompetitors", "&Find Sites By Competitors...", "Ctrl+L"},
      {"PopupMenuFindMoreLinkPartners", "Find &More Link Partners...", ""},
      {"PopupMenuAddNewWebSite", "&Add New Web Site...", "Ctrl+N"},
      {"PopupMenuSearchLinkPartners", "&Search Link Partners...", "Ctrl+F"},
      {"PopupMenuCreateLinkPages", "&Create Link Pages...", "F6"},
      {"PopupMenuCheckLinks", "Check &Links...", "F7"},
      {"PopupMenuSettings", "Se&ttings...", "F8"},
      {"ListPopupMenuShowWebSiteInPreviewBrowser", "Show Web Site In &Preview Browser", ""},
      {"ListPopupMenuEditSelectedWebSite", "&Edit Selected Web Site...", "F3"},
      {"ListPopupMenuSendEmailMessage", "&Send Email Message...", "F4"},
      {"ListPopupMenuEditReciprocalLink", "Edit Reciprocal &Link...", "F5"},
      {"ListPopupMenuSubCategory", "Sub Category:", ""},
  };
  for (const auto& item : items) {
    auto* action = Find<QAction>(item.name);
    ASSERT_NE(action, nullptr) << item.name;
    EXPECT_EQ(action->text(), QString::fromUtf8(item.caption)) << item.name;
    EXPECT_EQ(action->shortcut().toString(), item.shortCut) << item.name;
    // Made once, by the part whose command it is: a second item of the name would sit in the
    // menu without the command.
    EXPECT_EQ(form_->findChildren<QAction*>(item.name).size(), 1) << item.name;
    EXPECT_FALSE(action->associatedObjects().isEmpty()) << item.name;
  }
  EXPECT_EQ(Find<QMenu>("MenuHelp")->title(), "&?");
}

TEST_F(MainFormTest, TheWindowListsItselfInTheWindowsMenuUntilItCloses) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  auto* windows = Find<QMenu>("MenuWindows");
  const auto listed = [windows] {
    QStringList captions;
    for (QAction* item : windows->actions()) {
      if (item->objectName().startsWith("WindowsMenu")) captions << item->text();
    }
    return captions;
  };
  ASSERT_EQ(listed().size(), 1);
  EXPECT_EQ(listed()[0], "&1 " + form_->windowTitle());
  form_->MUpdateControls();
  EXPECT_FALSE(Find<QAction>("MenuWindowsStack")->isEnabled());
  ASSERT_TRUE(form_->close());
  EXPECT_TRUE(listed().isEmpty());
}

TEST_F(MainFormTest, PanelItemsAndFunctionKeysSelectTabPages) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  auto* pages = Find<QTabWidget>("PageControl1");
  EXPECT_EQ(pages->tabPosition(), QTabWidget::South);
  ASSERT_EQ(pages->count(), 9);
  EXPECT_EQ(pages->tabText(0), " 1. Preview ");
  EXPECT_EQ(pages->tabText(8), "9. Help");

  Find<QAction>("MenuPanel7")->trigger();
  EXPECT_EQ(pages->currentIndex(), 6);
  Find<QAction>("PopupMenuSettings")->trigger();
  EXPECT_EQ(pages->currentIndex(), 7);
  form_->MenuPanel1Click(form_.get());  // not a menu item: nothing
  EXPECT_EQ(pages->currentIndex(), 7);

  const auto release = [this](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyRelease, key, modifiers);
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : form_.get();
    QApplication::sendEvent(target, &event);
  };
  const struct {
    int key;
    Qt::KeyboardModifiers modifiers;
    int page;
  } keys[] = {
      {Qt::Key_F2, Qt::NoModifier, 1},  {Qt::Key_F9, Qt::NoModifier, 8},
      {Qt::Key_F5, Qt::NoModifier, 4},  {Qt::Key_F1, Qt::ShiftModifier, 0},
      {Qt::Key_F1, Qt::NoModifier, 0},  {Qt::Key_F10, Qt::NoModifier, 3},
      {Qt::Key_F10, Qt::NoModifier, 3},
  };
  // F10 on the e-mail page sends: a page without a recipient is refused with a message.
  form_->CurrentProject()->EmailSenderAddress = "me@alpha.test";
  Find<QComboBox>("RecipientEmailComboBox")->setCurrentText("");
  for (const auto& key : keys) {
    release(key.key, key.modifiers);
    EXPECT_EQ(pages->currentIndex(), key.page) << key.key;
  }
  ASSERT_FALSE(boxes_.Boxes().empty());
  EXPECT_EQ(boxes_.Boxes().back().text, "You must enter the recipient's email address.");
}

TEST_F(MainFormTest, TheHotKeyStartsItsProgramWithoutAShellOrNamesTheMissingOne) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  const auto press = [this](Qt::KeyboardModifiers modifiers) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_F1, modifiers);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : form_.get(),
                            &event);
  };
  core::AnotherAppHotKey = 32880;  // Alt+F1
  core::AnotherAppModifiers = core::kHotKeyAlt;
  core::AnotherAppPath = DataFile("no such; program");
  press(Qt::AltModifier | Qt::ControlModifier);
  EXPECT_TRUE(boxes_.Boxes().empty());
  press(Qt::AltModifier);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "The application \"" + core::AnotherAppPath + "\" could not be found.");

  // A name a shell would split and interpret still names one program.
  const std::string marker = DataFile("started");
  core::AnotherAppPath = DataFile("hot key; program.sh");
  WriteMainFormTestFile(core::AnotherAppPath, "#!/bin/sh\necho yes > '" + marker + "'\n");
  std::filesystem::permissions(core::AnotherAppPath, std::filesystem::perms::owner_all);
  press(Qt::AltModifier);
  EXPECT_TRUE(WaitForMainForm([&] { return std::filesystem::exists(marker); }));
  EXPECT_EQ(boxes_.Boxes().size(), 1u);
  core::AnotherAppPath.clear();
}

// --- Preview and status bar

TEST_F(MainFormTest, ANewBrowserWindowOpensOnlyWebAddresses) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  test_support::RecordingBrowser browser;
  core::WebBrowserPath = browser.Path();
  auto* edit = Find<QLineEdit>("PreviewEdit");
  // What a partner's stored address or a page may put into the address edit.
  for (const char* refused : {"file:///etc/hostname.htm", "/etc/hostname.htm", "FILE:///etc/x.htm",
                              "javascript:alert(1)"}) {
    edit->setText(refused);
    form_->Preview().MOpenInNewBrowserWindow();
  }
  core::ProcessMessagesAndSleep(100);
  EXPECT_FALSE(std::filesystem::exists(browser.Folder() + "/argv")) << "a browser was started";
  edit->setText("www.partner-a.test/links.htm");
  form_->Preview().MOpenInNewBrowserWindow();
  EXPECT_EQ(browser.Recorded(), "1\nhttp://www.partner-a.test/links.htm\n");
  core::WebBrowserPath.clear();
}

TEST(PreviewAddressTest, TheTrafficLinkCarriesThePartnerAddressAsOneQueryValue) {
  EXPECT_EQ(TrafficInformationAddress("http://www.a.test/?x=1&y=2#top"),
            std::string(kTrafficInformationURL) +
                "?url=http%3A%2F%2Fwww.a.test%2F%3Fx%3D1%26y%3D2%23top");
}

TEST_F(MainFormTest, TheStatusBarWritesItsPanelsAndRefusesBadCalls) {
  form_ = std::make_unique<TMainForm>();
  auto* panel2 = form_->statusBar()->findChild<QLabel*>("StatusBar1Panel2");
  form_->MSetStatusText(2, "http://www.partner-a.test/");
  EXPECT_EQ(panel2->text(), "http://www.partner-a.test/");
  form_->MSetStatusText(2, "<empty>");
  EXPECT_EQ(panel2->text(), "");
  EXPECT_THROW(form_->MSetStatusText(0, "x"), core::EAssertionFailed);
  EXPECT_THROW(form_->MSetStatusText(3, "x"), core::EAssertionFailed);
  EXPECT_THROW(form_->MSetStatusText(1, ""), core::EAssertionFailed);
}

// On a 1024 x 768 screen the window's longest status text and every tab caption must stay
// readable: the tabs whole, the status text cut with its whole text as the hint.
TEST_F(MainFormTest, TabCaptionsAndStatusTextsStayReadableOnASmallScreen) {
  form_ = std::make_unique<TMainForm>();
  form_->resize(1024, 740);
  form_->show();
  QCoreApplication::processEvents();
  auto* tabs = qobject_cast<TTabRowsBar*>(Find<QTabWidget>("PageControl1")->tabBar());
  ASSERT_NE(tabs, nullptr);
  for (int tab = 0; tab < tabs->count(); ++tab) {
    SCOPED_TRACE(tabs->tabText(tab).toStdString());
    const QRect rect = tabs->ShownTabRect(tab);
    EXPECT_LE(rect.right(), tabs->width());
    EXPECT_GE(rect.width(), tabs->fontMetrics().horizontalAdvance(tabs->tabText(tab)));
  }
  auto* panel1 = form_->statusBar()->findChild<QLabel*>("StatusBar1Panel1");
  // A hint longer than the panel's usual width shows whole: the panel takes the bar's free room.
  const QString hint = QString("No links have been collected yet ").repeated(2).trimmed();
  form_->MSetStatusText(1, hint.toStdString());
  // Whole already as it is repainted at once, before any event is handled.
  EXPECT_GE(panel1->contentsRect().width(), panel1->fontMetrics().horizontalAdvance(hint));
  QCoreApplication::processEvents();
  EXPECT_GE(panel1->contentsRect().width(), panel1->fontMetrics().horizontalAdvance(hint));
  EXPECT_TRUE(panel1->toolTip().isEmpty());
  // Only a text longer than the whole bar is cut, with its whole text as the hint.
  const QString longText = QString("No links have been collected yet ").repeated(12);
  form_->MSetStatusText(1, longText.toStdString());
  QCoreApplication::processEvents();
  EXPECT_EQ(panel1->text(), longText);
  EXPECT_EQ(panel1->toolTip(), PlainToolTip(longText));
  form_->MSetStatusText(1, "3 links");
  EXPECT_EQ(panel1->text(), "3 links");
  EXPECT_TRUE(panel1->toolTip().isEmpty());
  const int widest = form_->minimumSizeHint().width();
  // A long address in the second panel never widens the window.
  form_->MSetStatusText(2, "http://www." + std::string(400, 'a') + ".test/");
  QCoreApplication::processEvents();
  EXPECT_EQ(form_->minimumSizeHint().width(), widest);
}

// The grid's header: two rows of the font, the fixed columns holding their captions and the sort
// arrow's room beside them.
void ExpectHeaderWhole(const TMainForm& form) {
  const QHeaderView* header = FindChild<QTableView>(form, "ListGrid")->horizontalHeader();
  EXPECT_GE(header->height(), 2 * header->fontMetrics().lineSpacing());
  for (const int fixed : {kRelevanceColumn, kLinksBackColumn, kIncludeInDirectoryColumn}) {
    EXPECT_EQ(header->sectionSize(fixed), StartWidth(*header, fixed)) << fixed;
  }
  EXPECT_GT(header->sectionSize(kRelevanceColumn),
            header->fontMetrics().horizontalAdvance("Relevance") +
                header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header));
}

// The filter box shows each of its texts whole; the buttons hold their captions, side by side
// within the window, beside the box or in a row beneath it.
void ExpectListCommandsWhole(const TMainForm& form) {
  auto* box = FindChild<QComboBox>(form, "ListComboBox");
  ASSERT_GT(box->count(), 0);
  const int chosen = box->currentIndex();
  for (int item = 0; item < box->count(); ++item) {
    box->setCurrentIndex(item);
    QCoreApplication::processEvents();
    EXPECT_GE(box->width(), WholeTextWidth(*box)) << box->currentText().toStdString();
  }
  box->setCurrentIndex(chosen);
  QCoreApplication::processEvents();
  std::vector<QWidget*> buttons;
  for (const char* name :
       {"AddNewWebSiteBitBtn", "FindMoreLinkPartnersBitBtn", "FindSitesByCompetitorsBitBtn",
        "SearchBitBtn", "RemoveWebSiteBitBtn", "PrevRecordBitBtn", "NextRecordBitBtn"}) {
    auto* button = FindChild<QPushButton>(form, name);
    // Squeezed to its least width, the button still holds its caption.
    EXPECT_GE(std::min(button->width(), button->minimumWidth()),
              button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width())
        << name;
    buttons.push_back(button);
  }
  const QRect first = buttons.front()->geometry();
  EXPECT_TRUE(box->geometry().right() < first.left() || box->geometry().bottom() < first.top());
  for (std::size_t i = 1; i < buttons.size(); ++i) {
    EXPECT_EQ(buttons[i]->geometry().top(), first.top());
    EXPECT_LE(buttons[i - 1]->geometry().right(), buttons[i]->geometry().left())
        << buttons[i]->objectName().toStdString();
  }
  EXPECT_LE(buttons.back()->mapTo(&form, QPoint(buttons.back()->width(), 0)).x(), form.width());
}

// Every tab lies inside its bar as wide as its caption, no scroll arrow shows, and a tab clicked
// in another row is selected with its row moved next to the page.
void ExpectTabsWholeInRows(const TMainForm& form) {
  auto* tabs = qobject_cast<TTabRowsBar*>(FindChild<QTabWidget>(form, "PageControl1")->tabBar());
  ASSERT_NE(tabs, nullptr);
  for (int tab = 0; tab < tabs->count(); ++tab) {
    const QString caption = tabs->tabText(tab).trimmed();
    const QRect rect = tabs->ShownTabRect(tab);
    EXPECT_TRUE(tabs->rect().contains(rect)) << caption.toStdString();
    EXPECT_GE(rect.width(), tabs->fontMetrics().horizontalAdvance(caption))
        << caption.toStdString();
  }
  for (const QWidget* child : tabs->findChildren<QWidget*>()) {
    EXPECT_FALSE(child->isVisible()) << child->metaObject()->className();
  }
  const int last = tabs->count() - 1;
  QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->ShownTabRect(last).center());
  EXPECT_EQ(tabs->currentIndex(), last);
  EXPECT_EQ(tabs->ShownTabRect(last).top(), 0);
  EXPECT_TRUE(tabs->rect().contains(tabs->ShownTabRect(0)));
  tabs->setCurrentIndex(0);
}

// The work areas of the screens the larger fonts are tried on (the panel taken off), in the
// screen's own pixels.
constexpr QSize kSmallScreens[] = {{1024, 738}, {1280, 770}};
constexpr int kLargerFontPoints[] = {11, 12};

// The window's least size, and the least width its controls ask for, fit `workArea` with the
// window manager's frame around the window: no part of the window, its close button least of
// all, lies off the screen.
void ExpectLeastSizeFits(const TMainForm& form, QSize workArea) {
  const QSize room = workArea.shrunkBy(core::FrameMargins(&form));
  EXPECT_LE(form.minimumWidth(), room.width());
  EXPECT_LE(form.minimumHeight(), room.height());
  EXPECT_LE(form.minimumSizeHint().width(), room.width());
}

// The grid's header, the filter box and the buttons, the tabs whole, and no control over another.
void ExpectControlsWhole(const TMainForm& form) {
  ExpectHeaderWhole(form);
  ExpectListCommandsWhole(form);
  ExpectTabsWholeInRows(form);
  EXPECT_EQ(OverlappingControls(form), std::vector<std::string>());
}

// Larger interface fonts (11 and 12 pt) at the window's start width on 1024 x 768 and 1280 x 800
// screens: the grid's two header rows grow with the font, the filter box shows each of its texts
// whole with the list's buttons side by side beside or beneath it, and every tab lies whole in its
// bar, in rows where one row cannot hold them, with no scroll arrows. No control lies over
// another, there or in the smallest window.
TEST_F(MainFormTest, ALargerFontKeepsHeadersButtonsAndTabCaptionsWhole) {
  SeedProjects({"Alpha"});
  const QFont before = QApplication::font();
  // The font chosen before the window is made, or changed by the desktop while it runs.
  const struct {
    int points;
    bool whileRunning;
  } kFonts[] = {{11, false}, {12, false}, {12, true}};
  for (const QSize screen : kSmallScreens) {
    for (const auto& font : kFonts) {
      SCOPED_TRACE(::testing::Message() << font.points << " pt, while running " << font.whileRunning
                                        << ", screen " << screen.width());
      QFont larger = before;
      larger.setPointSize(font.points);
      if (!font.whileRunning) QApplication::setFont(larger);
      ASSERT_TRUE(Start());
      if (font.whileRunning) QApplication::setFont(larger);
      // The size the window first starts with on that screen.
      const core::TWindowSize start = core::DefaultMainWindowSize(
          screen.width(), screen.height(), form_->minimumWidth(), form_->minimumHeight());
      form_->showNormal();
      form_->resize(start.width, start.height);
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      EXPECT_EQ(form_->width(), start.width);

      ExpectControlsWhole(*form_);
      // Squeezed to its least width, the project box and its buttons still lie side by side.
      form_->resize(form_->minimumSize());
      QCoreApplication::processEvents();
      EXPECT_EQ(OverlappingControls(*form_), std::vector<std::string>());
      form_.reset();
      QApplication::setFont(before);
    }
  }
}

// Set by the test below in the process it starts: the font DPI of the screen it emulates there.
constexpr char kFontDpiVariable[] = "TUVARO_TEST_FONT_DPI";

// The font DPI that shows the usual 9 pt font at `points` (QT_FONT_DPI=128 for 12 pt). The whole
// window scales with it, its style's frames and margins too, so a screen holds fewer of the
// window's pixels: 768 x 576 of a 1024 x 768 screen at 12 pt.
int FontDpiFor(int points) { return 96 * points / 9; }

// A larger font given as a larger font DPI, on each screen: the window's least size fits the
// screen, and at its least and its start size every control shows whole. A font DPI is fixed for
// the life of a process, so each screen and font runs in a process of its own, on an off-screen
// display of that size and DPI.
TEST_F(MainFormTest, ALargerFontDpiKeepsTheWindowOnItsScreenAndItsControlsWhole) {
  if (qEnvironmentVariableIsSet(kFontDpiVariable)) {
    const int dpi = qEnvironmentVariableIntValue(kFontDpiVariable);
    SeedProjects({"Alpha"});
    ASSERT_TRUE(Start());
    form_->showNormal();
    const QRect workArea = form_->screen()->availableGeometry();
    // The display scales as the font DPI says, or the test would try nothing.
    ASSERT_NEAR(form_->devicePixelRatioF(), dpi / 96.0, 0.01);
    ExpectLeastSizeFits(*form_, workArea.size());
    for (const QSize size :
         {form_->minimumSize(), workArea.size().shrunkBy(core::kFrameAllowance)}) {
      SCOPED_TRACE(::testing::Message() << "window " << size.width() << " x " << size.height());
      form_->resize(size);
      QCoreApplication::processEvents();
      QCoreApplication::processEvents();
      ExpectControlsWhole(*form_);
    }
    return;
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  for (const QSize screen : kSmallScreens) {
    for (const int points : kLargerFontPoints) {
      SCOPED_TRACE(::testing::Message() << points << " pt, screen " << screen.width());
      const std::string config = DataFile("screen.json");
      WriteMainFormTestFile(
          config, "{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, \"width\": " +
                      std::to_string(screen.width()) +
                      ", \"height\": " + std::to_string(screen.height()) +
                      ", \"logicalDpi\": " + std::to_string(FontDpiFor(points)) +
                      ", \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
      QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
      environment.insert("QT_QPA_PLATFORM",
                         QString::fromStdString("offscreen:configfile=" + config));
      environment.insert(kFontDpiVariable, QString::number(FontDpiFor(points)));
      // The one test runs whole, whatever shard of the suite this process is.
      for (const char* name :
           {"GTEST_SHARD_INDEX", "GTEST_TOTAL_SHARDS", "GTEST_SHARD_STATUS_FILE", "GTEST_OUTPUT"}) {
        environment.remove(name);
      }
      QProcess child;
      child.setProcessEnvironment(environment);
      child.setProcessChannelMode(QProcess::MergedChannels);
      child.start(QString::fromStdString(self),
                  {QString::fromStdString(std::string("--gtest_filter=") + test->test_suite_name() +
                                          "." + test->name())});
      ASSERT_TRUE(child.waitForFinished(test_support::kPatienceMs));
      const std::string output = child.readAll().toStdString();
      EXPECT_EQ(child.exitCode(), 0) << output;
      EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
  }
}

// A desktop style that is itself a proxy over the platform's (qt6ct's): the platform style lays out
// each tab's caption with the room its proxy names, not the compact tab row's. Every caption is
// still drawn in a rectangle as wide as its words.
class TDesktopProxyStyle : public QProxyStyle {
 public:
  TDesktopProxyStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override {
    if (metric == PM_TabBarTabHSpace) return 40;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette,
                    bool enabled, const QString& text, QPalette::ColorRole role) const override {
    if (!text.trimmed().isEmpty()) drawn[text.trimmed()] = rect.width();
    QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
  }

  mutable std::map<QString, int> drawn;  // caption, width of the rectangle it was drawn in
};

TEST_F(MainFormTest, TabCaptionsStayWholeUnderADesktopStyleThatIsAProxy) {
  form_ = std::make_unique<TMainForm>();
  form_->resize(1024, 740);
  form_->show();
  QTabBar* tabs = Find<QTabWidget>("PageControl1")->tabBar();
  auto* compact = qobject_cast<QProxyStyle*>(tabs->style());
  ASSERT_NE(compact, nullptr);
  auto* desktop = new TDesktopProxyStyle;
  compact->setBaseStyle(desktop);
  tabs->grab();
  for (int tab = 0; tab < tabs->count(); ++tab) {
    const QString caption = tabs->tabText(tab).trimmed();
    SCOPED_TRACE(caption.toStdString());
    ASSERT_EQ(desktop->drawn.count(caption), 1u);
    EXPECT_GE(desktop->drawn[caption], tabs->fontMetrics().horizontalAdvance(caption));
  }
}

// The menus and the controls of each page share the Alt letters: none answers for two.
TEST_F(MainFormTest, NoAltLetterOfTheWindowOpensOrPressesTwoThings) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  for (const std::string& clash : MnemonicClashesOnEveryPage(*form_)) ADD_FAILURE() << clash;
  EXPECT_EQ(MnemonicsInAKeyName(*form_), std::vector<std::string>());
}

// Squeezed to its smallest size, the window still shows each page's controls side by side, never
// one over the other, and the list's commands whole.
TEST_F(MainFormTest, NoControlsOverlapInTheSmallestWindow) {
  form_ = std::make_unique<TMainForm>();
  form_->resize(form_->minimumSize());
  form_->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(OverlappingControls(*form_), std::vector<std::string>());
  for (const std::string& text : CutOffShownTexts(*form_->findChild<QWidget*>("Panel1")))
    EXPECT_FALSE(text.starts_with("button ")) << text;
  auto* pages = Find<QTabWidget>("PageControl1");
  for (int page = 0; page < pages->count(); ++page) {
    SCOPED_TRACE(pages->tabText(page).toStdString());
    pages->setCurrentIndex(page);
    QCoreApplication::processEvents();
    EXPECT_EQ(OverlappingControls(*pages->widget(page)), std::vector<std::string>());
    // The page itself keeps the room its layout needs, scrolled where the window has less.
    const auto* scroller = qobject_cast<const QScrollArea*>(pages->widget(page));
    const QWidget* shown = scroller != nullptr ? scroller->widget() : pages->widget(page);
    EXPECT_GE(shown->height(), shown->minimumSizeHint().height());
    EXPECT_GE(shown->width(), shown->minimumSizeHint().width());
  }
}

// At the width the window first opens with, the list's filter box and commands show whole, and so
// do the page tabs, as before in one row each.
TEST_F(MainFormTest, TheListRowAndTheTabsShowWholeAtTheStartWidth) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  const core::TWindowSize start = core::DefaultMainWindowSize(
      1280, 1024, core::kMainFormMinimumWidth, core::kMainFormMinimumHeight);
  form_->resize(start.width, start.height);
  form_->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(Find<QComboBox>("ListComboBox")->currentText().toStdString(), partners::kFilterAll);
  for (const std::string& text : CutOffShownTexts(*Find<QWidget>("Panel1")))
    EXPECT_TRUE(text.starts_with("header ")) << text;
  EXPECT_EQ(CutOffShownTexts(*Find<QTabWidget>("PageControl1")), std::vector<std::string>());
  // At the usual font the list's commands share the filter box's row and the tabs one row.
  EXPECT_EQ(Find<QWidget>("SearchBitBtn")->geometry().top(),
            Find<QWidget>("ListComboBox")->geometry().top());
  EXPECT_EQ(qobject_cast<TTabRowsBar*>(Find<QTabWidget>("PageControl1")->tabBar())->RowCount(), 1);
}

TEST_F(MainFormTest, ThePreviewShowsPagesOfTheWebButNeverAStoredScript) {
  testing::FakeWeb web;
  web.SetRoute(testing::FakeWeb::kDefaultSite, "/partner.htm",
               testing::FakeAnswer::Html("<html><title>Partner</title><body>Hi</body></html>"));
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  auto* browser = Find<QWebEngineView>("PreviewBrowser");
  auto* edit = Find<QLineEdit>("PreviewEdit");

  form_->Preview().MShowInPreviewBrowser(web.Url("/partner.htm"));
  EXPECT_TRUE(WaitForMainForm([&] { return browser->title() == "Partner"; }));
  EXPECT_TRUE(WaitForMainForm([&] { return !form_->Preview().PreviewLoading(); }));
  EXPECT_EQ(edit->text().toStdString(), web.Url("/partner.htm"));
  EXPECT_FALSE(OwnEnabledState(Find("PreviewStopBitBtn")));
  EXPECT_FALSE(Find<QTimer>("PreviewTimer")->isActive());
  EXPECT_EQ(Find<QTabWidget>("PageControl1")->currentIndex(), 0);

  form_->Preview().MShowInPreviewBrowser("javascript:document.title='ran'");
  core::ProcessMessagesAndSleep(300);
  EXPECT_NE(browser->url().scheme(), "javascript");
  EXPECT_NE(browser->title(), "ran");
}

// The preview goes through the proxy of the options, with its password, as the plain client
// does: a site the proxy alone can reach shows, and the proxy heard the request.
TEST_F(MainFormTest, ThePreviewGoesThroughTheProxyOfTheOptionsWithItsPassword) {
  testing::PasswordProxy proxy("anna", "s3cret");
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  const testing::ProxyOptions options(true, "HTTP", "127.0.0.1", proxy.Port(), "anna", "s3cret");
  auto* browser = Find<QWebEngineView>("PreviewBrowser");
  form_->Preview().MShowInPreviewBrowser("http://www.partner-a.test/links.htm");
  EXPECT_TRUE(WaitForMainForm([&] { return browser->title() == "via proxy"; }));
  const auto requests = proxy.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().target, "http://www.partner-a.test/links.htm");
  EXPECT_EQ(requests.back().authorization, "Basic YW5uYTpzM2NyZXQ=");
}

TEST_F(MainFormTest, TheLogoTurnsWhileThePreviewTimerRuns) {
  form_ = std::make_unique<TMainForm>();
  EXPECT_EQ(form_->Preview().LogoFrame(), 0);
  Find<QTimer>("PreviewTimer")->start();
  EXPECT_TRUE(WaitForMainForm([this] { return form_->Preview().LogoFrame() > 1; }));
  Find<QTimer>("PreviewTimer")->stop();
}

TEST_F(MainFormTest, TheInformationButtonShowsTheTrafficPageOfTheCurrentPartner) {
  SeedProjects({"Alpha"});
  SeedPartners("Alpha", {"http://www.a.test/?a=1&b=2"});
  ASSERT_TRUE(Start());
  form_->Preview().PreviewAlexaBitBtnClick();
  EXPECT_EQ(Find<QLineEdit>("PreviewEdit")->text().toStdString(),
            TrafficInformationAddress("http://www.a.test/?a=1&b=2"));
}

// --- Layout

TEST_F(MainFormTest, TheDividerIsRestoredOnlyBetweenItsLimits) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  auto* splitter = Find<QSplitter>("Splitter1");
  auto* panel1 = Find<QWidget>("Panel1");
  const auto dividerTop = [&] { return splitter->handle(1)->mapTo(form_.get(), QPoint()).y(); };
  const int minTop = panel1->mapTo(form_.get(), QPoint()).y() + 210;
  const int statusTop = form_->statusBar()->y();
  const int resourceTop = dividerTop();
  ASSERT_LT(minTop + 20, statusTop);

  core::MainWindowSplitterTop = -1;
  form_->RestoreSplitterPosition();
  EXPECT_EQ(dividerTop(), resourceTop);
  core::MainWindowSplitterTop = minTop - 1;
  form_->RestoreSplitterPosition();
  EXPECT_EQ(dividerTop(), resourceTop);
  core::MainWindowSplitterTop = statusTop + 1;
  form_->RestoreSplitterPosition();
  EXPECT_EQ(core::MainWindowSplitterTop, minTop);
  EXPECT_EQ(dividerTop(), minTop);
  EXPECT_GE(panel1->height(), 210);
}

}  // namespace
}  // namespace tuvaro::ui
