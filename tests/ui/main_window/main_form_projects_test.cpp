// The project commands of the main window: add, duplicate, edit and remove, with the files each
// creates, copies, renames or deletes.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "core/project/project_file.h"
#include "ui/dialogs/projects/edit_project_form.h"
#include "ui/main_form_fixture.h"
#include "ui/modal_answer.h"

namespace tuvaro::ui {
namespace {

// Names the project in the dialog, gives it a home page and a keyword, and confirms.
std::function<void(TEditProjectForm*)> ConfirmProjectAs(const char* name) {
  return [name](TEditProjectForm* dialog) {
    dialog->NameEdit->setText(name);
    dialog->URLEdit->setText("www.shop.test");
    // A project that brings its own keywords keeps them. The new item is owned by the tree given
    // as its parent, so nothing here has to delete it.
    if (dialog->KeywordListView->topLevelItemCount() == 0) {
      new QTreeWidgetItem(dialog->KeywordListView, QStringList{"shoes", ""});
    }
    dialog->OKButton->click();
  };
}

// Call it before the click or trigger that opens the dialog, which returns only when the dialog
// has closed.
void CancelProjectDialog() {
  AnswerModal<TEditProjectForm>([](TEditProjectForm* dialog) { dialog->CancelButton->click(); });
}

class MainFormProjectsTest : public MainFormTest {
 protected:
  // Drops the answers whose dialog never opened, so that a failed test does not leave one waiting
  // for the next test's dialog.
  void TearDown() override {
    CancelPendingModalAnswers();
    MainFormTest::TearDown();
  }

  std::vector<std::string> SelectorEntries() const {
    std::vector<std::string> entries;
    auto* projects = Find<QComboBox>("ProjectsComboBox");
    for (int i = 0; i < projects->count(); ++i)
      entries.push_back(projects->itemText(i).toStdString());
    return entries;
  }

  // The project names in the project file, as the next start reads them.
  std::vector<std::string> SavedProjectNames() const {
    // Parks the running projects in a local list, so that loading fills an empty global list and
    // the window's own project objects survive. The second swap puts them back, and the loaded
    // ones are destroyed with the local list on return.
    core::TProjectList running;
    running.swap(core::Projects());
    // EXPECT rather than ASSERT: an early return would leave the window without its projects, and
    // ASSERT does not compile in a function that returns a value.
    EXPECT_TRUE(core::LoadProjects());
    std::vector<std::string> names;
    for (const auto& project : core::Projects()) names.push_back(project->Name);
    running.swap(core::Projects());
    return names;
  }

  // Looks only for the file that DatabaseFileNameFor names; the index file beside it is checked
  // separately where it matters.
  bool TableFilesExist(const char* name) const {
    return std::filesystem::exists(DataFile(core::DatabaseFileNameFor(name)));
  }

  int GridRows() const { return Grid()->model()->rowCount(); }
};

TEST_F(MainFormProjectsTest, AddingAProjectSelectsItMakesItsTableAndSavesIt) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  // The cancelled round comes first: the selector and the current project must be as before when
  // the confirmed round starts.
  CancelProjectDialog();
  Find<QPushButton>("AddProjectBitBtn")->click();
  EXPECT_EQ(SelectorEntries(), std::vector<std::string>{"Alpha"});
  EXPECT_EQ(form_->CurrentProject()->Name, "Alpha");

