/*
 * Checks the commands that work on many partner rows at once: the batch change, the removal of
 * selected rows, of a chosen set or of the whole list, and the list search, together with the
 * dialogs that feed them. The fixture seeds numbered partners and starts the window; a test
 * selects rows, runs a command through Batch() or its button or menu item, and reads the table
 * back by address. The change dialog and the batch change meet in one string: the dialog writes
 * commands joined by "###", and the batch carries them out row after row. A dialog's answer has to
 * be queued before the command that opens it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/constants.h"
#include "core/options/options.h"
#include "core/project/project.h"
#include "dataset/field.h"
#include "dataset/vdb_table.h"
#include "partners/partner_list_filters.h"
#include "ui/dialogs/search/search_link_partners_form.h"
#include "ui/dialogs/web_sites/change_web_sites_form.h"
#include "ui/dialogs/web_sites/remove_web_sites_form.h"
#include "ui/main_window/commands/batch_commands.h"
#include "ui/modal_answer.h"
#include "ui/partner_grid_fixture.h"
#include "ui/progress/my_progress_form.h"

namespace tuvaro::ui {
namespace {

constexpr char kBatchProject[] = "My Site";

// "http://www.p00.test/" ...: the grid lists them in this order.
std::string BatchURL(int n) {
  // Two digits keep text order equal to number order up to 99: 2 gives p02, which sorts before
  // p10. Without the zero, p2 would come after p10.
  return "http://www.p" + std::string(n < 10 ? "0" : "") + std::to_string(n) + ".test/";
}

// A partner's number, its place in urls_ and its grid row are the same until a test filters the
// list or removes rows.
class MainFormBatchTest : public PartnerGridTest {
 protected:
  void SetUp() override {
    PartnerGridTest::SetUp();
    // The option is a global that several tests switch, so its value is saved here and put back in
    // TearDown; otherwise one test's choice would reach the next.
    savedAsk_ = core::AskBeforeRemovingWebSite;
    SeedProject(kBatchProject);
  }

  void TearDown() override {
    // Drops answers that no dialog has used, before the window goes away, so a leftover cannot act
    // on a dialog opened later.
    CancelPendingModalAnswers();
    core::AskBeforeRemovingWebSite = savedAsk_;
    PartnerGridTest::TearDown();
  }

  // Seeds `count` partners and starts the window.
  void StartWith(int count) {
    urls_.clear();
    for (int n = 0; n < count; ++n) urls_.push_back(BatchURL(n));
    // The pointers refer to the strings inside urls_, so that vector must be complete before the
    // first one is taken: a later push_back could move the strings and leave the pointers
    // dangling.
    std::vector<const char*> names;
    for (const std::string& url : urls_) names.push_back(url.c_str());
    SeedPartnerList(names);
    ASSERT_TRUE(Start());
  }

  void SeedPartnerList(const std::vector<const char*>& names) {
    // SeedPartners is given a braced list, whose length is fixed when the code is written, so a
    // list of run-time length is seeded one partner at a time.
    for (const char* name : names) SeedPartners(kBatchProject, {name});
  }

  // Selects the rows first..last with the focus on `focus`.
  void SelectRows(int first, int last, int focus) {
    QItemSelectionModel* selection = Grid()->selectionModel();
    const QAbstractItemModel* model = Grid()->model();
    // Setting the focus comes first because it clears the old selection; done last, it would wipe
    // out the range. The focus row is selected by this step too, so a focus outside first..last
    // would add one more row.
    selection->setCurrentIndex(model->index(focus, 0),
                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    selection->select(QItemSelection(model->index(first, 0), model->index(last, 0)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }

  // The stored value of `field` of partner `n`; "<gone>" when the table no longer holds it. Moves
  // the grid's focus.
  std::string Stored(int n, const char* field) {
    dataset::TVDBTable& table = *form_->Partners().ListTable();
    const bool filtered = table.Filtered();
    // With the filter on, Locate would miss a row that is stored but not listed, and the row would
    // wrongly count as gone. The filter state is put back before returning, so the grid shows what
    // it showed before.
    table.SetFiltered(false);
    const bool found = table.Locate("URL", {dataset::TVariant(BatchURL(n))}, 0);
    const std::string value = found ? table.FieldByName(field).AsString() : "<gone>";
    table.SetFiltered(filtered);
    return value;
  }

  std::vector<std::string> StoredColumn(const char* field) {
    std::vector<std::string> values;
    // Goes by partner number and not by grid row, so a removed partner shows up as "<gone>" in its
    // own place and the later ones do not move up.
    for (int n = 0; n < static_cast<int>(urls_.size()); ++n) values.push_back(Stored(n, field));
    return values;
  }

  int FocusedRow() const { return Grid()->currentIndex().row(); }

  core::TProject& Project() { return *form_->CurrentProject(); }

  std::vector<std::string> urls_;
  bool savedAsk_ = true;
};

// --- The batch change

TEST_F(MainFormBatchTest, EveryCommandIsCarriedOutOnEachSelectedRowOnly) {
  StartWith(5);
  SelectRows(1, 3, 1);
  // The five commands cover the loose ends of the syntax. The keyword may be in lower case, a
  // value may stand in double or single quotes, and "yes" is not read as true, so
  // IncludeInDirectory turns from True to False. RENAME is no known command and is passed over
  // without a message.
  form_->Batch().MChangeSelectedWebSites(
      "Changing Web Sites",
      "setbool LinksBack = TRUE###SETSTRING Status = \"Web site down\"###SETSTRING Notes = "
      "'quoted'###SETBOOL IncludeInDirectory = yes###RENAME Status = x");
  EXPECT_EQ(FocusedRow(), 1);
  EXPECT_TRUE(boxes_.Boxes().empty());
  // Rows 0 and 4 lie outside the selection 1..3 and still show the values that a seeded partner
  // starts with.
  EXPECT_EQ(StoredColumn("Status"),
            (std::vector<std::string>{"Undecided", "Web site down", "Web site down",
                                      "Web site down", "Undecided"}));
  EXPECT_EQ(StoredColumn("LinksBack"),
            (std::vector<std::string>{"False", "True", "True", "True", "False"}));
  EXPECT_EQ(StoredColumn("IncludeInDirectory"),
            (std::vector<std::string>{"True", "False", "False", "False", "True"}));
  EXPECT_EQ(Stored(2, "Notes"), "quoted");
  // The batch has to leave the table open and the window enabled, or the user could not go on
  // working.
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_TRUE(form_->isEnabled());
}

TEST_F(MainFormBatchTest, ACommandWithoutEqualsIsToldForEveryRowAndChangesNothing) {
  StartWith(3);
  SelectRows(0, 1, 0);
  // The command without "=" is reported once for each selected row, so two rows give two boxes. It
  // is skipped and does not end the batch: the LinksBack command behind it still reaches rows 0
  // and 1, while row 2 was not selected.
  form_->Batch().MChangeSelectedWebSites("Changing Web Sites",
                                         "SETSTRING Status Other###SETBOOL LinksBack = true");
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Missing \"=\" in command: SETSTRING Status Other");
  EXPECT_EQ(boxes_.Boxes()[0].icon, platform::MessageBoxIcon::Information);
  EXPECT_EQ(StoredColumn("Status"),
            (std::vector<std::string>{"Undecided", "Undecided", "Undecided"}));
  EXPECT_EQ(StoredColumn("LinksBack"), (std::vector<std::string>{"True", "True", "False"}));
}

TEST_F(MainFormBatchTest, RowsLeavingTheListFilterStillTakeEveryCommand) {
  StartWith(3);
  ChooseFilter(partners::kFilterUndecided);
  SelectRows(0, 2, 0);
  // The first command takes a row out of the "Undecided" filter before the second one runs. Were
  // the filter in force during the batch, the second command would lose its row, and LinksBack
  // would not be True in all three.
  form_->Batch().MChangeSelectedWebSites("Changing Web Sites",
                                         "SETSTRING Status = \"Other\"###SETBOOL LinksBack = true");
  EXPECT_EQ(StoredColumn("LinksBack"), (std::vector<std::string>{"True", "True", "True"}));
  EXPECT_EQ(Grid()->model()->rowCount(), 0) << "the filter applies again";
  EXPECT_EQ(form_->Partners().ListTable()->Filter(), "(Status = \"Undecided\")");
}

TEST_F(MainFormBatchTest, CancelKeepsTheRowsDoneAndLeavesTheOthersAsTheyWere) {
  StartWith(6);
  SelectRows(0, 5, 0);
  std::string caption;
  QTimer canceller;  // fires at the batch's first look at the window's messages
  canceller.setSingleShot(true);
  QObject::connect(&canceller, &QTimer::timeout, [&caption] {
    // The test holds no pointer to the progress window, so it is searched for among the
    // application's top-level windows; one that is not visible is passed over.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TMyProgressForm*>(window);
      if (progress == nullptr || !progress->isVisible()) continue;
      caption = progress->windowTitle().toStdString();
      progress->CancelButton->click();
    }
  });
  // A zero timeout still needs event processing to fire. None happens between this line and the
  // next, so the click falls inside the batch.
  canceller.start(0);
  form_->Batch().MChangeSelectedWebSites("Changing Web Sites", "SETSTRING Status = \"Other\"");
  EXPECT_EQ(caption, "Changing Web Sites");
  // Cancel works between rows: row 0 was already written and keeps its new status, and the other
  // five are untouched.
  EXPECT_EQ(StoredColumn("Status"),
            (std::vector<std::string>{"Other", "Undecided", "Undecided", "Undecided", "Undecided",
                                      "Undecided"}));
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 6);
  EXPECT_TRUE(form_->isEnabled());
}

TEST_F(MainFormBatchTest, ARefusedWriteEndsTheBatchAndThatRowKeepsItsValues) {
  StartWith(4);
  SelectRows(1, 3, 1);
  // Row 1 takes the new status; its URL would duplicate row 0's, which the unique index refuses.
  form_->Batch().MChangeSelectedWebSites(
      "Changing Web Sites",
      "SETSTRING Status = \"Other\"###SETSTRING URL = \"" + BatchURL(0) + "\"");
  // The commands of a row are stored one by one. Row 1 keeps the status written by the first
  // command although its second was refused, and rows 2 and 3 are not reached.
  EXPECT_EQ(StoredColumn("Status"),
            (std::vector<std::string>{"Undecided", "Other", "Undecided", "Undecided"}));
  EXPECT_EQ(StoredColumn("URL"), urls_);
  // The refused edit must be given up. A table still in an edit state would carry the half-done
  // row into the next command.
  EXPECT_EQ(form_->Partners().ListTable()->State(), dataset::TDataSetState::dsBrowse);
  // The user learns that the batch did not finish, with the engine's reason.
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(boxes_.Boxes()[0].text.starts_with("Not every selected web site could be changed."))
      << boxes_.Boxes()[0].text;

  // A field that the table does not have is reported to the user as well, with one more box, and
  // costs no row.
  form_->Batch().MChangeSelectedWebSites("Changing Web Sites", "SETSTRING NoSuchField = \"x\"");
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 4);
  EXPECT_EQ(boxes_.Boxes().size(), 2u);
}

TEST_F(MainFormBatchTest, TheFocusReturnsToItsPositionOrTheLastRow) {
  StartWith(22);
  // Removing rows 15 to 21 takes 7 of 22 and leaves 15. Position 20 no longer exists, so the focus
  // goes to the last row, 14.
  SelectRows(15, 21, 20);
  core::AskBeforeRemovingWebSite = false;
  form_->Batch().MRemoveSelectedWebSites();
  EXPECT_EQ(Grid()->model()->rowCount(), 15);
  EXPECT_EQ(FocusedRow(), 14);

  SelectRows(3, 5, 4);
  form_->Batch().MChangeSelectedWebSites("Changing Web Sites", "SETSTRING Status = \"Other\"");
  EXPECT_EQ(FocusedRow(), 4);

  // Here 12 rows remain, position 0 is still there, and the focus stays on it although another
  // partner now fills that row.
  SelectRows(0, 2, 0);
  form_->Batch().MRemoveSelectedWebSites();
  EXPECT_EQ(FocusedRow(), 0);
}

// --- Removing selected rows

TEST_F(MainFormBatchTest, RemovingAsksOnceForOneOrManyAndOnlyYesRemoves) {
  StartWith(4);
  core::AskBeforeRemovingWebSite = true;
  SelectRows(1, 1, 1);
  // Two refusals, one through the button with a single row and one through the menu with two rows,
  // show both wordings of the question; the table still holds its four partners after them.
  boxes_.SetAnswer(platform::kButtonNo);
  Find<QPushButton>("RemoveWebSiteBitBtn")->click();
  SelectRows(1, 2, 1);
  Find<QAction>("MenuListRemoveSelectedWebPages")->trigger();
  ASSERT_EQ(boxes_.Boxes().size(), 2u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Do you really want to remove the selected web site?");
  EXPECT_EQ(boxes_.Boxes()[1].text, "Do you really want to remove the selected web sites?");
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 4);

  boxes_.SetAnswer(platform::kButtonYes);
  // Rows 1 and 2 are still selected from before, since the refused removal changed nothing.
  form_->Batch().MRemoveSelectedWebSites();
  EXPECT_EQ(StoredColumn("URL"),
            (std::vector<std::string>{BatchURL(0), "<gone>", "<gone>", BatchURL(3)}));
  // The addresses of removed partners are entered in the project's UE list, in row order.
  EXPECT_EQ(Project().UE.Items(), (std::vector<std::string>{BatchURL(1), BatchURL(2)}));
}

TEST_F(MainFormBatchTest, RemovingWithoutTheQuestionOrWithoutAFocusedRow) {
  StartWith(3);
  core::AskBeforeRemovingWebSite = false;
  SelectRows(0, 2, 2);
  form_->Batch().MRemoveSelectedWebSites();
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 0);
  EXPECT_EQ(Project().UE.Count(), 3);

  // The first removal emptied the grid, so there is no focused row left: the command shows its
  // message and removes nothing.
  form_->Batch().MRemoveSelectedWebSites();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "You must select a web site in the list first.");
}

// --- The change dialog

class ChangeWebSitesFormTest : public MainFormBatchTest {
 protected:
  void SetUp() override {
    MainFormBatchTest::SetUp();
    StartWith(1);
    // The category has to be in the project before Setup runs, so that the dialog can offer it.
    Project().Cat.Add("Tools");
    dialog_ = std::make_unique<TChangeWebSitesForm>(form_.get());
    dialog_->Setup(&Project());
  }
  void TearDown() override {
    // The dialog was created with the main window as its parent, and Qt deletes children along
    // with their parent. It is therefore freed first; otherwise unique_ptr would delete it a
    // second time.
    dialog_.reset();
    MainFormBatchTest::TearDown();
  }

  static void Choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    // Qt sends activated for a user's choice but not for setCurrentIndex, so the signal is emitted
    // by hand. A text that is not in the box gives index -1, which leaves the box without a
    // choice.
    box->setCurrentIndex(index);
    emit box->activated(index);
  }

  std::unique_ptr<TChangeWebSitesForm> dialog_;
};

TEST_F(ChangeWebSitesFormTest, ChoicesTickTheirBoxesAndTheTickedBoxesWriteTheCommands) {
  EXPECT_EQ(dialog_->StatusComboBox->count(), 17);
  EXPECT_EQ(dialog_->StatusComboBox->currentText(), "Undecided");
  EXPECT_EQ(dialog_->LinksBackComboBox->currentText(), "Check \"Links Back\"");
  EXPECT_FALSE(dialog_->ChangeButton->isEnabled());

  // The row with empty text is no status: the box falls back to "Undecided" and its tick stays
  // off, so no command would come of it.
  Choose(dialog_->StatusComboBox, "");
  EXPECT_EQ(dialog_->StatusComboBox->currentText(), "Undecided");
  EXPECT_FALSE(dialog_->StatusCheckBox->isChecked());

  // This status and the Links Back mark belong together, so choosing the one ticks both boxes.
  // That is why the commands below also set LinksBack, which was not chosen directly.
  Choose(dialog_->StatusComboBox, "Web site links back");
  EXPECT_TRUE(dialog_->StatusCheckBox->isChecked());
  EXPECT_TRUE(dialog_->LinksBackCheckBox->isChecked());
  EXPECT_TRUE(dialog_->ChangeButton->isEnabled());

  Choose(dialog_->IncludeInLinkPagesComboBox, "Uncheck \"Include In Link Pages\"");
  Choose(dialog_->CategoryComboBox, "Tools");
  EXPECT_TRUE(dialog_->CategoryCheckBox->isChecked());
  EXPECT_EQ(dialog_->GetChangeCommands(), "") << "nothing before Change";

  dialog_->ChangeButton->click();
  // Text values are quoted and truth values are bare, with "###" between the commands, which is
  // the form that MChangeSelectedWebSites takes apart.
  EXPECT_EQ(dialog_->GetChangeCommands(),
            "SETSTRING Status = \"Web site links back\"###SETBOOL LinksBack = true###SETBOOL "
            "IncludeInDirectory = false###SETSTRING LinksPageCategory = \"Tools\"");
}

TEST_F(ChangeWebSitesFormTest, CheckingLinksBackChoosesItsStatusAndANewCategoryIsTicked) {
  // The link between the two boxes runs one way here: unchecking Links Back leaves the status
  // alone, while checking it selects and ticks the matching status.
  Choose(dialog_->LinksBackComboBox, "Uncheck \"Links Back\"");
  EXPECT_TRUE(dialog_->LinksBackCheckBox->isChecked());
  EXPECT_FALSE(dialog_->StatusCheckBox->isChecked());
  Choose(dialog_->LinksBackComboBox, "Check \"Links Back\"");
  EXPECT_EQ(dialog_->StatusComboBox->currentText(), "Web site links back");
  EXPECT_TRUE(dialog_->StatusCheckBox->isChecked());

  // Choosing the add item opens the input dialog at once, so its answer must be waiting before
  // that choice. The name contains the command separator on purpose.
  AnswerModal<QInputDialog>([](QInputDialog* input) {
    EXPECT_EQ(input->windowTitle(), "Add Sub Category");
    input->setTextValue("Odd###DELETE");
    input->accept();
  });
  Choose(dialog_->SubCategoryComboBox, "Add new sub category...");
  EXPECT_EQ(dialog_->SubCategoryComboBox->currentText(), "Odd###DELETE");
  EXPECT_TRUE(dialog_->SubCategoryCheckBox->isChecked());
  // Taking these two ticks away leaves the sub category as the one command in the string.
  dialog_->LinksBackCheckBox->setChecked(false);
  dialog_->StatusCheckBox->setChecked(false);
  dialog_->ChangeButton->click();

  // A name that looks like commands is only a name.
  SelectRows(0, 0, 0);
  form_->Batch().MChangeSelectedWebSites("Changing Web Sites", dialog_->GetChangeCommands());
  EXPECT_EQ(Stored(0, "LinksPageSubCategory"), "Odd###DELETE");
}

// --- Removing a set and removing all

class RemoveSetTest : public MainFormBatchTest {
 protected:
  void SetUp() override {
    MainFormBatchTest::SetUp();
    StartWith(4);
    // Run in turn, the conditions remove one partner at a time: "not included" hits partner 1, a
    // relevance below 0.5 hits partner 0, and "Undecided" hits partner 2, since partner 1 is
    // already gone. Partner 3 matches none of them.
    for (const auto& [n, relevance, status, include] :
         {std::tuple{0, 0, "Other", true}, std::tuple{1, 1, "Undecided", false},
          std::tuple{2, 50, "Undecided", true}, std::tuple{3, 100, "Web site down", true}}) {
      ASSERT_TRUE(
          form_->Partners().ListTable()->Locate("URL", {dataset::TVariant(BatchURL(n))}, 0));
      form_->Partners().ListTable()->Edit();
      form_->Partners().ListTable()->FieldByName("Relevance").SetAsInteger(relevance);
      form_->Partners().ListTable()->FieldByName("Status").SetAsString(status);
      form_->Partners().ListTable()->FieldByName("IncludeInDirectory").SetAsBoolean(include);
      form_->Partners().ListTable()->Post();
    }
  }

  // Runs the command with the dialog answered by `choose`, then OK.
  void RemoveSet(const std::function<void(TRemoveWebSitesForm*)>& choose) {
    AnswerModal<TRemoveWebSitesForm>([choose](TRemoveWebSitesForm* dialog) {
      choose(dialog);
      dialog->OKButton->click();
    });
    Find<QAction>("MenuListRemoveASetOfWebPages")->trigger();
  }
};

TEST_F(RemoveSetTest, EachChoiceAsksItsQuestionAndRemovesItsRows) {
  // Nothing is chosen here, so this runs the dialog's preset, the sites not included in the
  // directory.
  RemoveSet([](TRemoveWebSitesForm*) {});
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "You're about to remove all web sites from the list that are not included in your link "
            "directory. You cannot undo this operation so you may want to make a backup of the "
            "database files before you proceed.\r\n\r\nDo you still want to remove these web "
            "sites?");
  EXPECT_EQ(StoredColumn("URL"),
            (std::vector<std::string>{BatchURL(0), "<gone>", BatchURL(2), BatchURL(3)}));

  RemoveSet([](TRemoveWebSitesForm* dialog) {
    // Qt's setText does not send textEdited, so the signal is emitted to stand for typing. No
    // radio button is clicked: the typed text itself selects the relevance choice. The spaces
    // around 0.5 are dropped, as the question shows.
    dialog->RelevanceEdit->setText(" 0.5 ");
    emit dialog->RelevanceEdit->textEdited(dialog->RelevanceEdit->text());
  });
  EXPECT_EQ(boxes_.Boxes().back().text,
            "You're about to remove all web sites from the list that have a relevance less than "
            "0.5%. You cannot undo this operation so you may want to make a backup of the database "
            "files before you proceed.\r\n\r\nDo you still want to remove these web sites?");
  EXPECT_EQ(Stored(0, "URL"), "<gone>");

  // The separator row stands for "Undecided".
  RemoveSet([](TRemoveWebSitesForm* dialog) {
    dialog->StatusComboBox->setCurrentIndex(1);
    emit dialog->StatusComboBox->activated(1);
  });
  // rfind with position 0 can match at the very start of the text and nowhere else, so this
  // compares a prefix.
  EXPECT_EQ(boxes_.Boxes().back().text.rfind(
                "You're about to remove all web sites from the list that have the status "
                "\"Undecided\". You cannot",
                0),
            0u);
  EXPECT_EQ(StoredColumn("URL"),
            (std::vector<std::string>{"<gone>", "<gone>", "<gone>", BatchURL(3)}));
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

TEST_F(RemoveSetTest, NoToTheQuestionOrAnyRefusedRelevanceRemovesNothing) {
  boxes_.SetAnswer(platform::kButtonNo);
  RemoveSet([](TRemoveWebSitesForm*) {});
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 4);

  struct Case {
    const char* typed;
    std::string_view message;
  };
  // The accepted range is above 0 and up to 100. Digits followed by other text are refused as a
  // whole, so "5abc" is not taken as 5, and the last case cannot carry its own condition into the
  // removal.
  const Case cases[] = {{"", kRelevanceNumberMessage},
                        {"0", kRelevanceAboveZeroMessage},
                        {"101", kRelevanceAtMost100Message},
                        {"5abc", kRelevanceNumberMessage},
                        {"5) OR (1=1", kRelevanceNumberMessage}};
  for (const Case& c : cases) {
    TRemoveWebSitesForm dialog(form_.get());
    dialog.RelevanceRadioButton->setChecked(true);
    dialog.RelevanceEdit->setText(c.typed);
    const std::size_t before = boxes_.Boxes().size();
    // The handler is called directly on a dialog that is not running, so no answer has to be
    // queued; the one effect to look for besides the message is that no condition was set.
    dialog.OKButtonClick();
    ASSERT_EQ(boxes_.Boxes().size(), before + 1) << c.typed;
    EXPECT_EQ(boxes_.Boxes().back().text, c.message) << c.typed;
    EXPECT_FALSE(dialog.GetCondition()) << c.typed;
  }
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 4);
}

TEST_F(RemoveSetTest, RemovingAllNeedsTwoYes) {
  // A No to the first question ends the command, so the second question is not asked and one box
  // is counted. The run with Yes adds two more, which makes three.
  boxes_.SetAnswer(platform::kButtonNo);
  Find<QAction>("MenuListRemoveAllWebPagesFromTheList")->trigger();
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "Do you want to remove all web sites from the list?");
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 4);

  boxes_.SetAnswer(platform::kButtonYes);
  form_->Batch().MenuListRemoveAllWebPagesFromTheListClick();
  ASSERT_EQ(boxes_.Boxes().size(), 3u);
  EXPECT_EQ(boxes_.Boxes()[2].text.rfind(
                "You're about to remove all web sites from the list. You cannot undo", 0),
            0u);
  EXPECT_EQ(form_->Partners().ListTable()->GetTableRecordCount(), 0);
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
}

// --- Searching the list

TEST_F(MainFormBatchTest, ASearchShowsTheMatchingRowsAndIsKeptInTheProject) {
  StartWith(3);
  // Gives partner 2 a contact with quotes in it, so that a later search has to match a field other
  // than the address, quotes included.
  ASSERT_TRUE(form_->Partners().ListTable()->Locate("URL", {dataset::TVariant(BatchURL(2))}, 0));
  form_->Partners().ListTable()->Edit();
  form_->Partners().ListTable()->FieldByName("Contact").SetAsString(
      "Jo \"The Tool\" <jo@p02.test>");
  form_->Partners().ListTable()->Post();

  // Queues the answer for the next search dialog and does not search by itself; the command that
  // opens the dialog has to follow. The captured pointer stays valid because the texts are
  // literals.
  const auto search = [](const char* text) {
    AnswerModal<TSearchLinkPartnersForm>([text](TSearchLinkPartnersForm* dialog) {
      dialog->SearchEdit->setText(text);
      dialog->SearchBitBtn->click();
    });
  };
  search("P01");
  Find<QPushButton>("SearchBitBtn")->click();
  EXPECT_EQ(Project().LastSearchTerm, "P01");
  EXPECT_EQ(Project().LastSearchRow, -1);
  EXPECT_EQ(Find<QComboBox>("ListComboBox")->currentText().toStdString(),
            partners::kFilterLastSearchResults);
  ASSERT_EQ(Grid()->model()->rowCount(), 1);
  EXPECT_EQ(form_->Partners().ListGridModel()->KeyOf(0), BatchURL(1));

  search("\"the tool\"");
  form_->Batch().MShowSearchLinkPartners();
  ASSERT_EQ(Grid()->model()->rowCount(), 1);
  EXPECT_EQ(form_->Partners().ListGridModel()->KeyOf(0), BatchURL(2));

  // A search without a match is still a search: the list becomes empty, the count line explains
  // it, and no message box appears.
  search("nowhere");
  form_->Batch().MShowSearchLinkPartners();
  EXPECT_EQ(Grid()->model()->rowCount(), 0);
  EXPECT_EQ(LinkCountText(),
            "None of 3 links are displayed (select \"List all web sites\" from the popup menu "
            "above)");
  EXPECT_TRUE(boxes_.Boxes().empty());

  std::string preset;
  // The dialog opens with the last term filled in, and cancelling it leaves that term in the
  // project.
  AnswerModal<TSearchLinkPartnersForm>([&preset](TSearchLinkPartnersForm* dialog) {
    preset = dialog->SearchEdit->text().toStdString();
    dialog->CancelBitBtn->click();
  });
  form_->Batch().MShowSearchLinkPartners();
  EXPECT_EQ(preset, "nowhere");
  EXPECT_EQ(Project().LastSearchTerm, "nowhere");
}

TEST(SearchLinkPartnersFormTest, SearchIsUsableOnlyWithTextAndCancelGivesNothing) {
  // Qt needs an application object before the first widget is created, and this test has no
  // fixture to provide one.
  test_support::TestApplication();
  TSearchLinkPartnersForm dialog(nullptr);
  EXPECT_FALSE(dialog.SearchBitBtn->isEnabled());
  dialog.SetSearchText("tools");
  EXPECT_TRUE(dialog.SearchBitBtn->isEnabled());
  dialog.CancelBitBtn->click();
  // The result is set by the buttons and not read from the field: after Cancel it is empty
  // although "tools" still stands in the edit, and a click on Search then hands it out.
  EXPECT_EQ(dialog.GetSearchText(), "");
  dialog.SearchBitBtn->click();
  EXPECT_EQ(dialog.GetSearchText(), "tools");
}

}  // namespace
}  // namespace tuvaro::ui
