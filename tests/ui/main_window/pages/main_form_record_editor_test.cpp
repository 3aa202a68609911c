/*
 * Drives the main window's record editors, grid cells and message boxes as a user would, and
 * checks what each action leaves in the table. Tests seed a project and its partners first, then
 * call Start(), focus a row, change something, and compare the live field, the table's state and
 * often the files on disk. The disk check reads a separate copy of the table files, so it sees
 * what was written and not what the running window holds in memory. Later tests add real mouse and
 * key events, and fetches from a fake web server with good, broken and slow pages.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/constants.h"
#include "core/project/project.h"
#include "core/text/date_time.h"
#include "core/text/text_utilities.h"
#include "dataset/vdb_table.h"
#include "platform/message_box.h"
#include "support/fake_web.h"
#include "support/message_box_recorder.h"
#include "ui/category_test_support.h"
#include "ui/dialogs/web_sites/edit_categories_form.h"
#include "ui/main_window/main_form.h"
#include "ui/modal_answer.h"
#include "ui/partner_grid_fixture.h"
#include "ui/partners/field_editor_link.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/progress/my_progress_form.h"
#include "ui/support/list_view_utilities.h"

namespace tuvaro::ui {
namespace {

constexpr const char* kEditorA = "http://www.a.test/";
constexpr const char* kEditorB = "http://www.b.test/";

// What the user does to an editor: the text changes and the editor says the user changed it.
void TypeInto(QLineEdit* edit, const QString& text) {
  // setText() makes QLineEdit emit textChanged but not textEdited, which Qt keeps for user input.
  // The signal is therefore emitted by hand, so that code listening for user edits runs.
  edit->setText(text);
  emit edit->textEdited(text);
}

// Like TypeInto, this adds the signal Qt leaves out: setCurrentIndex() does not emit activated,
// which stands for a choice by the user.
void PickIn(QComboBox* box, const QString& item) {
  const int index = box->findText(item);
  // findText() gives -1 for a missing item. A failed ASSERT leaves this helper but not the test
  // that called it, so the test goes on with the box unchanged.
  ASSERT_GE(index, 0) << item.toStdString();
  box->setCurrentIndex(index);
  emit box->activated(index);
}

// Adds two views of a partner to the grid fixture: the files on disk through StoredOnDisk() and
// the running table through the other helpers. Fields that must exist before the window opens are
// set with SetPartnerFields() ahead of Start(); SetPartnerFieldsWhileRunning() works on the table
// the window already has open.
class RecordEditorTest : public PartnerGridTest {
 protected:
  // The partner `url` as stored in the table files on disk, read from a copy of them, as another
  // program (or this one after a crash) would find it.
  std::string StoredOnDisk(const char* url, const char* field) {
    const std::string copy = DataFile("copy");
    // Succeeds when the directory is already there, which matters because several tests call this
    // more than once.
    std::filesystem::create_directories(copy);
    // Under another name: the running window's database already goes by the table's own.
    for (const char* extension : {".DAT", ".IDX", ".BLB"}) {
      // The source name is fixed, so this reads the project that the tests seed as "Alpha" and no
      // other.
      const std::string name = "DB-Alpha" + std::string(extension);
      if (std::filesystem::exists(DataFile(name))) {
        // A second call in the same test must replace the earlier copy. Without
        // overwrite_existing, copy_file would throw because the target exists.
        std::filesystem::copy_file(DataFile(name), copy + "/DB-Copy" + extension,
                                   std::filesystem::copy_options::overwrite_existing);
      }
    }
    dataset::TVDBDatabase database;
    dataset::TVDBTable table;
    dataset::TVDBQuery query;
    // EXPECT and not ASSERT, because a googletest ASSERT returns without a value and cannot be
    // used in a function that returns a string.
    EXPECT_TRUE(partners::ConnectProjectDatabase(&database, &table, &query, copy + "/DB-Copy.DAT"));
    table.Open();
    // Locate() also moves the table to the record it finds, and the field read below comes from
    // that record. The URL passed in must therefore be the one now on disk, not the one the
    // partner had before an edit.
    EXPECT_TRUE(table.Locate("URL", {dataset::TVariant(std::string(url))}, 0));
    // Kept in a string of its own, so the result does not depend on the table that is closed next.
    const std::string value = table.FieldByName(field).AsString();
    table.Close();
    partners::DisconnectProjectDatabase(&database, &table, &query);
    return value;
  }

  // Sets fields of the focused partner through the running window's table.
  void SetPartnerFieldsWhileRunning(TFieldValues values) {
    // Edit() and Post() act on the table's current record, so callers must focus the intended row
    // first. Post() ends the edit, and the table is back in dsBrowse when a test goes on to check
    // its state.
    dataset::TVDBTable* table = form_->Partners().ListTable();
    table->Edit();
    for (const auto& [field, value] : values) {
      dataset::TField& target = table->FieldByName(field);
      if (target.DataType() == dataset::TFieldType::ftBoolean) {
        // Exactly "True" sets a boolean field; any other text, "true" and the empty string
        // included, clears it.
        target.SetAsBoolean(value == "True");
      } else {
        target.SetAsString(value);
      }
    }
    table->Post();
  }

  // Makes the running window's list refuse every change, as a table the user may not write would.
  void ReopenListReadOnly() {
    dataset::TVDBTable& table = *form_->Partners().ListTable();
    // The flag is changed between closing and reopening. Reopening gives up the row the window
    // stood on, so the tests focus their row again after this call.
    table.Close();
    table.SetReadOnly(true);
    table.Open();
  }

  // dsBrowse means no edit is open, dsEdit that one is. Tests use this to tell a change that was
  // posted at once from one still held open.
  dataset::TDataSetState State() const { return form_->Partners().ListTable()->State(); }
};

// --- Status rules

TEST_F(RecordEditorTest, AStatusPickedInTheGridRunsItsRule) {
  // One pick and the three fields expected after it. Each case starts from Relevance 50 and
  // LinksBack False, so "0" or "True" in a row below is the work of the status rule, while "50"
  // and "False" show that the rule left the field alone.
  struct TPickCase {
    std::string_view picked;
    std::string_view status;
    const char* relevance;
    const char* linksBack;
  };
  const TPickCase cases[] = {
      {"", core::kStatusUndecided, "50", "False"},
      {core::kStatusNotRelevant, core::kStatusNotRelevant, "0", "False"},
      {core::kStatusCompetitor, core::kStatusCompetitor, "0", "False"},
      {core::kStatusLinksBack, core::kStatusLinksBack, "50", "True"},
      {core::kStatusWaitingForAnswer, core::kStatusWaitingForAnswer, "50", "False"},
  };
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA});
  ASSERT_TRUE(Start());
  QAbstractItemModel* model = Grid()->model();
  for (const TPickCase& each : cases) {
    // Puts the record back to a status that none of the cases picks. Without this the links-back
    // case would start from the Relevance 0 left by the competitor case and miss its expected 50.
    SetPartnerFieldsWhileRunning(
        {{"Status", "Other (see Notes)"}, {"Relevance", "50"}, {"LinksBack", "False"}});
    // A string_view need not end in a null character, so the length is passed along with the
    // pointer.
    ASSERT_TRUE(model->setData(model->index(0, kStatusColumn),
                               QString::fromUtf8(each.picked.data(), each.picked.size())));
    EXPECT_EQ(Field("Status"), each.status) << each.picked;
    EXPECT_EQ(Field("Relevance"), each.relevance) << each.picked;
    EXPECT_EQ(Field("LinksBack"), each.linksBack) << each.picked;
    // A pick in the grid is posted at once; no edit stays open for the user to finish.
    EXPECT_EQ(State(), dataset::TDataSetState::dsBrowse) << each.picked;
    EXPECT_EQ(model->index(0, kStatusColumn).data().toString().toStdString(), each.status);
  }
}

TEST_F(RecordEditorTest, TickingLinksBackInTheGridSetsItsStatusAndUntickingLeavesIt) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA});
  ASSERT_TRUE(Start());
  QAbstractItemModel* model = Grid()->model();
  const QModelIndex box = model->index(0, kLinksBackColumn);
  ASSERT_TRUE(model->setData(box, Qt::Checked, Qt::CheckStateRole));
  EXPECT_EQ(Field("LinksBack"), "True");
  EXPECT_EQ(Field("Status"), core::kStatusLinksBack);
  // The rule runs one way. Ticking set both the flag and the status; unticking clears the flag and
  // keeps the status, since nothing tells which status came before.
  ASSERT_TRUE(model->setData(box, Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_EQ(Field("LinksBack"), "False");
  EXPECT_EQ(Field("Status"), core::kStatusLinksBack);
  EXPECT_EQ(model->index(0, kLinksBackColumn).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
}

TEST_F(RecordEditorTest, TheStatusEditorRunsTheSameRulesAndTurnsASeparatorIntoUndecided) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA});
  ASSERT_TRUE(Start());
  FocusRow(0);
  auto* status = Find<QComboBox>("StatusPickEdit");
  // The count includes separator rows, such as the one at index 1 used below. The drop-down is as
  // long as the list, so all entries show without scrolling.
  ASSERT_EQ(status->count(), 17);
  EXPECT_EQ(status->maxVisibleItems(), 17);
  EXPECT_EQ(Find<QComboBox>("StatusComboBox")->count(), 17);
  EXPECT_EQ(status->currentText().toStdString(), core::kStatusUndecided);

  // Relevance 0 is stored although the editor's own range starts at 1.
  PickIn(status, QString::fromUtf8(core::kStatusNotRelevant.data()));
  EXPECT_EQ(Field("Relevance"), "0");
  EXPECT_EQ(Field("Status"), core::kStatusNotRelevant);
  // This pick is posted straight away, unlike the "ask later" pick at the end of this test, which
  // leaves the edit open.
  EXPECT_EQ(State(), dataset::TDataSetState::dsBrowse);
  EXPECT_EQ(Find<QSpinBox>("RelevanceSpinEdit")->minimum(), 1);

  status->setCurrentIndex(1);  // the first separator row
  emit status->activated(1);
  // The box itself moves off the separator as soon as it is activated, before the editor is left,
  // so a separator's text is not what gets stored.
  EXPECT_EQ(status->currentText().toStdString(), core::kStatusUndecided);
  // Despite its name, URLEditExit() serves the other editors too; the argument tells it which one
  // the user is leaving.
  form_->RecordEditor().URLEditExit(status);
  EXPECT_EQ(Field("Status"), core::kStatusUndecided);

  PickIn(status, QString::fromUtf8(core::kStatusAskLaterAgain.data()));
  // The edit is still open here. The value is checked after the editor has been left, the step
  // that takes a pending change over.
  EXPECT_EQ(State(), dataset::TDataSetState::dsEdit);
  form_->RecordEditor().URLEditExit(status);
  EXPECT_EQ(Field("Status"), core::kStatusAskLaterAgain);
}

// --- Editing and writing

TEST_F(RecordEditorTest, EditorsShowTheFocusedPartnerAndLeavingAChangedOneWritesItToDisk) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA, kEditorB});
  // Set before Start(), so the editors have to load these values from the stored record.
  SetPartnerFields("Alpha", kEditorB,
                   {{"LinksPageLinkText", "Bee"}, {"Notes", "first note"}, {"LinksBack", "True"}});
  ASSERT_TRUE(Start());
  FocusRow(RowOf(kEditorB));
  auto* linkText = Find<QLineEdit>("LinkTextEdit");
  EXPECT_EQ(Find<QLineEdit>("URLEdit")->text().toStdString(), kEditorB);
  EXPECT_EQ(linkText->text(), "Bee");
  EXPECT_EQ(Find<QPlainTextEdit>("NotesMemo")->toPlainText(), "first note");
  EXPECT_TRUE(Find<QCheckBox>("LinksBackCheckEdit")->isChecked());
  EXPECT_EQ(Find<QSpinBox>("RelevanceSpinEdit")->value(), 50);

  // Leaving an editor the user did not change writes nothing.
  form_->RecordEditor().URLEditExit(linkText);
  EXPECT_EQ(State(), dataset::TDataSetState::dsBrowse);

  TypeInto(linkText, "Busy Bee");
  EXPECT_EQ(State(), dataset::TDataSetState::dsEdit);
  form_->RecordEditor().URLEditExit(linkText);
  // Leaving the editor writes the record to disk and yet the table stays in dsEdit. The state
  // alone therefore cannot show whether a change was saved; the disk copy read below does.
  EXPECT_EQ(State(), dataset::TDataSetState::dsEdit);
  EXPECT_EQ(Field("LinksPageLinkText"), "Busy Bee");
  EXPECT_EQ(StoredOnDisk(kEditorB, "LinksPageLinkText"), "Busy Bee");
  EXPECT_EQ(Grid()->model()->index(RowOf(kEditorB), kLinkTextColumn).data().toString(), "Busy Bee");

  // Another row shows its own values; the edit was not carried over.
  FocusRow(RowOf(kEditorA));
  // Partner A has no link text and no tick, so "Busy Bee" or a checked box here would mean that
  // B's values had stayed in the editors.
  EXPECT_EQ(linkText->text(), "");
  EXPECT_FALSE(Find<QCheckBox>("LinksBackCheckEdit")->isChecked());
}

TEST_F(RecordEditorTest, TheCategoryEditorsShowTheStoredValueAfterEditCategoriesChangesTheLists) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA, kEditorB});
  ASSERT_TRUE(Start());
  core::TProject& project = *form_->CurrentProject();
  auto* category = Find<QComboBox>("CategoryPickEdit");
  auto* subCategory = Find<QComboBox>("SubCategoryPickEdit");
  // One change in the dialog, made on both of its sides: a name to select (none for an add), the
  // button, and the name typed (none for a remove, which is confirmed).
  struct TChange {
    const char* what;
    const char* selected;
    // Pointers to members, because the dialog is not open when the table of changes is built. They
    // are applied to the dialog handed to the callback, as in dialog->*change.categoryButton.
    QPushButton* TEditCategoriesForm::*categoryButton;
    QPushButton* TEditCategoriesForm::*subCategoryButton;
    const char* typed;
  };
  // The changes build on each other. Birds, Roses, Trees becomes Apples, Birds, Roses, Trees; then
  // Apples, Roses, Trees, Zebras; then Roses, Trees, Zebras; then Daisies, Trees, Zebras. Roses
  // thus moves from index 1 to 2, back to 1 and then to 0, so a box that kept its old index would
  // show a wrong name.
  const TChange changes[] = {
      {"a name added before the partner's", nullptr, &TEditCategoriesForm::CategoryAddButton,
       &TEditCategoriesForm::SubCategoryAddButton, "Apples"},
      {"a name before the partner's renamed past it", "Birds",
       &TEditCategoriesForm::CategoryRenameButton, &TEditCategoriesForm::SubCategoryRenameButton,
       "Zebras"},
      {"a name before the partner's removed", "Apples", &TEditCategoriesForm::CategoryRemoveButton,
       &TEditCategoriesForm::SubCategoryRemoveButton, nullptr},
      {"a partner's own name renamed", "Roses", &TEditCategoriesForm::CategoryRenameButton,
       &TEditCategoriesForm::SubCategoryRenameButton, "Daisies"},
  };
  const auto changeInDialog = [this](const TChange& change) {
    // The answer is set up before the action is triggered, because a modal dialog holds up
    // trigger() until it is closed. The last step in the callback has to close it, or the test
    // would hang.
    AnswerModal<TEditCategoriesForm>([&change](TEditCategoriesForm* dialog) {
      const std::pair<QTreeWidget*, QPushButton*> sides[] = {
          {dialog->CategoryListView, dialog->*change.categoryButton},
          {dialog->SubCategoryListView, dialog->*change.subCategoryButton}};
      for (const auto& [list, button] : sides) {
        if (change.selected != nullptr) ui::SelectListItem(list, change.selected);
        // Must exist before the click and lasts until the end of this loop turn, so it covers the
        // input box that the click opens. A remove asks for no name and gets nullopt.
        CategoryInputBoxAnswers answers{
            change.typed == nullptr ? std::nullopt : std::optional<std::string>(change.typed)};
        button->click();
      }
      dialog->CloseButton->click();
    });
    Find<QAction>("MenuToolsEditCategories")->trigger();
  };
  // The box shows the focused partner's stored name as the list's item that holds it.
  const auto expectShowsStored = [this](QComboBox* box, const char* field) {
    const std::string stored = Field(field);
    EXPECT_FALSE(stored.empty()) << field;
    // Stops the lambda before itemText() is asked for index -1, which is what a box with nothing
    // selected reports. The check above keeps an empty stored name from passing as a match.
    ASSERT_GE(box->currentIndex(), 0) << field;
    EXPECT_EQ(box->itemText(box->currentIndex()).toStdString(), stored) << field;
  };
  // Says yes to the confirmation that a remove asks for. It stays in place across all pages and
  // changes.
  test_support::MessageBoxRecorder confirmations(platform::kButtonYes);
  // Whichever record page is shown while the dialog runs.
  for (const int page : {kEditSitePage, kEditLinkPage, kEditReciprocalLinkPage}) {
    SCOPED_TRACE(page);
    for (core::TStringList* names : {&project.Cat, &project.SubCat}) {
      // The round for the page before ended with Daisies, Trees, Zebras, so both lists start
      // afresh.
      names->Clear();
      names->AddItems({"Birds", "Roses", "Trees"});
    }
    // The project's lists were changed directly, behind the form's back, so it is told to read
    // them again before a row is focused.
    form_->ReadCategoryLists();
    Find<QTabWidget>("PageControl1")->setCurrentIndex(page);
    FocusRow(RowOf(kEditorA));
    // The two partners use Roses on opposite sides: A as its subcategory, B as its category.
    // Renaming Roses on both sides therefore touches both records, and the check has something to
    // catch whichever one is focused afterwards.
    SetPartnerFieldsWhileRunning(
        {{"LinksPageCategory", "Trees"}, {"LinksPageSubCategory", "Roses"}});
    FocusRow(RowOf(kEditorB));
    SetPartnerFieldsWhileRunning(
        {{"LinksPageCategory", "Roses"}, {"LinksPageSubCategory", "Trees"}});
    for (const TChange& change : changes) {
      SCOPED_TRACE(change.what);
      // A rename reopens the table, which then stands on its first row: either partner may be
      // focused afterwards.
      FocusRow(RowOf(kEditorB));
      changeInDialog(change);
      expectShowsStored(category, "LinksPageCategory");
      expectShowsStored(subCategory, "LinksPageSubCategory");
      EXPECT_EQ(State(), dataset::TDataSetState::dsBrowse);
    }
    const std::vector<std::string> left{"Daisies", "Trees", "Zebras"};
    EXPECT_EQ(project.Cat.Items(), left);
    EXPECT_EQ(project.SubCat.Items(), left);
  }
}

TEST_F(RecordEditorTest, TheURLEditorRefusesAnEmptyAddressAndCompletesOneWithoutScheme) {
  struct TURLCase {
    const char* typed;
    bool refused;
    const char* stored;
  };
  // The cases run on the same record, one after the other. The refused one must leave kEditorA
  // stored; the next two each replace the address stored before.
  const TURLCase cases[] = {
      {"", true, kEditorA},
      {"www.new.test/", false, "http://www.new.test/"},
      {"https://www.safe.test/", false, "https://www.safe.test/"},
  };
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA});
  ASSERT_TRUE(Start());
  FocusRow(0);
  auto* url = Find<QLineEdit>("URLEdit");
  for (const TURLCase& each : cases) {
    // The recorder keeps earlier boxes, so a case is judged by how many were added and not by the
    // total.
    const std::size_t before = boxes_.Boxes().size();
    TypeInto(url, each.typed);
    form_->RecordEditor().URLEditExit(url);
    if (each.refused) {
      // An ASSERT, since back() on an empty list would be undefined.
      ASSERT_EQ(boxes_.Boxes().size(), before + 1) << each.typed;
      EXPECT_EQ(boxes_.Boxes().back().text, "You must enter the URL for the web site.");
      EXPECT_EQ(boxes_.Boxes().back().buttons, platform::MessageBoxButtons::Ok);
      form_->Grid().MPostChanges();  // no other way writes it either
      // A record without an address cannot be written, so a valid one is typed again to close this
      // case before the next begins.
      TypeInto(url, kEditorA);
      form_->RecordEditor().URLEditExit(url);
    } else {
      EXPECT_EQ(boxes_.Boxes().size(), before) << each.typed;
    }
    EXPECT_EQ(Field("URL"), each.stored) << each.typed;
    EXPECT_EQ(StoredOnDisk(each.stored, "URL"), each.stored) << each.typed;
  }
}

TEST_F(RecordEditorTest, ARecordThatCannotBeWrittenKeepsTheGridOnIt) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA, kEditorB});
  ASSERT_TRUE(Start());
  FocusRow(RowOf(kEditorA));
  // Opens an edit that cannot be posted, as the URL is required. The row change below has to post
  // it first and so fails.
  TypeInto(Find<QLineEdit>("URLEdit"), "");
  FocusRow(RowOf(kEditorB));
  EXPECT_EQ(Grid()->currentIndex().row(), RowOf(kEditorA));
  EXPECT_EQ(State(), dataset::TDataSetState::dsEdit);
  // Nor does a cell of another row take a value meanwhile.
  QAbstractItemModel* model = Grid()->model();
  // setData() would have to leave the pending record to reach the other row, so it reports failure
  // and the 7 is dropped.
  EXPECT_FALSE(model->setData(model->index(RowOf(kEditorB), kRelevanceColumn), 7));
  TypeInto(Find<QLineEdit>("URLEdit"), "www.a2.test/");
  FocusRow(RowOf(kEditorB));
  EXPECT_EQ(Field("URL"), kEditorB);
  EXPECT_GE(RowOf("http://www.a2.test/"), 0);
  EXPECT_EQ(RowOf(kEditorA), -1);
}

// A record the table will not let change: each editor the user changes says so and shows the
// stored value again, and nothing reaches the disk.
TEST_F(RecordEditorTest, AChangeTheRecordCannotTakeIsToldAndTheStoredValueShown) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA});
  // Values the editors must fall back to once the change is refused; an empty field could not show
  // that.
  SetPartnerFields("Alpha", kEditorA, {{"LinksPageLinkText", "Ay"}, {"Notes", "kept"}});
  ASSERT_TRUE(Start());
  ReopenListReadOnly();
  FocusRow(0);
  const std::size_t boxesBefore = boxes_.Boxes().size();

  auto* linkText = Find<QLineEdit>("LinkTextEdit");
  TypeInto(linkText, "Ay and more");
  // The stored text is back as soon as the edit is refused, without the editor being left.
  EXPECT_EQ(linkText->text(), "Ay");
  // QPlainTextEdit has no textEdited signal; setPlainText() emits textChanged, so nothing needs to
  // be emitted by hand.
  Find<QPlainTextEdit>("NotesMemo")->setPlainText("lost without a word");
  EXPECT_EQ(Find<QPlainTextEdit>("NotesMemo")->toPlainText(), "kept");
  PickIn(Find<QComboBox>("StatusPickEdit"), "Web site links back");

  // One box for each of the three editors changed above. More are allowed, but the first three
  // must open with the refusal text.
  ASSERT_GE(boxes_.Boxes().size(), boxesBefore + 3);
  for (std::size_t box = boxesBefore; box < boxesBefore + 3; ++box) {
    EXPECT_TRUE(boxes_.Boxes()[box].text.starts_with(std::string(kEditRefusedMessage) + "\n\n"))
        << boxes_.Boxes()[box].text;
  }
  EXPECT_EQ(State(), dataset::TDataSetState::dsBrowse);
  EXPECT_EQ(StoredOnDisk(kEditorA, "LinksPageLinkText"), "Ay");
  EXPECT_EQ(StoredOnDisk(kEditorA, "Notes"), "kept");
}

TEST_F(RecordEditorTest, ClosingTheWindowWritesAPendingEdit) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA});
  ASSERT_TRUE(Start());
  FocusRow(0);
  Find<QPlainTextEdit>("NotesMemo")->setPlainText("typed, never left");
  EXPECT_EQ(State(), dataset::TDataSetState::dsEdit);
  // No editor is left and no row is changed, so closing is the one thing that can save the text.
  // The window is then destroyed before the files are read.
  form_->close();
  form_.reset();
  EXPECT_EQ(StoredOnDisk(kEditorA, "Notes"), "typed, never left");
}

// --- Typing, then clicking another row

// The user types a link-back address on the reciprocal-link page, then clicks a cell of another
// row: the address is written to the row it was typed in, and the one click moves the row, in
// every kind of column.
TEST_F(RecordEditorTest, AClickOnAnotherRowWritesTheTypedAddressToItsOwnRowAndMoves) {
  // Six sites give five moves, one for each column below: click 0 goes from a to b, click 4 from e
  // to f. Rows are looked up by address, so the sort order does not matter.
  const std::vector<std::string> sites = {"http://www.a.test/", "http://www.b.test/",
                                          "http://www.c.test/", "http://www.d.test/",
                                          "http://www.e.test/", "http://www.f.test/"};
  SeedProject("Alpha");
  SeedPartners("Alpha", {sites[0].c_str(), sites[1].c_str(), sites[2].c_str(), sites[3].c_str(),
                         sites[4].c_str(), sites[5].c_str()});
  ASSERT_TRUE(Start());
  // Focus changes and key events depend on a shown, active window. The tests above call the
  // editor's handlers directly and can do without it.
  form_->show();
  QApplication::setActiveWindow(form_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  Find<QTabWidget>("PageControl1")->setCurrentIndex(kEditReciprocalLinkPage);
  auto* edit = Find<QLineEdit>("ReciprocalLinkEdit");
  QTableView* grid = Grid();
  const auto clickCell = [grid](int row, int column) {
    // visualRect() is in viewport coordinates, which is why the click goes to the viewport and not
    // to the grid.
    const QRect cell = grid->visualRect(grid->model()->index(row, column));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  };
  clickCell(RowOf(sites[0].c_str()), kURLColumn);
  ASSERT_EQ(grid->currentIndex().row(), RowOf(sites[0].c_str()));

  const struct {
    const char* column;
    int index;
  } kClicks[] = {{"URL", kURLColumn},
                 {"Link Text", kLinkTextColumn},
                 {"Status", kStatusColumn},
                 {"Relevance", kRelevanceColumn},
                 {"Category", kCategoryColumn}};
  for (std::size_t click = 0; click < std::size(kClicks); ++click) {
    SCOPED_TRACE(kClicks[click].column);
    const std::string& from = sites[click];
    const std::string& to = sites[click + 1];
    // Differs for each click, links0.htm to links4.htm, so an address left over from an earlier
    // move cannot pass for the new one.
    const std::string typed = "http://www.partner.test/links" + std::to_string(click) + ".htm";
    edit->setFocus();
    // Selected first, so that the typed text replaces what is there. Real key clicks make the
    // editor emit textEdited itself.
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromStdString(typed));
    // A single click has to do two things in order: write the typed address to the row being left,
    // then move. In the other order the address would land in the new row, which the two disk
    // checks below would show.
    clickCell(RowOf(to.c_str()), kClicks[click].index);

    EXPECT_EQ(grid->currentIndex().row(), RowOf(to.c_str()));
    // The view and the model each keep a current row; both must have moved.
    EXPECT_EQ(form_->Partners().ListGridModel()->CurrentRow(), RowOf(to.c_str()));
    EXPECT_EQ(Field("URL"), to);
    EXPECT_EQ(edit->text(), "") << "the editor still shows the row left";
    EXPECT_EQ(StoredOnDisk(from.c_str(), "LinksBackURL"), typed);
    EXPECT_EQ(StoredOnDisk(to.c_str(), "LinksBackURL"), "");
  }
}

// The pointer stopped on another row's cut text: its hint lies over the cell when the user clicks.
// The click reaches the grid all the same, the typed address stays with its own row, and the
// next one typed goes to the row clicked.
TEST_F(RecordEditorTest, AClickOnTheHintOverAnotherRowsCellMovesTheRowAndCommitsFirst) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA, kEditorB});
  for (const char* site : {kEditorA, kEditorB})
    SetPartnerFields("Alpha", site, {{"LinksPageLinkText", std::string(80, 'W')}});
  ASSERT_TRUE(Start());
  form_->show();
  QApplication::setActiveWindow(form_.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get()));
  Find<QTabWidget>("PageControl1")->setCurrentIndex(kEditReciprocalLinkPage);
  auto* edit = Find<QLineEdit>("ReciprocalLinkEdit");
  auto* hint = Find<QLabel>("CellHintWindow");
  // The flag asks the window system to pass clicks through to the grid below. The click further
  // down is sent to the hint itself, so the hint's own handling is checked as well.
  EXPECT_TRUE(hint->windowFlags().testFlag(Qt::WindowTransparentForInput));
  QTableView* grid = Grid();
  FocusRow(RowOf(kEditorA), kLinkTextColumn);

  // There and back: the first address belongs to A, the second to B. The return trip shows that
  // the row reached by clicking a hint is the one that later typing goes to.
  const struct {
    const char* from;
    const char* to;
    const char* typed;
  } kSteps[] = {{kEditorA, kEditorB, "http://www.partner.test/first.htm"},
                {kEditorB, kEditorA, "http://www.partner.test/second.htm"}};
  for (const auto& step : kSteps) {
    SCOPED_TRACE(step.typed);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, step.typed);
    const QRect cell = grid->visualRect(grid->model()->index(RowOf(step.to), kLinkTextColumn));
    // Closes a hint that may be left over, so the one seen below comes from this mouse move. The
    // handler takes grid coordinates, hence the mapping from the viewport.
    form_->Grid().CloseCellHint();
    form_->Grid().ListGridMouseMove(grid->viewport()->mapTo(grid, cell.center()));
    ASSERT_TRUE(hint->isVisible());
    // The hint is a window of its own, so the cell's centre goes through global coordinates to
    // become a point inside it.
    QTest::mouseClick(hint, Qt::LeftButton, Qt::NoModifier,
                      hint->mapFromGlobal(grid->viewport()->mapToGlobal(cell.center())));

    EXPECT_FALSE(hint->isVisible());
    EXPECT_EQ(grid->currentIndex().row(), RowOf(step.to));
    EXPECT_EQ(Field("URL"), step.to);
    EXPECT_TRUE(grid->hasFocus());
    EXPECT_EQ(StoredOnDisk(step.from, "LinksBackURL"), step.typed);
  }
  EXPECT_EQ(StoredOnDisk(kEditorB, "LinksBackURL"), "http://www.partner.test/second.htm");
}

// --- The focused row changed

TEST_F(RecordEditorTest, ARowChangePreparesTheHistoryLabelTheStatusAfterSendingAndTheCheckText) {
  SeedProject("Alpha");
  SeedPartners("Alpha", {kEditorA, kEditorB});
  const std::string today = core::DateTimeToTimestamp(core::Now(), false);
  // A has a check date but no usable address, so a date by itself must not bring up the check
  // text.
  SetPartnerFields("Alpha", kEditorA,
                   {{"LinksBackURL", "not an address"}, {"LinksBackCheckDate", today}});
  SetPartnerFields("Alpha", kEditorB,
                   {{"EmailHistory", "Sent on Monday"},
                    {"Status", std::string(core::kStatusWaitingForAnswer)},
                    {"LinksBackURL", "http://www.b.test/links.htm"},
                    {"LinksBackCheckDate", today},
                    {"LinksBackCheckHTTPCode", "404"}});
  ASSERT_TRUE(Start());
  auto* history = Find<QLabel>("EmailHistoryLabel");
  auto* after = Find<QComboBox>("StatusComboBox");
  auto* check = Find<QLabel>("ReciprocalLinkCheckLabel");

  FocusRow(RowOf(kEditorB));
  // The dots stand for a history that exists; A, which has none, gets the label without them.
  EXPECT_EQ(history->text(), "Email &history...:");
  // The box proposes the status to set after sending: a partner waiting for an answer moves on to
  // waiting for a second one, while the undecided A below gets the first.
  EXPECT_EQ(after->currentText().toStdString(), core::kStatusWaitingForSecondAnswer);
  // isHidden() asks about the label's own setting. isVisible() would also be false whenever the
  // window around it is not shown.
  EXPECT_FALSE(check->isHidden());
  EXPECT_EQ(check->text(),
            "Your link has been checked today. The link could not be checked because of web page "
            "error \"404\".");

  // Going from the fuller record to the emptier one shows that label, proposal and check text are
  // all reset, not just filled.
  FocusRow(RowOf(kEditorA));
  EXPECT_EQ(history->text(), "Email &history:");
  EXPECT_EQ(after->currentText().toStdString(), core::kStatusWaitingForAnswer);
  EXPECT_TRUE(check->isHidden());
}

// --- Fetching a description or link text

class FetchTextTest : public RecordEditorTest {
 protected:
  // Seeds two partners on the fake server, one whose page has a title and a description and one
  // whose connection closes before any headers. The working one ends up focused, since a fetch is
  // for the focused partner. An empty linkText leaves the field as seeded.
  void StartOnFakeSite(const std::string& linkText) {
    web_.SetRoute(testing::FakeWeb::kDefaultSite, "/partner.htm",
                  testing::FakeAnswer::Html(
                      "<html><head><title>Fresh Title</title><meta name=\"description\" "
                      "content=\"Fresh words about tools\"></head><body>Hi</body></html>"));
    web_.SetRoute(testing::FakeWeb::kDefaultSite, "/down.htm",
                  testing::FakeAnswer{.close = testing::FakeAnswer::Close::kBeforeHeaders});
    url_ = web_.Url("/partner.htm");
    SeedProject("Alpha");
    SeedPartners("Alpha", {url_.c_str(), down_.c_str()});
    if (!linkText.empty())
      SetPartnerFields("Alpha", url_.c_str(), {{"LinksPageLinkText", linkText}});
    ASSERT_TRUE(Start());
    FocusRow(RowOf(url_.c_str()));
  }

  // Must be declared before down_, whose initializer calls web_.Url(); members are built in the
  // order of their declaration.
  testing::FakeWeb web_;
  std::string url_;
  std::string down_ = web_.Url("/down.htm");
};

TEST_F(FetchTextTest, AnEmptyDescriptionTakesTheFetchedOneAndTheSameOneIsSaidToBeTheSame) {
  StartOnFakeSite("");
  // True fetches the description, false the link text, which comes from the page's title. An empty
  // field takes the text without a question.
  form_->RecordEditor().MGetDescriptionOrLinkText(true);
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(Find<QPlainTextEdit>("DescriptionMemo")->toPlainText(), "Fresh words about tools");
  EXPECT_EQ(Field("LinksPageDescription"), "Fresh words about tools");
  EXPECT_EQ(StoredOnDisk(url_.c_str(), "LinksPageDescription"), "Fresh words about tools");
  // As when an editor is left, the text is on disk while the edit stays open.
  EXPECT_EQ(State(), dataset::TDataSetState::dsEdit);
  // The window can be used again once the fetch is over.
  EXPECT_TRUE(form_->isEnabled());

  form_->RecordEditor().MGetDescriptionOrLinkText(true);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The description is the same as the existing one.");
}

TEST_F(FetchTextTest, AnOtherLinkTextIsTakenOnlyWhenTheUserSaysYes) {
  StartOnFakeSite("Old words");
  boxes_.SetAnswer(platform::kButtonNo);
  form_->RecordEditor().MGetDescriptionOrLinkText(false);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text,
            "New link text:\r\n\r\n---\r\nFresh Title\r\n---\r\n\r\nDo you want to replace the old "
            "link text with the new one?");
  EXPECT_EQ(boxes_.Boxes()[0].buttons, platform::MessageBoxButtons::YesNo);
  EXPECT_EQ(Field("LinksPageLinkText"), "Old words");

  // The refused text was not stored, so the second fetch finds "Old words" again and asks the same
  // question, this time answered with yes.
  boxes_.SetAnswer(platform::kButtonYes);
  form_->RecordEditor().MGetDescriptionOrLinkText(false);
  EXPECT_EQ(Field("LinksPageLinkText"), "Fresh Title");
  EXPECT_EQ(Find<QLineEdit>("LinkTextEdit")->text(), "Fresh Title");
}

TEST_F(FetchTextTest, ASiteThatCannotBeReachedIsNamedAndNothingChanges) {
  StartOnFakeSite("");
  // Moves from the working page to the partner whose server hangs up.
  FocusRow(RowOf(down_.c_str()));
  form_->RecordEditor().MGetDescriptionOrLinkText(true);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, "The web site \"" + down_ + "\" could not be accessed.");
  EXPECT_EQ(Field("LinksPageDescription"), "");
  EXPECT_EQ(State(), dataset::TDataSetState::dsBrowse);
}

// A fetched text the record will not take is told once, as the refused change it is; the editor
// does not go on to claim it keeps the text.
TEST_F(FetchTextTest, AFetchedTextTheRecordCannotTakeIsToldOnce) {
  StartOnFakeSite("");
  ReopenListReadOnly();
  FocusRow(RowOf(url_.c_str()));
  form_->RecordEditor().MGetDescriptionOrLinkText(true);
  // Exactly one box: a second would be the editor reporting success or asking about a text the
  // record never took.
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_TRUE(boxes_.Boxes()[0].text.starts_with(std::string(kEditRefusedMessage) + "\n\n"))
      << boxes_.Boxes()[0].text;
  EXPECT_EQ(Find<QPlainTextEdit>("DescriptionMemo")->toPlainText(), "");
  EXPECT_EQ(StoredOnDisk(url_.c_str(), "LinksPageDescription"), "");
}

TEST_F(FetchTextTest, CancelInTheProgressWindowEndsTheFetchWithoutAWord) {
  // The answer is held back for kPatience, so the cancel comes first. Had the page arrived, "Too
  // late" would be stored and the last checks would fail.
  web_.SetRoute(testing::FakeWeb::kDefaultSite, "/slow.htm",
                testing::FakeAnswer{.body = "<html><head><meta name=\"description\" "
                                            "content=\"Too late\"></head></html>",
                                    .delay = test_support::kPatience});
  const std::string slow = web_.Url("/slow.htm");
  StartOnFakeSite("");
  // setText() emits no textEdited, so no edit is opened. The fetch takes its address from the
  // editor all the same, as the progress window's caption shows below.
  Find<QLineEdit>("URLEdit")->setText(QString::fromStdString(slow));
  std::string status;
  std::string caption;
  // A timer of this test's own, so that it cannot fire after the test has ended: it cancels as
  // soon as the progress window shows.
  QTimer canceller;
  // Fires every 20 ms until the progress window is found. That works because the fetch below keeps
  // handling events while it waits.
  canceller.start(20);
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TMyProgressForm*>(window);
      if (progress == nullptr || !progress->isVisible()) continue;
      // Stopped before the click, so that a later tick cannot press the button again. The texts
      // are also read first, while the window is still up.
      canceller.stop();
      status = progress->StatusLabel->text().toStdString();
      caption = progress->windowTitle().toStdString();
      progress->CancelButton->click();
    }
  });
  form_->RecordEditor().MGetDescriptionOrLinkText(true);
  EXPECT_EQ(status, "Getting description...");
  EXPECT_EQ(caption, slow);
  EXPECT_TRUE(boxes_.Boxes().empty());
  EXPECT_EQ(Field("LinksPageDescription"), "");
  EXPECT_TRUE(form_->isEnabled());
}

}  // namespace
}  // namespace tuvaro::ui