  // Checks what the dialog offers before ConfirmProjectAs overwrites it, then runs the returned
  // answer on the same dialog.
  AnswerModal<TEditProjectForm>([](TEditProjectForm* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Create New Project");
    EXPECT_EQ(dialog->NameEdit->text(), "enter any name you like");
    ConfirmProjectAs("beta shop")(dialog);
  });
  Find<QAction>("MenuProjectAddNewProject")->trigger();
  EXPECT_EQ(SelectorEntries(), (std::vector<std::string>{"Alpha", "beta shop"}));
  ASSERT_EQ(form_->CurrentProject()->Name, "beta shop");
  EXPECT_EQ(form_->CurrentProject()->URL, "http://www.shop.test");
  // The company name was not typed: it is expected to follow the project's name.
  EXPECT_EQ(form_->CurrentProject()->CompanyOrganizationName, "beta shop");
  EXPECT_TRUE(TableFilesExist("beta shop"));
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(SavedProjectNames(), (std::vector<std::string>{"Alpha", "beta shop"}));
}

// Each way into the project dialog opens it with the focus in the name box, so that what the
// user types right away names the project.
TEST_F(MainFormProjectsTest, TheProjectDialogOpensWithTheFocusInTheName) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  for (const char* command : {"MenuProjectEditCurrentProject", "MenuProjectAddNewProject",
                              "MenuProjectDuplicateCurrentProject"}) {
    form_->activateWindow();
    // Keeps two failures apart: "no dialog" stays when the command opened nothing, while "nothing"
    // means that a dialog opened without a focused widget.
    std::string focused = "no dialog";
    // Capturing the local by reference works because the trigger below returns only after the
    // dialog has closed.
    AnswerModal<TEditProjectForm>([&focused](TEditProjectForm* dialog) {
      const QWidget* widget = dialog->focusWidget();
      focused = widget != nullptr ? widget->objectName().toStdString() : "nothing";
      dialog->CancelButton->click();
    });
    Find<QAction>(command)->trigger();
    EXPECT_EQ(focused, "NameEdit") << command;
  }
}

TEST_F(MainFormProjectsTest, DuplicatingCopiesThePartnersOnlyWhenConfirmed) {
  SeedProjects({"Alpha"});
  SeedPartners("Alpha", {"http://www.a.test/", "http://www.b.test/"});
  ASSERT_TRUE(Start());
  CancelProjectDialog();
  Find<QPushButton>("DuplicateProjectBitBtn")->click();
  EXPECT_EQ(SelectorEntries(), std::vector<std::string>{"Alpha"});
  // "Alpha 2" is the name the dialog proposes for the copy, so a cancelled duplicate must not have
  // made files under it.
  EXPECT_FALSE(TableFilesExist("Alpha 2"));
  EXPECT_TRUE(form_->Partners().ListTable()->Active());

  AnswerModal<TEditProjectForm>([](TEditProjectForm* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Create New Project");
    EXPECT_EQ(dialog->NameEdit->text(), "Alpha 2");
    ConfirmProjectAs("Alpha Copy")(dialog);
  });
  Find<QPushButton>("DuplicateProjectBitBtn")->click();
  EXPECT_EQ(SelectorEntries(), (std::vector<std::string>{"Alpha", "Alpha Copy"}));
  ASSERT_EQ(form_->CurrentProject()->Name, "Alpha Copy");
  EXPECT_EQ(GridRows(), 2);
  EXPECT_EQ(SavedProjectNames(), (std::vector<std::string>{"Alpha", "Alpha Copy"}));

  // The copy's partners are its own.
  form_->Partners().ListTable()->First();
  // Deletes one of the copy's two partners. Alpha must still show 2 rows when it is selected
  // again; shared files would leave it with 1.
  form_->Partners().ListTable()->Delete();
  auto* projects = Find<QComboBox>("ProjectsComboBox");
  // Setting the index in code does not emit the combo box's activated signal, as a user's choice
  // would, so the click handler is called by hand.
  projects->setCurrentIndex(0);
  form_->ProjectsComboBoxClick();
  EXPECT_EQ(GridRows(), 2);
}

