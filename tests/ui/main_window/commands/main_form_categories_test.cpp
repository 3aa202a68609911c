/*
 * Checks how category and sub-category names travel between the project, the pick lists of the
 * main window and the partner rows. The names live in the project's Cat and SubCat lists;
 * ReadCategoryLists carries them into the grid columns and the record editor, so a test that
 * changes a list directly calls it afterwards. Rows store the names as plain text, which is why a
 * rename has to rewrite them. The rename and the usage test work through ListQuery, close it
 * again, and leave the list table open or closed as they found it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/project/project.h"
#include "dataset/field.h"
#include "dataset/vdb_query.h"
#include "dataset/vdb_table.h"
#include "ui/category_test_support.h"
#include "ui/dialogs/web_sites/edit_categories_form.h"
#include "ui/main_form_fixture.h"
#include "ui/main_window/commands/categories_command.h"
#include "ui/main_window/main_form.h"
#include "ui/partners/partner_grid_model.h"
#include "ui/partners/partner_list.h"
#include "ui/progress/my_progress_form.h"

namespace tuvaro::ui {
namespace {

constexpr char kCategoryProject[] = "My Site";
// SetCategories and Categories both go by this order, so position n in their lists means the same
// partner.
const char* const kCategoryPartners[] = {"http://www.a.test/", "http://www.b.test/",
                                         "http://www.c.test/", "http://www.d.test/"};

class MainFormCategoriesTest : public MainFormTest {
 protected:
  void SetUp() override {
    MainFormTest::SetUp();
    SeedProjects({kCategoryProject});
    SeedPartners(kCategoryProject, {kCategoryPartners[0], kCategoryPartners[1],
                                    kCategoryPartners[2], kCategoryPartners[3]});
    ASSERT_TRUE(Start());
  }

  // Gives the partners these categories, in the order of kCategoryPartners.
  void SetCategories(std::initializer_list<const char*> categories) {
    dataset::TVDBTable& table = *form_->Partners().ListTable();
    // The pointer advances with the categories, so at most four names may be passed; a fifth would
    // read past the end of the array.
    const char* const* url = kCategoryPartners;
    for (const char* category : categories) {
      ASSERT_TRUE(table.Locate("URL", {dataset::TVariant(std::string(*url++))}, 0));
      table.Edit();
      table.FieldByName("LinksPageCategory").SetAsString(category);
      // The same name goes into both fields, so one call prepares tests of the category and of the
      // sub-category.
      table.FieldByName("LinksPageSubCategory").SetAsString(category);
      table.Post();
    }
  }

  // The category (or sub-category) of every partner, in the order of kCategoryPartners.
  std::vector<std::string> Categories(bool isCategory = true) {
    dataset::TVDBTable& table = *form_->Partners().ListTable();
    // Reading needs an open table, but callers check afterwards what state a command left it in. A
    // table found closed is therefore closed again.
    const bool wasOpen = table.Active();
    table.Open();
    std::vector<std::string> categories;
    for (const char* url : kCategoryPartners) {
      EXPECT_TRUE(table.Locate("URL", {dataset::TVariant(std::string(url))}, 0));
      categories.push_back(
          table.FieldByName(isCategory ? "LinksPageCategory" : "LinksPageSubCategory").AsString());
    }
    if (!wasOpen) table.Close();
    return categories;
  }

  std::vector<std::string> ItemsOf(const char* pickEdit) {
    std::vector<std::string> items;
    auto* combo = Find<QComboBox>(pickEdit);
    for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
    return items;
  }

  core::TProject& Project() { return *form_->CurrentProject(); }
};

TEST_F(MainFormCategoriesTest, PickListsHoldTheNamesTheSeparatorAndTheAddItem) {
  Project().Cat.Add("Links");
  Project().SubCat.Add("Blogs");
  auto* pickEdit = Find<QComboBox>("CategoryPickEdit");
  form_->ReadCategoryLists();
  // The names come in alphabetical order, "General" being there from the start, and are followed
  // by the separator and the add item, which are rows of the box but no categories.
  const std::vector<std::string> categories{"General", "Links", "---------------------",
                                            "Add new category..."};
  EXPECT_EQ(form_->CategoryColumnItems(), categories);
  EXPECT_EQ(ItemsOf("CategoryPickEdit"), categories);
  const std::vector<std::string> subCategories{"Blogs", "No sub category", "---------------------",
                                               "Add new sub category..."};
  EXPECT_EQ(form_->Categories().SubCategoryColumnItems(), subCategories);
  EXPECT_EQ(ItemsOf("SubCategoryPickEdit"), subCategories);

  // A refill keeps the name the editor shows, wherever its row moves, and tells nobody: the
  // shown text is no pick of the user's. A name gone from the list still shows.
  pickEdit->setCurrentIndex(1);
  int picks = 0;
  // Goes before `picks` does: the box outlives the test and may still emit while it is freed.
  const QObject listener;
  QObject::connect(pickEdit, &QComboBox::activated, &listener, [&picks] { ++picks; });
  QObject::connect(pickEdit, &QComboBox::currentTextChanged, &listener, [&picks] { ++picks; });
  // "Art" sorts to the front, so "Links" moves from row 1 to row 2. Keeping the index instead of
  // the name would now show "General".
  Project().Cat.Add("Art");
  form_->ReadCategoryLists();
  EXPECT_EQ(pickEdit->currentIndex(), 2);
  EXPECT_EQ(pickEdit->currentText(), "Links");
  // With its name gone from the list, the box has no row to select. The index becomes -1 and the
  // name appears as placeholder text until it is offered again.
  Project().Cat.Delete(Project().Cat.IndexOf("Links"));
  form_->ReadCategoryLists();
  EXPECT_EQ(pickEdit->currentIndex(), -1);
  EXPECT_EQ(pickEdit->placeholderText(), "Links");
  Project().Cat.Add("Links");
  form_->ReadCategoryLists();
  EXPECT_EQ(pickEdit->currentText(), "Links");
  EXPECT_EQ(picks, 0);
}

TEST_F(MainFormCategoriesTest, PicksInTheGridColumns) {
  // In this table `typed` answers the input box, with nullopt standing for Cancel, and `value` is
  // the text expected after the call. A refused pick returns false and leaves the text as it was
  // picked.
  struct {
    const char* name;
    bool isCategory;
    const char* picked;
    std::optional<std::string> typed;
    bool accepted;
    const char* value;
    int inputBoxes;
  } const cases[] = {
      {"the separator is refused", true, "---------------------", std::nullopt, false,
       "---------------------", 0},
      {"a name is taken", true, "General", std::nullopt, true, "General", 0},
      {"Cancel refuses the add", true, "Add new category...", std::nullopt, false,
       "Add new category...", 1},
      {"a name of quotes alone is no name", true, "Add new category...", "\" \"", false,
       "Add new category...", 1},
      {"a typed name loses its quotes and is taken", true, "Add new category...", " \"Shop\" ",
       true, "Shop", 1},
      {"the sub-category column alike", false, "Add new sub category...", "Blogs", true, "Blogs",
       1},
  };
  for (const auto& c : cases) {
    CategoryInputBoxAnswers answers{c.typed};
    std::string value = c.picked;
    EXPECT_EQ(c.isCategory ? form_->Categories().CategoryColumnCloseUp(value)
                           : form_->Categories().SubCategoryColumnCloseUp(value),
              c.accepted)
        << c.name;
    EXPECT_EQ(value, c.value) << c.name;
    ASSERT_EQ(answers.Shown().size(), static_cast<size_t>(c.inputBoxes)) << c.name;
    if (c.inputBoxes == 1) {
      EXPECT_EQ(answers.Shown()[0].caption, c.isCategory ? "Add Category" : "Add Sub Category");
      EXPECT_EQ(answers.Shown()[0].prompt,
                c.isCategory ? "Enter the new category name:" : "Enter the new sub category name:");
      EXPECT_EQ(answers.Shown()[0].initial, "");
    }
  }
  // The cases share one project, so this also shows that the cancelled add and the name made of
  // quotes left nothing behind.
  EXPECT_EQ(Project().Cat.Items(), (std::vector<std::string>{"General", "Shop"}));
  // The new name is in the column's list although the test did not call ReadCategoryLists: a
  // successful add refreshes the list itself.
  EXPECT_EQ(form_->CategoryColumnItems()[1], "Shop");
  EXPECT_GE(Project().SubCat.IndexOf("Blogs"), 0);
}

// The grid's category cells are edited in place: the editor offers the project's names, writes a
// pick at once (the column's rules included), and leaving it without a pick keeps the value.
TEST_F(MainFormCategoriesTest, TheGridsCategoryEditorsOfferTheNamesAndKeepAValueNotPicked) {
  Project().Cat.Add("Links");
  Project().SubCat.Add("Blogs");
  form_->ReadCategoryLists();
  // "Links" goes into both fields, but the project knows it as a category only, so the
  // sub-category editor meets a value that it does not offer.
  SetCategories({"Links", "Links", "Links", "Links"});
  QTableView* grid = Grid();
  // The row is looked up by address, so the test does not depend on where the grid sorts this
  // partner.
  const int row = form_->Partners().ListGridModel()->RowOfKey(kCategoryPartners[0]);
  ASSERT_GE(row, 0);
  // Opens the cell's editor and returns its box, or null when no editor opened, so callers assert
  // on the result first.
  const auto openEditor = [grid, row](int column) {
    const QModelIndex cell = grid->model()->index(row, column);
    grid->setCurrentIndex(cell);
    grid->edit(cell);
    return qobject_cast<QComboBox*>(grid->indexWidget(cell));
  };
  const auto itemsOf = [](const QComboBox* editor) {
    std::vector<std::string> items;
    for (int i = 0; i < editor->count(); ++i) items.push_back(editor->itemText(i).toStdString());
    return items;
  };

  struct TLeaveCase {
    const char* name;
    std::function<void(QComboBox*)> leave;
  };
  const TLeaveCase leaves[] = {
      {"Tab", [](QComboBox* editor) { QTest::keyClick(editor, Qt::Key_Tab); }},
      {"Escape", [](QComboBox* editor) { QTest::keyClick(editor, Qt::Key_Escape); }},
      {"a click on another row",
       [grid, row](QComboBox*) {
         // Moves to a row other than the edited one: row 1 when row 0 is being edited, otherwise
         // row 0.
         grid->setCurrentIndex(grid->model()->index(row == 0 ? 1 : 0, kURLColumn));
       }},
  };
  for (const bool isCategory : {true, false}) {
    const int column = isCategory ? kCategoryColumn : kSubCategoryColumn;
    for (const TLeaveCase& each : leaves) {
      SCOPED_TRACE(std::string(each.name) + (isCategory ? " (category)" : " (sub-category)"));
      QComboBox* editor = openEditor(column);
      ASSERT_NE(editor, nullptr);
      EXPECT_EQ(itemsOf(editor), isCategory ? form_->CategoryColumnItems()
                                            : form_->Categories().SubCategoryColumnItems());
      // "Links" is no sub-category of the project: the editor shows it all the same.
      EXPECT_EQ(isCategory ? editor->currentText() : editor->placeholderText(), "Links");
      each.leave(editor);
      // Leaving an editor may queue events, which have to be handled before the test looks whether
      // the editor is gone.
      QCoreApplication::processEvents();
      EXPECT_EQ(grid->indexWidget(grid->model()->index(row, column)), nullptr) << "still open";
      // The stored value and the text in the grid are checked apart, since a write that went wrong
      // could show in just one of them.
      EXPECT_EQ(Categories(isCategory)[0], "Links");
      EXPECT_EQ(grid->model()->index(row, column).data().toString(), "Links");
    }
  }

  // Picks an item as a user would: activated is emitted by hand because setCurrentIndex does not
  // send it. No key follows, so a value found in the table was written by the pick itself.
  const auto pick = [&](int column, const char* item) {
    QComboBox* editor = openEditor(column);
    ASSERT_NE(editor, nullptr);
    const int index = editor->findText(item);
    ASSERT_GE(index, 0) << item;
    editor->setCurrentIndex(index);
    emit editor->activated(index);
    QCoreApplication::processEvents();
  };
  pick(kCategoryColumn, "General");
  EXPECT_EQ(Categories()[0], "General");
  pick(kCategoryColumn, "---------------------");
  EXPECT_EQ(Categories()[0], "General") << "the separator is refused";
  // The answers are used in order: the first add is cancelled, the second gets "Shop". They must
  // exist before the picks that open the input boxes.
  CategoryInputBoxAnswers answers{std::nullopt, "Shop"};
  pick(kCategoryColumn, "Add new category...");
  EXPECT_EQ(Categories()[0], "General") << "Cancel refuses the add";
  pick(kCategoryColumn, "Add new category...");
  EXPECT_EQ(Categories()[0], "Shop");
  EXPECT_EQ(answers.Shown().size(), 2u);
  pick(kSubCategoryColumn, "Blogs");
  EXPECT_EQ(Categories(false)[0], "Blogs");
  // The new name is offered from now on.
  QComboBox* editor = openEditor(kCategoryColumn);
  ASSERT_NE(editor, nullptr);
  EXPECT_GE(editor->findText("Shop"), 0);
  QTest::keyClick(editor, Qt::Key_Escape);
  EXPECT_EQ(Categories()[0], "Shop");
}

TEST_F(MainFormCategoriesTest, PicksInTheRecordEditor) {
  Project().Cat.Add("Links");
  form_->ReadCategoryLists();
  auto* pickEdit = Find<QComboBox>("CategoryPickEdit");
  const auto pick = [pickEdit](const char* text) {
    pickEdit->setCurrentIndex(pickEdit->findText(text));
    emit pickEdit->activated(pickEdit->currentIndex());
  };

  // The separator is no category, so the box returns to row 0, which it showed before.
  pick("---------------------");
  EXPECT_EQ(pickEdit->currentIndex(), 0);

  // The first add is cancelled and the box returns to its old row; the second takes the typed name
  // without its quotes.
  CategoryInputBoxAnswers answers{std::nullopt, "\"New\""};
  pick("Add new category...");
  EXPECT_EQ(pickEdit->currentIndex(), 0);
  pick("Add new category...");
  EXPECT_EQ(pickEdit->currentText(), "New");
  EXPECT_GE(Project().Cat.IndexOf("New"), 0);
  // Five items: General, Links and New, then the separator and the add item.
  EXPECT_EQ(form_->CategoryColumnItems().size(), 5u);
  EXPECT_EQ(answers.Shown().size(), 2u);

  pick("Links");
  EXPECT_EQ(pickEdit->currentText(), "Links");
}

TEST_F(MainFormCategoriesTest, UsageTestFindsANameInTheRowsAndCountsAFailureAsUsed) {
  // One name holds both kinds of quotes and a colon, characters that could upset a query if the
  // name were put into it unprepared.
  SetCategories({"A", "Bob's \"best\" :Name", "A", "C"});
  for (const bool tableOpen : {true, false}) {
    if (!tableOpen) form_->Partners().ListTable()->Close();
    EXPECT_TRUE(form_->Partners().IsCategoryUsed(*form_->CurrentProject(), true, "A"));
    EXPECT_TRUE(
        form_->Partners().IsCategoryUsed(*form_->CurrentProject(), false, "Bob's \"best\" :Name"));
    // "B" is not used although one name begins with that letter, so whole names are compared. The
    // next check passes text that looks like a condition, and it too is treated as a mere name.
    EXPECT_FALSE(form_->Partners().IsCategoryUsed(*form_->CurrentProject(), true, "B"));
    EXPECT_FALSE(
        form_->Partners().IsCategoryUsed(*form_->CurrentProject(), true, "\" OR 1=1 OR \""));
    EXPECT_EQ(form_->Partners().ListTable()->Active(), tableOpen);
    EXPECT_FALSE(form_->Partners().ListQuery()->Active());
    // The row limit of the query must be back at -1 after the test, or later uses of the same
    // query could stop short.
    EXPECT_EQ(form_->Partners().ListQuery()->MaxRowCount(), -1);
  }
  // "B" was reported as unused above, so the true below comes from the failure to read the table
  // and from nothing else.
  Project().DatabaseFileName = "DB-Missing.DAT";
  EXPECT_TRUE(form_->Partners().IsCategoryUsed(*form_->CurrentProject(), true, "B"));
}

TEST_F(MainFormCategoriesTest, RenameWritesEveryRowOfTheOldName) {
  // The rows start as A, B, A, b in each case. Names match by exact letter case: renaming "A" to
  // "B" leaves the "b" row alone, and renaming "b" to "B" changes the last row only. Renaming onto
  // an existing name merges the two.
  struct {
    const char* name;
    bool isCategory;
    const char* oldName;
    const char* newName;
    std::vector<std::string> after;
  } const cases[] = {
      {"onto a new name", true, "A", "Shop", {"Shop", "B", "Shop", "b"}},
      {"onto an existing name", true, "A", "B", {"B", "B", "B", "b"}},
      {"a change of letter case alone", true, "b", "B", {"A", "B", "A", "B"}},
      {"names with quotes and markers", false, "B", "\" OR :x", {"A", "\" OR :x", "A", "b"}},
  };
  for (const auto& c : cases) {
    // Resets the rows, as the case before has renamed some of them.
    SetCategories({"A", "B", "A", "b"});
    form_->Partners().RenameCategory(*form_->CurrentProject(), c.isCategory, c.oldName, c.newName);
    EXPECT_EQ(Categories(c.isCategory), c.after) << c.name;
    EXPECT_TRUE(form_->Partners().ListTable()->Active()) << c.name;
    EXPECT_FALSE(form_->Partners().ListQuery()->Active()) << c.name;
  }
  EXPECT_EQ(form_->Partners().ListTable()->RecordCount(), 4);
}

// A table that refuses the first write: the user is told the new name did not reach the rows,
// and every row keeps the name it had.
TEST_F(MainFormCategoriesTest, ARenameTheTableRefusesIsToldAndChangesNoRow) {
  SetCategories({"A", "B", "A", "b"});
  const std::size_t boxesBefore = boxes_.Boxes().size();
  // The rename writes through the list query, so making that read-only makes the first write fail
  // while the list table itself is not restricted. The setting is taken back before anything is
  // read.
  form_->Partners().ListQuery()->SetReadOnly(true);
  form_->Partners().RenameCategory(*form_->CurrentProject(), true, "A", "Shop");
  form_->Partners().ListQuery()->SetReadOnly(false);

  ASSERT_EQ(boxes_.Boxes().size(), boxesBefore + 1);
  EXPECT_TRUE(boxes_.Boxes().back().text.starts_with(
      "Not every web site of the list got the new name \"Shop\"; those that did keep it.\n\n"))
      << boxes_.Boxes().back().text;
  EXPECT_EQ(Categories(), (std::vector<std::string>{"A", "B", "A", "b"}));
  EXPECT_TRUE(form_->Partners().ListTable()->Active());
  EXPECT_FALSE(form_->Partners().ListQuery()->Active());
}

TEST_F(MainFormCategoriesTest, CancelEndsTheRenameAndKeepsWhatWasWritten) {
  SetCategories({"A", "A", "A", "A"});
  // With the table closed beforehand, the last check can show that a cancelled rename does not
  // leave it open.
  form_->Partners().ListTable()->Close();
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&cancel] {
    for (QWidget* window : QApplication::topLevelWidgets()) {
      auto* progress = qobject_cast<TMyProgressForm*>(window);
      if (progress == nullptr || !progress->isVisible()) continue;
      EXPECT_EQ(progress->windowTitle(), "Rename Category");
      progress->CancelButton->click();
      cancel.stop();
    }
  });
  // The timer repeats, so it keeps looking until the progress window is visible; it stops itself
  // after the click.
  cancel.start(0);
  form_->Partners().RenameCategory(*form_->CurrentProject(), true, "A", "Z");
  const std::vector<std::string> after = Categories();
  // One of four rows has the new name: Cancel takes effect after a row is finished. Counting
  // avoids relying on which row the rename takes first.
  EXPECT_EQ(std::count(after.begin(), after.end(), "Z"), 1);
  EXPECT_FALSE(form_->Partners().ListTable()->Active());
}

TEST_F(MainFormCategoriesTest, TheMenuItemAndTheSettingsButtonOpenTheDialog) {
  int shown = 0;
  QTimer closer;
  // Opening the dialog blocks the caller, so the timer closes it from inside the dialog's own
  // event loop. It keeps running and serves both openings; a tick without an active dialog of this
  // type does nothing.
  QObject::connect(&closer, &QTimer::timeout, [&shown] {
    auto* dialog = qobject_cast<TEditCategoriesForm*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    ++shown;
    EXPECT_EQ(dialog->windowTitle(), "Edit Categories");
    dialog->CloseButton->click();
  });
  closer.start(5);
  // The name is added without calling ReadCategoryLists, so finding it at the top of the box below
  // shows that the command refreshes the lists.
  Project().Cat.Add("Added meanwhile");
  Find<QAction>("MenuToolsEditCategories")->trigger();
  Find<QPushButton>("SetEditCategoriesButton")->click();
  EXPECT_EQ(shown, 2);
  EXPECT_EQ(ItemsOf("CategoryPickEdit")[0], "Added meanwhile");
}

}  // namespace
}  // namespace tuvaro::ui