TEST_F(MainFormProjectsTest, RenamingMovesTheTableKeepsTheFocusedRowAndIsSavedAtOnce) {
  SeedProjects({"Alpha", "Zeta"});
  SeedPartners("Alpha", {"http://www.a.test/", "http://www.b.test/", "http://www.c.test/"});
  // Names the project to select at the start, as the renaming acts on the current one.
  SeedOptions("LastSelectedProjectName=Alpha\r\n");
  ASSERT_TRUE(Start());
  ASSERT_EQ(form_->CurrentProject()->Name, "Alpha");
  // Focuses the second of three rows, b.test. A table merely reopened at its first record would
  // show a.test, so the later checks can tell a restored position from a reset one.
  Grid()->setCurrentIndex(Grid()->model()->index(1, 0));

  // Cancel: the table comes back as it was.
  CancelProjectDialog();
  Find<QPushButton>("EditProjectBitBtn")->click();
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_EQ(form_->Partners().ListTable()->FieldByName("URL").AsString(), "http://www.b.test/");

  // Fetched before the dialog opens, so that the answer can read the status bar while the table is
  // closed.
  auto* linkCount = form_->statusBar()->findChild<QLabel*>("StatusBar1Panel1");
  ASSERT_NE(linkCount, nullptr);
  EXPECT_EQ(linkCount->text(), "All 3 links are displayed");
  AnswerModal<TEditProjectForm>([linkCount](TEditProjectForm* dialog) {
    EXPECT_EQ(dialog->windowTitle(), "Edit Project");
    EXPECT_EQ(dialog->NameEdit->text(), "Alpha");
    // The table is closed while the dialog may rename its files; the partners are still there.
    EXPECT_EQ(linkCount->text(), "All 3 links are displayed");
    ConfirmProjectAs("Omega")(dialog);
  });
  Find<QPushButton>("EditProjectBitBtn")->click();
  EXPECT_EQ(SelectorEntries(), (std::vector<std::string>{"Omega", "Zeta"}));
  EXPECT_EQ(form_->CurrentProject()->Name, "Omega");
  EXPECT_FALSE(TableFilesExist("Alpha"));
  EXPECT_TRUE(TableFilesExist("Omega"));
  // The index file must move along with the table under the new name.
  EXPECT_TRUE(std::filesystem::exists(DataFile("DB-Omega.IDX")));
  EXPECT_EQ(GridRows(), 3);
  // The table's record and the grid's row are checked apart, since one could be restored without
  // the other.
  EXPECT_EQ(form_->Partners().ListTable()->FieldByName("URL").AsString(), "http://www.b.test/");
  EXPECT_EQ(Grid()->currentIndex().row(), 1);
  // A killed program must find the renamed files under the project's new name.
  EXPECT_EQ(SavedProjectNames(), (std::vector<std::string>{"Omega", "Zeta"}));
}

// The dialog renames its copy of the project, which is no other project: another case or
// spelling of the project's own name is taken, and the partners go along with their files.
TEST_F(MainFormProjectsTest, RenamingToAVariantOfItsOwnNameKeepsThePartners) {
  SeedProjects({"Big List", "Other"});
  SeedPartners("Big List", {"http://www.a.test/", "http://www.b.test/"});
  SeedOptions("LastSelectedProjectName=Big List\r\n");
  ASSERT_TRUE(Start());
  // Each name is a rename of the one before: "Big List" to "BIG LIST", then "Big-List", "big list"
  // and back to "Big List". Ending on the first spelling is why the saved names below equal the
  // seeded ones.
  for (const char* name : {"BIG LIST", "Big-List", "big list", "Big List"}) {
    const std::size_t boxes = boxes_.Boxes().size();
    AnswerModal<TEditProjectForm>(ConfirmProjectAs(name));
    Find<QPushButton>("EditProjectBitBtn")->click();
    // An unchanged count means that no message refused the name as already taken.
    EXPECT_EQ(boxes_.Boxes().size(), boxes) << name;
    EXPECT_EQ(form_->CurrentProject()->Name, name);
    EXPECT_TRUE(TableFilesExist(name)) << name;
    EXPECT_EQ(GridRows(), 2) << name;
  }
  EXPECT_EQ(SavedProjectNames(), (std::vector<std::string>{"Big List", "Other"}));
}

TEST_F(MainFormProjectsTest, RemovingDeletesTheTableAndSelectsTheFollowingOrTheNewLastProject) {
  struct Case {
    const char* removed;
    int answer;
    std::vector<std::string> left;
    const char* selected;
  };
  // Removing Beta, the middle one, selects Gamma, which follows it. Removing Gamma, the last,
  // leaves nothing after it, so Beta is selected. Answering No keeps all three and the selection.
  const Case cases[] = {
      {"Beta", platform::kButtonYes, {"Alpha", "Gamma"}, "Gamma"},
      {"Gamma", platform::kButtonYes, {"Alpha", "Beta"}, "Beta"},
      {"Beta", platform::kButtonNo, {"Alpha", "Beta", "Gamma"}, "Beta"},
  };
  for (const Case& c : cases) {
    // The cases share one data folder and the global project list, so each starts by emptying the
    // list and deleting the table files the previous case left.
    core::Projects().clear();
    for (const char* name : {"Alpha", "Beta", "Gamma"}) {
      for (const std::string& file :
           core::TableFilePaths(DataFile(core::DatabaseFileNameFor(name)))) {
        std::filesystem::remove(file);
      }
    }
    SeedProjects({"Alpha", "Beta", "Gamma"});
    SeedPartners(c.removed, {"http://www.a.test/"});
    // The command removes the current project, so the one to be removed has to be selected at the
    // start.
    SeedOptions(std::string("LastSelectedProjectName=") + c.removed + "\r\n");
    ASSERT_TRUE(Start());
    boxes_.SetAnswer(c.answer);
    const size_t before = boxes_.Boxes().size();
    Find<QPushButton>("RemoveProjectBitBtn")->click();
    // Exactly one more box: the question itself, with no further message after either answer.
    ASSERT_EQ(boxes_.Boxes().size(), before + 1) << c.removed;
    EXPECT_EQ(boxes_.Boxes().back().text,
              std::string("Do you really want to remove the project \"") + c.removed +
                  "\"?\r\n\r\nAll information will be lost. This operation is not undoable.");
    EXPECT_EQ(SelectorEntries(), c.left) << c.removed;
    EXPECT_EQ(form_->CurrentProject()->Name, c.selected) << c.removed;
    // One check for both answers: the table must be gone after Yes and still there after No.
    EXPECT_EQ(TableFilesExist(c.removed), c.answer != platform::kButtonYes) << c.removed;
    // Demands something only after Yes, when the index file must be gone too; after No the
    // condition is false whether the file exists or not.
    EXPECT_FALSE(std::filesystem::exists(DataFile(std::string("DB-") + c.removed + ".IDX")) &&
                 c.answer == platform::kButtonYes);
    EXPECT_EQ(SavedProjectNames(), c.left) << c.removed;
    // Destroys the window before the next case clears the project list, which the window still
    // uses.
    form_.reset();
  }
}

TEST_F(MainFormProjectsTest, TheOnlyProjectIsNotRemovedAndNothingIsAsked) {
  SeedProjects({"Alpha"});
  ASSERT_TRUE(Start());
  // Boxes are counted from here, so that one shown during the start would not be taken for the
  // command's.
  const size_t before = boxes_.Boxes().size();
  Find<QAction>("MenuProjectRemoveCurrentProject")->trigger();
  // The single new box is the refusal. A confirmation question before it would make the count two.
  ASSERT_EQ(boxes_.Boxes().size(), before + 1);
  EXPECT_EQ(boxes_.Boxes().back().text,
            "Sorry, you cannot remove the current project because it is the only one.");
  EXPECT_EQ(boxes_.Boxes().back().icon, platform::MessageBoxIcon::Exclamation);
  EXPECT_TRUE(TableFilesExist("Alpha"));
  EXPECT_EQ(form_->CurrentProject()->Name, "Alpha");
}

}  // namespace
}  // namespace tuvaro::ui
